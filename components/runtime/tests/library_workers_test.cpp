// The workers that use the library, against a real library file, the
// loopback tutor, the stand-in voice and a detached mixer: what the session
// would see is read from the worker channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "runtime/controller/workers.h"
#include "runtime/tests/support/runtime_rig.h"

namespace library_workers_test {

using namespace std::chrono_literals;
using answer::prompts::Mode;
using llmtest::Reply;
using runtime::controller::WorkerMsg;
namespace controller = runtime::controller;
namespace msgs = controller::worker_msgs;
namespace events = session::machine::events;
using session::machine::ErrorKind;
using ui = controller::UiEvent;
using Strings = std::vector<std::string>;

// One line per message, enough to compare what the session would see.
struct Describe {
    // Names the session event inside the message. Failed also carries its error kind, so tests can
    // tell ImportFailed from PreparationFailed.
    std::string operator()(const msgs::Event& m) const {
        if (std::holds_alternative<events::Analysed>(m.event)) return "Analysed";
        if (std::holds_alternative<events::Prepared>(m.event)) return "Prepared";
        if (auto* failed = std::get_if<events::Failed>(&m.event))
            return fmt::format("Failed({})", session::machine::name(failed->kind));
        return "other event";
    }
    std::string operator()(const msgs::PagePrepared& m) const {
        return fmt::format("PagePrepared page {} sentence {}", m.page, m.sentence_index);
    }
    // The error is optional: a message without one reads "PageFailed none".
    std::string operator()(const msgs::PageFailed& m) const { return "PageFailed " + m.error.value_or("none"); }
    std::string operator()(const msgs::Ui& m) const {
        if (auto* error = std::get_if<ui::Error>(&m.event.value)) return "error: " + error->text;
        if (auto* notice = std::get_if<ui::Notice>(&m.event.value)) return "notice: " + notice->text;
        if (auto* progress = std::get_if<ui::Progress>(&m.event.value))
            return fmt::format("progress: {} ({})", progress->phase, progress->active ? "active" : "done");
        return "other ui";
    }
    // Catches the message types without an overload above. For those that have one, overload
    // resolution prefers the non-template function, so this never hides them.
    std::string operator()(const auto&) const { return "other"; }
};

// Holds both ends of the worker channel and the session the jobs are tagged with. A test hands a
// job to a worker, lets it finish, then compares what sent() returns.
class LibraryWorkers : public runtime::testing::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the set-up would go on with a half-built rig.
        if (HasFatalFailure()) return;
        auto [sender, receiver] = common::make_channel<WorkerMsg>();
        sender_.emplace(std::move(sender));
        receiver_.emplace(std::move(receiver));
        // Jobs carry this number, and sent() expects it back on the messages that have a session.
        session_ = narration().new_session();
    }

    std::string library_path() const { return db_path().string(); }

    // Builds a job that starts at sentence 0 and has no page range; tests that need either set the
    // field afterwards. A lookahead of 0 prepares the page alone.
    controller::PagePreparationJob page_job(std::int64_t book, std::int64_t page, Mode style,
                                            std::size_t lookahead = 2) {
        return {*sender_, library_path(), shared_narration(), book, page, session_, 0, lookahead, style, std::nullopt};
    }

    // What the worker sent, with the book and session it was tagged with
    // checked on the way.
    Strings sent(std::int64_t book) {
        // try_recv does not wait, so the worker must have returned or been joined before this is
        // called. Messages are consumed, so a second call sees just what was sent since the first.
        Strings out;
        while (auto message = receiver_->try_recv()) {
            std::visit(
                [&](const auto& m) {
                    using M = std::decay_t<decltype(m)>;
                    // The requires checks let one lambda serve every message type: a message
                    // without a book or session field skips that comparison. CueFinished has its
                    // session left out of the check.
                    if constexpr (requires { m.book_id; }) EXPECT_EQ(m.book_id, book);
                    if constexpr (requires { m.session; } && !std::is_same_v<M, msgs::CueFinished>)
                        EXPECT_EQ(m.session, session_);
                },
                *message);
            out.push_back(std::visit(Describe{}, *message));
        }
        return out;
    }

    // Both are empty until SetUp fills them, and the tests dereference them without looking.
    std::optional<common::Sender<WorkerMsg>> sender_;
    std::optional<common::Receiver<WorkerMsg>> receiver_;
    std::uint64_t session_ = 0;
};

TEST_F(LibraryWorkers, AnalysisReportsTheOverviewOrItsFailureUnlessQuiet) {
    tutor_server().push(Reply::pieces({"A book about nature."}));
    controller::run_analysis_worker({*sender_, library_path(), shared_narration(), book_id(), session_, false});
    EXPECT_EQ(sent(book_id()), Strings{"Analysed"});

    // No book 999 exists, so the worker fails without a tutor reply being scripted. The readable
    // error comes first, then the event that moves the session on.
    controller::run_analysis_worker({*sender_, library_path(), shared_narration(), 999, session_, false});
    EXPECT_EQ(sent(999), (Strings{"error: book 999 does not exist", "Failed(ImportFailed)"}));

    // The last field is the quiet flag. The same failure as above now sends neither the error nor
    // the Failed event.
    controller::run_analysis_worker({*sender_, library_path(), shared_narration(), 999, session_, true});
    EXPECT_TRUE(sent(999).empty());
}

// The tutor's stream breaks off during the analysis and during both
// attempts at a lesson page: each error says that the connection dropped and
// what to do, without the transport's words.
TEST_F(LibraryWorkers, ATutorStreamCutIsReportedAsADroppedConnection) {
    // The cut falls in the middle of the JSON string, so part of the answer has already arrived
    // when the stream ends.
    tutor_server().push(std::move(Reply::stream().piece(R"({"overview":"About)").cut()));
    controller::run_analysis_worker({*sender_, library_path(), shared_narration(), book_id(), session_, false});
    Strings analysis = sent(book_id());
    ASSERT_EQ(analysis.size(), 2u) << ::testing::PrintToString(analysis);
    EXPECT_EQ(analysis[0],
              "error: The connection to the tutor server on this computer dropped. Check that it is still running");
    EXPECT_EQ(analysis[1], "Failed(ImportFailed)");

    // One reply for the first attempt and one for the retry. Each sends an event-stream comment
    // line, which carries no data, and then breaks off, so no lesson text arrives.
    for (int attempt = 0; attempt < 2; ++attempt)
        tutor_server().push(std::move(Reply::stream().raw(": thinking\n\n").cut()));
    controller::run_page_preparation_worker(page_job(book_id(), 2, Mode::Detailed, 0));
    Strings page = sent(book_id());
    ASSERT_EQ(page.size(), 3u) << ::testing::PrintToString(page);
    EXPECT_EQ(page[0], "progress: Page 2 didn't come through. Trying again… (active)");
    EXPECT_EQ(page[1],
              "error: Couldn't prepare page 2: The connection to the tutor server on this computer dropped. Check that "
              "it is still running. Tap Retry to try again.");
    EXPECT_EQ(page[2], "Failed(PreparationFailed)");
}

TEST_F(LibraryWorkers, PageReportsItsFirstAudioOnceThenTheLookAhead) {
    // Page 1 already has a script, so it uses up no tutor reply. The two replies below go to the
    // look-ahead, pages 2 and 3.
    save_script(page(1), Mode::Detailed, {"Plants make their own food.", "They use sunlight."});
    tutor_server().push(Reply::pieces({"Animals eat plants. Foxes hunt rabbits."}));
    tutor_server().push(Reply::pieces({"The sun warms the sea. Rain falls on the hills."}));
    controller::run_page_preparation_worker(page_job(book_id(), 1, Mode::Detailed));
    // The script has two sentences but gives a single PagePrepared, for the one playback starts
    // from.
    EXPECT_EQ(sent(book_id()), (Strings{"PagePrepared page 1 sentence 0",
                                        "progress: Preparing the next 2 pages while you listen… (active)",
                                        "progress: Background preparation complete (done)"}));
    for (std::int64_t ahead : {2, 3}) {
        auto script = store().script(page(ahead).id, Mode(Mode::Detailed).id());
        ASSERT_TRUE(script) << script.error().display();
        EXPECT_TRUE(script->has_value()) << "page " << ahead << " was not prepared ahead";
    }

    // With nothing to look ahead for, the page alone.
    controller::PagePreparationJob resumed = page_job(book_id(), 1, Mode::Detailed, 0);
    // Sentences count from 0, so 1 starts at "They use sunlight." and the report carries that
    // index.
    resumed.start_sentence = 1;
    controller::run_page_preparation_worker(resumed);
    EXPECT_EQ(sent(book_id()), Strings{"PagePrepared page 1 sentence 1"});
}

TEST_F(LibraryWorkers, AnalysisPagePreparationAndAWarmUpAtOnceEachGetTheirOwnReply) {
    // The warm-up asks for the model list. Answering it separately keeps it from needing one of
    // the scripted replies below.
    tutor_server().answer_model_lists();
    EXPECT_TRUE(tutor()->warm()) << "the model list is answered without a script";
    // The three workers run at once, so the order of their requests is not fixed. Replies are
    // matched by text in the request instead of by their place in a queue.
    tutor_server().push_for("Analyze the complete book", Reply::pieces({R"({"overview":"About nature."})"}));
    // The overview's sample holds the page's text too; only a page request
    // holds the page in its tags.
    tutor_server().push_for("<page>", Reply::pieces({"Animals eat plants. Foxes hunt rabbits."}));
    std::thread warm_up([tutor = tutor()] { controller::run_tutor_warm_up(tutor); });
    std::thread analysis([&] {
        // Quiet is set here, yet Analysed is still expected below: the flag silences failures, not
        // success.
        controller::run_analysis_worker({*sender_, library_path(), shared_narration(), book_id(), session_, true});
    });
    controller::run_page_preparation_worker(page_job(book_id(), 2, Mode::Detailed, 0));
    // Both threads must end before the channel is drained, or a late message would be missed.
    analysis.join();
    warm_up.join();

    Strings got = sent(book_id());
    // Either worker may finish first, so the messages are sorted before they are compared.
    std::sort(got.begin(), got.end());
    // Lists the requests the tutor received, each body shortened to 300 bytes, to show on failure
    // which one went astray.
    std::string asked;
    for (const auto& request : tutor_server().requests())
        asked += fmt::format("\n{} {} {}", request.method, request.path, request.body.substr(0, 300));
    EXPECT_EQ(got, (Strings{"Analysed", "PagePrepared page 2 sentence 0"})) << asked;
    EXPECT_EQ(store().book(book_id()).value()->overview, "About nature.");
}

TEST_F(LibraryWorkers, PageThatFailsTwiceIsRetriedOnceThenReported) {
    // The pages hold nothing but white space, so there is no text to teach and no tutor reply is
    // scripted.
    const std::int64_t blank = import("blank pages", {"  ", "\n\t"});
    controller::run_page_preparation_worker(page_job(blank, 1, Mode::Detailed));
    EXPECT_EQ(sent(blank),
              (Strings{"progress: Page 1 didn't come through. Trying again… (active)",
                       "error: Couldn't prepare page 1: No readable lesson text is available in the selected page "
                       "range. Check the source PDF or choose another chapter. Tap Retry to try again.",
                       "Failed(PreparationFailed)"}));

    // Readable pages that are all front matter are not taught, and the
    // learner is told so rather than sent to wait for text recognition.
    const std::int64_t preface = import("a preface", {"Preface\nThis book grew out of a course on plants.",
                                                      "Acknowledgments\nWe thank the gardeners who helped us.",
                                                      "Chapter 1 Roots\nRoots drink water."});
    controller::PagePreparationJob front = page_job(preface, 1, Mode::Detailed);
    // Page numbers start at 1 and the range includes both ends, so it covers the preface and the
    // acknowledgments but leaves out the chapter on page 3.
    front.range = controller::PageRange{1, 2};
    controller::run_page_preparation_worker(front);
    EXPECT_EQ(sent(preface),
              (Strings{"progress: Page 1 didn't come through. Trying again… (active)",
                       "error: Couldn't prepare page 1: Pages 1\u20132 are front matter, such as a preface or "
                       "contents, which is not taught as a lesson. Choose a chapter after it. Tap Retry to try again.",
                       "Failed(PreparationFailed)"}));

    // The tutor answers neither attempt.
    controller::run_page_preparation_worker(page_job(book_id(), 2, Mode::Detailed));
    // The middle part of the error comes from the tutor failure and is not pinned; the test checks
    // just the wording around it.
    Strings got = sent(book_id());
    ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], "progress: Page 2 didn't come through. Trying again… (active)");
    EXPECT_TRUE(got[1].starts_with("error: Couldn't prepare page 2: ")) << got[1];
    EXPECT_TRUE(got[1].ends_with(". Tap Retry to try again.")) << got[1];
    EXPECT_EQ(got[2], "Failed(PreparationFailed)");
}

TEST_F(LibraryWorkers, PageOfAnEarlierSessionSendsNothing) {
    auto gate = std::make_shared<llmtest::Gate>();
    std::promise<void> asked;
    // The reply signals that the request has arrived, then waits at the gate. This holds the
    // worker in the middle of its preparation while the session changes.
    tutor_server().push(std::move(
        Reply::stream().call([&] { asked.set_value(); }).wait(gate).piece("Plants grow towards light.").done()));
    auto preparing = std::async(std::launch::async,
                                [&] { controller::run_page_preparation_worker(page_job(book_id(), 3, Mode::Detailed)); });
    // Starting the new session before the request arrives would test a job that was stale from the
    // outset, not one overtaken while it waited.
    ASSERT_EQ(asked.get_future().wait_for(10s), std::future_status::ready);
    // The job still carries session_, which is now the earlier session. The gate opens after this,
    // so the finished page belongs to a session that has ended.
    narration().new_session();
    gate->open();
    // Waits for the worker to return, and rethrows anything it threw, before the channel is read.
    preparing.get();
    EXPECT_TRUE(sent(book_id()).empty());
}

TEST_F(LibraryWorkers, BriefStyleReportsPreparedAndTheLastSliceIsReadyToStudy) {
    // The first and last messages are checked and those between are not, so the test does not
    // depend on how the page is sliced.
    for (int i = 0; i < 4; ++i) tutor_server().push(Reply::pieces({"Plants make food from light. Animals eat plants."}));
    controller::run_page_preparation_worker(page_job(book_id(), 1, Mode::Brief));
    Strings got = sent(book_id());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "Prepared");
    EXPECT_EQ(got.back(), "progress: Ready to study (done)") << ::testing::PrintToString(got);
}

TEST_F(LibraryWorkers, LookAheadPreparesTheNextPagesAndTheResumeLookAheadSaysWhenItIsDone) {
    // The job starts with a count of 0 and first page 2; the steps below change these fields and
    // run it again.
    controller::LookaheadJob ahead{std::nullopt, library_path(), shared_narration(), 0, book_id(), 2, session_,
                                   Mode::Detailed};
    controller::run_lookahead_worker(ahead);
    EXPECT_TRUE(tutor_server().requests().empty()) << "a count of 0 prepares nothing";

    tutor_server().push(Reply::pieces({"Animals eat plants. Foxes hunt rabbits."}));
    ahead.count = 1;
    controller::run_lookahead_worker(ahead);
    EXPECT_TRUE(store().script(page(2).id, Mode(Mode::Detailed).id()).value().has_value());
    // The plain look-ahead reports nothing even when it succeeds; its result is the saved script.
    EXPECT_TRUE(sent(book_id()).empty());

    // The tutor does not answer; the resume look-ahead still ends its notice.
    ahead.first_page = 3;
    controller::run_resume_lookahead_worker({*sender_, ahead});
    EXPECT_EQ(sent(book_id()), Strings{"progress: Background preparation complete (done)"});
    // The "done" notice means the look-ahead has ended, not that it worked: page 3 still has no
    // script.
    EXPECT_FALSE(store().script(page(3).id, Mode(Mode::Detailed).id()).value().has_value());
}

TEST_F(LibraryWorkers, FollowingPageIsQueuedOrReportsWhyNot) {
    // With page 2 already scripted, the first run needs no tutor reply.
    save_script(page(2), Mode::Detailed, {"Animals eat plants.", "Foxes hunt rabbits."});
    controller::FollowingPageJob job{*sender_,  library_path(), shared_narration(), book_id(), "Nature around us", 2,
                                     Mode::Detailed, session_,  book_pages(),       page(2)};
    controller::run_following_page_worker(job);
    // This is the success case: the message is sent without an error, and the narration is waiting
    // in the mixer.
    EXPECT_EQ(sent(book_id()), Strings{"PageFailed none"});
    EXPECT_GT(mixer().queued(0), 0u);

    // Drops the narration left by the first run, so the second starts with nothing pending.
    narration().clear_pending();
    mixer().flush(0);
    render(240);
    // Page 3 has neither a script nor a tutor reply, so the worker has nothing to queue and must
    // give a reason.
    job.page = 3;
    job.fallback = page(3);
    controller::run_following_page_worker(job);
    Strings got = sent(book_id());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].starts_with("PageFailed ")) << got[0];
    EXPECT_NE(got[0], "PageFailed none");
}

TEST_F(LibraryWorkers, RecapIsSavedWithTheStudyLogOrItsFailureShown) {
    // Page 2 in the Detailed style is the only narration saved, so the recap has that one sentence
    // to summarize.
    save_script(page(2), Mode::Detailed, {"Animals eat plants."});
    tutor_server().push(Reply::pieces({"• Animals eat plants."}));
    controller::run_recap_worker({*sender_, library_path(), shared_narration(), book_id(), 1, 3, Mode::Detailed});
    EXPECT_EQ(sent(book_id()), Strings{"notice: Your study recap was saved to the library."});
    auto history = store().study_history(book_id());
    ASSERT_TRUE(history) << history.error().display();
    ASSERT_EQ(history->size(), 1u);

    // The same pages in the Plain style have no saved narration, so the recap fails for want of
    // text and the learner sees why.
    controller::run_recap_worker({*sender_, library_path(), shared_narration(), book_id(), 1, 3, Mode::Plain});
    EXPECT_EQ(sent(book_id()), Strings{"error: The study ended, but its recap could not be saved: no completed "
                                       "narration was available to summarize"});
}

}  // namespace library_workers_test
