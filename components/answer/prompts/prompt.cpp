/*
 * Builds the system and user texts for four kinds of model request by joining constant instruction
 * paragraphs with the caller's text. Page and section prompts share guidance_block and end their
 * system text with the diagram rule; story excerpts and whole-book overviews use neither. Pieces
 * are joined without a separator unless one is added here, so the spaces at their edges matter.
 */
#include "answer/prompts/prompt.h"

#include <fmt/format.h>

#include "answer/internal/prompts/texts.h"

namespace answer::prompts {
namespace {

// The result starts with a space, so it can follow text that ends in a full stop.
// kStartingFromZero brings its own space.
std::string guidance_block(bool from_zero) {
    std::string out;
    out += ' ';
    out += kConceptFirst;
    out += ' ';
    out += kTeachForUnderstanding;
    out += ' ';
    out += kBuildInterest;
    out += ' ';
    out += kSubjectRules;
    if (from_zero) out += kStartingFromZero;
    return out;
}

bool honours_from_zero(Mode mode) {
    switch (mode) {
        case Mode::Brief:
        case Mode::Detailed:
        case Mode::Casual:
        case Mode::Analogy:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<llm::Message> Prompt::messages() const {
    return {llm::Message::system(system), llm::Message::user(user)};
}

Prompt page_script_with_options(Mode mode, std::string_view document, std::string_view page_label,
                                std::string_view page_text,
                                const std::optional<std::string>& previous_ending, bool from_zero) {
    Prompt prompt;
    std::string& system = prompt.system;
    system += kPageIntro;
    system += kPageInstructions[mode.index()];
    system += kPageCore;
    // Story gets no teaching guidance, which asks for concepts rather than events. For Quiz with
    // from_zero set, the guidance is added but the starting-from-zero paragraph is not.
    if (mode != Mode::Story) system += guidance_block(from_zero && honours_from_zero(mode));
    system += kPageRules;
    system += kSpeechRules;
    system += '\n';
    // Appended rather than passed through fmt as a pattern, where the braces in this text, as in
    // {l, d}, would be read as replacement fields.
    system += kDiagramRule;

    std::string& user = prompt.user;
    user += "Document: ";
    user += document;
    user += '\n';
    user += page_label;
    user += "\n\n<page>\n";
    user += page_text;
    user += "\n</page>";
    if (previous_ending) {
        user += kContinuityOpen;
        user += *previous_ending;
        user += kContinuityClose;
    }
    return prompt;
}

Prompt brief_slice_with_options(std::string_view document, std::string_view section,
                                std::string_view source_pages, std::string_view section_text,
                                bool from_zero) {
    Prompt prompt;
    prompt.system += kSectionIntro;
    prompt.system += guidance_block(from_zero);
    prompt.system += kSectionTail;
    prompt.system += kSpeechRules;
    prompt.system += '\n';
    prompt.system += kDiagramRule;
    // Only the pattern is parsed for braces, so braces inside section_text are copied as they
    // stand.
    prompt.user = fmt::format("Document: {}\nSection: {}\nSource pages: {}\n\n<section>\n{}\n</section>",
                              document, section, source_pages, section_text);
    return prompt;
}

Prompt story_slice(std::string_view excerpt, const std::optional<std::string>& previous_ending) {
    Prompt prompt;
    prompt.system += kStoryDirective;
    prompt.system += kSpeechRules;
    prompt.user += "Story excerpt:\n";
    if (previous_ending) {
        prompt.user += "The preceding retelling ended: ";
        prompt.user += *previous_ending;
        prompt.user += "\nContinue without repeating it.\n";
    }
    prompt.user += "<source>\n";
    prompt.user += excerpt;
    prompt.user += "\n</source>";
    return prompt;
}

Prompt overview(std::string_view title, std::string_view document_text, uint64_t page_count) {
    Prompt prompt;
    prompt.system += kOverviewInstruction;
    prompt.system += kSpeechRules;
    prompt.user = fmt::format("Title: {}\nPages: {}\n\nComplete document text, with page boundaries:\n{}",
                              title, page_count, document_text);
    return prompt;
}

}  // namespace answer::prompts
