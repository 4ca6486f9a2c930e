// Preparing one page of a page-by-page style against the loopback chat
// server, with the stand-in voice and a real library: the messages of a
// detailed and a story page against golden files, one request for two
// threads, the synthesis order around the start sentence, a pause that
// cancels the request and sends it again, a new session that stores
// nothing, and the pages that are skipped without a request.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ingest/tests/scan_pdf.h"
#include "llmtest/chat_server.h"
#include "narration/narration.h"
#include "narration/tests/support/golden_messages.h"
#include "runtime/tests/support/real_ocr.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/setting_keys.h"

namespace narration_page_prep_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using answer::prompts::Mode;
using common::OutlineSection;
using llmtest::Reply;
using runtime::narration::ReadyNotice;
using Strings = std::vector<std::string>;

// Polls every 2 ms in real time, not on the rig's clock. The 20 second limit turns a condition
// that never comes true into a failed expectation instead of a test that hangs.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Page 2 ends in exercises, which separates the detailed style from the story style, and it has a
// page of the same chapter on each side. These texts feed the messages compared with the golden
// files, so a changed word here can break that comparison.
const Strings kChapterTexts = {
    "Living things need food to grow. Every animal and every plant takes in energy in some way, and this chapter "
    "looks at where that energy comes from and how it moves from one living thing to the next.",
    "Plants make their own food from sunlight, water and air.\nThe green leaves catch the light and the roots take "
    "up water from the soil.\nExercises\n1. Name the parts of a plant.\n2. Why are leaves green?",
    "Animals cannot make their own food, so they eat plants or other animals. A rabbit eats grass in the meadow, "
    "and a fox hunts the rabbit when the evening comes.",
    "Rocks are made of minerals. Over many years wind and rain break them into small grains, and the grains "
    "mixed with dead leaves become the soil that plants grow in.",
};

class PagePreparation : public runtime::testing::RuntimeTest {
protected:
    // A book of four pages: chapter one holds pages 1 to 3, with a lesson on
    // page 2; page 4 belongs to chapter two.
    void open_chapter_book() {
        // The lesson on page 2 lies within chapter one, so that page belongs to two sections at
        // once.
        chapter_book_ = import("chapter book", kChapterTexts,
                               {OutlineSection{"chapter", "Living things and food", 1, 3},
                                OutlineSection{"lesson", "How plants feed", 2, 2},
                                OutlineSection{"chapter", "Soil", 4, 4}},
                               "Science for everyone");
        // The pages are read back because preparation needs the ids the store gave them.
        chapter_pages_ = store().pages(chapter_book_).value();
    }

    // `index` is a position in `pages`, one below the page's ordinal. The current session is read
    // at the time of the call, so a session begun during the work makes this one out of date.
    common::Result<bool> prepare(std::int64_t book, const std::vector<store::PageRecord>& pages, std::size_t index,
                                 Mode style, ReadyNotice notice = {}) {
        return narration().prepare_page_ep(store(), book, "Science for everyone", pages, index, style,
                                           narration().session(), std::move(notice));
    }

    std::string log_text() {
        // The file is opened afresh on each call and so includes what was logged since the last
        // one. If it cannot be opened the result is empty, and a search for a message in it fails.
        std::ifstream in(cache_root().parent_path() / "quorindel.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The sentence indexes of the page's audio rows in the order they were written.
    Strings audio_order(const store::PageRecord& page) {
        // Sorting by rowid shows the order in which rows were inserted; sorting by sentence index
        // would hide the very order the tests are after.
        store_test::RawDb raw(db_path());
        return raw.rows(fmt::format("SELECT sentence_index FROM audio_cache WHERE page_id={} ORDER BY rowid", page.id));
    }

    std::int64_t chapter_book_ = 0;
    std::vector<store::PageRecord> chapter_pages_;
};

TEST_F(PagePreparation, DetailedAndStoryMessagesMatchTheirGoldenTexts) {
    open_chapter_book();
    auto saved = store().save_script(chapter_pages_[0].id, "detailed_page_v1",
                                     "Energy moves from the sun to plants and on to animals.",
                                     {"Energy moves from the sun to plants and on to animals."});
    ASSERT_TRUE(saved) << saved.error().display();

    // The reply is split into sentences only up to the notes marker. The marker and the "NONE"
    // after it must not turn up among the stored sentences below.
    tutor_server().push(Reply::pieces({"Plants make food. ", "Leaves catch light.\n@@TEACHING_NOTES\nNONE"}));
    auto detailed = prepare(chapter_book_, chapter_pages_, 1, Mode::Detailed);
    ASSERT_TRUE(detailed) << detailed.error().display();
    EXPECT_TRUE(*detailed);
    // An assertion rather than an expectation, because the next line takes the first request and
    // must not do so on an empty list.
    ASSERT_EQ(tutor_server().requests().size(), 1u);
    runtime::testing::expect_golden_messages("detailed_page", tutor_server().requests()[0]);
    EXPECT_EQ(store().sentences(chapter_pages_[1].id, "detailed_page_v1").value(),
              (Strings{"Plants make food.", "Leaves catch light."}));
    // Finishing a page also leaves a setting under its id and style, separate from the script
    // itself.
    EXPECT_EQ(store().setting(store::setting_key::study_content_prompt_v3(chapter_pages_[1].id, "detailed_page_v1"))
                  .value(),
              "1");

    // The story style gets none of the notes, context, section or neighbours.
    tutor_server().push(Reply::pieces({"Once a small plant grew. It loved the sun."}));
    // The same page again, now as a story. The detailed script just stored does not answer for it,
    // since scripts are kept per style, so a second request goes out.
    auto story = prepare(chapter_book_, chapter_pages_, 1, Mode::Story);
    ASSERT_TRUE(story) << story.error().display();
    ASSERT_EQ(tutor_server().requests().size(), 2u);
    runtime::testing::expect_golden_messages("story_page", tutor_server().requests()[1]);
    // The golden file already fixes the whole message. Searching it for these parts as well makes
    // the failure name the one that slipped in.
    const std::string story_messages = runtime::testing::rendered_messages(tutor_server().requests()[1]);
    for (const char* absent : {"@@TEACHING_NOTES", "<teaching_context>", "belongs to the section", "neighbor_context"})
        EXPECT_EQ(story_messages.find(absent), std::string::npos) << absent;
    // A story is retold from the whole page, exercises included.
    EXPECT_NE(story_messages.find("Exercises\n1. Name the parts"), std::string::npos);
    // Preparing the story has switched the shared voice to the narrator's tone.
    EXPECT_EQ(voice().emotion(), tts::expressive::Emotion::FriendlyNarrator);

    // The log names pages by ordinal, so index 1 appears as page 2.
    EXPECT_NE(log_text().find(fmt::format("cache miss -> API request: book {} page 2 mode detailed_page_v1",
                                          chapter_book_)),
              std::string::npos);
}

TEST_F(PagePreparation, TwoThreadsSendOneRequest) {
    // The gate holds back the reply, which keeps the first thread in the middle of its work for as
    // long as the test needs.
    auto gate = std::make_shared<llmtest::Gate>();
    tutor_server().push(std::move(Reply::stream().wait(gate).piece("Plants make food. Leaves are green.").done()));

    // Each thread opens its own connection to the same database and has to set the language
    // detector on it. A failed assertion in here leaves only the lambda; `result` then stays false
    // and the checks after the joins fail.
    auto run = [&](common::Result<bool>& result) {
        auto connection = store::Store::open_connection(db_path());
        ASSERT_TRUE(connection) << connection.error().display();
        connection->set_language_detector(store_test::importer_language_detector());
        result = narration().prepare_page_ep(*connection, book_id(), "Nature around us", book_pages(), 0,
                                             Mode::Detailed, narration().session(), {});
    };
    common::Result<bool> first = false;
    common::Result<bool> second = false;
    std::thread writer([&] { run(first); });
    // Once the request has arrived the first thread is certain to be the one that does the work.
    // Starting both at once would leave that to chance.
    ASSERT_TRUE(eventually([&] { return tutor_server().requests().size() == 1; }));
    std::thread waiter([&] { run(second); });
    // The second thread waits for the first one's claim before the reply comes.
    EXPECT_TRUE(eventually([&] { return clock().waits() > 0; }));
    // Opened only after the second thread has been seen waiting. Earlier, it might find the script
    // already finished, and the wait would go untested.
    gate->open();
    writer.join();
    waiter.join();

    ASSERT_TRUE(first) << first.error().display();
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_TRUE(*first && *second);
    EXPECT_EQ(tutor_server().requests().size(), 1u);
    // This wording differs from the plain "cache hit" of a script that was there from the start;
    // it shows that the second thread found the script after its wait.
    EXPECT_NE(log_text().find(fmt::format("cache hit (just written): book {} page 1 mode detailed_page_v1", book_id())),
              std::string::npos)
        << log_text();
    // Two sentences, two rows: the second thread adds no audio of its own.
    EXPECT_EQ(audio_order(page(1)).size(), 2u);
}

// Synthesis runs from the start sentence to the end of the page and then returns for the sentences
// before it. The notice fires as soon as the start sentence is stored, so playback need not wait
// for the rest.
TEST_F(PagePreparation, SynthesisStartsAtTheStartSentence) {
    const Strings sentences = {"One is here.", "Two is here.", "Three is here.", "Four is here.", "Five is here."};
    struct Case {
        std::int64_t ordinal;
        std::size_t start;
        Strings order;
        Strings done_at_notice;
    };
    // With five sentences, start 3 gives 3, 4 and then 0, 1, 2. Start 9 is past the end and is
    // taken as 4, which is followed by 0 to 3.
    const std::vector<Case> cases = {
        {1, 3, {"3", "4", "0", "1", "2"}, {"3"}},
        {2, 9, {"4", "0", "1", "2", "3"}, {"4"}},  // past the end: the last sentence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // With the script already stored the page needs no request, which leaves only the
        // synthesis to observe.
        save_script(page(c.ordinal), Mode::Detailed, sentences);
        Strings at_notice;
        int calls = 0;
        // The callback reads the audio rows at the moment it fires. Looking after the call has
        // returned would show all five rows and say nothing about when the notice came.
        ReadyNotice notice{.start = c.start, .callback = [&] {
                               ++calls;
                               at_notice = audio_order(page(c.ordinal));
                           }};
        auto prepared = prepare(book_id(), book_pages(), static_cast<std::size_t>(c.ordinal - 1), Mode::Detailed,
                                std::move(notice));
        ASSERT_TRUE(prepared) << prepared.error().display();
        EXPECT_TRUE(*prepared);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(at_notice, c.done_at_notice);
        EXPECT_EQ(audio_order(page(c.ordinal)), c.order);
    }
    EXPECT_TRUE(tutor_server().requests().empty());
    EXPECT_NE(log_text().find(fmt::format("cache hit: book {} page 1 mode detailed_page_v1", book_id())),
              std::string::npos);
}

TEST_F(PagePreparation, APauseCancelsTheRequestAndTheSameMessagesAreSentAgain) {
    // The pause is set from within the reply, after "Plants make", so it always falls in the
    // middle of the stream and does not depend on timing.
    tutor_server().push(std::move(Reply::stream()
                                      .piece("Plants make")
                                      .call([&] { narration().set_background_paused(true); })
                                      .piece(" food. Leaves")
                                      .piece(" are green.")
                                      .done()));
    // The second reply ends differently from the first, so the stored sentences show that nothing
    // of the cancelled one was kept.
    tutor_server().push(Reply::pieces({"Plants make food. Roots drink water."}));

    common::Result<bool> result = false;
    // Preparation blocks while the pause lasts, so it needs a thread of its own; the test thread
    // has to stay free to end the pause.
    std::thread worker([&] {
        auto connection = store::Store::open_connection(db_path());
        ASSERT_TRUE(connection) << connection.error().display();
        connection->set_language_detector(store_test::importer_language_detector());
        result = narration().prepare_page_ep(*connection, book_id(), "Nature around us", book_pages(), 0,
                                             Mode::Detailed, narration().session(), {});
    });
    // The worker waits out the pause before it asks again.
    ASSERT_TRUE(eventually([&] { return clock().waits() > 3; }));
    // Several waits have gone by and still no second request was sent: the pause holds back the
    // retry as well.
    EXPECT_EQ(tutor_server().requests().size(), 1u);
    // This must come before the join, which would otherwise wait for a worker that is itself
    // waiting for the pause to end.
    narration().set_background_paused(false);
    worker.join();

    ASSERT_TRUE(result) << result.error().display();
    EXPECT_TRUE(*result);
    const auto requests = tutor_server().requests();
    ASSERT_EQ(requests.size(), 2u);
    // Only the messages are compared; the rest of the request is left open.
    EXPECT_EQ(requests[0].json().at("messages"), requests[1].json().at("messages"));
    EXPECT_EQ(store().sentences(page(1).id, "detailed_page_v1").value(),
              (Strings{"Plants make food.", "Roots drink water."}));
}

TEST_F(PagePreparation, ANewSessionEndsTheWorkWithoutStoring) {
    // The old session number is passed in before the stream starts, and the new session begins
    // halfway through it. The work then belongs to a session that is over.
    tutor_server().push(std::move(Reply::stream()
                                      .piece("Plants make food. Leaves")
                                      .call([&] { narration().new_session(); })
                                      .piece(" are green. Roots drink.")
                                      .done()));
    auto result = narration().prepare_page_ep(store(), book_id(), "Nature around us", book_pages(), 0,
                                              Mode::Detailed, narration().session(), {});
    ASSERT_TRUE(result) << result.error().display();
    // Being overtaken by a new session is not an error: the call succeeds with the value false.
    // Skipped pages, by contrast, give true.
    EXPECT_FALSE(*result);
    // "Plants make food." had arrived whole before the session changed, and still no part of the
    // script is stored.
    EXPECT_EQ(store().script(page(1).id, "detailed_page_v1").value(), std::nullopt);
}

TEST_F(PagePreparation, SkippedPagesFireTheNoticeWithoutARequest) {
    // The first page is front matter by its publication phrases and the second is blank. The third
    // is an ordinary page and makes index 3 the first one past the end.
    const std::int64_t book =
        import("skipped pages", {"Copyright 2024 by the authors. ISBN 978-0-00-000000-0. All rights reserved.", "  \n",
                                 "Plants make their own food from sunlight, water and air in their leaves."});
    const std::vector<store::PageRecord> pages = store().pages(book).value();
    for (std::size_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        int calls = 0;
        auto prepared =
            prepare(book, pages, index, Mode::Detailed, ReadyNotice{.start = 0, .callback = [&] { ++calls; }});
        ASSERT_TRUE(prepared) << prepared.error().display();
        // A skipped page counts as done, and its notice fires once, so a caller waiting for the
        // page can move on.
        EXPECT_TRUE(*prepared);
        EXPECT_EQ(calls, 1);
    }
    EXPECT_TRUE(tutor_server().requests().empty());

    // An index outside the list is an error and not one more skipped page.
    auto out_of_range = prepare(book, pages, 3, Mode::Detailed);
    ASSERT_FALSE(out_of_range);
    EXPECT_EQ(out_of_range.error().display(), "page index 3 is out of range");
}

class ScannedPagePreparation : public PagePreparation {
protected:
    void SetUp() override {
        PagePreparation::SetUp();
        // A failed assertion in the base SetUp only returns from that function. Without this check
        // the real recognition would be set up on a half-built rig.
        if (HasFatalFailure()) return;
        runtime::testing::use_real_ocr();
    }
    // A one-page scan without a text layer, imported with a blank text; the
    // background recognition of weak pages is marked as done, so that only
    // the preparation recognises it.
    std::vector<store::PageRecord> scanned_book(const std::string& name) {
        // The text exists only as a picture in the PDF, so nothing but recognition can produce it.
        const fs::path pdf = dir_.path() / (name + ".pdf");
        ingest_test::write_scan_pdf(pdf, "Plants make their own food\nfrom sunlight and water.", "DejaVu Sans 28", 612,
                                    396);
        auto id = store().import_book("Scanned " + name, pdf.string(), "pdf", {" "}, {});
        EXPECT_TRUE(id) << id.error().display();
        // The expectation above does not stop the function, so -1 stands in for the id when the
        // import has failed.
        scanned_book_ = id.value_or(-1);
        std::vector<store::PageRecord> pages = store().pages(scanned_book_).value();
        EXPECT_TRUE(store().set_setting(store::setting_key::vision_ocr_v1_page(pages.at(0).id), "1"));
        return pages;
    }
    // Reads the row itself, because the page records held by the tests keep the text they were
    // loaded with.
    std::string stored_text(const store::PageRecord& page) {
        return store_test::RawDb(db_path()).value(fmt::format("SELECT text FROM page WHERE id={}", page.id));
    }

    std::int64_t scanned_book_ = 0;
};

TEST_F(ScannedPagePreparation, ABlankScannedPageIsRecognisedStoredAndTaught) {
    const std::vector<store::PageRecord> pages = scanned_book("plants");
    tutor_server().push(Reply::pieces({"Plants make food. Water helps them."}));
    auto prepared = prepare(scanned_book_, pages, 0, Mode::Detailed);
    ASSERT_TRUE(prepared) << prepared.error().display();
    EXPECT_TRUE(*prepared);
    // Only one phrase is looked for, as the exact layout of recognised text is not what this test
    // is about.
    EXPECT_NE(stored_text(pages[0]).find("Plants make their own food"), std::string::npos) << stored_text(pages[0]);
    ASSERT_EQ(tutor_server().requests().size(), 1u);
    // The recognised text must also reach the request made in this same call, although the page
    // record passed in is still blank.
    EXPECT_NE(runtime::testing::rendered_messages(tutor_server().requests()[0]).find("Plants make their own food"),
              std::string::npos);
    EXPECT_EQ(store().sentences(pages[0].id, "detailed_page_v1").value(),
              (Strings{"Plants make food.", "Water helps them."}));
}

TEST_F(ScannedPagePreparation, ATextChangedMeanwhileIsNotOverwritten) {
    // The caller's list still holds the blank text the learner has since replaced.
    const std::vector<store::PageRecord> stale = scanned_book("edited");
    const std::string edited = "My own notes on how plants feed.";
    // The new text goes to the store only. `stale` keeps the blank, which is the state of a caller
    // that loaded its list before the edit.
    ASSERT_TRUE(store().update_page_text(stale[0].id, edited));
    int calls = 0;
    auto prepared = prepare(scanned_book_, stale, 0, Mode::Detailed, ReadyNotice{.start = 0, .callback = [&] { ++calls; }});
    ASSERT_TRUE(prepared) << prepared.error().display();
    // The blank in the caller's list would call for recognition, but its result must not replace a
    // stored text that has changed since the list was loaded.
    EXPECT_EQ(stored_text(stale[0]), edited);
    // The notice fires here too, though nothing is taught from the outdated list and no request is
    // sent.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(tutor_server().requests().empty());
}

}  // namespace narration_page_prep_test
