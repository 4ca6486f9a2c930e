// The answer worker and its time-out guard against a real library, the
// loopback chat server, the stand-in voice and the mixer on a null sink.
// What the session would see is read from the worker channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "answer/prompts/language_prompt.h"
#include "fixtures/temp_dir.h"
#include "runtime/controller/answer_guard.h"
#include "runtime/controller/answer_worker.h"
#include "diagram/parse.h"
#include "runtime/tests/spoken_answer_fixture.h"
#include "store/store.h"

namespace answer_worker_test {

using namespace std::chrono_literals;
using llmtest::Gate;
using llmtest::Reply;
using runtime::controller::AnswerDone;
using runtime::controller::AnswerExchange;
using runtime::controller::AnswerHistory;
using runtime::controller::AnswerJob;
using runtime::controller::PageText;
using runtime::controller::TimeoutGuardJob;
using runtime::controller::WorkerMsg;
using Strings = std::vector<std::string>;
namespace msgs = runtime::controller::worker_msgs;
using ui = runtime::controller::UiEvent;
namespace events = session::machine::events;

constexpr std::int64_t kPage = 4;
constexpr std::uint64_t kTurn = 9;
constexpr std::uint64_t kSession = 2;
// Two full sentences, so the spoken parts can be joined and compared with the whole.
const std::string kAnswer = "Osmosis moves water across a membrane. It goes towards the saltier side.";
const std::string kValidDiagram = R"({"type":"flow","title":"Osmosis","steps":["water","membrane","salt"]})";
// Starts with a line break because it is looked for as an addition at the end of other prompt
// text.
const std::string kNoNoteSaved = "\nNo note was saved by the application for this turn.";

// One line per message, enough to tell them apart.
struct Describe {
    std::string operator()(const msgs::Event& m) const {
        if (auto* spoken = std::get_if<events::AnswerSpoken>(&m.event)) return fmt::format("AnswerSpoken {}", spoken->turn);
        if (auto* aborted = std::get_if<events::AnswerAborted>(&m.event))
            return fmt::format("AnswerAborted {}", aborted->turn);
        return "other event";
    }
    std::string operator()(const msgs::AnswerNote& m) const { return "note: " + m.text; }
    std::string operator()(const msgs::AnswerText& m) const { return "text: " + m.text; }
    std::string operator()(const msgs::Ui& m) const {
        if (auto* error = std::get_if<ui::Error>(&m.event.value)) return "error: " + error->text;
        if (auto* chunk = std::get_if<ui::AnswerChunk>(&m.event.value)) return "chunk: " + chunk->text;
        // A diagram sent ahead of the answer has no answer text yet and reads "before"; one taken
        // from the tutor's reply carries the answer and reads "after".
        if (auto* d = std::get_if<ui::Diagram>(&m.event.value))
            return fmt::format("diagram: {} {}", d->answer.empty() ? "before" : "after", d->spec.dump());
        return "other ui";
    }
    // Catches the message kinds without an overload of their own, so std::visit compiles for the
    // whole variant; the exact overloads above are preferred where they fit.
    std::string operator()(const auto&) const { return "other"; }
};

std::string describe(const WorkerMsg& message) { return std::visit(Describe{}, message); }

// Runs the worker directly, with no session around it. The test keeps the receiving ends of both
// channels and shares the cancel flag and the history with the job, so it can read what the worker
// sent, stop it, and see what it recorded. The library is a real file that the fixture and the
// worker each open by path.
class AnswerWorkerTest : public runtime::testing::SpokenAnswerTest {
protected:
    void SetUp() override {
        SpokenAnswerTest::SetUp();
        // ASSERT in the base SetUp returns only from there, so the failure has to be checked
        // before going on.
        if (HasFatalFailure()) return;
        const auto source = dir_ / "biology.txt";
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the import names it.
        std::ofstream(source) << "biology";
        auto library = store::Store::open_connection(library_path());
        ASSERT_TRUE(library) << library.error().display();
        // Four pages, so that kPage, which is 4, exists when diagrams are stored for it.
        auto book = library->import_book("Biology", source.string(), "txt", {"one", "two", "three", "four"}, {});
        ASSERT_TRUE(book) << book.error().display();
        book_ = *book;
    }
    std::string library_path() const { return (dir_ / "study.sqlite3").string(); }

    // The job of a plain question: no template, no chapter pages, no diagram. Tests change the
    // fields they are about. Each job gets the same channels, flag and history, so what one run
    // leaves there is visible to the next run in the same test.
    AnswerJob job(std::string question) {
        return AnswerJob{
            .done = done_.first,
            .worker = worker_.first,
            .question = std::move(question),
            .system = "Answer as a tutor.",
            .user = "The question.",
            .chapter_sources = {},
            .library_path = library_path(),
            .lesson_context = "Water crosses the membrane.",
            .chapter_pages = std::nullopt,
            .live = live_,
            .cancel = cancel_,
            .history = history_,
            .book_id = book_,
            .session = kSession,
            .turn = kTurn,
            .template_name = std::nullopt,
            .page = kPage,
            .word_limit = 80,
            .diagram_requested = false,
        };
    }

    // Empties the channel without waiting. It gives the full picture only after the worker has
    // returned, and a second call yields just what came since.
    Strings messages() {
        Strings out;
        while (auto m = worker_.second.try_recv()) out.push_back(describe(*m));
        return out;
    }
    // Keeps the sentences sent as AnswerText and cuts the six characters of "text: " that Describe
    // put in front. Chunks, which are shown by the UI, are not included.
    static Strings spoken(const Strings& texts) {
        Strings out;
        for (const auto& t : texts)
            if (t.starts_with("text: ")) out.push_back(t.substr(6));
        return out;
    }

    // Opens its own connection, so it sees what the worker really saved. The range from kPage to
    // kPage covers that single page.
    std::vector<store::AnswerDiagramRecord> stored_diagrams() {
        auto library = store::Store::open_connection(library_path());
        EXPECT_TRUE(library);
        auto rows = library->answer_diagrams(book_, kPage, kPage);
        EXPECT_TRUE(rows) << rows.error().display();
        return rows.value_or(std::vector<store::AnswerDiagramRecord>{});
    }

    // The index runs over all requests since the fixture was set up. Tests with several cases note
    // the count at the start of each and add to it.
    nlohmann::json request(std::size_t i) { return server_.requests().at(i).json(); }
    std::string system_of(std::size_t i) { return request(i)["messages"][0]["content"]; }

    // Declared before dir_, which is initialised from it; members are initialised in the order of
    // their declaration.
    test_support::TempDir scratch_{"qd-answer"};
    const std::filesystem::path dir_ = scratch_.path();
    std::int64_t book_ = 0;
    // One flag shared by the worker, the guard and the test: whoever sets it silences the worker.
    std::shared_ptr<std::atomic<bool>> cancel_ = fresh_cancel();
    std::shared_ptr<AnswerHistory> history_ = std::make_shared<AnswerHistory>();
    // The worker signals its end here and the guard waits on the receiving side.
    std::pair<common::Sender<AnswerDone>, common::Receiver<AnswerDone>> done_ =
        common::make_channel<AnswerDone>();
    std::pair<common::Sender<WorkerMsg>, common::Receiver<WorkerMsg>> worker_ = common::make_channel<WorkerMsg>();
};

TEST_F(AnswerWorkerTest, AnsweredQuestionIsSpokenSignalledAndRecorded) {
    // Six exchanges fill the history, so the one recorded by this run has to displace q1.
    for (int i = 1; i <= 6; ++i) history_->append(fmt::format("q{}", i), fmt::format("a{}", i));
    // The cut after 30 characters falls inside a word: "Osmosis moves water across a m" and then
    // "embrane". The worker must put the pieces together before it splits sentences.
    server_.push(Reply::pieces({kAnswer.substr(0, 30), kAnswer.substr(30)}));

    // Runs on the test's own thread and returns when the answer is over, so the checks below need
    // no waiting.
    runtime::controller::run_answer_worker(job("What is osmosis?"));

    Strings got = messages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), fmt::format("AnswerSpoken {}", kTurn));
    Strings sentences = spoken(got);
    EXPECT_EQ(runtime::testing::joined(sentences), kAnswer);
    // Nothing but the sentences and the final event: no errors, chunks or diagrams on a plain
    // answer.
    EXPECT_EQ(got.size(), sentences.size() + 1);
    EXPECT_TRUE(done_.second.try_recv());
    // The lane is empty on return, so AnswerSpoken stands for an answer that has been played, not
    // merely queued.
    EXPECT_EQ(mixer_->queued(runtime::live::kAnswerLane), 0u);

    // Not a note request: the tutor is asked once, for the answer.
    ASSERT_EQ(server_.requests().size(), 1u);
    // The language prompt is added on a line of its own, and nothing about notes or topics follows
    // it.
    EXPECT_EQ(system_of(0), "Answer as a tutor.\n" + answer::prompts::language_prompt("en"));

    // The seventh exchange pushes the oldest out.
    auto exchanges = history_->exchanges();
    ASSERT_EQ(exchanges.size(), 6u);
    EXPECT_EQ(exchanges.front(), (AnswerExchange{"q2", "a2"}));
    EXPECT_EQ(exchanges.back(), (AnswerExchange{"What is osmosis?", runtime::testing::joined(sentences)}));
}

// A question that sounds like a note request costs an extra request first, in which the tutor
// classifies it. Just the word "save", in any case and with blanks around it, takes the note;
// anything else, a failed request included, leads to a normal answer.
TEST_F(AnswerWorkerTest, NoteRequestIsTakenOnlyOnAPlainSave) {
    struct Case {
        const char* name;
        Reply classification;
        bool note;
    };
    Case cases[] = {
        {"save", Reply::pieces({"save"}), true},
        {"SAVE", Reply::pieces({"SAVE"}), true},
        {"Save padded", Reply::pieces({" Save\n"}), true},
        {"save.", Reply::pieces({"save."}), false},
        {"save it", Reply::pieces({"save it"}), false},
        {"ANSWER", Reply::pieces({"ANSWER"}), false},
        {"failed", Reply::status(400, R"({"error":{"message":"bad request"}})"), false},
    };
    const std::string question = "Can you put this in my notes?";
    // 100 characters more than the classification request passes on, so the cut to 1200 shows.
    const std::string context(1300, 'x');
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and clips add up over the cases, so each case measures from its own start.
        const std::size_t asked = server_.requests().size();
        const std::uint64_t clips = clips_queued();
        server_.push(std::move(c.classification));
        // Queued second because the classification comes first; a note needs no answer, and a
        // reply left over would be served to the next case.
        if (!c.note) server_.push(Reply::pieces({kAnswer}));
        AnswerJob j = job(question);
        j.lesson_context = context;
        runtime::controller::run_answer_worker(std::move(j));

        Strings got = messages();
        auto classify = request(asked);
        // Eight tokens are enough for a one-word verdict, and temperature 0 keeps it as steady as
        // possible.
        EXPECT_EQ(classify["max_completion_tokens"], 8);
        EXPECT_EQ(classify["temperature"], 0.0);
        EXPECT_TRUE(std::string(classify["messages"][0]["content"]).starts_with("Classify the learner's latest"));
        EXPECT_EQ(classify["messages"][1]["content"],
                  "Current lesson context: " + std::string(1200, 'x') + "\nLearner utterance: " + question);
        if (c.note) {
            // The note holds the learner's own words. AnswerSpoken ends the turn although nothing
            // was said, which the unchanged clip count confirms.
            EXPECT_EQ(got, (Strings{"note: " + question, fmt::format("AnswerSpoken {}", kTurn)}));
            EXPECT_EQ(server_.requests().size(), asked + 1);
            EXPECT_EQ(clips_queued(), clips);
        } else {
            ASSERT_EQ(server_.requests().size(), asked + 2);
            // When no note is taken, the prompt for the answer states so, after a failed
            // classification as well.
            EXPECT_NE(system_of(asked + 1).find(kNoNoteSaved), std::string::npos);
            EXPECT_EQ(runtime::testing::joined(spoken(got)), kAnswer);
            EXPECT_EQ(got.back(), fmt::format("AnswerSpoken {}", kTurn));
        }
    }
}

// The inventory is called available only if each source was listed with some text and no page is
// blank. Otherwise it is called incomplete and still passed on with whatever was listed, since the
// answer is given either way.
TEST_F(AnswerWorkerTest, TopicInventoryIsAvailableOnlyWhenEverythingWasListed) {
    struct Case {
        const char* name;
        Strings sources;
        std::vector<std::optional<std::string>> listings;  // none: the request fails
        Strings pages;
        std::string word;
        std::string inventory;
    };
    // In "failed listing" there are two sources but one queued failure, because the worker does
    // not go on to the second source. In "blank page" the listing itself succeeds, and the page of
    // mere whitespace is what makes the inventory incomplete. "no sources" has a page with text
    // but nothing to list.
    const Case cases[] = {
        {"all listed", {"[PDF page 3] cells", "[PDF page 4] water"}, {"Cells (p. 3)", "Water (p. 4)"},
         {"cells", "water"}, "available", "Cells (p. 3)\nWater (p. 4)\n"},
        {"empty listing", {"[PDF page 3] cells", "[PDF page 4] water"}, {"Cells (p. 3)", ""}, {"cells", "water"},
         "incomplete", "Cells (p. 3)\n"},
        {"failed listing", {"[PDF page 3] cells", "[PDF page 4] water"}, {std::nullopt}, {"cells", "water"},
         "incomplete", ""},
        {"blank page", {"[PDF page 3] cells"}, {"Cells (p. 3)"}, {"cells", " \n"}, "incomplete", "Cells (p. 3)\n"},
        {"no sources", {}, {}, {"cells"}, "incomplete", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = server_.requests().size();
        // Replies are served in the order they are pushed, so the listings have to come before the
        // answer.
        for (const auto& listing : c.listings)
            server_.push(listing ? Reply::pieces({*listing}) : Reply::status(400, R"({"error":"bad request"})"));
        server_.push(Reply::pieces({kAnswer}));
        AnswerJob j = job("I know about cells, what comes next?");
        j.chapter_sources = c.sources;
        // job() leaves this optional empty, and it must hold a vector before the loop can append
        // through it.
        j.chapter_pages = std::vector<PageText>{};
        // Pages are numbered from 3 to agree with the labels in the sources: index 0 is page 3,
        // index 1 is page 4.
        for (std::size_t i = 0; i < c.pages.size(); ++i) j.chapter_pages->push_back({std::int64_t(i + 3), c.pages[i]});
        runtime::controller::run_answer_worker(std::move(j));

        // One request per listing plus one for the answer. For the failed listing that makes 1 + 1
        // = 2, although there are two sources.
        ASSERT_EQ(server_.requests().size(), asked + c.listings.size() + 1);
        for (std::size_t i = 0; i < c.listings.size(); ++i) {
            auto listing = request(asked + i);
            EXPECT_EQ(listing["messages"][1]["content"], c.sources[i]);
            EXPECT_EQ(listing["max_completion_tokens"], 900);
            // Compared as float, because 0.1 has no exact binary form and a float widened to
            // double differs from the literal.
            EXPECT_FLOAT_EQ(listing["temperature"].get<float>(), 0.1f);
        }
        const std::string system = system_of(asked + c.listings.size());
        EXPECT_NE(system.find(fmt::format("against this {} chapter topic inventory", c.word)), std::string::npos);
        // Each listing ends in a line break; an empty one adds nothing, not even a blank line.
        EXPECT_NE(system.find("<chapter_inventory>" + c.inventory + "</chapter_inventory>"), std::string::npos);
        EXPECT_EQ(messages().back(), fmt::format("AnswerSpoken {}", kTurn));
    }
}

TEST_F(AnswerWorkerTest, BuiltInTemplateIsShownFirstAndConfirmedAfterTheAnswer) {
    // The tutor's own diagram is ignored when a template is shown.
    server_.push(Reply::pieces({kAnswer + "\n@@DIAGRAM " + kValidDiagram}));
    // The template is shown before the tutor is asked to speak, so the learner is not left waiting
    // for a picture that is already known.
    AnswerJob j = job("Can you draw the heart?");
    j.template_name = "heart";
    j.diagram_requested = true;
    runtime::controller::run_answer_worker(std::move(j));

    // The keys stand in alphabetical order because nlohmann::json sorts them when it writes an
    // object.
    const std::string spec = R"({"highlight":[],"id":"heart","type":"template"})";
    Strings got = messages();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.front(), "diagram: before " + spec);
    // The @@DIAGRAM line of the reply is kept out of the spoken text even though its content is
    // ignored.
    EXPECT_EQ(runtime::testing::joined(spoken(got)), kAnswer);
    // Here the confirmation is a chunk for the screen; for a diagram made by the tutor it is sent
    // as answer text, as the next test shows.
    EXPECT_EQ(got[got.size() - 2], "chunk: The diagram is ready on the right.");
    EXPECT_EQ(got.back(), fmt::format("AnswerSpoken {}", kTurn));
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const auto& m) { return m.starts_with("diagram"); }), 1);

    auto rows = stored_diagrams();
    // The record is the template's alone. Its answer is empty, as in the diagram message sent
    // before the tutor had spoken, and its anchor is the job's lesson context.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].spec, spec);
    EXPECT_EQ(rows[0].answer, "");
    EXPECT_EQ(rows[0].question, "Can you draw the heart?");
    EXPECT_EQ(rows[0].anchor, "Water crosses the membrane.");
}

TEST_F(AnswerWorkerTest, RequestedDiagramIsStoredAndAnnouncedOrItsAbsenceShown) {
    // Runs the specification through the same parser, so the comparison does not depend on the
    // order of keys or on anything else the parser settles.
    const std::string canonical = runtime::diagram::parse(kValidDiagram)->dump();
    struct Case {
        const char* name;
        std::string reply;
        Strings tail;  // the last messages
        std::size_t stored;
    };
    // A missing diagram does not fail the turn: the learner sees an error, yet the last message is
    // AnswerSpoken and not AnswerAborted.
    const Case cases[] = {
        {"valid", kAnswer + "\n@@DIAGRAM " + kValidDiagram,
         {"text: The diagram is ready on the right.", fmt::format("AnswerSpoken {}", kTurn)}, 1},
        {"missing", kAnswer,
         {"error: The tutor answered, but could not create a diagram. Try asking again with the topic you want "
          "illustrated.",
          fmt::format("AnswerSpoken {}", kTurn)},
         0},
    };
    // The library is shared by the cases, so rows add up: one after "valid", and still one after
    // "missing".
    std::size_t stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.push(Reply::pieces({c.reply}));
        AnswerJob j = job("Draw the water flow through a membrane.");
        j.diagram_requested = true;
        runtime::controller::run_answer_worker(std::move(j));

        Strings got = messages();
        ASSERT_GE(got.size(), c.tail.size());
        // Only the last messages are fixed here; the sentences before them may be split in more
        // than one way.
        EXPECT_EQ(Strings(got.end() - static_cast<long>(c.tail.size()), got.end()), c.tail);
        auto diagrams = std::count_if(got.begin(), got.end(), [](const auto& m) { return m.starts_with("diagram"); });
        EXPECT_EQ(static_cast<std::size_t>(diagrams), c.stored);
        if (c.stored) EXPECT_NE(std::find(got.begin(), got.end(), "diagram: after " + canonical), got.end());
        stored += c.stored;
        auto rows = stored_diagrams();
        ASSERT_EQ(rows.size(), stored);
        if (c.stored) {
            EXPECT_EQ(rows.back().spec, canonical);
            // The stored answer is the spoken text without the @@DIAGRAM line.
            EXPECT_EQ(rows.back().answer, kAnswer);
        }
    }
}

TEST_F(AnswerWorkerTest, FailedAnswerIsShownAndAborted) {
    struct Case {
        const char* name;
        Reply reply;
        std::string error;
    };
    // Not const, because each reply is moved into the server.
    Case cases[] = {
        // The learner reads what happened and what to do, never the server's own words.
        {"tutor error", Reply::status(400, R"({"error":{"message":"bad request"}})"),
         "The tutor's server turned the request down (HTTP 400). If it keeps happening, check the tutor server's "
         "settings. Ask your question again."},
        {"refused key", Reply::status(401, R"({"error":{"code":"invalid_api_key"}})"),
         "The tutor did not accept your API key (HTTP 401). Choose Log out in the profile menu, then enter a "
         "working key. Ask your question again."},
        {"empty reply", std::move(Reply::stream().done()),
         "The tutor sent an empty reply. If it keeps happening, choose another tutor model. Ask your question again."},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.push(std::move(c.reply));
        runtime::controller::run_answer_worker(job("What is osmosis?"));
        // Nothing is spoken, and the error comes before the abort, so the reason is on screen when
        // the turn ends.
        EXPECT_EQ(messages(), (Strings{"error: " + c.error, fmt::format("AnswerAborted {}", kTurn)}));
        // A failed question is not remembered, so it cannot turn up as context for a later one.
        EXPECT_TRUE(history_->exchanges().empty());
    }
}

// The tutor's stream breaks off after the first sentence: what arrived is
// spoken and shown, then marked as cut, and the error says what happened and
// what to do, without the transport's words.
TEST_F(AnswerWorkerTest, AnAnswerCutMidStreamIsMarkedAsCut) {
    // The stream breaks off after "It goes", in the middle of the second sentence, without a
    // proper end.
    server_.push(std::move(Reply::stream().piece("Osmosis moves water across a membrane. It goes").cut()));
    runtime::controller::run_answer_worker(job("What is osmosis?"));

    Strings got = messages();
    // A sentence, the mark, the error and the abort make four. There may be more, as the test
    // leaves open whether the unfinished "It goes" is passed on.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.front(), "text: Osmosis moves water across a membrane.");
    EXPECT_EQ(got[got.size() - 3], "chunk: [The answer was cut off here.]");
    const std::string& error = got[got.size() - 2];
    EXPECT_EQ(error,
              "error: The connection to the tutor server on this computer dropped. Check that it is still running. The "
              "answer above was cut off; ask again to hear all of it.");
    EXPECT_EQ(got.back(), fmt::format("AnswerAborted {}", kTurn));
    // Half an answer is not recorded, even though a part of it was heard.
    EXPECT_TRUE(history_->exchanges().empty());
}

TEST_F(AnswerWorkerTest, CancelledAnswerReportsNothingMore) {
    auto gate = std::make_shared<Gate>();
    server_.push(std::move(Reply::stream()
                               .piece("Osmosis moves water across a thin membrane between two cells. ")
                               .wait(gate)
                               .piece("It goes towards the saltier side, always.")
                               .done()));
    // The worker needs a thread of its own here, as it blocks on the gate while the test cancels.
    std::thread worker(runtime::controller::run_answer_worker, job("What is osmosis?"));
    // The first sentence arrives while the reply is held back.
    auto first = worker_.second.recv_for(10s);
    // Cancelled while the rest is still held back. With the gate opened first, the second sentence
    // could get through before the flag is set.
    cancel_->store(true);
    gate->open();
    worker.join();

    // Checked after the join: a failed ASSERT returns at once, and destroying a thread that can
    // still be joined ends the whole program.
    ASSERT_TRUE(first);
    EXPECT_TRUE(describe(*first).starts_with("text: "));
    // After the cancel comes nothing, not even an event for the turn; whoever cancelled has
    // already dealt with its end.
    EXPECT_EQ(messages(), Strings{});
    EXPECT_TRUE(history_->exchanges().empty());
}

TEST_F(AnswerWorkerTest, GuardReportsATimeOutOnceAndNothingAfterACancel) {
    // The tutor keeps the answer back past the guard's time-out.
    auto gate = std::make_shared<Gate>();
    server_.push(std::move(Reply::stream().wait(gate).piece(kAnswer).done()));
    // The receiver moves into the guard, so this test cannot read done_ afterwards; the worker's
    // job still gets the sending end.
    TimeoutGuardJob guard{std::move(done_.second), worker_.first, cancel_, 300ms, book_, kSession, kTurn};
    std::thread guarding(runtime::controller::run_timeout_guard, std::move(guard));
    std::thread worker(runtime::controller::run_answer_worker, job("What is osmosis?"));
    // The guard is awaited while the gate is shut, so the worker cannot finish first and the
    // time-out is certain.
    guarding.join();
    gate->open();
    worker.join();

    // The guard sets the shared flag when it times out. That keeps the worker quiet once the gate
    // opens, so the channel holds one error and one abort.
    EXPECT_TRUE(cancel_->load());
    EXPECT_EQ(messages(), (Strings{"error: The tutor connection took too long. Narration is paused; please try again.",
                                   fmt::format("AnswerAborted {}", kTurn)}));
}

TEST(AnswerGuard, ReportsOnlyWhenItIsFirstToCancel) {
    struct Case {
        const char* name;
        bool cancelled_first;
        bool signalled;
        bool worker_gone;
        bool reports;
    };
    // Guard and canceller compete for one flag, and the guard speaks only if it was the one to set
    // it. An answer signalled in time ends the guard without touching the flag.
    const Case cases[] = {
        {"time-out", false, false, false, true},
        {"cancelled first", true, false, false, false},
        {"answered", false, true, false, false},
        // Ended without signalling: reported at once, long before the time-out.
        {"worker gone", false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [done_tx, done_rx] = common::make_channel<AnswerDone>();
        auto [tx, rx] = common::make_channel<WorkerMsg>();
        auto cancel = std::make_shared<std::atomic<bool>>(c.cancelled_first);
        // Sent before the guard starts; the channel keeps the message until the guard looks.
        if (c.signalled) done_tx.send(AnswerDone{});
        // With ten minutes to go, a guard that finishes within the 10 s allowed below must have
        // noticed the missing worker rather than the time-out.
        const auto timeout = c.worker_gone ? std::chrono::milliseconds(10min) : 100ms;
        auto guard = std::async(std::launch::async, runtime::controller::run_timeout_guard,
                                TimeoutGuardJob{done_rx, tx, cancel, timeout, 5, kSession, kTurn});
        if (c.worker_gone) {
            // Assigning another sender drops the last one of this channel. That closes it and
            // wakes the guard, just as when a worker ends without signalling.
            done_tx = common::make_channel<AnswerDone>().first;
        }
        ASSERT_EQ(guard.wait_for(10s), std::future_status::ready);

        Strings got;
        while (auto m = rx.try_recv()) got.push_back(describe(*m));
        if (c.reports)
            EXPECT_EQ(got, (Strings{"error: " + std::string(runtime::controller::kAnswerTimedOut),
                                    fmt::format("AnswerAborted {}", kTurn)}));
        else
            EXPECT_TRUE(got.empty());
        // Set if the guard reported or the case began cancelled, so "answered" is the one case
        // here that leaves it false.
        EXPECT_EQ(cancel->load(), c.reports || c.cancelled_first);
    }
}

TEST(AnswerGuard, TimeOutGrowsWithTheChapterSources) {
    EXPECT_EQ(runtime::controller::answer_timeout(0), 30s);
    // Two sources add 60 s to the 30 s allowed without any, which leaves time for the listing
    // requests made before the answer.
    EXPECT_EQ(runtime::controller::answer_timeout(2), 90s);
}

}  // namespace answer_worker_test
