// The interview, document text and exercise commands through the
// dispatcher, over a real library file in a test study session and a real
// tutor client talking to a loopback chat server; document text from real
// PDF and text files.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "commands/interview/document_text.h"
#include "ingest/tests/text_pdf.h"
#include "library_session.h"
#include "llmtest/chat_server.h"
#include "temp_folder.h"

namespace interview_commands_test {

namespace fs = std::filesystem;
using commands::Json;
using namespace std::chrono_literals;

// The page number is the one part that varies, so a test can tell from a prompt which page was
// sent: page_text(3) opens with "Page 3 explains".
std::string page_text(std::int64_t n) {
    return "Page " + std::to_string(n) + " explains how load balancers spread requests over healthy servers.";
}

// A question as the page would send it back, with the optional members left out. `page` is the
// source page that grading looks up, and 0 stands for a question that belongs to no book.
Json interview_question(std::int64_t page) {
    return {{"question", "What is a health check?"}, {"model_answer", "A probe of each backend."}, {"page", page}};
}

// One question as the tutor would write it. It returns a bare object, so callers add the array
// brackets. `key_points` is deliberately one string, "a, b", which the command must hand on as the
// list ["a","b"].
std::string question_reply(const std::string& question, std::int64_t page) {
    return nlohmann::ordered_json{{"page", page}, {"model_answer", "M"}, {"question", question}, {"key_points", "a, b"}}
        .dump();
}

// Each test queues the tutor's replies with server.push before the call that uses them, then
// compares the command's exact reply text and the prompts the server recorded. Requests are
// numbered from 0 in order of arrival, so an added call that reaches the tutor shifts the indexes
// used after it.
class InterviewCommands : public ::testing::Test {
protected:
    // Drops the session while the chat server and the folder still exist. Members are destroyed in
    // reverse order, so without this the session inside `app_state` would outlive `server`, which
    // its client talks to.
    void TearDown() override { app_state.runtime.lock().session().reset(); }

    // Puts a session into the runtime and stores one book, "Networks", with pages 1 to 3. Until it
    // has run, `session` is null and `networks` is 0.
    LibrarySession& start_session() {
        auto client = std::make_shared<llm::Client>(
            llm::Config{server.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});
        auto owned = std::make_unique<LibrarySession>(dir.path() / "study.sqlite3", std::move(client));
        // The plain pointer must be taken before the move below empties `owned`. The runtime then
        // owns the session, and the pointer holds until TearDown resets it.
        session = owned.get();
        app_state.runtime.lock().session() = std::move(owned);
        std::vector<std::string> texts;
        for (int i = 1; i <= 3; ++i) texts.push_back(page_text(i));
        // The book's pages come from `texts`; the word written into this file is not what the
        // prompts are checked against.
        fs::path source = dir.write("Networks.txt", "Networks");
        networks = session->store().import_book("Networks", source.string(), "txt", texts, {}).value();
        return *session;
    }

    // The exact text the page receives.
    std::string call(const std::string& name, Json args) { return test_support::page_text(env, name, std::move(args)); }
    // Builds the whole reply text, so a comparison covers the exact wording and the absence of
    // other members.
    static std::string err(const std::string& message) { return Json{{"err", message}}.dump(); }
    // `value` has to be JSON already, since it is pasted in unquoted: ok("9") gives {"ok":9},
    // while a text answer must bring its own quotes.
    static std::string ok(const std::string& value) { return R"({"ok":)" + value + "}"; }

    // A null `book_id` is sent as null, whereas a discarded one leaves `bookId` out altogether, so
    // a test can try both ways of naming no book.
    Json generate_args(Json book_id, std::uint64_t count = 1) const {
        Json args{{"profile", "Site reliability engineer"},
                  {"difficulty", "medium"},
                  {"questionCount", count},
                  {"previousQuestions", Json::array()}};
        if (!book_id.is_discarded()) args["bookId"] = std::move(book_id);
        return args;
    }
    // The page travels inside the question, not as an argument of its own, so changing `page`
    // changes which source page the grader looks for.
    Json grading_args(Json book_id, std::int64_t page) const {
        return {{"bookId", std::move(book_id)},   {"profile", "SRE"},        {"difficulty", "hard"},
                {"question", interview_question(page)}, {"answer", "It probes."}};
    }
    // With the default null the command is asked for a solution; with text it is asked to check
    // the learner's attempt.
    Json exercise_args(std::int64_t page, Json learner_answer = nullptr) const {
        return {{"bookId", networks}, {"page", page}, {"question", "Exercise 1. Define a load balancer."},
                {"learnerAnswer", std::move(learner_answer)}};
    }

    // Message 0 is the system prompt and message 1 the user prompt. The at() call throws for a
    // request that was never made, so tests check the request count first where a miss is likely.
    std::string sent_system(size_t i) const { return server.requests().at(i).json()["messages"][0]["content"]; }
    std::string sent_user(size_t i) const { return server.requests().at(i).json()["messages"][1]["content"]; }

    TempFolder dir;
    AppState app_state;
    ModelsState models;
    commands::Env env{nullptr, &app_state, &models};
    llmtest::ChatServer server;
    // Not owned; the runtime's session slot holds the owner.
    LibrarySession* session = nullptr;
    std::int64_t networks = 0;
};

// Calls each command before a session exists. The exercise command words its refusal differently
// from the interview ones, and the page sees that text, so both wordings are fixed here.
TEST_F(InterviewCommands, WithoutASession) {
    struct Case {
        const char* command;
        Json args;
        std::string reply;
    };
    const Case cases[] = {
        {"generate_interview", generate_args(Json(nullptr)), err("Start the runtime first.")},
        {"recommend_interview_count", {{"profile", "SRE"}}, err("Start the runtime first.")},
        {"evaluate_interview", grading_args(nullptr, 0), err("Start the runtime first.")},
        {"coach_interview",
         {{"question", interview_question(0)}, {"query", "Hint?"}, {"profile", ""}, {"assessmentOnly", true}},
         err("Start the runtime first.")},
        {"analyze_resume_text", {{"text", "Engineer"}}, err("Start the runtime first.")},
        {"answer_exercise", exercise_args(1), err("Start the study session first.")},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command;
    // The refusals must come before the tutor is contacted.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(InterviewCommands, GenerateFromABookOrFromTheProfile) {
    start_session();
    // The reply names page 2, which the book has, so the page is kept in the result below. Members
    // the tutor left out come back as empty strings and lists.
    server.push(llmtest::Reply::pieces({"[" + question_reply("On page two?", 2) + "]"}));
    EXPECT_EQ(call("generate_interview", generate_args(networks)),
              ok(R"([{"question":"On page two?","model_answer":"M","layman_explanation":"","analogy":"",)"
                 R"("key_points":["a","b"],"technologies":[],"code_example":"","diagram_steps":[],"page":2}])"));
    // The prompt has to list the pages a question may cite, here the three of the imported book.
    EXPECT_NE(sent_system(0).find("(one of: 1, 2, 3)"), std::string::npos);
    EXPECT_NE(sent_user(0).find("Source Document: Networks\n"), std::string::npos);
    EXPECT_NE(sent_user(0).find("\n[PDF page 3]\n" + page_text(3) + "\n"), std::string::npos);

    // A null and an absent book are the same standalone practice.
    Json absent = generate_args(Json(Json::value_t::discarded));
    for (const Json& args : {generate_args(nullptr), absent}) {
        // The tutor again claims page 2, but the expected result says 0: without a book the
        // claimed page is not passed on.
        server.push(llmtest::Reply::pieces({"[" + question_reply("From the resume?", 2) + "]"}));
        EXPECT_EQ(call("generate_interview", args),
                  ok(R"([{"question":"From the resume?","model_answer":"M","layman_explanation":"","analogy":"",)"
                     R"("key_points":["a","b"],"technologies":[],"code_example":"","diagram_steps":[],"page":0}])"));
    }
    // An assertion rather than an expectation, because the loop below indexes these requests.
    // Request 0 was the one with the book, 1 and 2 the two without.
    ASSERT_EQ(server.requests().size(), 3u);
    for (size_t i : {1u, 2u}) {
        EXPECT_NE(sent_system(i).find("(0 (practicing from resume))"), std::string::npos);
        EXPECT_TRUE(sent_user(i).starts_with("Source Document: Interview practice\n")) << sent_user(i);
    }

    // The count comes back as a bare number, not as the tutor's object. Excerpts here are headed
    // "[Page 3]", unlike the "[PDF page 3]" of the generation prompt.
    server.push(llmtest::Reply::pieces({R"({"count":9})"}));
    EXPECT_EQ(call("recommend_interview_count", {{"bookId", networks}, {"profile", "SRE"}}), ok("9"));
    EXPECT_NE(sent_user(3).find("\n[Page 3]\n" + page_text(3)), std::string::npos);
    server.push(llmtest::Reply::pieces({R"({"count":5})"}));
    EXPECT_EQ(call("recommend_interview_count", {{"bookId", nullptr}, {"profile", "SRE"}}), ok("5"));
    // Compares the whole message, so it also shows that nothing follows the excerpt heading when
    // there is no book.
    EXPECT_EQ(sent_user(4), "Book: Interview practice\nCandidate: SRE\n"
                            "Document excerpts (bounded, distributed across the pages):\n");
}

TEST_F(InterviewCommands, GradingFindsTheSourcePage) {
    start_session();
    server.push(llmtest::Reply::pieces({R"({"score":70,"feedback":"Close."})"}));
    EXPECT_EQ(call("evaluate_interview", grading_args(networks, 2)), ok(R"({"score":70,"feedback":"Close."})"));
    EXPECT_NE(sent_user(0).find("Book: Networks\nPDF page: 2\nDifficulty: hard\n"), std::string::npos);
    // The prompt must end with page 2's text, so no other page may follow it.
    EXPECT_TRUE(sent_user(0).ends_with("Source excerpt:\n" + page_text(2)));

    // Page 0 is no page of the book; without a book it is graded against the empty page.
    EXPECT_EQ(call("evaluate_interview", grading_args(networks, 0)), err("Interview source page not found."));
    // Page 4 is one past the end of the three-page book, the upper counterpart of page 0 above.
    EXPECT_EQ(call("evaluate_interview", grading_args(networks, 4)), err("Interview source page not found."));
    // Still the one request from the successful grading: a missing page is refused before the
    // tutor is asked.
    EXPECT_EQ(server.requests().size(), 1u);
    server.push(llmtest::Reply::pieces({R"({"score":40,"feedback":"Partly."})"}));
    EXPECT_EQ(call("evaluate_interview", grading_args(nullptr, 0)), ok(R"({"score":40,"feedback":"Partly."})"));
    EXPECT_NE(sent_user(1).find("Book: Interview practice\nPDF page: 0\n"), std::string::npos);
    EXPECT_TRUE(sent_user(1).ends_with("Source excerpt:\n"));
    // With no book there is no page to look up, so page 4 fails the question check instead and
    // gets the prefixed message. Page 0 is the value accepted just above.
    EXPECT_EQ(call("evaluate_interview", grading_args(nullptr, 4)),
              err("Could not evaluate the answer: Invalid interview question or difficulty."));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(InterviewCommands, ErrorsCarryTheirPrefixes) {
    // The reference is kept so that the library lock can be made to fail later in this test.
    auto& running = start_session();
    Json blank_profile = generate_args(nullptr);
    blank_profile["profile"] = " ";
    // One more than the limit of 15 named in the expected message.
    Json too_many = generate_args(networks, 16);
    Json blank_answer = grading_args(networks, 1);
    blank_answer["answer"] = "";
    struct Case {
        const char* command;
        Json args;
        std::string reply;
    };
    // Failed book and page lookups reach the page without a prefix, while refused input gets the
    // command's own "Could not ..." opening. Blank input includes lone spaces and line breaks, not
    // just the empty string. Note that answer_exercise ends "Book not found." with a full stop and
    // the interview commands do not.
    const Case cases[] = {
        {"generate_interview", generate_args(999), err("Book not found")},
        {"recommend_interview_count", {{"bookId", 999}, {"profile", "SRE"}}, err("Book not found")},
        {"evaluate_interview", grading_args(999, 1), err("Book not found")},
        {"generate_interview", too_many,
         err("Could not prepare interview questions: Choose between 1 and 15 interview questions.")},
        {"generate_interview", blank_profile,
         err("Could not prepare interview questions: Provide your resume, role, skills or experience when preparing "
             "an interview.")},
        {"recommend_interview_count", {{"profile", "\n"}},
         err("Could not recommend a question count: Provide interview material or describe your role and "
             "experience.")},
        {"evaluate_interview", blank_answer, err("Could not evaluate the answer: Enter an answer up to 4,000 characters.")},
        {"analyze_resume_text", {{"text", "\n\n"}}, err("Could not analyze resume: Resume text is empty.")},
        {"coach_interview", {{"question", interview_question(1)}, {"query", " "}, {"profile", ""}},
         err("Could not get interview coaching: Query is empty or too long.")},
        {"answer_exercise", {{"bookId", 999}, {"page", 1}, {"question", "Q"}}, err("Book not found.")},
        {"answer_exercise", exercise_args(4), err("The exercise page could not be found in this book.")},
        {"answer_exercise", exercise_args(1, " "),
         err("Could not answer this exercise: Enter an answer up to 2,000 characters.")},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args.dump();
    EXPECT_TRUE(server.requests().empty());

    // Two questions are asked for and one arrives, so the whole reply is refused rather than
    // returned short.
    server.push(llmtest::Reply::pieces({"[" + question_reply("Only one", 1) + "]"}));
    EXPECT_EQ(call("generate_interview", generate_args(networks, 2)),
              err("Could not prepare interview questions: The tutor returned incomplete interview questions; please "
                  "try again."));
    // The key is unquoted, so parsing stops at column 2, right after the brace, and the parser's
    // own message is passed through. A change of JSON library wording would show up here.
    server.push(llmtest::Reply::pieces({"{count: 6}"}));
    EXPECT_EQ(call("recommend_interview_count", {{"profile", "SRE"}}),
              err("Could not recommend a question count: The tutor returned an invalid recommendation: parse error at "
                  "line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{c'; "
                  "expected string literal"));

    // The library lock is taken even without a book; coaching and resume
    // analysis never take it.
    running.poisoned = true;
    // These arguments are otherwise valid, so the lock is what refuses them. The flag is not
    // cleared again, so checks that need a working library belong above this point.
    EXPECT_EQ(call("generate_interview", generate_args(nullptr)), err("Library lock failed"));
    EXPECT_EQ(call("recommend_interview_count", {{"bookId", nullptr}, {"profile", "SRE"}}), err("Library lock failed"));
    EXPECT_EQ(call("evaluate_interview", grading_args(nullptr, 0)), err("Library lock failed"));
    EXPECT_EQ(call("answer_exercise", exercise_args(1)), err("Study library unavailable."));
    server.push(llmtest::Reply::pieces({R"({"role":"SRE","seniority":"Senior","technologies":["Go"],)"
                                        R"("qualifications":["BSc"],"summary":"Runs systems."})"}));
    EXPECT_EQ(call("analyze_resume_text", {{"text", "Senior SRE, Go, BSc"}}),
              ok(R"({"role":"SRE","seniority":"Senior","technologies":["Go"],"qualifications":["BSc"],)"
                 R"("summary":"Runs systems."})"));
    server.push(llmtest::Reply::pieces({"Picture a host seating guests."}));
    // A coaching answer is a JSON string, which is why the expected value carries its own quotes.
    EXPECT_EQ(call("coach_interview", {{"question", interview_question(0)}, {"query", "Hint?"}, {"profile", "SRE"}}),
              ok(R"("Picture a host seating guests.")"));
}

TEST_F(InterviewCommands, CoachingModesAndTheQuestionArgument) {
    start_session();
    // A discarded `assessment_only` leaves the argument out, as generate_args does for the book.
    auto coach = [&](Json question, Json assessment_only) {
        Json args{{"question", std::move(question)}, {"query", "Can you explain?"}, {"profile", "SRE"}};
        if (!assessment_only.is_discarded()) args["assessmentOnly"] = std::move(assessment_only);
        return call("coach_interview", std::move(args));
    };
    // The fixed text repeats the question but must not contain the model answer, "A probe of each
    // backend."
    const std::string hidden = ok(R"("The question is: What is a health check? You can try an answer or skip it for )"
                                  R"(the review. I will keep the solution hidden during this mock interview.")");
    EXPECT_EQ(coach(interview_question(0), true), hidden);
    // In assessment mode the reply is made without the tutor, so no request may appear.
    EXPECT_TRUE(server.requests().empty());

    // Absent, null and false must all mean ordinary coaching, which asks the tutor once each time
    // and trims the spaces around its answer.
    for (Json flag : {Json(Json::value_t::discarded), Json(nullptr), Json(false)}) {
        server.push(llmtest::Reply::pieces({"  Think of a doctor's pulse check.  "}));
        EXPECT_EQ(coach(interview_question(0), flag), ok(R"("Think of a doctor's pulse check.")")) << flag.dump();
    }
    EXPECT_EQ(server.requests().size(), 3u);

    // The array form and the lenient members read as at the tutor's reply.
    server.push(llmtest::Reply::pieces({"Fine."}));
    // Array elements are read by position: question, model answer, layman explanation, analogy,
    // key points. The number 3.5 becomes the text "3.5", false becomes an empty analogy, and the
    // four elements missing at the end are accepted.
    EXPECT_EQ(coach(Json::parse(R"(["Array form?","Yes.",3.5,false,"a, b"])"), nullptr), ok(R"("Fine.")"));
    EXPECT_NE(sent_user(3).find("Interview Question:\nArray form?\n\nLayman concept breakdown:\n3.5\nAnalogy:\n\n"
                                "Model Answer:\nYes.\n"),
              std::string::npos)
        << sent_user(3);

    // Arguments are read before the mode is considered, so a malformed question fails even where
    // the tutor would not be needed.
    EXPECT_EQ(coach(Json{{"question", "No answer"}}, true),
              err("invalid args `question` for command `coach_interview`: missing field `model_answer`"));
    // The second element, the model answer, is required too, so one element is too short although
    // five were enough above.
    EXPECT_EQ(coach(Json::parse(R"(["Only the question"])"), true),
              err("invalid args `question` for command `coach_interview`: invalid length 1, expected struct "
                  "InterviewQuestion with 9 elements"));
    Json grading = grading_args(nullptr, 0);
    // The leniency shown for 3.5 does not extend to the question text itself: a number there is an
    // error.
    grading["question"]["question"] = 7;
    EXPECT_EQ(call("evaluate_interview", grading),
              err("invalid args `question` for command `evaluate_interview`: invalid type: integer `7`, expected a "
                  "string"));
    // Three from the flag loop and one from the array form; the malformed questions added none.
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(InterviewCommands, AnswerExerciseAsksOrChecks) {
    start_session();
    server.push(llmtest::Reply::pieces({"A load balancer spreads requests."}));
    EXPECT_EQ(call("answer_exercise", exercise_args(2)), ok(R"("A load balancer spreads requests.")"));
    server.push(llmtest::Reply::pieces({"Your answer is right."}));
    EXPECT_EQ(call("answer_exercise", exercise_args(2, "It spreads requests.")), ok(R"("Your answer is right.")"));
    ASSERT_EQ(server.requests().size(), 2u);
    // Without an attempt the prompt must not carry an empty answer section. The system prompts
    // differ as well, since solving and checking are separate tasks.
    EXPECT_EQ(sent_user(0).find("Learner's answer:"), std::string::npos);
    EXPECT_NE(sent_user(1).find("Learner's answer:\nIt spreads requests."), std::string::npos);
    EXPECT_NE(sent_system(0), sent_system(1));
}

TEST_F(InterviewCommands, NoLockIsHeldWhileTheTutorAnswers) {
    start_session();
    auto gate = std::make_shared<llmtest::Gate>();
    llmtest::Reply held = llmtest::Reply::stream();
    // The wait comes first in the script, so no part of the answer is sent until the gate opens.
    held.wait(gate).piece("[" + question_reply("Held?", 1) + "]").done();
    server.push(std::move(held));

    // Runs on a thread of its own, because the call does not return before the tutor has answered.
    auto generating = std::async(std::launch::async, [&] { return call("generate_interview", generate_args(networks)); });
    // Waits up to 5 seconds (500 times 10 ms) for the request to arrive. From then on the command
    // has built its prompt and is waiting for the tutor, which is the moment to test the locks.
    for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(server.requests().size(), 1u);
    // Both locks are free: another command reaches the library meanwhile.
    EXPECT_EQ(call("evaluate_interview", grading_args(networks, 9)), err("Interview source page not found."));
    // The page 9 error above needs the library but no tutor, so it could be returned with the gate
    // still closed. Only now may the first command finish.
    gate->open();
    EXPECT_NE(generating.get().find(R"("question":"Held?")"), std::string::npos);
}

// Reuses the fixture for its folder and dispatcher call, but never starts a session: reading a
// document must work without one.
class DocumentText : public InterviewCommands {
protected:
    std::string extract(const fs::path& path) { return call("extract_document_text", {{"path", path.string()}}); }
};

TEST_F(DocumentText, PdfPagesJoinedByBlankLines) {
    // The capitals are deliberate, as the file type must be recognised whatever the case of the
    // extension.
    fs::path pdf = dir.path() / "Resume.PDF";
    // The middle page has no text yet still takes its place in the join, which gives the four line
    // breaks in a row expected below.
    ingest_test::write_text_pdf(pdf, {{{"Jane Doe, site reliability engineer."}},
                                      {{}},
                                      {{"Ten years of Go and PostgreSQL."}}});
    // No session has been started.
    EXPECT_EQ(extract(pdf),
              ok(Json("Jane Doe, site reliability engineer.\n\n\n\nTen years of Go and PostgreSQL.").dump()));
}

TEST_F(DocumentText, TextFilesInEachEncoding) {
    // Writes a byte order mark and then each 16-bit unit in the chosen order: "R" (0x0052) becomes
    // 52 00 in little endian and 00 52 in big endian.
    auto utf16 = [](std::u16string_view text, bool big_endian) {
        std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
        // Goes by unit, not by character, so the rocket is written as two surrogates that the
        // reader has to join again.
        for (char16_t unit : text) {
            char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
            bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        return bytes;
    };
    const std::u16string resume = u"Résumé: Go \U0001F680 and Rust\nSenior";
    // The single line break in the source is expected back as a space.
    const std::string expected = ok(Json("Résumé: Go \U0001F680 and Rust Senior").dump());
    EXPECT_EQ(extract(dir.write("little.TXT", utf16(resume, false))), expected);
    EXPECT_EQ(extract(dir.write("big.Markdown", utf16(resume, true))), expected);
    EXPECT_EQ(extract(dir.write("plain.md", "Résumé: Go \U0001F680 and Rust\nSenior")), expected);
    // A lone E9 byte followed by a space is not valid UTF-8, so the reader has to fall back to a
    // single-byte encoding, where E9 is "é".
    EXPECT_EQ(extract(dir.write("notes.text", "Caf\xE9 latte")), ok(Json("Caf\u00E9 latte").dump()));

    EXPECT_EQ(extract(dir.write("resume.docx", "PK")),
              err("Could not read document: Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file."));
    // A name with no extension is refused like an unknown one, even though the content is plain
    // text.
    EXPECT_EQ(extract(dir.write("README", "text")),
              err("Could not read document: Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file."));
    // The .txt extension gets past the type check, so the error comes from opening the file.
    const fs::path missing = dir.path() / "missing.txt";
    EXPECT_EQ(extract(missing), err("Could not read document: reading file " + missing.string() +
                                    ": No such file or directory (os error 2)"));
    EXPECT_EQ(extract(dir.write("empty.txt", "")), err("Could not read document: The text file is empty."));
}

}  // namespace interview_commands_test
