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
#include "narration/script_cut.h"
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

// A slice's reply as it is narrated, and why its stream broke when it did.
struct SliceReply {
    std::string text;
    std::optional<common::Error> broken;
};

// One request, sent again after each pause of background work; none when
// the session moved on meanwhile.
common::Result<std::optional<CancellableReply>> answered(Narration& narration, const std::vector<llm::Message>& messages,
                                                         std::uint32_t limit, PartialReply partial,
                                                         std::uint64_t session) {
    for (;;) {
        if (narration.session() != session) return std::nullopt;
        QD_TRY_ASSIGN(CancellableReply answer, narration.complete_cancellable(messages, limit, kSliceTemperature, partial));
        if (!answer.cancelled) return answer;
    }
}

// The slice's reply. One stopped at the token limit in mid-lesson gets its
// rest asked for once; what still did not come, or a stream that broke (where
// `partial` keeps it), ends after the last whole sentence with a sentence
// saying the lesson stopped there.
common::Result<std::optional<SliceReply>> write_slice(Narration& narration, const std::vector<llm::Message>& messages,
                                                      std::uint32_t limit, PartialReply partial, std::uint64_t session) {
    QD_TRY_ASSIGN(std::optional<CancellableReply> first, answered(narration, messages, limit, partial, session));
    if (!first) return std::nullopt;
    if (first->broken) {
        std::string kept = whole_sentences(first->text);
        if (kept.empty()) return std::unexpected(std::move(*first->broken));
        return SliceReply{cut_short(kept), std::move(first->broken)};
    }
    if (!first->cut || !cut_in_spoken_lesson(first->text)) return SliceReply{std::move(first->text), std::nullopt};

    const std::string kept = whole_sentences(first->text);
    if (kept.empty()) return SliceReply{cut_short(kept), std::nullopt};
    auto rest = answered(narration, rest_request(messages, kept), limit, partial, session);
    if (!rest) {
        narration.log(fmt::format("API error (the rest of a cut slice): {}", rest.error().display()));
        return SliceReply{cut_short(kept), std::nullopt};
    }
    if (!*rest) return std::nullopt;
    std::string joined = kept + " " + (*rest)->text;
    if ((*rest)->broken || ((*rest)->cut && cut_in_spoken_lesson(joined)))
        return SliceReply{cut_short(whole_sentences(joined)), std::move((*rest)->broken)};
    return SliceReply{std::move(joined), std::nullopt};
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

    // The sentences of a script written now; none when a stored one is reused.
    std::optional<std::vector<std::string>> written_sentences;
    std::optional<common::Error> broken;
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
        const std::uint32_t limit = story ? kStoryTokenLimit : budget;
        // A slice someone waits to hear is narrated from what came when its
        // stream breaks; prepared ahead, it is only asked for again later.
        const PartialReply partial = start_request.pending() ? PartialReply::Keep : PartialReply::Fail;
        SliceReply written;
        if (story && common::trim_unicode_whitespace(section_text).empty()) {
            written.text = std::string(kStoryBeginsLater);
        } else {
            QD_TRY_ASSIGN(std::optional<SliceReply> answer, write_slice(*this, prompt.messages(), limit, partial, session));
            if (!answer) return {};
            written = std::move(*answer);
        }
        std::string& reply = written.text;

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
        written_sentences = common::split_sentences(parts.spoken);
        if (written_sentences->empty())
            return common::fail(fmt::format("brief summary for pages {}\u2013{} was empty", start, end));
        if (this->session() != session) return {};
        // Audio left by an earlier reply that was never stored is not this one's.
        QD_TRY(store.invalidate_page_audio(owner.id, style.id()));
        if (written.broken) {
            // Not stored, so that the slice is written again next time; spoken
            // now from the live script.
            broken = std::move(written.broken);
            with_live_script([&](LiveScript& live) {
                live = LiveScript{.sentences = *written_sentences, .style = std::string(style.id()),
                                  .page_id = owner.id, .complete = true};
            });
        } else {
            QD_TRY(store.save_script(owner.id, style.id(), parts.spoken, *written_sentences));
            if (parts.notes) QD_TRY(store.save_teaching_notes(owner.id, style.id(), *parts.notes));
            save_script_diagram(store, book_id, start, style, *written_sentences, parts.diagram, web_figure_folder(),
                                background_threads_);
        }
    }

    claim.reset();
    std::vector<std::string> sentences;
    if (written_sentences) {
        sentences = std::move(*written_sentences);
    } else {
        QD_TRY_ASSIGN(sentences, store.sentences(owner.id, style.id()));
    }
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
    // Narration goes on with what came; the learner is told the rest did not.
    if (broken) return std::unexpected(std::move(*broken));
    return {};
}

}  // namespace runtime::narration
