/*
 * Turns a two-letter language code into a fixed paragraph that tells the model which language to
 * speak in.
 */
#include "answer/prompts/language_prompt.h"

#include <fmt/format.h>

#include "common/language.h"

namespace answer::prompts {

std::string language_prompt(std::string_view code) {
    const std::string_view name =
        common::language_name(common::language_of_two_letter_code(code).value_or(common::Language::English));
    // {0} puts the one argument in all four places. The text claims to override earlier style
    // wording, such as "plain English" in the Plain page instruction, so it has to come after that
    // wording in a prompt.
    return fmt::format(
        "OUTPUT LANGUAGE: {0}. All spoken narration, explanations, questions, answers, examples and teaching notes "
        "MUST be in {0}, even if the document or the student's question is in another language. Understand and "
        "answer the actual question across languages. Translate meaning faithfully, preserving facts, names, "
        "formulas and essential technical terms. Use natural spoken {0}; explain jargon in {0}. Never switch output "
        "language merely because the student speaks another language. Only an explicit language setting changes "
        "it. Keep machine JSON keys and @@ markers unchanged. These language rules override earlier English-only "
        "style wording. For Hindi use Devanagari script.",
        name);
}

}  // namespace answer::prompts
