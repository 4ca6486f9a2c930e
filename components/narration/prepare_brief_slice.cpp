// Narration::prepare_brief_slice: one slice of pages taught as one lesson in
// the brief or story style. The slice's pages are repaired, its stored
// script is reused while it still covers the same pages, or the tutor
// writes it (once more with a stricter system text when the first reply is
// a refusal); the script, its notes and diagram are stored under the
// slice's first page, and its sentences go to the sentence speech.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "answer/prompts/language_prompt.h"
#include "answer/prompts/mode.h"
#include "answer/prompts/prompt.h"
#include "answer/prompts/refusal.h"
#include "common/sentences.h"
#include "common/unicode.h"
#include "narration/brief_slice.h"
#include "narration/lesson_source.h"
#include "narration/narration.h"
#include "narration/page_script.h"
#include "narration/page_text_repair.h"
#include "narration/prompt_texts.h"
#include "narration/scanned_page.h"
#include "narration/script.h"
#include "narration/script_diagram.h"
#include "narration/teaching_context.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

using answer::prompts::Mode;

constexpr float kSliceTemperature = 0.25f;
constexpr std::uint32_t kStoryTokenLimit = 1400;
constexpr std::string_view kSliceBriefStyleId = answer::prompts::style_id(answer::prompts::Mode::Brief);

bool has_lesson_text(const store::PageRecord& page) { return is_readable_page_text(page.text); }

// The slice's end is recorded for its first page; a brief script stored
// for another extent is discarded, so that it is written again.
common::Status record_source_end(store::Store& store, std::int64_t owner_id, std::int64_t end) {
    QD_TRY_ASSIGN(const std::string mode, store.page_cache_mode(owner_id, kSliceBriefStyleId));
    const std::string key = store::setting_key::teaching_source_end(owner_id, mode);
    QD_TRY_ASSIGN(const std::optional<std::string> recorded, store.setting(key));
    const std::string wanted = std::to_string(end);
    if (recorded != wanted) {
        QD_TRY(store.invalidate_page_audio(owner_id, kSliceBriefStyleId));
        QD_TRY(store.set_setting(key, wanted));
    }
    const std::string marker = store::setting_key::brief_content_prompt_v5(owner_id);
    QD_TRY_ASSIGN(const std::optional<std::string> marked, store.setting(marker));
    if (marked != "1") QD_TRY(store.set_setting(marker, "1"));
    return {};
}

// Blank pages of a scanned brief slice are recognised once each; a text is
// stored only while nobody else has changed the page meanwhile.
void recognise_blank_pages(store::Store& store, std::int64_t book_id, std::vector<store::PageRecord>& slice) {
    auto book = store.book(book_id);
    if (!book || !*book || !is_recognisable_pdf((*book)->source_path)) return;
    for (store::PageRecord& page : slice) {
        if (has_lesson_text(page)) continue;
        std::optional<std::string> text = recognise_scanned_page((*book)->source_path, page.ordinal);
        if (!text) continue;
        auto stored = store.update_page_text_if_unchanged(page.id, page.text, *text);
        if (stored && *stored) page.text = std::move(*text);
    }
}

}  // namespace

common::Status Narration::prepare_brief_slice(store::Store& store, std::int64_t book_id, Mode style,
                                              std::string_view book_title, const std::vector<store::PageRecord>& pages,
                                              std::int64_t start, std::int64_t end, std::uint64_t session,
                                              ReadyNotice& start_request) {
    const bool story = style == Mode::Story;
    const auto first = std::find_if(pages.begin(), pages.end(), [&](const auto& p) { return p.ordinal == start; });
    if (first == pages.end()) return common::fail(fmt::format("brief section starts at missing page {}", start));

    std::optional<Claim> claim = this->claim(first->id, std::string(style.id()));
    if (this->session() != session) return {};

    std::vector<store::PageRecord> slice = store.pages_in_range(book_id, start, end).value_or(std::vector<store::PageRecord>{});
    if (slice.empty())
        for (const store::PageRecord& page : pages)
            if (page.ordinal >= start && page.ordinal <= end) slice.push_back(page);
    for (store::PageRecord& page : slice) QD_TRY(repair_corrupted_page(store, book_id, page));
    QD_TRY(invalidate_scripts_after_ocr(store, first->id, style, slice));
    const bool has_text = std::any_of(slice.begin(), slice.end(), has_lesson_text);
    if (!story) QD_TRY(record_source_end(store, first->id, end));
    for (const store::PageRecord& page : slice) improve_difficult_page(store, book_id, page);
    if (!story && !has_text) recognise_blank_pages(store, book_id, slice);

    const auto owned = std::find_if(slice.begin(), slice.end(), [&](const auto& p) { return p.ordinal == start; });
    const store::PageRecord owner = owned != slice.end() ? *owned : *first;
    const std::string label = pages_label(start, end);

    const bool readable = std::any_of(slice.begin(), slice.end(), [&](const store::PageRecord& page) {
        if (!story && page_is_front_matter(store, book_id, page)) return false;
        return has_lesson_text(page);
    });
    if (!story && !readable && std::any_of(slice.begin(), slice.end(), has_lesson_text))
        return common::fail(front_matter_not_taught(start, end));
    if (!story && !readable)
        return common::fail(fmt::format(
            "No readable study text was found on pages {}\u2013{}. Try another page while text recognition finishes.",
            start, end));

    QD_TRY_ASSIGN(const std::optional<std::string> stored, store.script(owner.id, style.id()));
    if (stored) {
        log(fmt::format("cache hit: book {} brief pages {}-{}", book_id, start, end));
    } else {
        log(fmt::format("cache miss -> API request: book {} brief pages {}-{}", book_id, start, end));

        std::string section_text;
        for (const std::string& block : slice_source_text(slice, style, store, book_id))
            section_text += (section_text.empty() ? "" : "\n\n") + block;
        std::optional<std::string> continuity;
        if (auto previous = previous_slice_script(pages, start, store, style)) continuity = script_tail(*previous);
        const auto from_zero = store.setting(store::setting_key::study_plan_from_zero(book_id));
        const bool teach_from_zero = from_zero && *from_zero == "1";
        const std::vector<common::OutlineSection> sections =
            store.sections(book_id).value_or(std::vector<common::OutlineSection>{});
        const std::optional<common::OutlineSection> section = section_covering(sections, start);
        const std::string section_title = section ? section->title : std::string(kUntitledSection);

        answer::prompts::Prompt prompt;
        if (story) {
            prompt = answer::prompts::story_slice(section_text, continuity);
        } else {
            prompt = answer::prompts::brief_slice_with_options(book_title, section_title, label, section_text,
                                                               teach_from_zero);
            QD_TRY_ASSIGN(const std::string context, teaching_context(store, book_id, pages, style, start, end));
            prompt.user += context;
            if (continuity) prompt.user += fmt::format(kSliceContinuity, *continuity);
            prompt.system = fmt::format("{}\n{}", prompt.system, kTeachingNotesInstruction);
        }
        if (this->session() != session) return {};
        QD_TRY_ASSIGN(const std::string language, store.page_output_language(book_id, start));
        prompt.system = fmt::format("{}\n{}", prompt.system, answer::prompts::language_prompt(language));

        const std::uint32_t budget = brief_script_token_budget(section_text);
        std::string reply;
        if (story && common::trim_unicode_whitespace(section_text).empty()) {
            reply = std::string(kStoryBeginsLater);
        } else {
            for (;;) {
                if (this->session() != session) return {};
                QD_TRY_ASSIGN(CancellableReply answer,
                              complete_cancellable(prompt.messages(), story ? kStoryTokenLimit : budget,
                                                   kSliceTemperature));
                if (!answer.cancelled) {
                    reply = std::move(answer.text);
                    break;
                }
            }
        }

        if (answer::prompts::is_refusal_script(reply)) {
            QD_TRY_ASSIGN(const std::string language_again, store.page_output_language(book_id, start));
            const answer::prompts::Prompt stricter{
                .system = fmt::format("{}\n{}", stricter_slice_system(label),
                                      answer::prompts::language_prompt(language_again)),
                .user = prompt.user};
            auto retry = complete_cancellable(stricter.messages(), budget, kSliceTemperature);
            if (retry && !retry->cancelled && !answer::prompts::is_refusal_script(retry->text))
                reply = std::move(retry->text);
        }
        if (answer::prompts::is_refusal_script(reply))
            return common::fail(fmt::format("The tutor could not explain {}; please retry.", label));

        const ScriptParts parts = split_script_reply(reply);
        const std::vector<std::string> sentences = common::split_sentences(parts.spoken);
        if (sentences.empty())
            return common::fail(fmt::format("brief summary for pages {}\u2013{} was empty", start, end));
        if (this->session() != session) return {};
        QD_TRY(store.save_script(owner.id, style.id(), parts.spoken, sentences));
        if (parts.notes) QD_TRY(store.save_teaching_notes(owner.id, style.id(), *parts.notes));
        save_script_diagram(store, book_id, start, style, sentences, parts.diagram, web_figure_folder(), background_threads_);
    }

    claim.reset();
    QD_TRY_ASSIGN(const std::vector<std::string> sentences, store.sentences(owner.id, style.id()));
    if (sentences.empty()) return common::fail(fmt::format("brief summary for page {} was empty", start));
    const std::size_t count = sentences.size();
    const std::size_t first_spoken = start_request.pending() ? std::min(start_request.start, count - 1) : 0;
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t i = (first_spoken + step) % count;
        wait_while_background_paused();
        if (this->session() != session) return {};
        QD_TRY(cache_sentence_audio(store, book_id, owner, style, i, sentences[i]));
        if (i == first_spoken) start_request.fire();
    }
    return {};
}

}  // namespace runtime::narration
