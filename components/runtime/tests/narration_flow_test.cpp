// The narration flow of a study session on real parts: opening a book,
// starting narration at a position, moving on to the following page and
// ending the study. The library is a real file with books, sections,
// scripts and cached stand-in-voice audio; the session runs on a private
// PulseAudio null sink with the stand-in voice and recogniser, a loopback
// tutor, and real tesseract for a scanned page.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "ingest/tests/scan_pdf.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "narration/audio_cache.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/controller/ui_event_json.h"
#include "runtime/tests/support/real_ocr.h"
#include "runtime/tests/support/opened_runtime.h"
#include "runtime/tests/support/runtime_rig.h"
#include "runtime/tests/support/session_probe.h"
#include "store/setting_keys.h"
#include "store/tests/store_test_util.h"
#include "stt/tests/fixtures.h"

namespace narration_flow_test {

using namespace std::chrono_literals;
using answer::prompts::Mode;
using llmtest::Reply;
using runtime::controller::ReadingPosition;
using runtime::controller::RuntimeConfig;
using runtime::controller::SessionProbe;
using runtime::controller::StudyRuntime;
using runtime::controller::UiEvent;
using runtime::narration::PageSpan;
using runtime::testing::only;
namespace events = session::machine::events;
namespace states = session::machine::states;
using Strings = std::vector<std::string>;

// The study style is held as the index of its mode in a small integer; this value stands for no
// style chosen. Starting or following narration with it is refused with "no narration mode
// selected".
constexpr std::uint8_t kNoStyle = runtime::controller::kNoStudyStyle;
// The sign that a following page was handed to the preparation worker and did not play at once.
// Tests look for it, or for its absence, to tell the two paths apart.
const UiEvent kNextSegment = UiEvent::Progress{"Preparing the next study segment’s audio…", true};
const std::string kRecapSaved = "Your study recap was saved to the library.";

// `count` words of readable lesson text.
std::string words(const std::string& lead, int count) {
    static const Strings kWords = {"plants", "need", "water", "light", "and", "air", "to", "grow", "strong"};
    std::string text = lead;
    // The nine words repeat in order: a count of 12 runs from "plants" to "strong" and then adds
    // "plants need water". An empty lead gets no space before the first word.
    for (int i = 0; i < count; ++i) text += (text.empty() ? "" : " ") + kWords[static_cast<std::size_t>(i) % kWords.size()];
    return text + ".";
}

// `count` pages of readable text, page n naming its number.
Strings numbered_pages(int count) {
    Strings pages;
    for (int i = 1; i <= count; ++i) pages.push_back(words(fmt::format("Page {} teaches that", i), 12));
    return pages;
}

// Both page numbers count from 1 and both ends belong to the chapter: one that covers pages 2 to 4
// is followed by one that starts at 5.
common::OutlineSection chapter(std::string title, std::size_t start, std::size_t end) {
    return {"chapter", std::move(title), start, end};
}

// Tests import books first, then open the runtime, then put the session into a known state with
// narrating() or open_book(). They call one step of the flow through the probe and compare the
// reading position, the machine's state and the queued events, or listen on a lane. Some steps are
// followed by ticks, which hand out the queued events, so direct checks of ui_events() come before
// any tick.
class NarrationFlowTest : public runtime::testing::ProbedRuntimeTest {
protected:

    // Books are imported (with their modes and positions) before the session
    // opens; the session opens the file with recovery on its own connection.
    std::int64_t add_book(const Strings& pages, const std::vector<common::OutlineSection>& sections = {},
                          std::optional<std::string> mode = std::nullopt) {
        // The running number gives each book its own name and title. The second book of a test is
        // "Book 2", a title that is checked in the event asking for a mode.
        const int n = ++books_;
        const std::int64_t id = import(fmt::format("book {}", n), pages, sections, fmt::format("Book {}", n));
        // The id is stored exactly as given, so a test can plant old ids such as "quiz". EXPECT is
        // used because gtest's ASSERT cannot return from a function that has a result.
        if (mode) EXPECT_TRUE(store().set_mode(id, *mode));
        return id;
    }

    // Read from the store on each call, so text that the session has changed, such as a recognised
    // scan, is seen.
    std::vector<store::PageRecord> pages(std::int64_t book) {
        return probe().with_store([&](store::Store& s) { return s.pages(book).value(); });
    }
    store::PageRecord page(std::int64_t book, std::int64_t ordinal) {
        // Ordinals start at 1, so page 1 is element 0. An ordinal outside the book makes at()
        // throw.
        return pages(book).at(static_cast<std::size_t>(ordinal - 1));
    }

    // The page's script in the style, each sentence with 0.1 s of cached
    // audio except those listed in `missing`.
    void prepared_page(std::int64_t book, std::int64_t ordinal, Mode style, const Strings& sentences,
                       const std::vector<std::size_t>& missing = {}) {
        // `missing` holds sentence indexes counted from 0: {1} leaves the second sentence without
        // audio. A failed ASSERT in here leaves this helper only; the test is marked as failed but
        // runs on.
        const store::PageRecord p = page(book, ordinal);
        probe().save_script(p, style, sentences);
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            if (std::find(missing.begin(), missing.end(), i) != missing.end()) continue;
            ASSERT_TRUE(probe().cache_sentence(book, p, style, i, sentences[i],
                                               runtime::testing::level_audio(tts::kSampleRate / 10, 0.05f)));
        }
    }

    // The session narrating the book in the style, at the page, turn 3.
    void narrating(std::int64_t book, Mode style, std::optional<ReadingPosition> at = std::nullopt) {
        // The state is set directly, without the commands that lead to it. The range, the last
        // finished page and the events are cleared too, so a test that needs a range or a finished
        // page must set it after this call. The mixer and the page_preparing flag are left alone;
        // loops that depend on them reset them separately.
        auto& m = probe().machine();
        m = session::machine::Machine{};
        m.state = states::Narrating{};
        m.turn = 3;
        probe().active_book() = book;
        // The index is what the opening test lists as style numbers: 0 for brief_page_v3 and 2 for
        // detailed_page_v1.
        probe().study_style() = static_cast<std::uint8_t>(style.index());
        probe().reading_position() = at;
        probe().page_range().reset();
        probe().last_page_done().reset();
        probe().ui_events().clear();
    }

    // Opens the book through the machine, as the session commands do.
    common::Status open_book(std::int64_t book) {
        // A new machine keeps the state and position of an earlier opening out of this one. The
        // page range and the announced position are not touched, because the range test sets them
        // before it calls this.
        probe().machine() = session::machine::Machine{};
        probe().ui_events().clear();
        return runtime_->dispatch(events::OpenBook{book});
    }

    // Waits, without ticking, for audio to start on the lane.
    bool heard_on(std::uint8_t lane, std::chrono::milliseconds timeout) {
        return runtime::testing::wait_for_started(probe().mixer(), lane, timeout);
    }

    // A fresh narration session with an empty narration lane.
    void fresh_narration() {
        // The flush is waited for, so that audio left from the previous case cannot be taken for
        // the sound of the next one.
        probe().narration().new_session();
        probe().mixer().flush(audio::kNarrationLane);
        probe().mixer().wait_for_flush(audio::kNarrationLane);
    }

    // The first narration sentence heard, read from the pipeline's progress
    // without ticking.
    std::optional<session::types::Position> first_heard(std::chrono::milliseconds timeout = 10s) {
        // Progress is polled every 10 ms until the deadline. The first entry of the first batch
        // with a started sentence is returned, and the other entries of that batch are dropped.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            runtime::narration::NarrationProgress progress = probe().narration().collect_progress();
            if (!progress.started.empty()) return progress.started.front();
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }
    // Whether narration of the page from the sentence was heard.
    bool heard_page(std::int64_t book, std::int64_t ordinal, std::uint32_t sentence) {
        // The expectations print what was heard instead, and the returned value lets the caller
        // fail at its own line. If nothing is heard in time, the result is false without further
        // detail. Sentences count from 0.
        const std::optional<session::types::Position> heard = first_heard();
        if (!heard) return false;
        EXPECT_EQ(heard->page_id, page(book, ordinal).id);
        EXPECT_EQ(heard->sentence_index, sentence);
        return heard->page_id == page(book, ordinal).id && heard->sentence_index == sentence;
    }

    // Waits until the page's script in the style is stored and every one of
    // its sentences has its audio in the cache.
    bool all_audio_cached(std::int64_t book, std::int64_t ordinal, Mode style, std::chrono::milliseconds timeout) {
        // The page record is read once, since its id does not change while the script and the
        // audio are being produced.
        const store::PageRecord p = page(book, ordinal);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            // Script, language and paths are all looked up in one access to the store, and the
            // whole check is repeated every 50 ms. A script that cannot be read counts as an empty
            // one.
            const bool cached = probe().with_store([&](store::Store& s) {
                const Strings sentences = s.sentences(p.id, style.id()).value_or(Strings{});
                const std::string language = s.page_output_language(book, ordinal).value_or("en");
                for (std::size_t i = 0; i < sentences.size(); ++i) {
                    // Audio is recorded by page, style, sentence index and this key. The key
                    // depends on the sentence and the page's output language, so it has to be
                    // worked out as for playback or a cached file would not be found.
                    const std::string key = probe().voice().cache_voice_for_language(sentences[i], language);
                    // Three things can be wrong: the lookup fails, no path is recorded, or the
                    // recorded path does not give a file of the cache. Any of them means that the
                    // page is not ready.
                    const auto path = s.audio_path(p.id, style.id(), static_cast<std::int64_t>(i), key);
                    if (!path || !*path || !runtime::narration::cached_audio_file(probe().narration().cache_root(), **path))
                        return false;
                }
                // With no sentences the loop above checks nothing, so a script that is not stored
                // yet must not pass as fully cached.
                return !sentences.empty();
            });
            if (cached) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::vector<std::int64_t> narrated(std::int64_t book) {
        return probe().with_store([&](store::Store& s) { return s.narrated_pages(book).value(); });
    }

    int books_ = 0;
};

// --- Book opening ----------------------------------------------------------------------

TEST_F(NarrationFlowTest, OpeningSettlesStyleAndStartByTable) {
    // All five books have 14 pages. They differ in the stored mode, the stored position and, for
    // the last, the outline.
    const Strings fourteen = numbered_pages(14);
    const std::int64_t brief = add_book(fourteen, {}, "brief");
    const std::int64_t live_tutor = add_book(fourteen, {}, "live_tutor_v1");
    const std::int64_t quiz = add_book(fourteen, {}, "quiz");
    const std::int64_t no_mode = add_book(fourteen);
    // Re-imported with fewer pages than the stored position names; its
    // first chapter titled like a lesson starts on page 9.
    const std::int64_t shorter =
        add_book(fourteen, {chapter("Roots and soil", 5, 8), chapter("Chapter 2 Leaves", 9, 14)}, "detailed_page_v1");
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> positions = {
        {brief, 12, 7}, {live_tutor, 12, 7}, {quiz, 3, 2}, {no_mode, 2, 3}, {shorter, 40, 1}};
    // The positions are saved before the runtime opens, so the session finds them in the file as
    // it would after a restart.
    for (const auto& [book, ordinal, sentence] : positions) ASSERT_TRUE(store().save_position(book, ordinal, sentence));
    const auto twelve = store().pages(live_tutor).value().at(11);
    // This script is what separates the first two cases. Both books end up with brief_page_v3 and
    // were left at page 12, sentence 7, but the one without a script goes back to sentence 0. The
    // script has just two sentences and 7 is kept all the same: opening does not limit the
    // sentence to the script's length, which happens when narration starts.
    ASSERT_TRUE(store().save_script(twelve.id, "brief_page_v3", "A. B.", {"A.", "B."}));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());

    struct Case {
        const char* name;
        std::int64_t book;
        std::optional<std::string> stored_mode;
        std::uint8_t style;
        ReadingPosition reading;
        std::optional<std::uint32_t> resume_sentence;  // none: no resume position
        std::vector<UiEvent> events;
    };
    // The style numbers are mode indexes: 0 for brief, 2 for detailed and 7 for plain. In the last
    // case the stored page 40 does not exist, so reading begins at page 9, and not at page 5 where
    // the first outline entry starts.
    const std::vector<Case> cases = {
        {"legacy brief id", brief, "brief_page_v3", 0, {12, 0}, 0, {}},
        {"live tutor keeps a sentence of a current script", live_tutor, "brief_page_v3", 0, {12, 7}, 7, {}},
        {"quiz resumes in plain English", quiz, "plain", 7, {3, 0}, 0,
         {UiEvent::Notice{"This book now resumes in Plain English. Open Quiz to answer questions."}}},
        {"no mode keeps the sentence", no_mode, std::nullopt, kNoStyle, {2, 3}, 3, {}},
        {"a position past the last page", shorter, "detailed_page_v1", 2, {9, 0}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(open_book(c.book));
        EXPECT_EQ(probe().active_book(), c.book);
        // Read back from the store because opening rewrites old ids: "brief" and "live_tutor_v1"
        // both become "brief_page_v3", and "quiz" becomes "plain". A book without a mode stays
        // without one.
        auto stored = probe().with_store([&](store::Store& s) { return s.book(c.book).value()->mode; });
        EXPECT_EQ(stored, c.stored_mode);
        EXPECT_EQ(probe().study_style(), c.style);
        EXPECT_EQ(probe().reading_position(), c.reading);
        // The machine took the resume position and the style from `Loaded`.
        const auto& m = probe().machine();
        EXPECT_EQ(m.mode, c.style);
        if (c.resume_sentence) {
            ASSERT_TRUE(m.position);
            EXPECT_EQ(m.position->page_id, page(c.book, c.reading.page).id);
            EXPECT_EQ(m.position->sentence_index, *c.resume_sentence);
        } else {
            // The reading position is set to page 9 here, but the machine gets no position, as
            // there was no valid place to resume from.
            EXPECT_FALSE(m.position);
        }
        // Not analysed: with a style the machine analyses and generates, without one it analyses.
        EXPECT_EQ(m.state, c.style == kNoStyle ? session::machine::State(states::Analysing{})
                                               : session::machine::State(states::Generating{}));
        EXPECT_EQ(probe().ui_events(), c.events);
    }
    EXPECT_EQ(probe().voice().emotion(), tts::expressive::Emotion::WarmTeacher);

    auto deleted = open_book(987654);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().display(), "book 987654 does not exist");
    // The id is kept as the active book even though the opening failed.
    EXPECT_EQ(probe().active_book(), 987654);
}

// The stored position is page 25, sentence 4, inside the range 20 to 30. It is used when the
// announcement names the same book and page; otherwise reading starts at the range's first page,
// sentence 0.
TEST_F(NarrationFlowTest, ARangeUsesTheStoredPositionOnlyWhereItWasAnnounced) {
    const std::int64_t book = add_book(numbered_pages(40));
    ASSERT_TRUE(store().save_position(book, 25, 4));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());

    struct Case {
        const char* name;
        std::optional<runtime::controller::AnnouncedPosition> announced;
        ReadingPosition reading;
    };
    const std::vector<Case> cases = {
        {"announced here", runtime::controller::AnnouncedPosition{book, 25, 4}, {25, 4}},
        {"nothing announced", std::nullopt, {20, 0}},
        {"another page announced", runtime::controller::AnnouncedPosition{book, 26, 0}, {20, 0}},
        {"another book announced", runtime::controller::AnnouncedPosition{book + 1, 25, 0}, {20, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe().page_range() = PageSpan{20, 30};
        probe().set_announced_position(c.announced);
        ASSERT_TRUE(open_book(book));
        EXPECT_EQ(probe().reading_position(), c.reading);
        // The machine has a position to resume from just when the stored one is used. A start at
        // page 20 counts as a fresh start.
        EXPECT_EQ(probe().machine().position.has_value(), c.announced && c.reading.page == 25);
    }
    // The announcement is used up by the opening.
    probe().page_range() = PageSpan{20, 30};
    probe().set_announced_position(runtime::controller::AnnouncedPosition{book, 25, 4});
    ASSERT_TRUE(open_book(book));
    // The range is still in force at this second opening, which is why reading starts at page 20.
    // The announcement is gone, so the stored page 25 is passed over.
    ASSERT_TRUE(open_book(book));
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{20, 0}));
}

// Both books have the same overview and no mode, and they differ in the setting alone. Without it
// the book is analysed again; with it the session goes straight to asking for a mode.
TEST_F(NarrationFlowTest, AnOverviewCountsAsAnalysedOnlyWithItsSetting) {
    const std::int64_t unmarked = add_book(numbered_pages(3));
    const std::int64_t marked = add_book(numbered_pages(3));
    for (std::int64_t book : {unmarked, marked}) ASSERT_TRUE(store().save_overview(book, "A book about plants."));
    // The key is made from the book's id, so marking one book leaves the other unmarked.
    ASSERT_TRUE(store().set_setting(store::setting_key::full_document_overview_v3(marked), "1"));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());

    ASSERT_TRUE(open_book(unmarked));
    EXPECT_TRUE(std::holds_alternative<states::Analysing>(probe().machine().state));
    ASSERT_TRUE(open_book(marked));
    EXPECT_TRUE(std::holds_alternative<states::AwaitingMode>(probe().machine().state));
    EXPECT_EQ(probe().ui_events(), (std::vector<UiEvent>{UiEvent::ChooseMode{marked, "Book 2"}}));
}

TEST_F(NarrationFlowTest, AMovedPositionIsNotQueuedAgainAtTheNextResume) {
    const std::int64_t book = add_book(numbered_pages(3));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    // The first opening uses the flag up: it clears it and asks for no requeue. The second opening
    // finds the flag down and asks for the requeue as usual.
    probe().position_moved() = true;
    ASSERT_TRUE(open_book(book));
    EXPECT_FALSE(probe().position_moved());
    EXPECT_FALSE(probe().requeue_on_resume());
    ASSERT_TRUE(open_book(book));
    EXPECT_TRUE(probe().requeue_on_resume());
}

// --- Narration start at a position ---------------------------------------------------

TEST_F(NarrationFlowTest, NarrationStartsAtTheSettledPosition) {
    // Pages 1 and 2 are prepared here and page 4 later, and each case starts from an empty lane.
    // The position is settled inside queue_resume_target(), so it can be checked as soon as the
    // call returns, before any sound is heard.
    const std::int64_t book = add_book(numbered_pages(6));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    const Strings three = {"Plants need water.", "They need light.", "They need air."};
    prepared_page(book, 1, Mode::Detailed, three);
    prepared_page(book, 2, Mode::Detailed, three);

    // No position: page 1 from its first sentence, and the pages after it prepared.
    narrating(book, Mode::Detailed);
    const std::size_t handles = probe().worker_handles();
    ASSERT_TRUE(probe().queue_resume_target());
    EXPECT_TRUE(heard_page(book, 1, 0));
    // The extra handle belongs to the worker that prepares the pages ahead.
    EXPECT_EQ(probe().worker_handles(), handles + 1);

    // A sentence past the script starts at its last one, and the position says so.
    fresh_narration();
    // The script has three sentences, so index 9 is brought down to the last one, 2, and not back
    // to the start.
    narrating(book, Mode::Detailed, ReadingPosition{2, 9});
    ASSERT_TRUE(probe().queue_resume_target());
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{2, 2}));
    EXPECT_TRUE(heard_page(book, 2, 2));

    // A page with nothing to play gives way to the next readable page that plays.
    fresh_narration();
    prepared_page(book, 4, Mode::Detailed, three);
    // Page 3 has no script. Its sentence 1 is not carried over to page 4, which starts at sentence
    // 0.
    narrating(book, Mode::Detailed, ReadingPosition{3, 1});
    ASSERT_TRUE(probe().queue_resume_target());
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{4, 0}));
    EXPECT_TRUE(heard_page(book, 4, 0));
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));

    // The next readable page has no script either: the machine is told the
    // style again, so that the page gets prepared.
    fresh_narration();
    narrating(book, Mode::Detailed, ReadingPosition{5, 0});
    const std::uint64_t generation = probe().generation();
    ASSERT_TRUE(probe().queue_resume_target());
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{6, 0}));
    // One step up in the generation shows that preparation was started anew. The machine stays in
    // Narrating while the page is being prepared.
    EXPECT_EQ(probe().generation(), generation + 1);
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));

    // Nothing playable up to the range's end.
    fresh_narration();
    narrating(book, Mode::Detailed, ReadingPosition{3, 0});
    // Set after narrating(), which clears the range. Page 4 has its audio, but it lies outside
    // pages 1 to 3 and must not be used.
    probe().page_range() = PageSpan{1, 3};
    // The call itself succeeds. The failure is reported by two error events, first the missing
    // audio and then the stop of the study, and by the machine's error state.
    ASSERT_TRUE(probe().queue_resume_target());
    EXPECT_EQ(probe().ui_events(),
              (std::vector<UiEvent>{
                  UiEvent::Error{
                      "No playable narration is available at this position. Choose a lesson chapter or tap Retry."},
                  UiEvent::Error{"The study stopped because a page couldn't be prepared."}}));
    EXPECT_EQ(probe().machine().state,
              session::machine::State(states::Error{session::machine::ErrorKind::PreparationFailed}));
}

TEST_F(NarrationFlowTest, StartingRefusesWithoutBookStyleOrPage) {
    const std::int64_t book = add_book(numbered_pages(2));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    // Each step takes away one more thing, and what was wrong before stays wrong. Page 7 is still
    // missing when the style is removed, yet the style is named, and then the book is named before
    // the style. So the checks run in the order book, style, page.
    narrating(book, Mode::Detailed, ReadingPosition{7, 0});
    EXPECT_EQ(probe().queue_resume_target().error().display(), "page 7 does not exist");
    probe().study_style() = kNoStyle;
    EXPECT_EQ(probe().queue_resume_target().error().display(), "no narration mode selected");
    probe().active_book().reset();
    EXPECT_EQ(probe().queue_resume_target().error().display(), "no active book");
}

TEST_F(NarrationFlowTest, StoryAndBriefStartAtTheirSliceStarts) {
    // Page 1 is an introduction that belongs to no chapter, so the lesson text starts at page 2.
    const Strings lesson_pages = {
        words("Introduction to this little book about growing things", 24),
        words("Chapter 1 Roots hold the plant in the ground and", 45),
        words("The roots take up water from the soil so that", 45),
        words("Stems carry the water up to the leaves where", 45),
        words("Chapter 2 Leaves catch the light of the sun and", 45),
        words("The leaves breathe through tiny openings and", 45),
    };
    const std::int64_t book =
        add_book(lesson_pages, {chapter("Chapter 1 Roots", 2, 4), chapter("Chapter 2 Leaves", 5, 6)});
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    const Strings two = {"Roots hold the plant.", "They drink water."};
    // Page 2 is the one page with audio in either style, so a start anywhere else would not be
    // heard as page 2, sentence 0.
    prepared_page(book, 2, Mode::Story, two);
    prepared_page(book, 2, Mode::Brief, two);

    // The story's own text begins on page 2.
    narrating(book, Mode::Story);
    // With no stored position the story skips the introduction and starts at page 2, whereas the
    // detailed style starts at page 1 in the test above.
    ASSERT_TRUE(probe().queue_resume_target());
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{2, 0}));
    EXPECT_TRUE(heard_page(book, 2, 0));

    // Brief in the middle of the slice of pages 2 to 4: back to its start.
    fresh_narration();
    // Both the page and the sentence go back: page 4, sentence 1 becomes page 2, sentence 0,
    // because a slice has one script, kept at its first page.
    narrating(book, Mode::Brief, ReadingPosition{4, 1});
    ASSERT_TRUE(probe().queue_resume_target());
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{2, 0}));
    EXPECT_TRUE(heard_page(book, 2, 0));
}

TEST_F(NarrationFlowTest, ABlankScannedPageIsRecognisedBeforeItIsQueued) {
    // The recognition has to be in place before the runtime opens and the page is queued.
    runtime::testing::use_real_ocr();
    const std::filesystem::path pdf = dir_.path() / "scanned.pdf";
    ingest_test::write_scan_pdf(pdf, "Plants make their own food\nfrom sunlight and water.", "DejaVu Sans 28", 612, 396);
    // The stored text is a single space although the page's image shows words, so the words can
    // reach the store through recognition alone.
    auto scanned = store().import_book("Scanned", pdf.string(), "pdf", {" "}, {});
    ASSERT_TRUE(scanned) << scanned.error().display();
    const std::filesystem::path txt = dir_.path() / "notes.txt";
    store_test::write_file(txt, " ");
    auto text_book = store().import_book("Notes", txt.string(), "txt", {" "}, {});
    ASSERT_TRUE(text_book) << text_book.error().display();
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());

    // Looks the page up again on each call; a record read earlier would still hold the blank text.
    auto stored_text = [&](std::int64_t book) { return page(book, 1).text; };
    narrating(*scanned, Mode::Detailed);
    ASSERT_TRUE(probe().queue_resume_target());
    // There is no tick or wait before this check: the recognised text is already stored when the
    // call returns.
    EXPECT_NE(stored_text(*scanned).find("Plants make their own food"), std::string::npos) << stored_text(*scanned);

    narrating(*text_book, Mode::Detailed);
    ASSERT_TRUE(probe().queue_resume_target());
    // A text file has no image to recognise. The page stays blank, and the start reports that
    // nothing can be played.
    EXPECT_EQ(stored_text(*text_book), " ");
    EXPECT_EQ(only<UiEvent::Error>(probe().ui_events()).front().text,
              "No playable narration is available at this position. Choose a lesson chapter or tap Retry.");
}

// --- Following page -------------------------------------------------------------------

TEST_F(NarrationFlowTest, AnExerciseSectionIsOfferedBeforeNarrationGoesOn) {
    // Pages 2 and 4 close their chapters with an exercise section, under different headings and
    // with different numbering, "1." and "1)". Both forms must be found.
    const Strings exercise_pages = {
        words("Roots hold the soil", 12),
        words("Roots store food", 12) + "\nExercises\n1. Name two things roots do.\n2. Draw a root.",
        words("Chapter 2 Leaves make food", 12),
        words("Leaves lose water", 12) + "\nReview questions\n1) Why do leaves lose water?",
    };
    const std::int64_t book =
        add_book(exercise_pages, {chapter("Chapter 1 Roots", 1, 2), chapter("Chapter 2 Leaves", 3, 4)});
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());

    struct Case {
        // The page that narration is about to move to; the test places the session on the page
        // before it.
        std::int64_t following;
        std::int64_t page;
        // The page where the chapter after the exercises begins: 3 for the first chapter, none for
        // the last one.
        std::optional<std::int64_t> next_chapter;
    };
    for (const Case& c : {Case{2, 2, 3}, Case{4, 4, std::nullopt}}) {
        SCOPED_TRACE(c.following);
        narrating(book, Mode::Detailed, ReadingPosition{c.following - 1, 0});
        ASSERT_TRUE(probe().queue_following_page(c.following));
        // The offer pauses narration, so the exercise page is not read out before the learner has
        // answered.
        EXPECT_EQ(probe().machine().state,
                  session::machine::State(states::Paused{session::machine::PausedFrom::Narration}));
        ASSERT_TRUE(probe().exercise_offer());
        EXPECT_EQ(probe().exercise_offer()->page, c.page);
        EXPECT_EQ(probe().exercise_offer()->next_chapter, c.next_chapter);
        const std::vector<UiEvent>& events = probe().ui_events();
        // Needed because back() on an empty vector is undefined.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(only<UiEvent::ExerciseOffer>(events),
                  (std::vector<UiEvent::ExerciseOffer>{{book, c.page, c.next_chapter}}));
        EXPECT_EQ(events.back(),
                  UiEvent(UiEvent::Notice{"Would you like to practise the chapter exercises, or skip them?"}));
        // The position does not move on past the offer.
        EXPECT_EQ(probe().reading_position(), (ReadingPosition{c.following - 1, 0}));
    }
    // The cue is heard although the pause flushed the answer lane just before.
    EXPECT_TRUE(heard_on(audio::kAnswerLane, 15s));
}

TEST_F(NarrationFlowTest, ABriefSliceMarksTheSkippedPagesAndANewChapterIsAnnounced) {
    // Elements 9 and 10 are pages 10 and 11, so the whole second chapter is blank.
    Strings brief_pages = numbered_pages(14);
    brief_pages[9] = " ";
    brief_pages[10] = " ";
    const std::int64_t book = add_book(
        brief_pages, {chapter("Chapter 1 Roots", 1, 9), chapter("Chapter 2 Blank", 10, 11), chapter("Chapter 3 Seeds", 12, 14)});
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());

    narrating(book, Mode::Brief, ReadingPosition{9, 0});
    // Marks page 9 as finished in the current narration session. It has to follow narrating(),
    // which clears this field.
    probe().last_page_done() = runtime::controller::PageDone{probe().narration_session(), 9};
    ASSERT_TRUE(probe().queue_following_page(10));
    // The step goes from page 9 to page 12. The blank pages 10 and 11 are marked as narrated
    // although nothing was read from them, and page 12 is not marked, as it is still to come.
    const std::vector<std::int64_t> marked = narrated(book);
    EXPECT_NE(std::find(marked.begin(), marked.end(), 10), marked.end());
    EXPECT_NE(std::find(marked.begin(), marked.end(), 11), marked.end());
    EXPECT_EQ(std::find(marked.begin(), marked.end(), 12), marked.end());
    // The next slice has no audio yet: it goes to the preparation worker.
    EXPECT_EQ(probe().ui_events(),
              (std::vector<UiEvent>{UiEvent::Notice{"That chapter is complete. Next, Chapter 3 Seeds."}, kNextSegment}));
    // The position moves to the new slice at once, while its audio is still being prepared.
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{12, 0}));
    EXPECT_TRUE(probe().page_preparing());
}

TEST_F(NarrationFlowTest, ANextPageIsQueuedAtOnceOnlyWhenAllItsAudioPlays) {
    const std::int64_t book = add_book(numbered_pages(6));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    const Strings two = {"Plants need water.", "They need light."};
    // Page 3 has all its audio, page 4 lacks its second file, page 5 gets one file moved out of
    // the cache below, and page 6 has no script.
    prepared_page(book, 3, Mode::Detailed, two);
    prepared_page(book, 4, Mode::Detailed, two, {1});
    prepared_page(book, 5, Mode::Detailed, two);
    // Page 5's second file is recorded outside the cache: it does not count.
    const store::PageRecord five = page(book, 5);
    const std::filesystem::path outside = dir_.path() / "elsewhere.wav";
    // The cached file is copied and the copy's path is recorded in place of the old one. The audio
    // exists and is readable, so its location is the one thing that can rule it out.
    const bool moved_out = probe().with_store([&](store::Store& s) {
        const std::string key = probe().voice().cache_voice_for_language(two[1], s.page_output_language(book, 5).value());
        const std::optional<std::string> recorded = s.audio_path(five.id, "detailed_page_v1", 1, key).value();
        std::error_code ec;
        return recorded && std::filesystem::copy_file(*recorded, outside, ec) &&
               s.save_audio_path(five.id, "detailed_page_v1", 1, key, outside.string()).has_value();
    });
    ASSERT_TRUE(moved_out);

    struct Case {
        const char* name;
        std::int64_t following;
        bool at_once;
    };
    // Backwards, so that no page is prepared ahead before its own case.
    for (const Case& c : {Case{"no script", 6, false}, Case{"one file outside the cache", 5, false},
                          Case{"one file missing", 4, false}, Case{"every file cached", 3, true}}) {
        SCOPED_TRACE(c.name);
        fresh_narration();
        // The cases that go to the worker leave this flag raised and narrating() does not reset
        // it, so it would still be up in the case that plays at once.
        probe().page_preparing() = false;
        narrating(book, Mode::Detailed, ReadingPosition{c.following - 1, 1});
        ASSERT_TRUE(probe().queue_following_page(c.following));
        // The position moves to the first sentence of the new page on both paths.
        EXPECT_EQ(probe().reading_position(), (ReadingPosition{c.following, 0}));
        if (c.at_once) EXPECT_TRUE(heard_page(book, c.following, 0));
        EXPECT_EQ(probe().page_preparing(), !c.at_once);
        // A page that plays at once raises no event here. One that has to be prepared raises the
        // progress event and nothing else.
        EXPECT_EQ(probe().ui_events(), c.at_once ? std::vector<UiEvent>{} : std::vector<UiEvent>{kNextSegment});
    }
}

TEST_F(NarrationFlowTest, ARangeRunsOnIntoTheRestOfTheBookOrTheStudyEnds) {
    const std::int64_t long_book = add_book(numbered_pages(100));
    const std::int64_t short_book = add_book(numbered_pages(30));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());

    // The range ends at page 30 and the book goes on to 100, so the step to page 31 replaces the
    // range with 31 to 100 and the study continues.
    narrating(long_book, Mode::Detailed, ReadingPosition{30, 2});
    probe().page_range() = PageSpan{20, 30};
    ASSERT_TRUE(probe().queue_following_page(31));
    EXPECT_EQ(probe().page_range(), (PageSpan{31, 100}));
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{31, 0}));
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));

    // Here the range and the book end on the same page. There is no page 31, so the range stays as
    // it was and the study ends.
    narrating(short_book, Mode::Detailed, ReadingPosition{30, 2});
    probe().page_range() = PageSpan{20, 30};
    ASSERT_TRUE(probe().queue_following_page(31));
    EXPECT_EQ(probe().page_range(), (PageSpan{20, 30}));
    EXPECT_TRUE(std::holds_alternative<states::Idle>(probe().machine().state));
    EXPECT_EQ(only<UiEvent::Notice>(probe().ui_events()),
              (std::vector<UiEvent::Notice>{{"Narration has finished at the end of the book."}}));
    // Nothing was narrated in this library, so the recap has nothing to tell.
    auto seen = tick_until([](const auto& s) { return !only<UiEvent::Error>(s).empty(); }, 10s);
    EXPECT_EQ(only<UiEvent::Error>(seen),
              (std::vector<UiEvent::Error>{{"The study ended, but its recap could not be saved: no completed narration "
                                            "was available to summarize"}}));
}

TEST_F(NarrationFlowTest, TheLastSlicesOfARangePrepareTheFirstSlicesAfterIt) {
    // Narration runs on past the range's end into the rest of the book, so
    // the slices after the range are prepared while its last one plays,
    // cut as narration will cut them there; none is left to be written
    // when the range ends.
    const std::int64_t book =
        add_book(numbered_pages(20), {chapter("Chapter 1 Roots", 1, 10), chapter("Chapter 2 Seeds", 11, 20)});
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    const Strings two = {"Roots hold the plant.", "They drink water."};
    // The brief slice that starts at page 1 reaches to the end of the range. The story is cut more
    // finely, and its last slice inside the range starts at page 6.
    struct Case {
        const char* name;
        Mode style;
        std::int64_t last_slice;  // of the range 1-10
    };
    for (const Case& c : {Case{"brief", Mode::Brief, 1}, Case{"story", Mode::Story, 6}}) {
        SCOPED_TRACE(c.name);
        // The reply is tied to the text that marks page 11, and each style needs its own because
        // scripts are stored by style.
        tutor_server_.push_for("[Page 11]", Reply::pieces({"Seeds sleep in the soil. ", "Rain wakes them."}));
        fresh_narration();
        prepared_page(book, c.last_slice, c.style, two);
        narrating(book, c.style, ReadingPosition{c.last_slice, 0});
        // Set after narrating(), which clears the range.
        probe().page_range() = PageSpan{1, 10};
        ASSERT_TRUE(probe().queue_resume_target());
        // This wait does not tick, so the session does not move on while the slice is still being
        // written. By the time the range's end is handled, all the audio of page 11 is there.
        ASSERT_TRUE(all_audio_cached(book, 11, c.style, 30s)) << "the slice after the range was not prepared";

        // Its end reached, the range runs on and that slice plays at once.
        const std::vector<UiEvent> seen = tick_until(
            [](const auto& s) {
                const auto started = only<UiEvent::PageSentenceStarted>(s);
                return !started.empty() && started.back().page == 11;
            },
            20s);
        // The range was 1 to 10; it now covers the rest of the book.
        EXPECT_EQ(probe().page_range(), (PageSpan{11, 20}));
        const auto started = only<UiEvent::PageSentenceStarted>(seen);
        ASSERT_FALSE(started.empty());
        EXPECT_EQ(started.back().page, 11);
        // The progress event would mean that the slice had to be prepared at the border and the
        // learner had to wait for it.
        EXPECT_EQ(std::ranges::count(seen, kNextSegment), 0) << runtime::controller::ui_events_json(seen);
    }
}

// Without a book the step succeeds and changes nothing, unlike queue_resume_target(), which fails
// with "no active book". A missing style is an error in both.
TEST_F(NarrationFlowTest, FollowingWithoutABookDoesNothing) {
    const std::int64_t book = add_book(numbered_pages(2));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    narrating(book, Mode::Detailed, ReadingPosition{1, 0});
    probe().active_book().reset();
    ASSERT_TRUE(probe().queue_following_page(2));
    EXPECT_TRUE(probe().ui_events().empty());
    EXPECT_EQ(probe().reading_position(), (ReadingPosition{1, 0}));
    probe().active_book() = book;
    probe().study_style() = kNoStyle;
    EXPECT_EQ(probe().queue_following_page(2).error().display(), "no narration mode selected");
}

TEST_F(NarrationFlowTest, TheKnowledgeCheckOfferIsHeardAfterThePauseFlushedTheAnswerLane) {
    const std::int64_t book = add_book(numbered_pages(4), {chapter("Chapter 1 Roots", 1, 4)});
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    narrating(book, Mode::Detailed, ReadingPosition{2, 0});
    // narrating() sets the state to Narrating, so it is changed afterwards to the state in which a
    // transcript is expected.
    probe().machine().state = states::Answering{};
    // The 3 is the turn that narrating() gave the machine, so the transcript belongs to the
    // current turn.
    ASSERT_TRUE(probe().on_final_transcript("I know this chapter", 3));
    EXPECT_TRUE(std::holds_alternative<states::Paused>(probe().machine().state));
    EXPECT_EQ(probe().ui_events().back(),
              UiEvent(UiEvent::Notice{"Would you like a quick five question check before moving on? Hold to say yes, "
                                      "or say no to skip ahead."}))
        << runtime::controller::ui_events_json(probe().ui_events());
    // The pause empties the answer lane, so the spoken offer must be queued after the pause or it
    // would be lost.
    EXPECT_TRUE(heard_on(audio::kAnswerLane, 15s));
}

// --- Study completion -----------------------------------------------------------------

TEST_F(NarrationFlowTest, AFinishedStoryIsAnnouncedSpokenAndRecapped) {
    Strings story_pages = numbered_pages(120);
    const std::int64_t book = add_book(story_pages);
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    // This is the one script in the library. The range test above has none, and its recap fails
    // for lack of completed narration; here the recap is saved.
    prepared_page(book, 1, Mode::Story, {"Once a seed fell into the soil.", "It grew into a tree."});
    tutor_server_.push_for("Write a concise study recap", Reply::pieces({"• A seed grew into a tree."}));

    narrating(book, Mode::Story, ReadingPosition{116, 0});
    // The last slice starts at page 116 and the book has 120 pages, so the next step would be page
    // 121, past the end. That is what finishes the story.
    ASSERT_TRUE(probe().queue_following_page(121));
    const std::string closing = "The story narration has finished. You can still browse the original pages.";
    // Both events are queued before any tick, with the finished story ahead of the closing notice.
    EXPECT_EQ(probe().ui_events(),
              (std::vector<UiEvent>{UiEvent::StoryFinished{book, 120}, UiEvent::Notice{closing}}))
        << runtime::controller::ui_events_json(probe().ui_events());
    EXPECT_TRUE(std::holds_alternative<states::Idle>(probe().machine().state));
    EXPECT_TRUE(heard_on(audio::kAnswerLane, 15s));

    // The tick hands out the queued events, then the recap's notice.
    auto seen = tick_until(
        [](const auto& s) { return only<UiEvent::Notice>(s).size() == 2 || !only<UiEvent::Error>(s).empty(); }, 20s);
    EXPECT_EQ(only<UiEvent::Notice>(seen), (std::vector<UiEvent::Notice>{{closing}, {kRecapSaved}}))
        << runtime::controller::ui_events_json(seen);
    auto history = probe().with_store([&](store::Store& s) { return s.study_history(book).value(); });
    ASSERT_EQ(history.size(), 1u);
    // The saved study covers pages 1 to 120, although the session was placed at page 116.
    EXPECT_EQ(history[0].start_page, 1);
    EXPECT_EQ(history[0].end_page, 120);
}

TEST_F(NarrationFlowTest, ClosingMessagesByCase) {
    const std::int64_t book = add_book(numbered_pages(40));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    struct Case {
        const char* name;
        Mode style;
        std::optional<PageSpan> range;
        std::string closing;
    };
    // A story limited to a section gets the section message. The range of the detailed case also
    // starts inside the book, but it reaches page 40, the last one, so the message is the one for
    // the end of the book.
    const std::vector<Case> cases = {
        {"a section of a story", Mode::Story, PageSpan{10, 25}, "Narration has finished for the selected section."},
        {"the brief style", Mode::Brief, std::nullopt,
         "The brief narration has finished. You can still browse the original pages."},
        {"a page style", Mode::Detailed, PageSpan{10, 40}, "Narration has finished at the end of the book."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        narrating(book, c.style);
        // A range set earlier would be cleared by narrating(), so this has to come second.
        probe().page_range() = c.range;
        ASSERT_TRUE(probe().finish_study(book));
        // Exactly one event is expected: a story that ends with its section gives no StoryFinished
        // event, unlike the whole story in the test above.
        EXPECT_EQ(probe().ui_events(), (std::vector<UiEvent>{UiEvent::Notice{c.closing}}));
        EXPECT_TRUE(std::holds_alternative<states::Idle>(probe().machine().state));
    }

    // Outside Narrating nothing happens, so a second end signal is harmless.
    for (session::machine::State s : {session::machine::State(states::Idle{}),
                                      session::machine::State(states::Paused{session::machine::PausedFrom::Narration}),
                                      session::machine::State(states::Answering{})}) {
        narrating(book, Mode::Story);
        // Everything else is set up as for a running story, so the state alone keeps the study
        // from being finished.
        probe().machine().state = s;
        const std::size_t handles = probe().worker_handles();
        ASSERT_TRUE(probe().finish_study(book));
        EXPECT_TRUE(probe().ui_events().empty());
        EXPECT_EQ(probe().machine().state, s);
        // The number may fall while earlier workers end, but it must not rise, since that would
        // mean new work was started.
        EXPECT_LE(probe().worker_handles(), handles);
    }
}

TEST_F(NarrationFlowTest, NarrationCarriesOnAfterTheSoundServerRestarts) {
    const std::int64_t book = add_book(numbered_pages(2));
    ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    const Strings four = {"Plants need water.", "They need light.", "They need air.", "They grow tall."};
    const store::PageRecord first = page(book, 1);
    probe().save_script(first, Mode::Detailed, four);
    // Each sentence lasts half a second, against 0.1 s in prepared_page(), so the four take about
    // two seconds and the server can be stopped while narration is still going on.
    for (std::size_t i = 0; i < four.size(); ++i)
        ASSERT_TRUE(probe().cache_sentence(book, first, Mode::Detailed, i, four[i],
                                           runtime::testing::level_audio(tts::kSampleRate / 2, 0.05f)));
    narrating(book, Mode::Detailed);
    ASSERT_TRUE(probe().queue_resume_target());
    const auto sentences = [](const std::vector<UiEvent>& seen) { return only<UiEvent::PageSentenceStarted>(seen); };
    // A sentence must have started before the server is stopped, or there would be nothing to cut.
    std::vector<UiEvent> seen = tick_until([&](const auto& s) { return !sentences(s).empty(); }, 10s);
    ASSERT_FALSE(sentences(seen).empty());

    ::testing::internal::CaptureStderr();
    pulse_->stop_only();
    const UiEvent lost{UiEvent::Notice{"The sound output dropped; trying again…"}};
    seen = tick_until([&](const auto& s) { return std::ranges::count(s, lost) > 0; }, 5s);
    // Exactly one notice is expected, so the session must not repeat it while it keeps trying.
    ASSERT_EQ(std::ranges::count(seen, lost), 1) << "the learner was not told";
    // Ends as the last sentence reported before the loss was noticed. If none started during this
    // wait, it stays 0, for the first sentence, which the wait before had already seen.
    std::uint32_t cut = 0;
    for (const auto& started : sentences(seen)) cut = started.sentence_index;

    pulse_->start_again();
    const UiEvent back{UiEvent::Notice{"The sound output is back."}};
    // Waits for the notice and for a sentence start, since the output coming back does not yet
    // show that narration has gone on.
    seen = tick_until(
        [&](const auto& s) { return std::ranges::count(s, back) > 0 && !sentences(s).empty(); }, 10s);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(std::ranges::count(seen, back), 1) << "the output did not come back";
    // The cut sentence plays again, then narration goes on with the next one.
    ASSERT_FALSE(sentences(seen).empty()) << "narration did not carry on";
    // The replay of the cut sentence is not reported as a new start, so the first start seen is
    // the one after it: if sentence 0 was cut, sentence 1 is reported here.
    EXPECT_EQ(sentences(seen).front().sentence_index, cut + 1);
    // The loss of the output is handled without the machine leaving Narrating, so the learner does
    // not have to resume.
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
}

}  // namespace narration_flow_test
