// Interview practice against the loopback chat server: the checks made
// before any model call, the prompts for a fixed clock, page sampling and
// the page rule, salvage of a reply cut short, the filter and the
// acceptance rule; the count recommendation's excerpts and replies; grading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quiz/interview.h"
#include "quiz/interview_salvage.h"
#include "tutor_fixture.h"

namespace interview_test {

using namespace runtime::quiz;
using Strings = std::vector<std::string>;
using Ordinals = std::vector<std::int64_t>;

// Pieces are counted, not bytes: repeat("é", 30001) is 60,002 bytes of UTF-8 but 30,001
// characters, which is the unit the limits below are measured in.
std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The first field is ten times the ordinal, so page 3 carries 30 there. A prompt built from the
// wrong field would show a page number that no test expects.
store::PageRecord page(std::int64_t ordinal, std::string text) { return {ordinal * 10, ordinal, std::move(text)}; }

// With a one-digit ordinal this has 39 letters and digits, clear of the 29 in kUnreadable, so the
// page counts as readable and can be sampled. Shortening the sentence could turn the generation
// tests into runs without source pages.
std::string readable_text(std::int64_t ordinal) {
    return "Page " + std::to_string(ordinal) + " covers load balancers and health checks.";
}

// Ordinals start at 1 and have no gaps, so the page at index i has ordinal i + 1. The expected
// strata below depend on that.
std::vector<store::PageRecord> readable_pages(std::int64_t count) {
    std::vector<store::PageRecord> pages;
    for (std::int64_t i = 1; i <= count; ++i) pages.push_back(page(i, readable_text(i)));
    return pages;
}

// 29 alphanumeric characters: not readable for an interview.
const std::string kUnreadable = repeat("ab1 ", 9) + "cd";

// The ordered JSON type keeps the keys in the order written and dumps them without spaces. The
// test of a shortened reply searches for {"question":"Q6" and would not find it if the keys were
// sorted. Empty lists are built with array(), since bare braces would not give a JSON array.
std::string question_json(const std::string& question, std::int64_t page_number, const std::string& answer = "A.") {
    return nlohmann::ordered_json{{"question", question},
                                  {"model_answer", answer},
                                  {"layman_explanation", "Plainly."},
                                  {"analogy", "Like a queue."},
                                  {"key_points", {"one", "two"}},
                                  {"technologies", nlohmann::json::array()},
                                  {"code_example", ""},
                                  {"diagram_steps", nlohmann::json::array()},
                                  {"page", page_number}}
        .dump();
}

// An empty list gives "[]", a well-formed reply with no questions in it, which the acceptance test
// uses.
std::string array_of(const Strings& objects) {
    std::string out = "[";
    for (size_t i = 0; i < objects.size(); ++i) out += (i > 0 ? "," : "") + objects[i];
    return out + "]";
}

// `count` good questions Q0, Q1, ... on `page_number`.
Strings good_questions(int count, std::int64_t page_number) {
    Strings out;
    // The page number has to be one that the request samples, or 0; otherwise the page rule drops
    // these questions before the acceptance rule counts them. The numbered texts let a test tell
    // which ones were kept.
    for (int i = 0; i < count; ++i) out.push_back(question_json("Q" + std::to_string(i), page_number));
    return out;
}

// The page numbers of the excerpts in a generation prompt, in order.
Ordinals sampled(const std::string& user) {
    Ordinals out;
    // The offset 11 is the length of "\n[PDF page ", newline included, so the substring starts at
    // the digits. The number parser stops at the closing bracket, so "12]" gives 12.
    for (size_t at = user.find("\n[PDF page "); at != std::string::npos; at = user.find("\n[PDF page ", at + 1))
        out.push_back(std::stoll(user.substr(at + 11)));
    return out;
}

std::uint64_t clock_zero() { return 0; }
std::uint64_t clock_three() { return 3; }
// The largest 64-bit value, so adding any step to it wraps around zero.
std::uint64_t clock_last() { return ~std::uint64_t{0}; }

// The defaults form a request that is accepted as it stands, so a test changes only the fields it
// is about. Three pages are few enough to be sampled together, which makes pages 1 to 3 valid in
// replies, and the fixed clock makes the sampling repeatable.
struct Request {
    std::string title = "Networks";
    std::vector<store::PageRecord> pages = readable_pages(3);
    std::string profile = "Site reliability engineer, five years.";
    std::string difficulty = "medium";
    std::uint64_t count = 2;
    Strings previous;
    SeedClock clock = clock_zero;
};

template <class T>
std::string error_of(const common::Result<T>& result) {
    return result ? "(ok)" : result.error().display();
}

class InterviewGeneration : public quiztest::TutorFixture {
protected:
    common::Result<std::vector<InterviewQuestion>> run(const Request& r) {
        return generate_interview(client, r.title, r.pages, r.profile, r.difficulty, r.count, r.previous, r.clock);
    }
};

TEST_F(InterviewGeneration, RequestsRefusedBeforeAnyModelCall) {
    // Applies one change to a fresh default request and returns it by value, so no case inherits a
    // change from another.
    auto with = [](auto change) {
        Request r;
        change(r);
        return r;
    };
    const std::vector<store::PageRecord> unreadable{page(1, kUnreadable), page(2, "")};
    struct Case {
        Request request;
        const char* error;
    };
    // Several rows break two rules at once to pin the order of the checks: question count, then
    // profile length, then difficulty, then a missing profile. Difficulty names are
    // case-sensitive, so "Medium" is unknown. A profile of a space, a newline and a no-break space
    // counts as blank, so trimming has to cover more than ASCII.
    const Case cases[] = {
        {with([](Request& r) { r.count = 0; r.difficulty = "bad"; }), "Choose between 1 and 15 interview questions."},
        {with([](Request& r) { r.count = 16; }), "Choose between 1 and 15 interview questions."},
        // Counted before trimming, and before the difficulty.
        {with([](Request& r) { r.profile = repeat(" ", 30001); r.difficulty = "bad"; }),
         "The experience description or resume is too long."},
        {with([](Request& r) { r.profile = repeat("é", 30001); }), "The experience description or resume is too long."},
        {with([](Request& r) { r.difficulty = "Medium"; r.pages.clear(); r.profile.clear(); }),
         "Unknown interview difficulty"},
        {with([&](Request& r) { r.pages = unreadable; r.profile = " \n\u00a0"; }),
         "Provide your resume, role, skills or experience when preparing an interview."},
        {with([](Request& r) { r.pages.clear(); r.profile.clear(); }),
         "Provide your resume, role, skills or experience when preparing an interview."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(run(c.request)), c.error);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(InterviewGeneration, PromptsForAFixedClock) {
    Request r;
    // Page 3 has 1,801 characters and its excerpt stops after 1,800: the 1,799 é's and the "a",
    // without the "b". Page 4 is unreadable, so it appears neither among the excerpts nor in the
    // list of allowed pages, which reads "3, 5".
    r.pages = {page(3, repeat("é", 1799) + "ab"), page(4, kUnreadable), page(5, readable_text(5))};
    r.difficulty = "madman";
    r.count = 3;
    r.profile = "  Nurse, ICU.\n";
    // The prompt lists earlier questions newest first, so these two come out as "Second?" and then
    // "First?".
    r.previous = {"First?", "Second?"};
    // The third question uses page 0, which is allowed even when source pages were sampled. Each
    // of the three must survive the filter for the size check below to hold.
    reply(array_of({question_json("Q one", 3), question_json("Q two", 5), question_json("Q three", 0)}));

    auto questions = run(r);
    ASSERT_TRUE(questions) << questions.error().display();
    ASSERT_EQ(questions->size(), 3u);
    // Compares the whole record, so the empty technologies, code example and diagram steps must
    // come back empty rather than filled with defaults.
    EXPECT_EQ((*questions)[0], (InterviewQuestion{"Q one", "A.", "Plainly.", "Like a queue.", {"one", "two"}, {}, "",
                                                  {}, 3}));

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // The count of 3 appears in three places: the opening request, the length advice and the
    // closing format rule. The page rule lists only the sampled pages, and the difficulty name is
    // replaced by a full description, so "madman" itself is not sent.
    EXPECT_EQ(sent[0].system,
              "You are an expert technical interviewer and interview preparation tutor. Prepare exactly 3 realistic, "
              "practical interview questions tailored to the candidate's resume, technologies, qualifications, and "
              "role. Adapt source material to the candidate's stated seniority: do not ask medical-school admissions "
              "questions of an experienced clinician unless the profile says they are applying to medical school.\n"
              "CRITICAL COMPREHENSION RULE: You must make the candidate understand the concept at any cost. For every "
              "question you MUST provide:\n"
              "1) 'question': The realistic question an interviewer would ask.\n"
              "2) 'layman_explanation': Explain the core idea in very simple, plain English without buzzwords so "
              "anyone can understand it.\n"
              "3) 'analogy': A concrete, relatable everyday real-world analogy.\n"
              "4) 'key_points': An array of 2 to 4 short strings highlighting what an interviewer evaluates.\n"
              "5) 'technologies': An array of relevant tools, clinical protocols, systems, or technologies tested by "
              "this question (or empty array [] if not applicable).\n"
              "6) 'model_answer': A professional, articulate interview response showing how the candidate should "
              "answer in the room.\n"
              "7) 'code_example': A concise code snippet when relevant to programming/scripting, otherwise empty "
              "string \"\".\n"
              "8) 'diagram_steps': An array of 2 to 6 step labels if a sequence/flow helps, otherwise empty array [].\n"
              "9) 'page': Integer identifying the source page from the provided excerpts (one of: 3, 5), or 0 if "
              "practicing from resume.\n"
              "Difficulty: exceptionally demanding but plausible interviews for this occupation: layered scenarios, "
              "competing priorities, difficult judgment and follow-up tradeoffs appropriate to the candidate's "
              "experience; avoid trick questions and arbitrary trivia. Cover diverse relevant concepts, practical "
              "scenarios, troubleshooting, trade-offs, and architecture appropriate for their stated technologies and "
              "experience. Avoid repeating previous questions. Keep model_answer under 120 words, layman_explanation "
              "under 60 words, and analogy under 40 words so all 3 questions fit comfortably without truncation. "
              "Return only a JSON array of exactly 3 objects matching these fields. No markdown fences.");
    // Each excerpt is the start of its page: no offset into a long page.
    EXPECT_EQ(sent[0].user, "Source Document: Networks\nCandidate Resume & Profile:\n  Nurse, ICU.\n\n\n"
                            "Document excerpts:\n\n[PDF page 3]\n" +
                                repeat("é", 1799) + "a\n\n[PDF page 5]\n" + readable_text(5) +
                                "\n\n\nPreviously asked questions:\nSecond?\nFirst?");
    // Three questions at 650 tokens each give 1,950, well below the cap of 9,000.
    EXPECT_EQ(sent[0].max_tokens, 1950u);
    EXPECT_EQ(static_cast<float>(sent[0].temperature), 0.3f);
}

TEST_F(InterviewGeneration, ProfileOnlyInterviewsAreOnPageZero) {
    Request r;
    r.title = "Interview practice";
    r.pages = {page(1, kUnreadable), page(2, "")};
    r.previous.clear();
    // Page 7 was not offered. With no readable page the question is kept and moved to page 0,
    // whereas a run with sampled pages would drop it. Dropping it here would leave one of two
    // questions, and that is refused.
    reply(array_of({question_json("Q one", 7), question_json("Q two", 0)}));

    auto questions = run(r);
    ASSERT_TRUE(questions) << questions.error().display();
    ASSERT_EQ(questions->size(), 2u);
    EXPECT_EQ((*questions)[0].page, 0);
    EXPECT_EQ((*questions)[1].page, 0);

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // With nothing sampled, the list of pages is replaced by a phrase about the resume, so the
    // sentence in the prompt still reads as a whole.
    EXPECT_NE(sent[0].system.find("provided excerpts (0 (practicing from resume)), or 0"), std::string::npos);
    EXPECT_EQ(sent[0].user, "Source Document: Interview practice\nCandidate Resume & Profile:\n" + r.profile +
                                "\n\nDocument excerpts:\n\n\nPreviously asked questions:\n");
}

TEST_F(InterviewGeneration, StrataOfTwentyReadablePages) {
    struct Case {
        SeedClock clock;
        Ordinals pages;
    };
    // Eight strata of widths 2, 3, 2, 3, 2, 3, 2, 3; the seed moves by 7919 a
    // stratum and wraps around.
    const Case cases[] = {
        {clock_zero, {1, 5, 6, 8, 11, 14, 16, 20}},
        {clock_three, {2, 5, 7, 8, 12, 14, 17, 20}},
        {clock_last, {2, 4, 7, 10, 12, 13, 17, 19}},
    };
    for (const Case& c : cases) {
        Request r;
        r.pages = readable_pages(20);
        r.clock = c.clock;
        r.count = 1;
        // The question sits on a page from the expected sample. If sampling picked other pages the
        // question would be dropped, and with a count of 1 the run would fail here already.
        reply(array_of({question_json("Q", c.pages[3])}));
        EXPECT_EQ(error_of(run(r)), "(ok)");
    }
    auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    // The prompts are compared in the order the cases ran, which works because each case sent a
    // single request.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sampled(sent[i].user), cases[i].pages) << i;
}

TEST_F(InterviewGeneration, OnlySampledPagesOrPageZeroSurvive) {
    Request r;
    r.pages = {page(3, readable_text(3)), page(9, readable_text(9)), page(12, readable_text(12))};
    r.count = 3;
    // Only the second and third questions survive: page 7 is not in the document, one question is
    // blank and one model answer is just a tab. Two of three is still enough to be accepted, and
    // the survivors keep their order.
    reply(array_of({question_json("On seven", 7), question_json("On zero", 0), question_json("On nine", 9),
                    question_json("  ", 9), question_json("Blank answer", 12, "\t")}));

    auto questions = run(r);
    ASSERT_TRUE(questions) << questions.error().display();
    ASSERT_EQ(questions->size(), 2u);
    EXPECT_EQ((*questions)[0].question, "On zero");
    EXPECT_EQ((*questions)[0].page, 0);
    EXPECT_EQ((*questions)[1].question, "On nine");
    EXPECT_EQ((*questions)[1].page, 9);
    EXPECT_NE(requests().at(0).system.find("(one of: 3, 9, 12)"), std::string::npos);
}

TEST_F(InterviewGeneration, AcceptanceRule) {
    struct Case {
        std::uint64_t asked;
        int usable;
        int kept;  // 0: refused
    };
    // For three or more questions the rows agree with a minimum of half the count rounded down,
    // but at least two: 15 needs 7, 5 needs 2, and 3 needs 2 although half of it rounds to 1. For
    // one or two questions the number has to match exactly, so a surplus is refused there as well
    // as a shortage.
    const Case cases[] = {
        {10, 5, 5}, {10, 4, 0}, {3, 2, 2}, {3, 1, 0}, {4, 2, 2}, {5, 2, 2}, {15, 7, 7}, {15, 6, 0},
        // A surplus is cut to the count, except for one or two questions.
        {5, 7, 5}, {1, 1, 1}, {1, 2, 0}, {2, 1, 0}, {2, 2, 2}, {2, 3, 0}, {4, 0, 0},
    };
    for (const Case& c : cases) {
        Request r;
        r.count = c.asked;
        // The questions are on page 1, which the default request samples, so the page rule removes
        // none and the usable number is exactly what the acceptance rule sees.
        reply(array_of(good_questions(c.usable, 1)));
        auto questions = run(r);
        if (c.kept == 0) {
            EXPECT_EQ(error_of(questions), "The tutor returned incomplete interview questions; please try again.")
                << c.asked << " " << c.usable;
        } else {
            ASSERT_TRUE(questions) << c.asked << " " << c.usable << ": " << questions.error().display();
            EXPECT_EQ(questions->size(), static_cast<size_t>(c.kept)) << c.asked << " " << c.usable;
            // Q0 in front shows that a surplus is cut from the end, not from the start.
            EXPECT_EQ(questions->front().question, "Q0");
        }
    }
    // The budget grows by 650 tokens a question up to 9,000.
    auto sent = requests();
    // The first case asks for 10 questions: 10 * 650 = 6,500. Index 6 is the first case asking for
    // 15, where 9,750 is capped at 9,000. The indexes hold because each case sends one request,
    // refused or not, so reordering the table means changing them.
    EXPECT_EQ(sent[0].max_tokens, 6500u);
    EXPECT_EQ(sent[6].max_tokens, 9000u);
}

TEST_F(InterviewGeneration, AReplyCutShortIsSalvaged) {
    Request r;
    r.count = 10;
    std::string reply_text = "```json\n" + array_of(good_questions(10, 2));
    // Cut inside the seventh object.
    size_t seventh = reply_text.find("{\"question\":\"Q6\"");
    ASSERT_NE(seventh, std::string::npos);
    // Forty characters in, the seventh object already has its question and model answer but no
    // closing brace. It is still left out: salvage takes complete objects only. The Markdown fence
    // and the opening bracket in front must not get in the way.
    reply(reply_text.substr(0, seventh + 40));

    auto questions = run(r);
    ASSERT_TRUE(questions) << questions.error().display();
    // Six of ten clears the minimum of five, so the shortened reply is accepted without a second
    // request.
    ASSERT_EQ(questions->size(), 6u);
    EXPECT_EQ(questions->back().question, "Q5");
}

TEST(InterviewSalvage, ObjectsOutsideAndInsideStrings) {
    // The first question ends in a backslash, which JSON writes as two before the closing quote; a
    // scanner that took the second one for an escape would run past the end of the string. The
    // braces inside the string must not count towards nesting, while the nested object must. The
    // stray closing brace and the unfinished object at the end yield nothing.
    const std::string reply = "Sure! [" + question_json("Braces {in} \"quotes\" \\", 1) + ", {\"question\":\"No answer\"}, " +
                              "{\"nested\":{\"x\":1}, \"question\":\"Q\",\"model_answer\":\"M\"}] } {\"question\":";
    std::vector<InterviewQuestion> found = salvage_interview_questions(reply);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].question, "Braces {in} \"quotes\" \\");
    // The object without a model answer is skipped, so this is the third one in the reply. A
    // question and a model answer are enough; the other fields may be missing.
    EXPECT_EQ(found[1].question, "Q");
    EXPECT_EQ(found[1].model_answer, "M");
    EXPECT_TRUE(salvage_interview_questions("no objects ] here").empty());
}

TEST_F(InterviewGeneration, ClientErrorsPassThrough) {
    server.push(llmtest::Reply::status(401, R"({"error":{"message":"bad key"}})"));
    auto result = run(Request{});
    ASSERT_FALSE(result);
    // The two texts of one error differ: shown() is the wording for the user, display() keeps the
    // technical detail. Both are checked, so generation has to hand the client's error on rather
    // than wrap it in a message of its own.
    EXPECT_TRUE(result.error().shown().starts_with("The tutor did not accept your API key (HTTP 401)."))
        << result.error().display();
    EXPECT_NE(result.error().display().find("LLM HTTP 401"), std::string::npos) << result.error().display();
}

class InterviewCount : public quiztest::TutorFixture {
protected:
    common::Result<std::uint64_t> run(std::span<const store::PageRecord> pages, const std::string& profile = "SRE") {
        return recommend_interview_count(client, "Networks", pages, profile);
    }
};

TEST_F(InterviewCount, RefusedBeforeAnyModelCall) {
    // The length is checked first, even with no pages at all. A blank profile is refused only
    // because there are no pages either; the next test sends an empty profile along with pages and
    // gets a count.
    EXPECT_EQ(error_of(run({}, repeat("é", 30001))), "The experience description or resume is too long.");
    EXPECT_EQ(error_of(run({}, " \n")), "Provide interview material or describe your role and experience.");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(InterviewCount, PromptAndExcerptShares) {
    // Unreadable pages count too; a short page leaves its share unused.
    const std::vector<store::PageRecord> few{page(1, "ab"), page(2, repeat("x", 40000)), page(3, repeat("y", 40000))};
    reply(R"({"count":6})");
    EXPECT_EQ(run(few, "").value(), 6u);

    std::vector<store::PageRecord> ten;
    // Ten pages share 100,000 characters, 10,000 each. With two-byte letters that is 20,000 bytes
    // a page, so a budget counted in bytes would cut the excerpts to half.
    for (int i = 1; i <= 10; ++i) ten.push_back(page(i, repeat("é", 12000)));
    reply(R"({"count":7})");
    EXPECT_EQ(run(ten).value(), 7u);

    std::vector<store::PageRecord> thousand;
    // An even split would give 100 characters a page, but the share does not fall below 200. The
    // budget is then used up after 500 pages, and the later ones are left out altogether.
    for (int i = 1; i <= 1000; ++i) thousand.push_back(page(i, repeat("z", 300)));
    reply(R"({"count":8})");
    EXPECT_EQ(run(thousand).value(), 8u);

    auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].system,
              "Recommend a practical number of questions for one short interview practice session, between 4 and 15. "
              "Consider the candidate's occupation, experience and tools, and the supplied document, including whether "
              "questions need coding, scenarios or longer responses. Interview lengths vary; do not claim a universal "
              "average. Return only JSON with integer field count.");
    // An empty profile leaves the "Candidate: " line in place with nothing after it. Excerpts are
    // headed by page number with no blank line between them, and the last one ends without a
    // newline.
    EXPECT_EQ(sent[0].user, "Book: Networks\nCandidate: \nDocument excerpts (bounded, distributed across the pages):\n"
                            "\n[Page 1]\nab\n[Page 2]\n" +
                                repeat("x", 33333) + "\n[Page 3]\n" + repeat("y", 33333));
    EXPECT_EQ(sent[0].max_tokens, 100u);
    EXPECT_EQ(static_cast<float>(sent[0].temperature), 0.2f);

    std::string expected_ten = "Book: Networks\nCandidate: SRE\nDocument excerpts (bounded, distributed across the pages):\n";
    for (int i = 1; i <= 10; ++i) expected_ten += "\n[Page " + std::to_string(i) + "]\n" + repeat("é", 10000);
    EXPECT_EQ(sent[1].user, expected_ten);

    // 200 characters a page until 100,000 have been taken.
    const std::string& user = sent[2].user;
    EXPECT_NE(user.find("\n[Page 500]\n" + repeat("z", 200)), std::string::npos);
    EXPECT_TRUE(user.ends_with("\n[Page 500]\n" + repeat("z", 200)));
    EXPECT_EQ(user.find("[Page 501]"), std::string::npos);
}

TEST_F(InterviewCount, Replies) {
    struct Case {
        const char* reply;
        const char* result;
    };
    // The range is inclusive, so 4 and 15 pass while 3 and 16 are refused. The count has to be a
    // non-negative JSON integer: 6.0, 6e0, "6" and -6 are treated as no count at all, not as out
    // of range. In "} then {" the closing brace comes before the opening one, so there is no
    // object to cut out, while an object left open is reported as incomplete.
    const Case cases[] = {
        {R"(I suggest {"count": 4} for you.)", "4"},
        {R"({"count":15,"why":"long"})", "15"},
        {R"({"count":3})", "The recommended question count is outside the supported range."},
        {R"({"count":16})", "The recommended question count is outside the supported range."},
        {R"({"count":6.0})", "The tutor did not provide a question count"},
        {R"({"count":6e0})", "The tutor did not provide a question count"},
        {R"({"count":"6"})", "The tutor did not provide a question count"},
        {R"({"count":-6})", "The tutor did not provide a question count"},
        {R"({"questions":6})", "The tutor did not provide a question count"},
        {"{count: 6}", "The tutor returned an invalid recommendation: parse error at line 1, column 2: syntax error "
                       "while parsing object key - invalid literal; last read: '{c'; expected string literal"},
        {"Six.", "The tutor returned an invalid response"},
        {"} then {", "The tutor returned an invalid response"},
        {R"({"count":6)", "The tutor returned an incomplete response"},
    };
    std::vector<store::PageRecord> pages = readable_pages(2);
    for (const Case& c : cases) {
        reply(c.reply);
        auto count = run(pages);
        // The number is turned into text so that accepted counts and error messages can share one
        // column of the table.
        EXPECT_EQ(count ? std::to_string(*count) : count.error().display(), c.result) << c.reply;
    }
    // The JSON is well formed and its count of 6 is in range, yet 200 nested arrays exceed the
    // allowed depth. The whole reply is refused, even though the nesting sits in a field that is
    // not used.
    std::string deep = "{\"count\":6,\"x\":" + repeat("[", 200) + repeat("]", 200) + "}";
    reply(deep);
    EXPECT_EQ(error_of(run(pages)), "The tutor returned an invalid recommendation: recursion limit exceeded");
}

class InterviewGrading : public quiztest::TutorFixture {
protected:
    common::Result<InterviewFeedback> grade(const std::string& answer, const InterviewQuestion& question,
                                            const std::string& difficulty = "hard",
                                            const std::string& profile = "SRE") {
        return evaluate_interview(client, "Networks", source, profile, difficulty, question, answer);
    }
    // Fills only the question and the model answer, then sets the page; the remaining fields keep
    // their defaults. Grading accepts the source page's ordinal, 4 here, or 0.
    static InterviewQuestion question_on(std::int64_t page_number) {
        InterviewQuestion q{"How do health checks work?", "They probe backends."};
        q.page = page_number;
        return q;
    }
    // Three characters longer than the excerpt limit, so the prompt must end before "CUT".
    store::PageRecord source = page(4, repeat("s", 6000) + "CUT");
};

TEST_F(InterviewGrading, RefusedBeforeTheCall) {
    InterviewQuestion long_question = question_on(4);
    // One character over the limit for a question; the model answer below may be twice as long.
    // Both use a two-byte letter and pass on the same page as the source, so length is the only
    // reason to refuse them.
    long_question.question = repeat("é", 4001);
    InterviewQuestion long_answer = question_on(4);
    long_answer.model_answer = repeat("é", 8001);
    EXPECT_EQ(error_of(grade(" \t\n", question_on(4))), "Enter an answer up to 4,000 characters.");
    EXPECT_EQ(error_of(grade(repeat("é", 4001), question_on(4))), "Enter an answer up to 4,000 characters.");
    EXPECT_EQ(error_of(grade("Probes.", question_on(4), "hard", repeat("p", 30001))), "Interview input is too long.");
    EXPECT_EQ(error_of(grade("Probes.", long_question)), "Interview input is too long.");
    EXPECT_EQ(error_of(grade("Probes.", long_answer)), "Interview input is too long.");
    // Page 5 is neither the source page nor 0. The difficulty check shares this message and is
    // case-sensitive, so "Hard" fails where the default "hard" passes.
    EXPECT_EQ(error_of(grade("Probes.", question_on(5))), "Invalid interview question or difficulty.");
    EXPECT_EQ(error_of(grade("Probes.", question_on(4), "Hard")), "Invalid interview question or difficulty.");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(InterviewGrading, PromptAndFeedback) {
    reply("Result: {\"score\":85,\"feedback\":\" Clear. \"}");
    // Page 0 marks a question from the resume and is accepted with any source page. The prompt
    // still prints page 4, because that line comes from the source and not from the question.
    auto feedback = grade(" They send probes ", question_on(0), "mixed");
    ASSERT_TRUE(feedback) << feedback.error().display();
    EXPECT_EQ(*feedback, (InterviewFeedback{85, " Clear. "}));

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].system,
              "You are a warm, supportive, and exceptionally constructive interview coach. Evaluate the learner's "
              "answer fairly against the question and supplied source. Give a score from 0 to 100 for accuracy and "
              "completeness, recognizing equivalent correct answers. Give short, encouraging feedback under 60 words: "
              "highlight what was correct, gently note what was missing, and offer one practical takeaway. Do not "
              "treat uncertain claims as facts. The model answer is only a guide, not an official answer key. "
              "CRITICAL RULE: If the learner's answer indicates they are confused, asked for clarification, or did "
              "not understand, DO NOT evaluate with harsh robotic criticism (never say 'indicates a lack of "
              "preparation' or 'failed to prepare'); warmly coach and encourage them. Return JSON only: {\"score\": "
              "integer, \"feedback\": string}.");
    // The learner's answer keeps its outer spaces, as does the feedback returned above. Unlike in
    // the generation prompt, the difficulty is sent as its plain name.
    EXPECT_EQ(sent[0].user, "Book: Networks\nPDF page: 4\nDifficulty: mixed\nLearner profile: SRE\n"
                            "Question: How do health checks work?\nModel answer: They probe backends.\n"
                            "Learner answer:  They send probes \n\nSource excerpt:\n" +
                                repeat("s", 6000));
    EXPECT_EQ(sent[0].max_tokens, 500u);
    EXPECT_EQ(static_cast<float>(sent[0].temperature), 0.2f);
}

TEST_F(InterviewGrading, RepliesRefused) {
    struct Case {
        const char* reply;
        const char* error;
    };
    // A score of 101 is read as a number and then refused for exceeding 100, while 300 does not
    // even fit the 8-bit type. A missing feedback field is reported at the closing brace, the
    // twelfth character of {"score":90}, whereas blank feedback parses and is refused afterwards.
    const Case cases[] = {
        {R"({"score":101,"feedback":"Great."})", "The tutor returned incomplete interview feedback."},
        {R"({"score":90,"feedback":"  "})", "The tutor returned incomplete interview feedback."},
        {R"({"score":300,"feedback":"x"})",
         "The tutor returned invalid interview feedback: invalid value: integer `300`, expected u8 at line 1 column "
         "12"},
        {R"({"score":90})", "The tutor returned invalid interview feedback: missing field `feedback` at line 1 column 12"},
        {"Good answer.", "The tutor returned an invalid response"},
        {R"({"score":90,)", "The tutor returned an incomplete response"},
    };
    for (const Case& c : cases) {
        reply(c.reply);
        EXPECT_EQ(error_of(grade("Probes.", question_on(4))), c.error) << c.reply;
    }
    reply(R"({"score":100,"feedback":"Full marks."})");
    // Exactly 4,000 two-byte characters are accepted along with the top score of 100, so both
    // limits are inclusive. Paired with the refusal at 4,001, this pins the answer limit to
    // characters.
    EXPECT_EQ(error_of(grade(repeat("é", 4000), question_on(4))), "(ok)");
}

}  // namespace interview_test
