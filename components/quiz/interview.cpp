/*
 * Runs interview practice through a chat model: it writes questions, recommends how many to ask
 * and grades an answer. Each of the three public functions checks its input, builds a prompt,
 * makes one model call and validates the reply; they share constants and helpers but no state.
 * Generation is tolerant, since it salvages complete questions from a damaged reply and can accept
 * a partial set, while a recommendation or grade must be valid as a whole. When no page is
 * readable, generation works from the candidate's profile alone and page 0 stands for that source.
 */
#include "quiz/interview.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/char_class.h"
#include "common/unicode.h"
#include "studytext/json_scan.h"
#include "quiz/excerpt_pages.h"
#include "quiz/interview_salvage.h"
#include "quiz/interview_steps.h"
#include "quiz/tutor_json.h"

namespace runtime::quiz {
namespace {

constexpr size_t kPagesSampled = 8;
constexpr size_t kExcerptChars = 1800;
constexpr std::uint64_t kSeedStep = 7919;
constexpr std::uint32_t kTokensPerQuestion = 650;
// Takes effect from 14 questions on: 13 need 8450 tokens, 14 would need 9100.
constexpr std::uint32_t kMaxGenerationTokens = 9000;
constexpr float kGenerationTemperature = 0.3f;

constexpr size_t kRecommendationChars = 100000;
// Smallest share of a page, in characters. It matters above 500 pages, where an even split of the
// total would fall below it.
constexpr size_t kRecommendationPageShare = 200;
constexpr std::uint32_t kRecommendationTokens = 100;
constexpr float kRecommendationTemperature = 0.2f;
// Deeper replies are refused before parsing; a count object needs one level.
constexpr size_t kRecommendationDepth = 128;

constexpr size_t kAnswerChars = 4000;
constexpr size_t kQuestionChars = 4000;
constexpr size_t kModelAnswerChars = 8000;
constexpr size_t kSourceChars = 6000;
constexpr std::uint32_t kGradingTokens = 500;
constexpr float kGradingTemperature = 0.2f;
constexpr std::uint8_t kTopScore = 100;

constexpr const char* kProfileTooLong = "The experience description or resume is too long.";
// Wording used in the prompt in place of a page list when 0 is the only page allowed.
constexpr const char* kResumePageRule = "0 (practicing from resume)";

// The phrase is a fragment, not a sentence, as the prompt puts it after "Difficulty: " and adds
// the full stop itself.
struct Difficulty {
    std::string_view id;
    std::string_view phrase;
};

// Keep the size equal to the number of rows; a spare row would have an empty id and let an empty
// difficulty through.
constexpr std::array<Difficulty, 7> kDifficulties{{
    {"easy", "basic concepts and clear explanations"},
    {"medium", "practical understanding and common job scenarios"},
    {"hard", "troubleshooting, tradeoffs and realistic implementation"},
    {"very_hard", "complex scenarios, edge cases and design decisions"},
    {"max", "expert-level architecture, diagnostics, tradeoffs and difficult edge cases"},
    {"mixed",
     "a progression from easy foundations through medium application to hard, experience-appropriate scenarios"},
    {"madman",
     "exceptionally demanding but plausible interviews for this occupation: layered scenarios, competing priorities, "
     "difficult judgment and follow-up tradeoffs appropriate to the candidate's experience; avoid trick questions and "
     "arbitrary trivia"},
}};

// Serves generate_interview for its text and evaluate_interview merely as a test that the id is
// known.
std::optional<std::string_view> difficulty_phrase(std::string_view id) {
    for (const Difficulty& difficulty : kDifficulties)
        if (difficulty.id == id) return difficulty.phrase;
    return std::nullopt;
}

bool blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

// An empty item becomes a blank line, which the prompts below use to separate their sections.
std::string joined(std::span<const std::string> lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// The prompt text and the page numbers a question may name; the same set writes the page rule and
// filters the reply.
struct Excerpts {
    std::string text;
    std::set<std::int64_t> pages;
};

// One page from each of min(n, 8) equal strata of the readable pages, each
// shown from its start; the seed picks the page inside its stratum.
Excerpts sample_excerpts(std::span<const store::PageRecord* const> readable, std::uint64_t seed) {
    Excerpts out;
    const size_t n = readable.size();
    const size_t k = std::min(n, kPagesSampled);
    for (size_t i = 0; i < k; ++i) {
        // The strata cover the pages without gaps or overlap. With 10 pages and k = 8, stratum 3
        // starts at 30 / 8 = 3 and the next at 40 / 8 = 5, so its width is 2. As k is at most n,
        // no width is zero.
        const size_t first = i * n / k;
        const size_t width = (i + 1) * n / k - first;
        // The step varies the pick between strata. With seed 5 and i = 3 it is 5 + 23757 = 23762,
        // and modulo a width of 2 that gives 0, the first page of the stratum.
        const std::uint64_t pick = seed + kSeedStep * i;
        const store::PageRecord& page = *readable[first + pick % width];
        out.pages.insert(page.ordinal);
        out.text += fmt::format("\n[PDF page {}]\n{}\n", page.ordinal, excerpt_window(page.text, 0, kExcerptChars));
    }
    // Without pages, 0 becomes the one allowed number, so page_rule and the filter need no
    // separate case for an empty set.
    if (k == 0) out.pages.insert(0);
    return out;
}

// The set is sorted, so the list comes out in ascending order without duplicates: pages 12 and 3
// give "one of: 3, 12".
std::string page_rule(const std::set<std::int64_t>& allowed) {
    if (allowed == std::set<std::int64_t>{0}) return kResumePageRule;
    std::string rule = "one of: ";
    for (auto it = allowed.begin(); it != allowed.end(); ++it) {
        if (it != allowed.begin()) rule += ", ";
        rule += std::to_string(*it);
    }
    return rule;
}

// Builds the system prompt, one array item per line. Neighbouring literals without a comma between
// them merge, so the commas decide where a line ends. The word limits near the end help the reply
// fit the token budget; a reply that is cut off loses its closing bracket and has to be salvaged.
std::string generation_instruction(std::uint64_t count, std::string_view rule, std::string_view difficulty) {
    const std::string lines[] = {
        fmt::format("You are an expert technical interviewer and interview preparation tutor. Prepare exactly {} "
                    "realistic, practical interview questions tailored to the candidate's resume, technologies, "
                    "qualifications, and role. Adapt source material to the candidate's stated seniority: do not ask "
                    "medical-school admissions questions of an experienced clinician unless the profile says they are "
                    "applying to medical school.",
                    count),
        "CRITICAL COMPREHENSION RULE: You must make the candidate understand the concept at any cost. For every "
        "question you MUST provide:",
        "1) 'question': The realistic question an interviewer would ask.",
        "2) 'layman_explanation': Explain the core idea in very simple, plain English without buzzwords so anyone can "
        "understand it.",
        "3) 'analogy': A concrete, relatable everyday real-world analogy.",
        "4) 'key_points': An array of 2 to 4 short strings highlighting what an interviewer evaluates.",
        "5) 'technologies': An array of relevant tools, clinical protocols, systems, or technologies tested by this "
        "question (or empty array [] if not applicable).",
        "6) 'model_answer': A professional, articulate interview response showing how the candidate should answer in "
        "the room.",
        "7) 'code_example': A concise code snippet when relevant to programming/scripting, otherwise empty string \"\".",
        "8) 'diagram_steps': An array of 2 to 6 step labels if a sequence/flow helps, otherwise empty array [].",
        fmt::format("9) 'page': Integer identifying the source page from the provided excerpts ({}), or 0 if "
                    "practicing from resume.",
                    rule),
        fmt::format("Difficulty: {}. Cover diverse relevant concepts, practical scenarios, troubleshooting, trade-offs, "
                    "and architecture appropriate for their stated technologies and experience. Avoid repeating "
                    "previous questions. Keep model_answer under 120 words, layman_explanation under 60 words, and "
                    "analogy under 40 words so all {} questions fit comfortably without truncation. Return only a JSON "
                    "array of exactly {} objects matching these fields. No markdown fences.",
                    difficulty, count, count),
    };
    return joined(lines);
}

// The reply as one array, else every complete object it holds.
std::vector<InterviewQuestion> questions_in(std::string_view reply) {
    // Both steps must succeed for the direct path. If the cut or the reading fails, the salvage
    // starts again from the full reply, not from the cut. An empty array that reads well is
    // returned as it is and refused later by acceptable.
    if (auto cut = parse_tutor_json(reply, '[', ']')) {
        if (auto questions = read_interview_questions(*cut)) return std::move(*questions);
    }
    return salvage_interview_questions(reply);
}

// Decides whether enough questions survived the filter. For 1 or 2 asked the number must match
// exactly. From 3 on, half rounded down will do, but never fewer than 2: 3 asked need 2, 15 asked
// need 7. A surplus passes too, and the caller trims it.
bool acceptable(size_t usable, std::uint64_t asked) {
    if (usable == 0) return false;
    if (usable == asked) return true;
    return asked >= 3 && usable >= std::max<std::uint64_t>(2, asked / 2);
}

// Measures the bracket depth without parsing. It does not match bracket kinds or demand that all
// are closed; such errors are left to the parser.
bool nesting_within(std::string_view text, size_t limit) {
    runtime::diagram::JsonStringTracker strings;
    size_t depth = 0;
    for (char c : text) {
        // The tracker has to see every character, quotes included, to know whether a later bracket
        // lies inside a string. Brackets in strings do not count.
        if (!strings.outside_string(c)) continue;
        if (c == '{' || c == '[') {
            // Depth is raised before the test, so exactly limit levels are allowed: with 128, the
            // 129th open bracket fails.
            if (++depth > limit) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            // The depth test above keeps a stray closing bracket from wrapping the unsigned
            // counter to a huge value.
            --depth;
        }
    }
    return true;
}

// The JSON reader's own words, without its exception tag.
std::string reader_message(std::string_view what) {
    // Turns "[json.exception.parse_error.101] parse error at ..." into "parse error at ...". The 2
    // skips the bracket and the space after it; text without the tag is left alone.
    if (size_t bracket = what.find("] "); what.starts_with("[json.exception.") && bracket != std::string_view::npos)
        what.remove_prefix(bracket + 2);
    // The message can quote bytes of the faulty input, so it may not be valid UTF-8 as it stands.
    return common::to_utf8_lossy(what);
}

// Turns the library's exceptions into a Result, so that callers handle a bad reply like any other
// failure. The depth test comes first, and text that is too deep never reaches the parser.
common::Result<nlohmann::json> read_any_value(std::string_view text) {
    if (!nesting_within(text, kRecommendationDepth)) return common::fail("recursion limit exceeded");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return common::fail(reader_message(error.what()));
    }
}

// A whole non-negative JSON number: no fraction, no exponent, not a string.
std::optional<std::uint64_t> whole_count(const nlohmann::json& reply) {
    // An object with count 8 gives 8, while 8.5, 8.0, "8" and -1 give nullopt. An array or a bare
    // number is refused here as well, before the lookup.
    if (!reply.is_object()) return std::nullopt;
    auto found = reply.find("count");
    if (found == reply.end()) return std::nullopt;
    // The library stores a parsed integer without a minus sign as unsigned, so ordinary counts end
    // here. One too large for 64 bits is stored as a float and falls through to nullopt.
    if (found->is_number_unsigned()) return found->get<std::uint64_t>();
    // Handles integers held as signed, such as a parsed -0; below zero they are refused before the
    // cast could turn them into huge values.
    if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(found->get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

common::Result<std::vector<InterviewQuestion>> generate_interview(const llm::Client& client, std::string_view title,
                                                                  std::span<const store::PageRecord> pages,
                                                                  std::string_view profile,
                                                                  std::string_view difficulty, std::uint64_t count,
                                                                  std::span<const std::string> previous,
                                                                  SeedClock clock) {
    // The upper limit also keeps the cast to 32 bits and the token product below free of overflow.
    if (count < 1 || count > kMaxInterviewQuestions) return common::fail("Choose between 1 and 15 interview questions.");
    if (common::count_chars(profile) > kProfileChars) return common::fail(kProfileTooLong);
    std::optional<std::string_view> phrase = difficulty_phrase(difficulty);
    if (!phrase) return common::fail("Unknown interview difficulty");
    const std::vector<const store::PageRecord*> readable = interview_pages(pages);
    // Either source is enough. Readable pages allow a blank profile, and a profile with content
    // allows having no readable page.
    if (readable.empty() && blank(profile))
        return common::fail("Provide your resume, role, skills or experience when preparing an interview.");

    // The clock is read only after the request has passed its checks. Without readable pages the
    // sample has no text and holds just page 0.
    const Excerpts excerpts = sample_excerpts(readable, clock());
    const std::vector<std::string> avoid = earlier_interview_questions(previous, kEarlierInterviewLimit);
    // The profile goes in untrimmed, under its own heading, and the earlier questions come last.
    // All of it stays in the user message, apart from the rules.
    const std::string user_parts[] = {
        fmt::format("Source Document: {}", title),
        "Candidate Resume & Profile:",
        std::string(profile),
        "",
        "Document excerpts:",
        excerpts.text,
        "",
        "Previously asked questions:",
        joined(avoid),
    };
    // The page rule is made from the same set that filters the reply below, so the model is told
    // exactly which numbers are allowed.
    const std::vector<llm::Message> messages{
        llm::Message::system(generation_instruction(count, page_rule(excerpts.pages), *phrase)),
        llm::Message::user(joined(user_parts)),
    };
    const std::atomic<bool> never_cancelled{false};
    const auto budget = std::min(kTokensPerQuestion * static_cast<std::uint32_t>(count), kMaxGenerationTokens);
    QD_TRY_ASSIGN(std::string reply, client.complete(messages, budget, never_cancelled, kGenerationTemperature));

    // Depends on the pages alone: with even one readable page it is false, whether or not a
    // profile was given. The value sets both switches of the filter.
    const bool from_profile = readable.empty();
    std::vector<InterviewQuestion> usable =
        filter_interview_questions(questions_in(reply), excerpts.pages, from_profile, from_profile);
    // Counts what the filter left, not what the model sent, so a full reply with many unusable
    // questions can still be refused.
    if (!acceptable(usable.size(), count))
        return common::fail("The tutor returned incomplete interview questions; please try again.");
    // Keeps the first ones in reply order; 14 usable of 12 asked become 12.
    if (usable.size() > count) usable.resize(count);
    return usable;
}

// Differs from generate_interview in its source: it goes through all the given pages in order, not
// a sample, and returns only a number.
common::Result<std::uint64_t> recommend_interview_count(const llm::Client& client, std::string_view title,
                                                        std::span<const store::PageRecord> pages,
                                                        std::string_view profile) {
    if (common::count_chars(profile) > kProfileChars) return common::fail(kProfileTooLong);
    if (pages.empty() && blank(profile))
        return common::fail("Provide interview material or describe your role and experience.");

    std::string excerpts;
    if (!pages.empty()) {
        // Splits the budget evenly but keeps a floor: 40 pages get 2500 characters each, while
        // 1000 pages would get 100 and are raised to 200, so the budget can run out after 500 of
        // them. The test for empty pages above prevents a division by zero.
        const size_t share = std::max(kRecommendationChars / pages.size(), kRecommendationPageShare);
        size_t budget = kRecommendationChars;
        for (const store::PageRecord& page : pages) {
            if (budget == 0) break;
            // The smaller of the two limits keeps the total within the budget, so the last page
            // reached may get less than its share.
            std::string taken = excerpt_window(page.text, 0, std::min(share, budget));
            // Charges what was really taken. A short page leaves more of the budget for later
            // pages, but it does not raise their share.
            budget -= common::count_chars(taken);
            excerpts += fmt::format("\n[Page {}]\n{}", page.ordinal, taken);
        }
    }
    const std::string user_parts[] = {
        fmt::format("Book: {}", title),
        fmt::format("Candidate: {}", profile),
        "Document excerpts (bounded, distributed across the pages):",
        std::move(excerpts),
    };
    const std::vector<llm::Message> messages{
        llm::Message::system(
            "Recommend a practical number of questions for one short interview practice session, between 4 and 15. "
            "Consider the candidate's occupation, experience and tools, and the supplied document, including whether "
            "questions need coding, scenarios or longer responses. Interview lengths vary; do not claim a universal "
            "average. Return only JSON with integer field count."),
        llm::Message::user(joined(user_parts)),
    };
    const std::atomic<bool> never_cancelled{false};
    QD_TRY_ASSIGN(std::string reply,
                  client.complete(messages, kRecommendationTokens, never_cancelled, kRecommendationTemperature));

    // Three things can fail in turn, each with its own message: cutting out the object, parsing
    // it, and finding a whole count in it.
    QD_TRY_ASSIGN(std::string_view object, parse_tutor_json(reply, '{', '}'));
    auto value = read_any_value(object);
    if (!value) return common::fail("The tutor returned an invalid recommendation", std::move(value).error());
    std::optional<std::uint64_t> recommended = whole_count(*value);
    if (!recommended) return common::fail("The tutor did not provide a question count");
    // A number outside the range is refused, not moved to the nearest limit, so a successful
    // result always lies within it.
    if (*recommended < kMinRecommendedQuestions || *recommended > kMaxInterviewQuestions)
        return common::fail("The recommended question count is outside the supported range.");
    return *recommended;
}

// Grades one answer. The question comes back from the caller, as nothing is kept from generation,
// which is why its texts and page are checked here before they enter the prompt.
common::Result<InterviewFeedback> evaluate_interview(const llm::Client& client, std::string_view title,
                                                     const store::PageRecord& page, std::string_view profile,
                                                     std::string_view difficulty, const InterviewQuestion& question,
                                                     std::string_view answer) {
    if (blank(answer) || common::count_chars(answer) > kAnswerChars)
        return common::fail("Enter an answer up to 4,000 characters.");
    if (common::count_chars(profile) > kProfileChars || common::count_chars(question.question) > kQuestionChars ||
        common::count_chars(question.model_answer) > kModelAnswerChars)
        return common::fail("Interview input is too long.");
    // Page 0 marks a question made from the profile and goes with whatever page is passed; a
    // question from page 7 needs the record with ordinal 7. The difficulty is only looked up to
    // see that it exists.
    if ((question.page != 0 && question.page != page.ordinal) || !difficulty_phrase(difficulty))
        return common::fail("Invalid interview question or difficulty.");

    // The difficulty goes in as its id, not as its phrase. The page text is cut at kSourceChars
    // from the start, and it is sent for a page 0 question too.
    const std::string user_parts[] = {
        fmt::format("Book: {}", title),
        fmt::format("PDF page: {}", page.ordinal),
        fmt::format("Difficulty: {}", difficulty),
        fmt::format("Learner profile: {}", profile),
        fmt::format("Question: {}", question.question),
        fmt::format("Model answer: {}", question.model_answer),
        fmt::format("Learner answer: {}", answer),
        "",
        "Source excerpt:",
        excerpt_window(page.text, 0, kSourceChars),
    };
    const std::vector<llm::Message> messages{
        llm::Message::system(
            "You are a warm, supportive, and exceptionally constructive interview coach. Evaluate the learner's answer "
            "fairly against the question and supplied source. Give a score from 0 to 100 for accuracy and "
            "completeness, recognizing equivalent correct answers. Give short, encouraging feedback under 60 words: "
            "highlight what was correct, gently note what was missing, and offer one practical takeaway. Do not treat "
            "uncertain claims as facts. The model answer is only a guide, not an official answer key. CRITICAL RULE: "
            "If the learner's answer indicates they are confused, asked for clarification, or did not understand, DO "
            "NOT evaluate with harsh robotic criticism (never say 'indicates a lack of preparation' or 'failed to "
            "prepare'); warmly coach and encourage them. Return JSON only: {\"score\": integer, \"feedback\": "
            "string}."),
        llm::Message::user(joined(user_parts)),
    };
    const std::atomic<bool> never_cancelled{false};
    QD_TRY_ASSIGN(std::string reply, client.complete(messages, kGradingTokens, never_cancelled, kGradingTemperature));

    // The object is a view, so reply must outlive the reading of it.
    QD_TRY_ASSIGN(std::string_view object, parse_tutor_json(reply, '{', '}'));
    auto feedback = read_interview_feedback(object);
    if (!feedback) return common::fail("The tutor returned invalid interview feedback", std::move(feedback).error());
    // A score above 100 or blank feedback fails the whole grade; neither is corrected or filled
    // in.
    if (feedback->score > kTopScore || blank(feedback->feedback))
        return common::fail("The tutor returned incomplete interview feedback.");
    return std::move(*feedback);
}

}  // namespace runtime::quiz
