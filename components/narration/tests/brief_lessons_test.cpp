// Brief and story lessons: slice plans by table (front matter dropped only
// from the book's first page, chapters cutting groups, language changes
// cutting slices), recorded source ends of stored brief scripts, and brief
// slices against the loopback chat server with the stand-in voice: golden
// messages of a slice and of its refusal retry, two refusals, a pause in
// the middle of the request, and a book with nothing readable.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "llmtest/chat_server.h"
#include "narration/brief_lessons.h"
#include "narration/brief_slice.h"
#include "narration/narration.h"
#include "narration/script_cut.h"
#include "narration/tests/support/golden_messages.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/setting_keys.h"

namespace brief_lessons_test {

using namespace std::chrono_literals;
using answer::prompts::Mode;
using common::OutlineSection;
using llmtest::Reply;
using runtime::narration::PageSpan;
using runtime::narration::ReadyNotice;
using Strings = std::vector<std::string>;
using Spans = std::vector<PageSpan>;

// Polls against real time, not the rig's clock, and gives up after about 20 seconds, so a
// condition that never comes true fails the test instead of hanging it.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

const std::string kEnglish =
    "Photosynthesis is the process by which green plants, algae and some bacteria capture the energy of sunlight "
    "and store it in chemical bonds. Inside the chloroplasts, light is absorbed by chlorophyll, and that energy is "
    "used to split water molecules, releasing oxygen as a by-product.";
const std::string kHindi =
    "नदी पुराने गाँव के पास से धीरे धीरे बहती है और बच्चे हर शाम उसके किनारे पर खेलते हैं। शाम को किसान पतली सड़क से घर "
    "लौटते हैं और मौसम तथा बाज़ार में अनाज के भाव की बातें करते हैं। गाँव में किसी को याद नहीं कि चक्की आख़िरी बार कब चली थी, "
    "पर सब मानते हैं कि कभी उसी से पूरी घाटी का पेट भरता था।";
const std::string kCover = "Science for everyone";
// Stands for front matter in the tests below: a slice plan from page 1 drops it, and a brief slice
// made only of it is refused.
const std::string kCopyright =
    "Copyright 2024 by the authors and the publisher of this book. ISBN 978-0-00-000000-0. All rights reserved. "
    "No part of this book may be copied without permission in writing from the publisher.";

// Ids start at 100 and ordinals at 1, so code that mixes up the two gives visibly wrong spans.
std::vector<store::PageRecord> records(const Strings& texts) {
    std::vector<store::PageRecord> pages;
    for (std::size_t i = 0; i < texts.size(); ++i)
        pages.push_back({static_cast<std::int64_t>(100 + i), static_cast<std::int64_t>(i + 1), texts[i]});
    return pages;
}

Strings repeated(const std::string& text, std::size_t count) { return Strings(count, text); }

Strings joined(std::initializer_list<Strings> parts) {
    Strings out;
    for (const Strings& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(BriefSlicePlan, ByTable) {
    // In both outlines the chapters meet without a gap and cover all six pages, so each expected
    // cut can be traced to a chapter start or to dropped front matter.
    const std::vector<OutlineSection> opening_chapters = {{"chapter", "Opening", 1, 2}, {"chapter", "Plants", 3, 6}};
    const std::vector<OutlineSection> two_chapters = {{"chapter", "Plants", 1, 3}, {"chapter", "Animals", 4, 6}};
    struct Case {
        const char* name;
        Strings texts;
        std::vector<OutlineSection> sections;
        std::optional<PageSpan> range;
        bool story;
        Spans expected;
    };
    // In the language case pages 1–2 are English and 3–4 Hindi, while page 5 holds only "12" and
    // joins the slice before it, giving 3–5. In the story cases five short pages precede seven
    // long ones. Planned from the start, the slices begin at page 6 and take five pages each:
    // 6–10, then 11–12. With a range from page 2 the short pages stay, and the same grouping gives
    // 2–6, 7–11 and 12.
    const std::vector<Case> cases = {
        {"front matter dropped from the first page", joined({{kCover, kCopyright}, repeated(kEnglish, 4)}),
         opening_chapters, std::nullopt, false, {{3, 6}}},
        {"range from page 1 drops it too", joined({{kCover, kCopyright}, repeated(kEnglish, 4)}), opening_chapters,
         PageSpan{1, 6}, false, {{3, 6}}},
        {"a later range keeps every group", joined({{kCover, kCopyright}, repeated(kEnglish, 4)}), opening_chapters,
         PageSpan{2, 6}, false, {{2, 2}, {3, 6}}},
        {"chapters start groups", repeated(kEnglish, 6), two_chapters, std::nullopt, false, {{1, 3}, {4, 6}}},
        {"a Hindi page cuts the slice; an undetected one stays",
         joined({repeated(kEnglish, 2), repeated(kHindi, 2), {"12"}}), {}, std::nullopt, false, {{1, 2}, {3, 5}}},
        {"story: short opening pages dropped", joined({repeated("A short page.", 5), repeated(kEnglish, 7)}), {},
         std::nullopt, true, {{6, 10}, {11, 12}}},
        {"story: a later range keeps them", joined({repeated("A short page.", 5), repeated(kEnglish, 7)}), {},
         PageSpan{2, 12}, true, {{2, 6}, {7, 11}, {12, 12}}},
        {"no pages", {}, {}, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        // Names the failing row, since all of them share the one expectation below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runtime::narration::plan_brief_slices(records(c.texts), c.sections, c.range, c.story), c.expected);
    }
}

TEST(BriefSlicePieces, ScriptTailAndLabel) {
    // Each "é" takes two bytes, so a tail counted in bytes would come out at a different length
    // from one counted in characters.
    std::string long_script;
    for (int i = 0; i < 1000; ++i) long_script += "é";
    long_script = "start " + long_script;
    // The expected tail is the last 601 characters, which is 1202 bytes, all of them "é". The six
    // plain characters in front must be gone.
    EXPECT_EQ(runtime::narration::script_tail(long_script), std::string(long_script.end() - 601 * 2, long_script.end()));
    EXPECT_EQ(runtime::narration::script_tail("short"), "short");
    EXPECT_EQ(runtime::narration::pages_label(12, 15), "pages 12\u201315");
}

// Holds two books that tests open on demand: a long one for planning and a short one for requests
// to the tutor. The page lists are read once after import, so they carry the ids the store gave
// out.
class BriefLessons : public runtime::testing::RuntimeTest {
protected:
    // 25 lesson pages; chapters start at 1, 12, 16 and 18.
    void open_long_book() {
        // All pages share one text, so language never cuts a slice here and only chapters and the
        // group size do.
        long_book_ = import("long book", repeated(kEnglish, 25),
                            {{"chapter", "One", 1, 11}, {"chapter", "Two", 12, 15}, {"chapter", "Three", 16, 17},
                             {"chapter", "Four", 18, 25}},
                            "Long science");
        long_pages_ = store().pages(long_book_).value();
    }
    // Writes the setting that records how far a stored script reaches, under the page's current
    // cache mode. The value is free text, so a test can also record ends that are out of range or
    // not a number.
    void record_source_end(const store::PageRecord& page, const std::string& value) {
        const std::string mode = store().page_cache_mode(page.id, "brief_page_v3").value();
        ASSERT_TRUE(store().set_setting(store::setting_key::teaching_source_end(page.id, mode), value));
    }

    // A book of four pages: chapter one holds pages 1 to 3, with a lesson on
    // pages 2 and 3.
    void open_chapter_book() {
        // Page 2 carries an exercise block after its teaching text, and page 4 belongs to another
        // chapter, so a slice of pages 2–3 has a neighbour on each side that it must not teach.
        chapter_book_ = import("chapter book",
                               {"Living things need food to grow. Every animal and every plant takes in energy in "
                                "some way, and this chapter looks at where that energy comes from.",
                                "Plants make their own food from sunlight, water and air.\nExercises\n1. Name the "
                                "parts of a plant.",
                                "Animals cannot make their own food, so they eat plants or other animals.",
                                "Rocks are made of minerals that wind and rain break into grains."},
                               {OutlineSection{"chapter", "Living things and food", 1, 3},
                                OutlineSection{"lesson", "How plants and animals feed", 2, 3},
                                OutlineSection{"chapter", "Soil", 4, 4}},
                               "Science for everyone");
        chapter_pages_ = store().pages(chapter_book_).value();
    }
    // Takes the session current at the moment of the call. A session started while the request
    // runs therefore makes this one stale.
    common::Status prepare_slice(std::int64_t start, std::int64_t end, ReadyNotice& notice) {
        return narration().prepare_brief_slice(store(), chapter_book_, Mode::Brief, "Science for everyone",
                                               chapter_pages_, start, end, narration().session(), notice);
    }

    std::int64_t long_book_ = 0;
    std::vector<store::PageRecord> long_pages_;
    std::int64_t chapter_book_ = 0;
    std::vector<store::PageRecord> chapter_pages_;
};

TEST_F(BriefLessons, RecordedSourceEndsKeepTheExtentOfAStoredScript) {
    open_long_book();
    const auto sections = store().sections(long_book_).value();
    // Chapter One has eleven pages and a brief slice here takes at most ten, so page 11 is left as
    // a slice of its own. The other chapters each fit in one slice.
    const Spans planned = {{1, 10}, {11, 11}, {12, 15}, {16, 17}, {18, 25}};
    ASSERT_EQ(runtime::narration::plan_brief_slices(long_pages_, sections, std::nullopt, false), planned);

    // Index 11 is page 12, the first page of chapter Two and of the planned slice 12–15.
    const store::PageRecord& owner = long_pages_[11];
    struct Case {
        const char* recorded;
        bool script;
        Spans expected;
    };
    // An end of 17 stretches the slice over chapter Three, whose own slice 16–17 disappears. An
    // end of 14 shortens it, and page 15 becomes a separate slice so that no page is lost. An
    // unusable end, or one without a stored script, leaves the plan as it was.
    const std::vector<Case> cases = {
        {"17", true, {{1, 10}, {11, 11}, {12, 17}, {18, 25}}},
        {"14", true, {{1, 10}, {11, 11}, {12, 14}, {15, 15}, {16, 17}, {18, 25}}},
        {"26", true, planned},  // past the book
        {"11", true, planned},  // before the slice
        {"x", true, planned},
        {"17", false, planned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recorded) + (c.script ? " with script" : " without script"));
        // Clears the script left by the previous row. Without this the last row, which expects no
        // script, would still find one.
        ASSERT_TRUE(store().delete_script(owner.id, "brief_page_v3"));
        if (c.script) save_script(owner, Mode::Brief, {"Stored brief script."});
        record_source_end(owner, c.recorded);
        auto slices = runtime::narration::brief_slices(store(), long_pages_, sections, std::nullopt, false);
        ASSERT_TRUE(slices) << slices.error().display();
        EXPECT_EQ(*slices, c.expected);
        // The story style never reads them.
        EXPECT_EQ(runtime::narration::brief_slices(store(), long_pages_, sections, std::nullopt, true).value(),
                  runtime::narration::plan_brief_slices(long_pages_, sections, std::nullopt, true));
    }

    // With the 12-17 slice stored, the ordinal queries follow it.
    save_script(owner, Mode::Brief, {"Stored brief script."});
    // The last row of the table removed the script, so both the script and its end have to be put
    // back before the queries.
    record_source_end(owner, "17");
    // Page 13 lies inside the slice 12–17, so its start is 12.
    EXPECT_EQ(narration().brief_start_ordinal(store(), long_book_, false, 13, std::nullopt).value(), 12);
    // The next slice is the first one starting at or after the given page: 18 for page 13, but 12
    // for page 12 itself. Page 26 is past the book and gives no value.
    EXPECT_EQ(narration().next_brief_ordinal(store(), long_book_, false, 13, std::nullopt).value(), 18);
    EXPECT_EQ(narration().next_brief_ordinal(store(), long_book_, false, 12, std::nullopt).value(), 12);
    EXPECT_EQ(narration().next_brief_ordinal(store(), long_book_, false, 26, std::nullopt).value(), std::nullopt);
}

TEST_F(BriefLessons, ARefusalIsRetriedWithTheStricterSystemText) {
    open_chapter_book();
    // Page 1 is in the same chapter as the slice, so its script is there to be used as an earlier
    // explanation in the request.
    save_script(chapter_pages_[0], Mode::Brief, {"Energy moves from the sun to plants and on to animals."});
    // The replies are used in order: a refusal for the first request, then a usable script with
    // teaching notes for the retry.
    tutor_server().push(Reply::pieces({"This page has no readable text. Please share a clearer copy."}));
    tutor_server().push(Reply::pieces(
        {"Plants make their own food. Animals eat plants.\n@@TEACHING_NOTES\nCONCEPT: food chains\nPLAIN FIX: eat"}));

    std::vector<std::size_t> cached_at_callback;
    int calls = 0;
    ReadyNotice notice{.start = 1, .callback = [&] { ++calls; }};
    auto prepared = prepare_slice(2, 3, notice);
    ASSERT_TRUE(prepared) << prepared.error().display();

    const auto requests = tutor_server().requests();
    ASSERT_EQ(requests.size(), 2u);
    runtime::testing::expect_golden_messages("brief_slice", requests[0]);
    runtime::testing::expect_golden_messages("brief_slice_retry", requests[1]);
    // The user message must be identical in both requests, so the stricter wording can only be in
    // the system message.
    EXPECT_EQ(requests[0].json().at("messages").at(1), requests[1].json().at("messages").at(1));
    EXPECT_EQ(requests[0].json().value("temperature", 0.0), 0.25);

    const store::PageRecord& owner = chapter_pages_[1];
    // The script of a slice is stored under its first page, here page 2. The spoken sentences end
    // at the notes marker, and what follows the marker is stored separately as notes.
    EXPECT_EQ(store().sentences(owner.id, "brief_page_v3").value(),
              (Strings{"Plants make their own food.", "Animals eat plants."}));
    EXPECT_EQ(store().teaching_notes(owner.id, "brief_page_v3").value(), "CONCEPT: food chains\nPLAIN FIX: eat");
    // The refused first reply must not announce anything, so two requests still give a single
    // notice.
    EXPECT_EQ(calls, 1);
    const std::string mode = store().page_cache_mode(owner.id, "brief_page_v3").value();
    // The recorded end is the last page of the slice, as text. It is the same setting that lets a
    // later plan keep the extent of a stored script.
    EXPECT_EQ(store().setting(store::setting_key::teaching_source_end(owner.id, mode)).value(), "3");
    EXPECT_EQ(store().setting(store::setting_key::brief_content_prompt_v5(owner.id)).value(), "1");

    // Prepared again: the stored script is spoken without a request.
    ReadyNotice again;
    ASSERT_TRUE(prepare_slice(2, 3, again));
    // A third request would raise this count, which shows that the second preparation used the
    // store.
    EXPECT_EQ(tutor_server().requests().size(), 2u);
}

// A slice whose stream breaks after some text is narrated from its whole
// sentences, said to stop there, and not stored, so that it is written again
// next time; the failure still reaches the caller. One stopped at its token
// limit gets its rest asked for and is stored whole.
TEST_F(BriefLessons, ASliceThatStopsShortIsNarratedFromWhatCame) {
    open_chapter_book();
    const store::PageRecord& owner = chapter_pages_[1];
    // The connection drops inside the second sentence, so only the first one is complete.
    tutor_server().push(std::move(Reply::stream().piece("Plants make their own food. Animals eat pl").cut()));
    std::vector<Strings> heard;
    // Reads the sentences at the moment of the notice, because this narration is not in the store
    // and could not be checked there afterwards.
    ReadyNotice notice{.start = 0, .callback = [&] {
        heard.push_back(narration().load_page_sentences(store(), owner.id, Mode::Brief).value().sentences);
    }};
    auto broken = prepare_slice(2, 3, notice);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().shown().find("dropped"), std::string::npos) << broken.error().shown();
    // The unfinished "Animals eat pl" is dropped, and the fixed closing sentence takes its place.
    const Strings kept = {"Plants make their own food.", std::string(runtime::narration::kCutShortSentence)};
    EXPECT_EQ(heard, std::vector<Strings>{kept});
    EXPECT_EQ(store().script(owner.id, "brief_page_v3").value(), std::nullopt);

    // A stream event that ends the reply at the token limit. Unlike the dropped connection above,
    // this reply finishes normally but is incomplete.
    const std::string length = R"({"choices":[{"delta":{},"finish_reason":"length"}]})";
    tutor_server().push(std::move(Reply::stream().piece("Plants make their own food. Animals eat pl").event(length).done()));
    // The continuation starts with the interrupted sentence in full, so joining it to the kept
    // text neither repeats nor loses words.
    tutor_server().push(Reply::pieces({"Animals eat plants.\n@@TEACHING_NOTES\nNONE"}));
    ReadyNotice again;
    auto whole = prepare_slice(2, 3, again);
    ASSERT_TRUE(whole) << whole.error().display();
    EXPECT_EQ(store().sentences(owner.id, "brief_page_v3").value(),
              (Strings{"Plants make their own food.", "Animals eat plants."}));
    const auto requests = tutor_server().requests();
    // One request comes from the broken attempt, and two from this one: the script and its
    // continuation.
    ASSERT_EQ(requests.size(), 3u);
    // The continuation request hands back only the whole sentences already received, without the
    // half sentence after them.
    EXPECT_EQ(requests[2].json().at("messages").at(2)["content"], "Plants make their own food.");
}

TEST_F(BriefLessons, TwoRefusalsStoreNothing) {
    open_chapter_book();
    // The two replies are worded differently, and both must be recognised as refusals. After the
    // second there is no third attempt.
    tutor_server().push(Reply::pieces({"This page has no readable text."}));
    tutor_server().push(Reply::pieces({"Please share a clearer copy of the page."}));
    ReadyNotice notice;
    auto prepared = prepare_slice(2, 3, notice);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().display(), "The tutor could not explain pages 2\u20133; please retry.");
    EXPECT_EQ(tutor_server().requests().size(), 2u);
    EXPECT_EQ(store().script(chapter_pages_[1].id, "brief_page_v3").value(), std::nullopt);
}

TEST_F(BriefLessons, APauseCancelsTheSliceRequestAndTheSameMessagesAreSentAgain) {
    open_chapter_book();
    // The pause is set from within the reply, between two pieces, so it is certain to arrive while
    // the request is running.
    tutor_server().push(std::move(Reply::stream()
                                      .piece("Plants make")
                                      .call([&] { narration().set_background_paused(true); })
                                      .piece(" food.")
                                      .piece(" Animals eat plants.")
                                      .done()));
    tutor_server().push(Reply::pieces({"Plants make food. Animals eat them."}));

    common::Status result;
    // The slice is prepared on its own thread, because it blocks during the pause and the test
    // must go on to lift it. The thread opens its own store connection instead of sharing the
    // fixture's.
    std::thread worker([&] {
        auto connection = store::Store::open_connection(db_path());
        ASSERT_TRUE(connection) << connection.error().display();
        connection->set_language_detector(store_test::importer_language_detector());
        ReadyNotice notice;
        result = narration().prepare_brief_slice(*connection, chapter_book_, Mode::Brief, "Science for everyone",
                                                 chapter_pages_, 2, 3, narration().session(), notice);
    });
    // Several waits on the rig's clock show that the worker has reached its pause loop. Only then
    // does a request count of one prove that nothing is sent while paused.
    ASSERT_TRUE(eventually([&] { return clock().waits() > 3; }));
    EXPECT_EQ(tutor_server().requests().size(), 1u);
    narration().set_background_paused(false);
    // The worker writes `result`, so it may be read only after the join.
    worker.join();

    ASSERT_TRUE(result) << result.error().display();
    const auto requests = tutor_server().requests();
    ASSERT_EQ(requests.size(), 2u);
    // Equal messages mean that the partial text "Plants make" is not carried into the second
    // request.
    EXPECT_EQ(requests[0].json().at("messages"), requests[1].json().at("messages"));
    // The second reply differs from the first in its wording, so these sentences can only have
    // come from the repeated request.
    EXPECT_EQ(store().sentences(chapter_pages_[1].id, "brief_page_v3").value(),
              (Strings{"Plants make food.", "Animals eat them."}));
}

// The session changes in the middle of the reply, after the slice was started with the old one.
// The call ends without an error, but it stores nothing and does not ask again.
TEST_F(BriefLessons, ANewSessionDuringTheSliceRequestStoresNothing) {
    open_chapter_book();
    tutor_server().push(std::move(Reply::stream()
                                      .piece("Plants make")
                                      .call([&] { narration().new_session(); })
                                      .piece(" food.")
                                      .piece(" Animals eat plants.")
                                      .done()));
    ReadyNotice notice;
    auto prepared = prepare_slice(2, 3, notice);
    ASSERT_TRUE(prepared) << prepared.error().display();
    EXPECT_EQ(tutor_server().requests().size(), 1u);
    EXPECT_EQ(store().script(chapter_pages_[1].id, "brief_page_v3").value(), std::nullopt);
}

TEST_F(BriefLessons, ARangeOpeningWithFrontMatterStartsAtItsFirstTaughtSlice) {
    // A cover, a two-page preface and a two-page chapter.
    const std::int64_t book = import("prefaced", {kCover, kEnglish, kEnglish, kEnglish, kEnglish},
                                     {{"chapter", "Preface", 2, 3}, {"chapter", "Plants", 4, 5}}, "Prefaced");
    const std::vector<store::PageRecord> pages = store().pages(book).value();
    const PageSpan from_preface{2, 5};
    // The plan drops front matter only when it starts at page 1, so the preface is still a slice
    // in this range. The start and next queries below pass over it and give page 4.
    ASSERT_EQ(runtime::narration::plan_brief_slices(pages, store().sections(book).value(), from_preface, false),
              (Spans{{2, 3}, {4, 5}}));
    EXPECT_EQ(narration().brief_start_ordinal(store(), book, false, 2, from_preface).value(), 4);
    EXPECT_EQ(narration().next_brief_ordinal(store(), book, false, 2, from_preface).value(), 4);
    // The story style reads the preface as the story's own text.
    EXPECT_EQ(narration().brief_start_ordinal(store(), book, true, 2, from_preface).value(), 2);

    // Only one reply is queued, because the preface must not cost a request.
    tutor_server().push(Reply::pieces({"Plants make their own food. Light gives them the energy."}));
    int calls = 0;
    auto started = narration().prepare_brief_start(store(), book, false, 2, from_preface, narration().session(), 0,
                                                   [&] { ++calls; });
    ASSERT_TRUE(started) << started.error().display();
    // Index 3 is page 4, where the chapter begins. The lesson is stored there, although the start
    // was asked for at page 2.
    EXPECT_EQ(store().sentences(pages[3].id, "brief_page_v3").value(),
              (Strings{"Plants make their own food.", "Light gives them the energy."}));
    EXPECT_EQ(store().script(pages[1].id, "brief_page_v3").value(), std::nullopt);
    EXPECT_EQ(calls, 1);

    // The preface alone is refused for what it is, without asking the tutor.
    auto preface = narration().prepare_brief_start(store(), book, false, 2, PageSpan{2, 3}, narration().session(), 0,
                                                   nullptr);
    // Here the range ends with the preface, so there is no later slice to move on to and the call
    // fails.
    ASSERT_FALSE(preface);
    EXPECT_EQ(preface.error().display(),
              "Pages 2\u20133 are front matter, such as a preface or contents, which is not taught as a lesson. Choose "
              "a chapter after it.");
    // Still the single request made for the chapter.
    EXPECT_EQ(tutor_server().requests().size(), 1u);
}

TEST_F(BriefLessons, ABookWithoutReadablePagesHasNoLesson) {
    // Both pages hold nothing but whitespace, so no slice can be made and the message points to
    // the file instead of the tutor.
    auto blank = store().import_book("blank", source("blank.txt", "blank"), "txt", {" ", "\n"}, {});
    ASSERT_TRUE(blank) << blank.error().display();
    auto started =
        narration().prepare_brief_start(store(), *blank, false, 1, std::nullopt, narration().session(), 0, nullptr);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().display(),
              "No readable lesson content was found at this location. Check that the PDF has downloaded and its "
              "pages contain readable text.");

    // A story slice of nothing but front matter is a pause before the story.
    auto front = store().import_book("front", source("front.txt", "front"), "txt", {kCopyright, kCopyright}, {});
    ASSERT_TRUE(front) << front.error().display();
    int calls = 0;
    auto story = narration().prepare_brief_start(store(), *front, true, 1, std::nullopt, narration().session(), 0,
                                                 [&] { ++calls; });
    ASSERT_TRUE(story) << story.error().display();
    // The fixed sentence is stored like any other script, under the story style's key and the
    // first page, and it gives the usual single notice.
    EXPECT_EQ(store().script(store().pages(*front).value()[0].id, "story_retelling_v2").value(),
              "The story begins in the next section.");
    EXPECT_EQ(calls, 1);

    // A brief slice of readable front matter is refused for what it is.
    ReadyNotice notice;
    // Uses the same book as the story case, so the style alone decides between a spoken pause and
    // a refusal.
    const std::vector<store::PageRecord> front_pages = store().pages(*front).value();
    auto brief = narration().prepare_brief_slice(store(), *front, Mode::Brief, "front", front_pages, 1, 2,
                                                 narration().session(), notice);
    ASSERT_FALSE(brief);
    EXPECT_EQ(brief.error().display(),
              "Pages 1\u20132 are front matter, such as a preface or contents, which is not taught as a lesson. Choose "
              "a chapter after it.");
    // Covers all three attempts in this test: the blank book, the story pause and the refused
    // brief slice are settled without the tutor.
    EXPECT_TRUE(tutor_server().requests().empty());
}

}  // namespace brief_lessons_test
