// Narration::prepare_page_ep and request_page_script: one page of a
// page-by-page style made ready to narrate. The page is checked and
// repaired, its script comes from the cache or from the tutor (streamed, so
// that its first sentences are spoken while the rest is written), and every
// sentence's audio is synthesised, the learner's start sentence first.
#include <fmt/format.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answer/prompts/language_prompt.h"
#include "answer/prompts/prompt.h"
#include "common/unicode.h"
#include "narration/lesson_source.h"
#include "narration/narration.h"
#include "narration/page_script.h"
#include "narration/page_text_repair.h"
#include "narration/prompt_texts.h"
#include "narration/scanned_page.h"
#include "narration/script.h"
#include "narration/speaking_style.h"
#include "narration/teaching_context.h"
#include "store/setting_keys.h"
#include "store/store.h"
#include "tts/tts.h"

namespace runtime::narration {

namespace {

using answer::prompts::Mode;

// The styles whose page prompt is recorded as prepared with the current
// content prompt.
bool records_content_prompt(Mode style) {
    // Story and any other style not listed fall to the default, so their pages get no marker from
    // prepare_page_ep.
    switch (style) {
        case Mode::Detailed:
        case Mode::Casual:
        case Mode::Plain:
        case Mode::Exam:
        case Mode::Revision:
        case Mode::Analogy:
            return true;
        default:
            return false;
    }
}

// A blank page of a scanned PDF is recognised once; the text is stored only
// while nobody else has changed the page meanwhile.
void recognise_blank_page(store::Store& store, std::int64_t book_id, store::PageRecord& page) {
    // A failed lookup, a missing book and an unsuitable source all return with the page untouched;
    // the caller notices only because its second readability test fails.
    auto book = store.book(book_id);
    if (!book || !*book || !is_recognisable_pdf((*book)->source_path)) return;
    std::optional<std::string> text = recognise_scanned_page((*book)->source_path, page.ordinal);
    if (!text) return;
    // The old text goes along as the expected value. The local copy follows only when the store
    // accepted the write, so the page in hand never holds recognised text that the store refused.
    auto stored = store.update_page_text_if_unchanged(page.id, page.text, *text);
    if (stored && *stored) page.text = std::move(*text);
}

}  // namespace

// True means the page is ready or was skipped, false that the session has been replaced, and an
// error ends the preparation. The notice is this call's own copy, handed on by reference, so a
// firing inside request_page_script also counts here.
common::Result<bool> Narration::prepare_page_ep(store::Store& store, std::int64_t book_id, std::string_view book_title,
                                                const std::vector<store::PageRecord>& pages, std::size_t index,
                                                Mode style, std::uint64_t session, ReadyNotice notice) {
    if (index >= pages.size()) return common::fail(fmt::format("page index {} is out of range", index));
    // A working copy: repair and recognition change it, while the caller's list keeps the old text
    // for the comparison made before the request.
    store::PageRecord page = pages[index];

    // Skipped front matter counts as success, and the notice fires so that a waiting caller can go
    // on. Story pages are never tested.
    if (style != Mode::Story && page_is_front_matter(store, book_id, page)) {
        notice.fire();
        return true;
    }
    QD_TRY(repair_corrupted_page(store, book_id, page));
    if (records_content_prompt(style)) {
        const std::string key = store::setting_key::study_content_prompt_v3(page.id, style.id());
        QD_TRY_ASSIGN(const std::optional<std::string> marked, store.setting(key));
        // A missing setting also compares unequal to "1", so the marker is written the first time
        // and left alone afterwards.
        if (marked != "1") QD_TRY(store.set_setting(key, "1"));
    }
    // This has to precede the script lookup below; otherwise an outdated script could still be
    // taken as a cache hit.
    QD_TRY(invalidate_scripts_after_ocr(store, page.id, style, {page}));
    improve_difficult_page(store, book_id, page);

    if (style != Mode::Story && !is_readable_page_text(page.text)) {
        recognise_blank_page(store, book_id, page);
        if (!is_readable_page_text(page.text)) {
            notice.fire();
            return true;
        }
    }

    std::vector<std::string> sentences;
    QD_TRY_ASSIGN(const std::optional<std::string> script, store.script(page.id, style.id()));
    if (script) {
        log(fmt::format("cache hit: book {} page {} mode {}", book_id, page.ordinal, style.id()));
        QD_TRY_ASSIGN(sentences, store.sentences(page.id, style.id()));
    } else {
        // Taken only on a miss and held to the end of this branch, so the audio loop runs outside
        // it. Waiting for the claim can take time, hence the fresh session test and the second
        // script lookup, which finds a script written meanwhile.
        const Claim claim = this->claim(page.id, std::string(style.id()));
        if (this->session() != session) return false;
        QD_TRY_ASSIGN(const std::optional<std::string> written, store.script(page.id, style.id()));
        if (written) {
            log(fmt::format("cache hit (just written): book {} page {} mode {}", book_id, page.ordinal, style.id()));
            QD_TRY_ASSIGN(sentences, store.sentences(page.id, style.id()));
        } else {
            log(fmt::format("cache miss -> API request: book {} page {} mode {}", book_id, page.ordinal, style.id()));
            // The request is written from the text prepared above, which
            // repair or recognition may have replaced.
            std::optional<std::vector<store::PageRecord>> prepared;
            // The whole list is copied only when this page's text changed; otherwise the caller's
            // list is used directly.
            if (page.text != pages[index].text) {
                prepared = pages;
                (*prepared)[index] = page;
            }
            const std::vector<store::PageRecord>& source = prepared ? *prepared : pages;
            // A cancelled stream under an unchanged session is requested again once the background
            // pause ends. A changed session returns false, and an error leaves through the macro.
            for (;;) {
                QD_TRY_ASSIGN(StreamedScript streamed,
                              request_page_script(store, book_id, book_title, source, index, style, session, notice));
                if (!streamed.cancelled) {
                    sentences = std::move(streamed.sentences);
                    break;
                }
                if (this->session() != session) return false;
                wait_while_background_paused();
            }
        }
    }

    // The loop below relies on this: with no sentences, count - 1 would wrap around and the
    // remainder would divide by zero.
    if (sentences.empty()) return common::fail(fmt::format("page {} script is empty", page.ordinal));

    const std::size_t count = sentences.size();
    // A start beyond the script is pulled back to the last sentence: 9 with four sentences becomes
    // 3. Once the notice has fired, the order is simply from the first.
    const std::size_t start = notice.pending() ? std::min(notice.start, count - 1) : 0;
    for (std::size_t step = 0; step < count; ++step) {
        // Wraps round so that each sentence is handled once: with five sentences and start 3 the
        // order is 3, 4, 0, 1, 2.
        const std::size_t i = (start + step) % count;
        wait_while_background_paused();
        // Tested after the pause and before every sentence, so a replaced session stops between
        // sentences.
        if (this->session() != session) return false;
        QD_TRY(cache_sentence_audio(store, book_id, page, style, i, sentences[i]));
        if (i == start) notice.fire();
    }
    notice.fire();
    return true;
}

// Builds the prompt, publishes an empty live script, registers a cancel flag and streams the
// reply. Callers must tell apart an error, a cancelled result and a finished list of sentences.
common::Result<StreamedScript> Narration::request_page_script(store::Store& store, std::int64_t book_id,
                                                              std::string_view book_title,
                                                              const std::vector<store::PageRecord>& pages,
                                                              std::size_t index, Mode style, std::uint64_t session,
                                                              ReadyNotice& notice) {
    const store::PageRecord& page = pages.at(index);
    std::string text = page.text;
    // The list may be older than the store, so blank text is read again and matched by page id. A
    // failed read is ignored and the blank text stays.
    if (common::trim_unicode_whitespace(text).empty()) {
        if (auto reread = store.pages(book_id)) {
            for (store::PageRecord& stored : *reread)
                if (stored.id == page.id) text = std::move(stored.text);
        }
    }
    if (style != Mode::Story) {
        text = std::string(strip_exercise_section(text));
        // A page left blank without its exercises returns here, before any live state or job
        // exists.
        if (common::trim_unicode_whitespace(text).empty()) return StreamedScript{};
    }

    std::optional<std::string> previous;
    if (index > 0) {
        // Continuity comes only from a stored script of the preceding page in the same style; the
        // first page, or one whose predecessor has no script, starts without it.
        QD_TRY_ASSIGN(const std::optional<std::string> before, store.script(pages[index - 1].id, style.id()));
        if (before) previous = previous_script_ending(*before);
    }
    // A failed read counts as switched off.
    const auto from_zero = store.setting(store::setting_key::study_plan_from_zero(book_id));
    const bool teach_from_zero = from_zero && *from_zero == "1";

    answer::prompts::Prompt prompt = answer::prompts::page_script_with_options(
        style, book_title, fmt::format("Page {}", page.ordinal), text, previous, teach_from_zero);
    if (style != Mode::Story) {
        QD_TRY_ASSIGN(const std::string context,
                      teaching_context(store, book_id, pages, style, page.ordinal, page.ordinal));
        prompt.user += context;
        // Unreadable sections become an empty list, which costs the prompt its section title and
        // chapter bounds but does not fail the page, unlike an error from teaching_context.
        const std::vector<common::OutlineSection> sections = store.sections(book_id).value_or(std::vector<common::OutlineSection>{});
        if (auto section = section_covering(sections, page.ordinal))
            prompt.user += fmt::format(kSectionLine, section->title);
        std::optional<PageSpan> chapter;
        if (auto found = find_enclosing_chapter(sections, page.ordinal))
            chapter = PageSpan{static_cast<std::int64_t>(found->start_page), static_cast<std::int64_t>(found->end_page)};
        std::string neighbours;
        for (const std::string& block : context_pages_collect(pages, page, chapter))
            neighbours += (neighbours.empty() ? "" : "\n") + block;
        if (!neighbours.empty()) prompt.user += fmt::format(kNeighbourBlock, neighbours);
        prompt.system = fmt::format("{}\n{}", prompt.system, kTeachingNotesInstruction);
    }
    QD_TRY_ASSIGN(const std::string language, store.page_output_language(book_id, page.ordinal));
    prompt.system = fmt::format("{}\n{}", prompt.system, answer::prompts::language_prompt(language));

    const StreamedScript cancelled{.cancelled = true, .sentences = {}};
    wait_while_background_paused();
    if (this->session() != session) return cancelled;
    // The sentence list is set but empty, which marks a script in progress for this page; the
    // error branch below tests for exactly that.
    with_live_script([&](LiveScript& live) {
        live = LiveScript{.sentences = std::vector<std::string>{}, .style = std::string(style.id()),
                          .page_id = page.id, .complete = false};
    });

    const CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    // A refused registration leads back to the pause, and the session is tested again each time
    // because it may change during the wait.
    for (;;) {
        wait_while_background_paused();
        if (this->session() != session) return cancelled;
        if (register_job(cancel)) break;
    }
    voice_->set_emotion(narration_speaking_style(store, book_id, style));
    const std::string voice_key = voice_->cache_voice_for_language("", language);

    common::Result<StreamedScript> streamed = stream_script(ScriptRequest{
        .store = store,
        .book_id = book_id,
        .page = page,
        .style = style,
        .session = session,
        .messages = prompt.messages(),
        .source_text = text,
        .cancel = cancel,
        .voice_key = voice_key,
        .language = language,
        .notice = notice,
    });
    // Done before the result is examined, so failed, cancelled and finished streams all give up
    // their job.
    remove_job(cancel);

    if (!streamed) {
        with_live_script([&](LiveScript& live) {
            // Another page may have taken over the live script, so only this page's own is closed.
            // Its sentences so far are kept.
            if (live.sentences && live.page_id == page.id) live.complete = true;
        });
        log(fmt::format("API error: book {} page {}: {}", book_id, page.ordinal, streamed.error().display()));
        return streamed;
    }
    // Unlike an error, a cancellation discards the partial sentences, since the caller may request
    // the page again.
    if (streamed->cancelled) with_live_script([](LiveScript& live) { live = LiveScript{}; });
    return streamed;
}

}  // namespace runtime::narration
