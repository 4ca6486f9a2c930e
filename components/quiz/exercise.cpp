/*
 * Answers a printed exercise, or checks a learner's answer to it, with a language model that is
 * shown excerpts of the book. `answer_exercise` validates the input, gathers the pages around the
 * exercise and likely answer-key pages, and refuses to go on when they hold no text. It then
 * builds one system and one user message and returns the model's reply. Whether a learner's answer
 * is present decides both the instruction and the content of the user message.
 */
#include "quiz/exercise.h"

#include <array>
#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "quiz/excerpt_pages.h"
#include "quiz/exercise_number.h"
#include "answer/prompts/language_prompt.h"

namespace runtime::quiz {
namespace {

// Limits in characters per page. With distinct page numbers, at most three nearby and three key
// pages are sent: 3 * 6000 + 3 * 4000 = 30000 characters, plus headings.
constexpr size_t kNearbyPageChars = 6000;
constexpr size_t kAnswerKeyPageChars = 4000;
constexpr size_t kAnswerKeyPages = 3;
constexpr std::uint32_t kExerciseTokens = 500;
constexpr float kExerciseTemperature = 0.2f;

// Must be lower case, since they are looked up in lower-cased page text.
constexpr std::array<std::string_view, 3> kAnswerKeyMarkers{"answer key", "answers to exercises", "solutions"};

// The answer-key excerpt it speaks of is recognisable to the model by the "Possible answer key"
// heading given in `exercise_excerpts`.
constexpr std::string_view kAnswerInstruction =
    "You are Quorindel, a patient tutor. Answer the printed textbook exercise using the supplied book excerpts. "
    "Prefer an answer-key excerpt when one is supplied, but explain it in clear language. If the excerpts do not "
    "support a reliable answer, say what is missing instead of guessing. Do not claim your wording is the official "
    "answer key unless the source explicitly shows it. Keep the response suitable to read aloud.";

// Used when a learner's answer is given; it asks for a judgement first and a model answer second.
constexpr std::string_view kCheckInstruction =
    "You are Quorindel, a patient tutor. Check the learner's answer to the printed textbook exercise using only the "
    "supplied book excerpts. Say briefly what is right or missing, then give a clear model answer grounded in the "
    "excerpts. If the excerpts do not support a reliable answer, say what is missing instead of guessing. Do not claim "
    "your wording is the official answer key unless the source explicitly shows it. Keep the response suitable to "
    "read aloud.";

// True for the page itself and its direct neighbours: for page 12, that is 11, 12 and 13.
bool near_page(std::int64_t ordinal, std::int64_t page) {
    // Wide arithmetic: either number may be anywhere in the 64-bit range.
    __int128 distance = static_cast<__int128>(ordinal) - page;
    return distance > -2 && distance < 2;
}

// Needs both a marker, in any letter case, and the exercise number followed by a full stop, such
// as "7." for number 7. A marker alone would let in key pages for other exercises.
bool is_answer_key_page(const store::PageRecord& page, std::string_view number) {
    const std::string lower = common::to_lower(page.text);
    bool marked = false;
    for (std::string_view marker : kAnswerKeyMarkers) marked = marked || lower.find(marker) != std::string::npos;
    return marked && page.text.find(std::string(number) + ".") != std::string::npos;
}

struct Excerpts {
    std::string text;
    bool has_source = false;  // some page sent holds more than white space
};

void add_page(Excerpts& excerpts, std::string_view heading, const store::PageRecord& page, size_t chars) {
    std::string text = excerpt_window(page.text, 0, chars);
    // Judged on the cut text, so only what is really sent counts as source. Once true it stays
    // true, whatever blank pages follow.
    excerpts.has_source = excerpts.has_source || !common::trim_unicode_whitespace(text).empty();
    excerpts.text += fmt::format("\n[{}{}]\n{}\n", heading, page.ordinal, text);
}

// The nearby pages, then up to three answer-key pages not already sent.
Excerpts exercise_excerpts(std::int64_t exercise_page, std::span<const store::PageRecord> pages,
                           std::string_view exercise) {
    Excerpts out;
    for (const store::PageRecord& page : pages) {
        if (near_page(page.ordinal, exercise_page)) add_page(out, "PDF page ", page, kNearbyPageChars);
    }
    const std::string number = exercise_number(common::trim_unicode_whitespace(exercise));
    // Without a number there is nothing to look up in an answer key, so the nearby pages are all
    // that is sent.
    if (number.empty()) return out;
    size_t keys = 0;
    for (const store::PageRecord& page : pages) {
        if (keys == kAnswerKeyPages) break;
        if (!is_answer_key_page(page, number)) continue;
        ++keys;
        // Finds pages already sent by their heading, so this text must stay in step with the "PDF
        // page " heading above and the format in `add_page`. The closing bracket keeps page 1 from
        // matching page 12.
        if (out.text.find(fmt::format("[PDF page {}]", page.ordinal)) != std::string::npos) continue;
        add_page(out, "Possible answer key, PDF page ", page, kAnswerKeyPageChars);
    }
    return out;
}

}  // namespace

common::Result<std::string> answer_exercise(const llm::Client& client, std::string_view language,
                                            std::string_view title, std::int64_t exercise_page,
                                            std::span<const store::PageRecord> pages, std::string_view exercise,
                                            const std::optional<std::string>& learner_answer) {
    // Blankness is judged after trimming but length on the text as given, so surrounding white
    // space counts towards the limit.
    if (common::trim_unicode_whitespace(exercise).empty() || common::count_chars(exercise) > kExerciseChars)
        return common::fail("Exercise question is empty or too long.");
    // An answer that is present but blank is an error; only an absent one asks the tutor to solve
    // the exercise.
    if (learner_answer && (common::trim_unicode_whitespace(*learner_answer).empty() ||
                           common::count_chars(*learner_answer) > kExerciseAnswerChars))
        return common::fail("Enter an answer up to 2,000 characters.");

    // Headings alone are no source: pages that are all blank count as none.
    const Excerpts excerpts = exercise_excerpts(exercise_page, pages, exercise);
    if (!excerpts.has_source) return common::fail("The source text for this exercise is unavailable.");

    std::string user = fmt::format("Book: {}\nExercise on PDF page {}:\n{}", title, exercise_page, exercise);
    if (learner_answer) user += fmt::format("\n\nLearner's answer:\n{}", *learner_answer);
    user += fmt::format("\n\nRelevant book excerpts:\n{}", excerpts.text);

    // Must follow the same condition as the answer section added above, or the model would be told
    // to check an answer it was not given.
    const std::string_view instruction = learner_answer ? kCheckInstruction : kAnswerInstruction;
    const std::vector<llm::Message> messages{
        llm::Message::system(std::string(instruction) + "\n" + answer::prompts::language_prompt(language)),
        llm::Message::user(std::move(user)),
    };
    // The client call takes a cancel flag; nothing sets this one, so the call cannot be cancelled
    // from here.
    const std::atomic<bool> never_cancelled{false};
    QD_TRY_ASSIGN(std::string reply, client.complete(messages, kExerciseTokens, never_cancelled, kExerciseTemperature));
    // A call can succeed with no text; making that an error means a returned value is never an
    // empty string.
    if (reply.empty()) return common::fail("The tutor returned an empty exercise response.");
    return reply;
}

}  // namespace runtime::quiz
