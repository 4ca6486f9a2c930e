/*
 * Checks the text, sends its opening part to the model under a fixed instruction, cuts the object
 * out of the reply and reads it. The steps run in that order and the first failure ends the call,
 * so a refused text costs no model call. Client and cutting errors are passed on, while a reading
 * error gains a prefix of its own.
 */
#include "quiz/resume_analysis.h"

#include <atomic>
#include <string>
#include <vector>

#include "common/char_class.h"
#include "common/unicode.h"
#include "quiz/excerpt_pages.h"
#include "quiz/tutor_json.h"

namespace runtime::quiz {
namespace {

constexpr std::uint32_t kAnalysisTokens = 700;
constexpr float kAnalysisTemperature = 0.1f;

constexpr std::string_view kAnalysisInstruction =
    "You are an expert technical recruiter and resume analyzer. Analyze the candidate's resume/CV text carefully.\n"
    "Extract:\n"
    "1) 'role': Primary target job title or current title.\n"
    "2) 'seniority': Seniority level (e.g., Junior, Mid, Senior, Lead, Staff, Principal).\n"
    "3) 'technologies': Clean list of all specific technologies, languages, frameworks, cloud services, databases, "
    "and tools explicitly mentioned or used.\n"
    "4) 'qualifications': Degrees, certifications, education, and credentials.\n"
    "5) 'summary': A punchy 2-sentence summary of the candidate's core expertise and background.\n"
    "Return only a JSON object: {\"role\": \"...\", \"seniority\": \"...\", \"technologies\": [\"...\"], "
    "\"qualifications\": [\"...\"], \"summary\": \"...\"}. No markdown.";

}  // namespace

common::Result<ResumeAnalysis> analyze_resume(const llm::Client& client, std::string_view text) {
    if (common::trim_unicode_whitespace(text).empty()) return common::fail("Resume text is empty.");
    // Counts characters, not bytes: 50,000 two-byte letters pass although they fill 100,000 bytes.
    if (common::count_chars(text) > kResumeChars) return common::fail("Resume text is too long.");

    const std::vector<llm::Message> messages{
        llm::Message::system(std::string(kAnalysisInstruction)),
        llm::Message::user("Resume / Profile:\n" + excerpt_window(text, 0, kResumeCharsSent)),
    };
    // The client call takes a cancel flag; nothing sets this one, so a caller has to wait until
    // the call returns.
    const std::atomic<bool> never_cancelled{false};
    QD_TRY_ASSIGN(std::string reply,
                  client.complete(messages, kAnalysisTokens, never_cancelled, kAnalysisTemperature));

    // The object is a view, so the reply must stay in a named local until reading has finished.
    QD_TRY_ASSIGN(std::string_view object, parse_tutor_json(reply, '{', '}'));
    auto analysis = read_resume_analysis(object);
    if (!analysis) return common::fail("Could not parse resume analysis", std::move(analysis).error());
    return std::move(*analysis);
}

}  // namespace runtime::quiz
