// Preparing ahead against a loopback tutor, the stand-in voice and a real
// library: how many pages the page styles prepare from a position, the
// local diagrams scanned before them, story slices prepared whole, a paused
// preparation that goes on after the resume, and one that a new session
// ends.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tests/support/runtime_rig.h"
#include "store/store.h"

namespace prepare_ahead_test {

using namespace std::chrono_literals;
using answer::prompts::Mode;
using llmtest::Reply;
using Ordinals = std::vector<std::int64_t>;

// Text of the tutor replies that push_scripts queues; these tests check where a script is stored,
// not what it says.
constexpr std::string_view kScript = "Every moving body keeps moving. A push changes its speed.";

// Pages of more than twenty words each; page 1 also holds an equation line.
std::vector<std::string> lesson_pages(int count) {
    std::vector<std::string> pages;
    for (int i = 1; i <= count; ++i) {
        // The number is followed by a space, so a search for "Lesson page 1 " cannot also match
        // page 10 or later.
        std::string text = "Lesson page " + std::to_string(i) +
                           " explains how a moving body keeps its speed until a force acts on it, and how "
                           "the size of that force decides the change we can measure in the laboratory.";
        // The equation stands on its own line and gives page 1 a local diagram whose tex is
        // exactly this text.
        if (i == 1) text += "\nv = u + at";
        pages.push_back(text);
    }
    return pages;
}

// Polls once per millisecond and gives up after ten seconds of real time, not the rig's clock. The
// condition is tried before the deadline, so one that already holds succeeds at once.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class PrepareAhead : public runtime::testing::RuntimeTest {
protected:
    // The counter gives each import of a test its own title, so several books with identical pages
    // can stand side by side. The empty braces mean a book without chapters.
    std::int64_t book_of(int pages) {
        return import("prepare ahead " + std::to_string(next_book_++), lesson_pages(pages), {}, "Forces and motion");
    }
    // A failed read is reported without ending the test, and callers then see a book without
    // pages.
    std::vector<store::PageRecord> pages_of(std::int64_t id) {
        auto pages = store().pages(id);
        EXPECT_TRUE(pages) << pages.error().display();
        return pages.value_or(std::vector<store::PageRecord>{});
    }
    // One reply serves one tutor request, so the count should cover the requests the test expects.
    void push_scripts(size_t count) {
        for (size_t i = 0; i < count; ++i) tutor_server().push(Reply::pieces({std::string(kScript)}));
    }
    // Runs on the test's own thread with the session that is current at the call. The tests with a
    // worker thread call prepare_ahead themselves, because they fix the session beforehand and use
    // another store connection.
    common::Status prepare(std::int64_t id, Mode style, std::int64_t position, size_t count,
                           std::optional<runtime::narration::PageSpan> range = std::nullopt) {
        return narration().prepare_ahead(store(), id, style, position, count, range, narration().session());
    }
    // The pages with a stored script in the style.
    Ordinals scripted(std::int64_t id, Mode style) {
        Ordinals out;
        for (const store::PageRecord& page : pages_of(id)) {
            auto script = store().script(page.id, style.id());
            EXPECT_TRUE(script) << script.error().display();
            // The first check asks whether the read succeeded, the second whether a script is
            // stored for the page.
            if (script && *script) out.push_back(page.ordinal);
        }
        return out;
    }
    // The pages whose text was scanned for local diagrams.
    Ordinals scanned(std::int64_t id) {
        Ordinals out;
        for (const store::PageRecord& page : pages_of(id)) {
            auto version = store().local_diagram_version(id, page.ordinal);
            EXPECT_TRUE(version) << version.error().display();
            // Version 2 is what a scan leaves behind.
            // LocalDiagramsAreScannedOnceByTheCurrentVersion saves the same number by hand, so
            // both places have to change together with the scanner's version.
            if (version && *version == 2) out.push_back(page.ordinal);
        }
        return out;
    }
    std::vector<std::string> local_specs(std::int64_t id, std::int64_t ordinal) {
        std::vector<std::string> out;
        auto diagrams = store().page_diagrams(id, ordinal, ordinal);
        EXPECT_TRUE(diagrams) << diagrams.error().display();
        for (const store::PageDiagramRecord& record : diagrams.value_or(std::vector<store::PageDiagramRecord>{})) {
            // Diagrams from other sources may sit on the same page and must not count as scan
            // results.
            if (record.source == "local") out.push_back(record.spec);
        }
        return out;
    }
    // Both ends are included: span(2, 11) gives ten ordinals, and a last below first gives none.
    static Ordinals span(std::int64_t first, std::int64_t last) {
        Ordinals out;
        for (std::int64_t i = first; i <= last; ++i) out.push_back(i);
        return out;
    }

    int next_book_ = 0;
};

// Every case imports a fresh book, since scripts or scans left by the case before would change
// what still needs preparing.
TEST_F(PrepareAhead, PageStylesPrepareOneToTenPagesFromThePosition) {
    struct Case {
        const char* name;
        std::int64_t position;
        size_t count;
        Ordinals prepared;
        Ordinals scanned;  // max(count, 1) pages, not limited to ten
    };
    // With count 25 from page 2, scripts stop after ten pages, at 2 + 10 - 1 = 11, while the scan
    // runs on to the end of the book at page 12. Count 0 still prepares one page, and position 13
    // of 12 pages prepares nothing and is no error.
    const std::vector<Case> cases = {
        {"count 0 at the first page", 1, 0, {1}, {1}},
        {"count 25", 2, 25, span(2, 11), span(2, 12)},
        {"beyond the last page", 13, 10, {}, {}},
    };
    for (const Case& c : cases) {
        const std::int64_t id = book_of(12);
        // The server's request log grows over the cases, so a case is measured by the difference.
        const size_t before = tutor_server().requests().size();
        push_scripts(c.prepared.size());
        auto status = prepare(id, Mode::Detailed, c.position, c.count);
        ASSERT_TRUE(status) << c.name << ": " << status.error().display();
        EXPECT_EQ(tutor_server().requests().size() - before, c.prepared.size()) << c.name;
        EXPECT_EQ(scripted(id, Mode::Detailed), c.prepared) << c.name;
        EXPECT_EQ(scanned(id), c.scanned) << c.name;
    }
}

TEST_F(PrepareAhead, LocalDiagramsAreScannedOnceByTheCurrentVersion) {
    const std::int64_t fresh = book_of(3);
    push_scripts(1);
    ASSERT_TRUE(prepare(fresh, Mode::Detailed, 1, 1));
    EXPECT_EQ(local_specs(fresh, 1),
              (std::vector<std::string>{R"({"source":"local","tex":"v = u + at","type":"equation"})"}));

    // A page the current version has scanned is not scanned again, yet it
    // counts: the next page stays unscanned.
    const std::int64_t scanned_before = book_of(3);
    // Marks page 1 as scanned by version 2 with no diagrams, although its text holds an equation.
    // If the page were scanned again, the equation would turn up in local_specs and the emptiness
    // check below would fail.
    ASSERT_TRUE(store().save_local_diagrams(scanned_before, 1, 2, {}));
    push_scripts(1);
    ASSERT_TRUE(prepare(scanned_before, Mode::Detailed, 1, 1));
    EXPECT_TRUE(local_specs(scanned_before, 1).empty());
    EXPECT_EQ(scanned(scanned_before), Ordinals{1});
}

// Seven pages make two story slices, pages 1-5 and 6-7, so a count of 2 means two slices and two
// requests, not two pages.
TEST_F(PrepareAhead, StorySlicesArePreparedWholeWithoutDiagrams) {
    const std::int64_t id = book_of(7);
    push_scripts(2);
    auto status = prepare(id, Mode::Story, 1, 2);
    ASSERT_TRUE(status) << status.error().display();

    const auto requests = tutor_server().requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second message of the request carries the page texts. All five pages of the slice must
    // be in it and page 6 must not.
    const std::string first = requests[0].json()["messages"][1]["content"];
    for (int page = 1; page <= 5; ++page) {
        EXPECT_NE(first.find("Lesson page " + std::to_string(page) + " "), std::string::npos) << page;
    }
    EXPECT_EQ(first.find("Lesson page 6 "), std::string::npos);
    // Each slice's script is kept under its first page only.
    EXPECT_EQ(scripted(id, Mode::Story), (Ordinals{1, 6}));
    EXPECT_TRUE(scanned(id).empty());
}

TEST_F(PrepareAhead, BriefSlicesStartAtThePositionsSliceAndStayNear) {
    // Chapters of three pages: slices 1-3, 4-6, 7-9, ... 19-20.
    std::vector<common::OutlineSection> chapters;
    for (std::size_t first = 1; first <= 20; first += 3) {
        // The last chapter starts at 19 and would end at 21, so its end is held to page 20.
        chapters.push_back({"chapter", "Forces part " + std::to_string(first), first, std::min<std::size_t>(first + 2, 20)});
    }
    const std::int64_t id = import("brief ahead", lesson_pages(20), chapters, "Forces and motion");
    push_scripts(5);
    // Inside the third slice, five wanted: those starting before page 18.
    auto status = prepare(id, Mode::Brief, 8, 5);
    ASSERT_TRUE(status) << status.error().display();

    EXPECT_EQ(tutor_server().requests().size(), 4u);
    EXPECT_EQ(scripted(id, Mode::Brief), (Ordinals{7, 10, 13, 16}));
    // The scan counts pages, not slices, and starts at the position itself: five pages from 8 are
    // 8-12.
    EXPECT_EQ(scanned(id), span(8, 12));
}

TEST_F(PrepareAhead, APausedPreparationGoesOnAfterTheResume) {
    const std::int64_t id = book_of(3);
    push_scripts(1);
    // The pause has to be in place before the worker starts, or the preparation could reach the
    // tutor before it is held.
    narration().set_background_paused(true);
    const std::uint64_t session = narration().session();
    const auto path = db_path();
    // Starts as a failure, so a worker that leaves early is noticed after the join. The ASSERT
    // inside the lambda ends just the lambda, not the test.
    common::Status status = common::fail("not run");
    std::thread worker([&] {
        // The worker opens its own connection to the same database and leaves the fixture's store
        // to the test thread.
        auto own = store::Store::open_connection(path);
        ASSERT_TRUE(own);
        status = narration().prepare_ahead(*own, id, Mode::Detailed, 1, 1, std::nullopt, session);
    });
    // Six further waits on the rig's clock show that the worker is looping in the pause and has
    // not merely been slow to start. The empty checks that follow mean something only after that.
    const size_t waits = clock().waits();
    ASSERT_TRUE(eventually([&] { return clock().waits() > waits + 5; }));
    EXPECT_TRUE(tutor_server().requests().empty());
    EXPECT_TRUE(scanned(id).empty());

    narration().set_background_paused(false);
    // The join comes before status is read, since the worker writes it without a lock.
    worker.join();
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(tutor_server().requests().size(), 1u);
    EXPECT_EQ(scripted(id, Mode::Detailed), Ordinals{1});
}

// The pause is never lifted here: the new session alone must get the waiting worker out. No reply
// is queued, because no request may be made.
TEST_F(PrepareAhead, ANewSessionEndsItQuietly) {
    const std::int64_t id = book_of(3);
    narration().set_background_paused(true);
    const std::uint64_t session = narration().session();
    const auto path = db_path();
    common::Status status = common::fail("not run");
    std::thread worker([&] {
        auto own = store::Store::open_connection(path);
        ASSERT_TRUE(own);
        status = narration().prepare_ahead(*own, id, Mode::Detailed, 1, 10, std::nullopt, session);
    });
    const size_t waits = clock().waits();
    ASSERT_TRUE(eventually([&] { return clock().waits() > waits + 5; }));
    // The worker still holds the earlier session number, and this call makes that number stale.
    narration().new_session();
    worker.join();

    // Being overtaken by a new session counts as success, with nothing scripted or scanned.
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_TRUE(tutor_server().requests().empty());
    EXPECT_TRUE(scripted(id, Mode::Detailed).empty());
    EXPECT_TRUE(scanned(id).empty());
}

TEST_F(PrepareAhead, AMissingBookIsAnError) {
    auto status = prepare(999, Mode::Detailed, 1, 1);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().display(), "book 999 does not exist");
}

}  // namespace prepare_ahead_test
