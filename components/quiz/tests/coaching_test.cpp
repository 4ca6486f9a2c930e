// Resume analysis and interview coaching against the loopback chat server:
// input limits, the prompts, the replies that are refused, and coaching in
// assessment-only mode with no tutor reachable.
#include <gtest/gtest.h>

#include <string>

#include "quiz/interview_coaching.h"
#include "quiz/resume_analysis.h"
#include "tutor_fixture.h"

namespace coaching_test {

using namespace runtime::quiz;

// Repeats whole pieces, so with the two-byte "é" the count is in characters while the string is
// twice as long in bytes. The limit tests rely on this to tell the two measures apart.
std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Success gives "(ok)", which lets accepted and refused calls be checked with the same string
// comparison.
template <class T>
std::string error_of(const common::Result<T>& result) {
    return result ? "(ok)" : result.error().display();
}

// A complete reply in the form the reader wants. Its empty qualifications list shows that a list
// may have no entries but must still be there.
constexpr const char* kAnalysis =
    R"({"role":"Backend engineer","seniority":"Senior","technologies":["Go","PostgreSQL"],"qualifications":[],"summary":"Builds APIs."})";

class ResumeAnalysisTest : public quiztest::TutorFixture {};

// One call covers the whole path: cutting a long resume, the exact prompt, and finding the object
// between two lines of prose.
TEST_F(ResumeAnalysisTest, PromptAndTheFirstThirtyThousandCharacters) {
    reply(std::string("Here is the analysis:\n") + kAnalysis + "\nHope it helps.");
    // The "a" is character 30,000 and the "b" is the first one left out. The part sent is 59,999
    // bytes long, so a cut made by bytes would stop far too early and fail the comparison of the
    // user message.
    const std::string resume = repeat("é", 29999) + "ab" + repeat("c", 9999);  // 40,000 characters
    auto analysis = analyze_resume(client, resume);
    ASSERT_TRUE(analysis) << analysis.error().display();
    EXPECT_EQ(*analysis, (ResumeAnalysis{"Backend engineer", "Senior", {"Go", "PostgreSQL"}, {}, "Builds APIs."}));

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].system,
              "You are an expert technical recruiter and resume analyzer. Analyze the candidate's resume/CV text "
              "carefully.\n"
              "Extract:\n"
              "1) 'role': Primary target job title or current title.\n"
              "2) 'seniority': Seniority level (e.g., Junior, Mid, Senior, Lead, Staff, Principal).\n"
              "3) 'technologies': Clean list of all specific technologies, languages, frameworks, cloud services, "
              "databases, and tools explicitly mentioned or used.\n"
              "4) 'qualifications': Degrees, certifications, education, and credentials.\n"
              "5) 'summary': A punchy 2-sentence summary of the candidate's core expertise and background.\n"
              "Return only a JSON object: {\"role\": \"...\", \"seniority\": \"...\", \"technologies\": [\"...\"], "
              "\"qualifications\": [\"...\"], \"summary\": \"...\"}. No markdown.");
    EXPECT_EQ(sent[0].user, "Resume / Profile:\n" + repeat("é", 29999) + "a");
    EXPECT_EQ(sent[0].max_tokens, 700u);
    // The constant is a float, and 0.1 held as a double is not equal to 0.1f, so the value is
    // narrowed before the exact comparison.
    EXPECT_EQ(static_cast<float>(sent[0].temperature), 0.1f);
}

// Both kinds of refusal are covered: texts turned down before anything is sent, and replies that
// cannot be read.
TEST_F(ResumeAnalysisTest, Refusals) {
    EXPECT_EQ(error_of(analyze_resume(client, "\n\n\r\n")), "Resume text is empty.");
    EXPECT_EQ(error_of(analyze_resume(client, repeat("é", 50001))), "Resume text is too long.");
    // Must stand before the loop below, whose calls do reach the server.
    EXPECT_TRUE(server.requests().empty());

    struct Case {
        const char* reply;
        const char* error;
    };
    // A column names the last byte of the wrong value: 43 bytes stand before "Go, Rust", and its
    // closing quote is byte 53. A missing field is known only once the object ends, so column 64
    // is the closing brace. The last two replies fail earlier, while the object is being cut out,
    // and so carry neither the prefix nor a position.
    const Case cases[] = {
        {R"({"role":"R","seniority":"S","technologies":"Go, Rust","qualifications":[],"summary":"x"})",
         "Could not parse resume analysis: invalid type: string \"Go, Rust\", expected a sequence at line 1 column "
         "53"},
        {R"({"role":"R","seniority":"S","technologies":[],"qualifications":"BSc","summary":"x"})",
         "Could not parse resume analysis: invalid type: string \"BSc\", expected a sequence at line 1 column 68"},
        {R"({"role":"R","technologies":[],"qualifications":[],"summary":"x"})",
         "Could not parse resume analysis: missing field `seniority` at line 1 column 64"},
        {"No JSON here.", "The tutor returned an invalid response"},
        {R"({"role":"R")", "The tutor returned an incomplete response"},
    };
    // Each pass queues one reply and makes one call, so replies and cases stay in step.
    for (const Case& c : cases) {
        reply(c.reply);
        EXPECT_EQ(error_of(analyze_resume(client, "Engineer")), c.error) << c.reply;
    }
    // 50,000 characters are accepted.
    reply(kAnalysis);
    // One character fewer than the refused text above, which fixes the limit as inclusive.
    EXPECT_EQ(error_of(analyze_resume(client, repeat("é", 50000))), "(ok)");
}

class Coaching : public quiztest::TutorFixture {
protected:
    // The third and fourth members, which fill the layman and analogy parts of the prompt, are
    // left empty on purpose so that the prompt test can see how they are sent.
    InterviewQuestion question{"What is a load balancer?", "It spreads traffic.", "", "", {"k"}, {}, "", {}, 3};
};

TEST_F(Coaching, PromptAndTrimmedReply) {
    reply("  Think of a host seating guests.\n ");
    // The last argument is the assessment-only switch; false means that the tutor is asked.
    auto coached = coach_interview_question(client, question, " I don't get it ", "SRE, 5 years", false);
    ASSERT_TRUE(coached) << coached.error().display();
    EXPECT_EQ(*coached, "Think of a host seating guests.");

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].system,
              "You are a warm, supportive, and exceptionally clear interview coach.\n"
              "The candidate is preparing for an interview and asked for guidance or clarification on the current "
              "question.\n"
              "CRITICAL COMPREHENSION RULE: If the candidate does not understand or asks for another manner or "
              "analogy, explain the concept from scratch in very simple, intuitive layman terms using a fresh concrete "
              "everyday example so they understand it effortlessly.\n"
              "Give practical advice on how they can confidently communicate this in an interview.\n"
              "Keep your answer conversational, direct, encouraging, and under 130 words so it sounds natural when "
              "spoken aloud.\n"
              "Never repeat the candidate's question back to them, and avoid robotic filler openers (like 'Oh yeah', "
              "'Sure, let me explain', 'That's a great question'). Dive straight into the clear explanation.");
    // Empty teaching fields still give their labelled lines.
    EXPECT_EQ(sent[0].user, "Candidate Profile:\nSRE, 5 years\n\nInterview Question:\nWhat is a load balancer?\n\n"
                            "Layman concept breakdown:\n\nAnalogy:\n\nModel Answer:\nIt spreads traffic.\n\n"
                            "Candidate asked:\n I don't get it ");
    EXPECT_EQ(sent[0].max_tokens, 350u);
    EXPECT_EQ(static_cast<float>(sent[0].temperature), 0.3f);

    // A blank reply is the tutor's failure, not an answer.
    reply(" \n ");
    auto empty = coach_interview_question(client, question, "Again?", "", false);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().shown(), "The tutor sent an empty reply. If it keeps happening, choose another tutor model");
}

// In this mode the answer is put together locally from the question text. A client that cannot
// connect proves it, since an attempted call would give an error in place of the expected
// sentence.
TEST_F(Coaching, AssessmentOnlyNeedsNoTutor) {
    // Nothing listens on port 1.
    llm::Client unreachable{{"http://127.0.0.1:1/v1", "sk-test", "gpt-4o-mini", "none", std::nullopt}};
    auto hidden = coach_interview_question(unreachable, question, "Hint?", "", true);
    ASSERT_TRUE(hidden) << hidden.error().display();
    // The text repeats the question but must not contain the model answer, "It spreads traffic."
    EXPECT_EQ(*hidden, "The question is: What is a load balancer? You can try an answer or skip it for the review. I "
                       "will keep the solution hidden during this mock interview.");

    // The query is checked before the mode is looked at, so both modes refuse a blank one and one
    // of 2,001 characters with the same message.
    for (bool assessment_only : {true, false}) {
        EXPECT_EQ(error_of(coach_interview_question(unreachable, question, "   ", "", assessment_only)),
                  "Query is empty or too long.");
        EXPECT_EQ(error_of(coach_interview_question(client, question, repeat("é", 2001), "", assessment_only)),
                  "Query is empty or too long.");
    }
    // At exactly 2,000 characters the query passes. Assessment-only mode is used so that no reply
    // has to be queued and the check below still finds no request.
    EXPECT_EQ(error_of(coach_interview_question(client, question, repeat("é", 2000), "", true)), "(ok)");
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace coaching_test
