// Starting the tutor's answer to a spoken question: the answer voice's
// language, the question's context and prompt with the additions its wording
// calls for, the turn's cancel flag, and the time-out guard and answer
// worker. Nothing here waits for the tutor.
#include <fmt/format.h>

#include "answer/prompts/answer_prompt.h"
#include "audio/mic/mic.h"
#include "common/unicode.h"
#include "runtime/controller/answer_guard.h"
#include "runtime/controller/answer_worker.h"
#include "runtime/controller/question_context.h"
#include "runtime/controller/study_runtime.h"
#include "live/live.h"
#include "session/messages.h"
#include "studytext/text_cuts.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

using answer::prompts::Mode;

// Limits on the text copied into the prompt, so that a long answer or script cannot swell it
// without bound. They apply to the inserted text, not to the rule around it.
constexpr std::size_t kRecentAnswerChars = 4000;
constexpr std::size_t kSavedExplanationChars = 2500;

constexpr std::string_view kBookMissing = "active book missing";
constexpr std::string_view kPageMissing = "current page missing";

constexpr std::string_view kSpelledWords =
    "\nPossible words explicitly spelled letter by letter in the student's transcript: {}. Treat the spelling as "
    "strong evidence when it relates to their question; preserve it if they explicitly correct you.\n";
constexpr std::string_view kRecentAnswer =
    "\nMost recent answer text submitted for speech (possibly interrupted; do not assume all was heard): "
    "<recent_answer>{}</recent_answer>\nResolve follow-ups against this answer when the learner refers to it. Their "
    "current question remains authoritative: {}";
constexpr std::string_view kAcceptedOfferRule =
    "\nThe learner accepted your previous offer. Actually explain the offered topic now, using the conversation and "
    "source. Do not repeat your previous answer, make the same offer again, or ask permission to explain it. End by "
    "asking if they are ready to continue.";
constexpr std::string_view kKnownTopicRule =
    "\nRespect the learner's request: if they know a named topic and ask what comes after it, move directly to "
    "explaining the next relevant material supported by the source. Do not re-explain what they already know or "
    "repeatedly offer the same explanation. If the next material is not available, say so rather than inventing it.";
constexpr std::string_view kQuoteRule =
    "\nThe learner requests a definition or source wording: prioritize the current PDF excerpt, and quote it exactly "
    "only when explicitly requested. If unavailable, say so; do not invent a quote.";
constexpr std::string_view kSavedExplanation =
    "\nThe learner requested more depth. Use this saved lesson explanation when relevant and check it against the "
    "source: <saved_explanation>{}</saved_explanation>";
constexpr std::string_view kTeachingNotes =
    "\nPrivate teaching guidance for the current passage; use only if relevant and consistent with source: "
    "<teaching_notes>{}</teaching_notes>";
constexpr std::string_view kBuiltinDiagramRule =
    "\nA labelled reference diagram has already been supplied by the application. Explain the topic naturally. Do "
    "not add another diagram specification.";
constexpr std::string_view kDiagramRule =
    "\nThe learner explicitly requested a diagram. You MUST include one valid final @@DIAGRAM JSON specification "
    "supported by the supplied excerpts. Do not omit it. Make the type match the requested shape when one was named: "
    "a tree must be a tree, a process must be a flowchart, and a comparison must be a table or Venn diagram. Choose a "
    "labelled-parts diagram for a real object or structure. The app will show it on the right after it validates.";

// True for empty text and for text made of whitespace alone, so neither gets a prompt section of
// its own.
bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

// Puts ", " between the words: "cell" and "mitosis" become "cell, mitosis". An empty list gives an
// empty string, but the caller skips the section in that case.
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ", ";
        out += word;
    }
    return out;
}

}  // namespace

// The prompt and everything the worker needs, read under the library lock.
struct StudyRuntime::AnswerPlan {
    answer::prompts::Prompt prompt;
    QuestionFlags flags;
    // Empty when none of the three lookups in plan_answer finds the sentence; the answer goes
    // ahead without it.
    std::optional<std::string> sentence;
    // Filled only when the question shows prior knowledge, since only then does the worker list
    // the chapter's topics.
    std::vector<PageText> chapter;
    // Set only when a diagram was asked for and a built-in one matches the question. Its presence
    // also picks the diagram rule added to the prompt.
    std::optional<std::string> diagram_name;
    // The page's ordinal in the book, not its database id.
    std::int64_t page = 0;
};

// Gathers what the answer needs in one pass with the library lock held throughout, so callers must
// not hold that lock. The language comes first, then the context, the base prompt, and the
// additions that the question's flags call for. A failed library read returns early, except in the
// search for the highlighted sentence, which only leaves it empty.
common::Result<StudyRuntime::AnswerPlan> StudyRuntime::plan_answer(const session::types::Utterance& utterance,
                                                                   const session::types::Position& position) {
    const Mode style = Mode::all(study_style_);
    const std::string_view mode_id = style.id();
    const std::string& question = utterance.text;
    std::lock_guard lock(library_->mutex);
    store::Store& library = library_->store;

    QD_TRY_ASSIGN(std::vector<store::PageRecord> first_read, library.pages(position.book_id));
    // Falls back to the first page when the position's page is not listed. That only serves the
    // language lookup; the search for the current page further down fails in the same case.
    std::int64_t ordinal = 1;
    for (const store::PageRecord& page : first_read)
        if (page.id == position.page_id) {
            ordinal = page.ordinal;
            break;
        }
    QD_TRY_ASSIGN(std::string language, library.page_output_language(position.book_id, ordinal));
    // Set before any prompt work, so a voice that cannot take the language stops the answer before
    // a thread is started.
    QD_TRY(answerer_->voice().set_language(language));

    QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library.book(position.book_id));
    if (!book) return common::fail(std::string(kBookMissing));
    QD_TRY_ASSIGN(std::vector<store::PageRecord> pages, library.pages(position.book_id));
    auto current = std::find_if(pages.begin(), pages.end(),
                                [&](const store::PageRecord& p) { return p.id == position.page_id; });
    if (current == pages.end()) return common::fail(std::string(kPageMissing));
    // A zero-based place in the page list, for the helpers that look at neighbouring entries. It
    // is not the ordinal kept in plan.page, nor the page id.
    const auto index = static_cast<std::size_t>(current - pages.begin());

    AnswerPlan plan;
    plan.page = current->ordinal;
    QD_TRY_ASSIGN(std::vector<common::OutlineSection> sections, library.sections(position.book_id));

    // The first source that has the sentence wins: the recently narrated sentences, then the
    // narration's own lookup, then the stored script. The stored list is indexed only after its
    // size is checked, since the position may point past its end.
    if (auto k = matching_recent_sentence(recent_sentences_, position)) {
        plan.sentence = recent_sentences_[*k].text;
    } else if (auto text = narration_->sentence_text(library, position.script_page_id, style,
                                                     position.sentence_index)) {
        plan.sentence = std::move(*text);
    } else if (auto stored = library.sentences(position.script_page_id, mode_id);
               stored && position.sentence_index < stored->size()) {
        plan.sentence = (*stored)[position.sentence_index];
    }

    QD_TRY_ASSIGN(std::vector<ContextEntry> related, related_passages(library, position.book_id, question));
    answer::prompts::AnswerContext context;
    for (ContextEntry& item : context_items(pages, index, sections, question, plan.sentence, std::move(related),
                                            book->overview))
        context.pages.push_back({std::move(item.label), std::move(item.text)});
    context.title = book->title;
    // The history hands out a copy, so moving the strings into the context leaves the stored
    // exchanges whole.
    for (AnswerExchange& exchange : exchanges_->exchanges())
        context.exchanges.push_back({std::move(exchange.question), std::move(exchange.answer)});
    context.heard = recent_narration(recent_sentences_, position, pages);
    context.highlighted = plan.sentence;

    // The flags are read before the prompt is built because the word budget comes from them. The
    // same budget later becomes the worker's word limit.
    plan.flags = question_flags(question);
    plan.prompt = answer::prompts::answer(context, question, utterance.intent, plan.flags.word_budget());
    std::string& system = plan.prompt.system;
    std::string& user = plan.prompt.user;

    if (std::vector<std::string> spelled = spelled_letters(question); !spelled.empty())
        user += fmt::format(kSpelledWords, joined(spelled));
    // Quotes the previous answer so that a follow-up such as "why is that?" has something to refer
    // to. This must happen before answer_text_ is cleared below. The question is repeated after
    // the quote so that the old answer does not outweigh it.
    if (!is_blank(answer_text_))
        user += fmt::format(kRecentAnswer, take_chars(answer_text_, kRecentAnswerChars), question);

    if (plan.flags.prior_knowledge) plan.chapter = chapter_pages(library, position.book_id, pages, plan.page);

    if (plan.flags.accepted_offer) system += kAcceptedOfferRule;
    if (plan.flags.says_i_know) system += kKnownTopicRule;
    // Brief style may take its saved script or notes from another page, which the helper picks;
    // the other styles use the current page.
    const std::int64_t source =
        style == Mode::Brief ? teaching_source_page(library, mode_id, pages, index) : current->id;
    // At most one of these additions is made. A quote request wins over a request for depth, so
    // asking for both adds only the quote rule. Teaching notes are the default, and a page without
    // a saved script or notes adds nothing.
    if (plan.flags.quote) {
        system += kQuoteRule;
    } else if (plan.flags.depth) {
        QD_TRY_ASSIGN(std::optional<std::string> script, library.script(source, mode_id));
        if (script) system += fmt::format(kSavedExplanation, take_chars(*script, kSavedExplanationChars));
    } else {
        QD_TRY_ASSIGN(std::optional<std::string> notes, library.teaching_notes(source, mode_id));
        if (notes) system += fmt::format(kTeachingNotes, *notes);
    }

    // The runtime's own state changes only after the last step that can return an error. A failed
    // plan therefore leaves the previous question and answer text as they were.
    current_question_ = question;
    answer_text_.clear();

    if (plan.flags.diagram) {
        // With a built-in diagram the tutor is told not to add another; without one it is told
        // that its reply must include a specification.
        plan.diagram_name = builtin_diagram_name(question);
        system += plan.diagram_name ? kBuiltinDiagramRule : kDiagramRule;
    }
    return plan;
}

// Plans the answer, then starts the guard and the worker, and returns without waiting for either.
// An error before the guard starts leaves no thread behind. The guard and the worker share the
// cancel flag, the session and the turn, and hold opposite ends of the done channel.
common::Status StudyRuntime::start_answer(session::types::Utterance utterance, std::uint64_t turn,
                                          session::types::Position position) {
    // The gate closes before anything can fail, so it is closed even when this call returns an
    // error.
    microphone_->close_gate();
    if (study_style_ == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    QD_TRY_ASSIGN(AnswerPlan plan, plan_answer(utterance, position));

    // One flag with several holders: the guard, the worker, the answerer's request and the
    // job_flags_ entry for this turn. Setting it through one of them is seen by the others.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    job_flags_->put(turn, flag);
    // The time limit depends on the number of chunks, so it is worked out before they are moved
    // into the job.
    std::vector<std::string> chunks = chapter_chunks(plan.chapter);
    const std::chrono::milliseconds timeout = answer_timeout_for(chunks.size(), answer_time_unit_);
    auto [done_sender, done_receiver] = common::make_channel<AnswerDone>();
    // Read once, so that the guard and the worker tag their messages with the same session even if
    // a new one begins later.
    const std::uint64_t session = narration_->session();

    TimeoutGuardJob guard{
        .done = std::move(done_receiver),
        .worker = worker_sender_,
        .cancel = flag,
        .timeout = timeout,
        .book_id = position.book_id,
        .session = session,
        .turn = turn,
    };
    // The lambda is mutable because the guard job is moved out of its capture into the by-value
    // parameter. The receiver in it is handed over, not shared.
    QD_TRY(worker_threads_.start([guard = std::move(guard)]() mutable { run_timeout_guard(std::move(guard)); }));

    // chapter_pages is present whenever the learner showed prior knowledge, even if the chapter
    // came out empty. The worker goes by that presence, so an empty chapter still gets its
    // inventory addition, marked incomplete.
    AnswerJob job{
        .done = std::move(done_sender),
        .worker = worker_sender_,
        .question = utterance.text,
        .system = std::move(plan.prompt.system),
        .user = std::move(plan.prompt.user),
        .chapter_sources = std::move(chunks),
        .library_path = library_database_path_,
        .lesson_context = std::move(plan.sentence),
        .chapter_pages = plan.flags.prior_knowledge ? std::optional(std::move(plan.chapter)) : std::nullopt,
        .live = answerer_,
        .cancel = flag,
        .history = exchanges_,
        .book_id = position.book_id,
        .session = session,
        .turn = turn,
        .template_name = std::move(plan.diagram_name),
        .page = plan.page,
        .word_limit = static_cast<std::uint32_t>(plan.flags.word_budget()),
        .diagram_requested = plan.flags.diagram,
        .intent = utterance.intent,
    };
    return worker_threads_.start([job = std::move(job)]() mutable { run_answer_worker(std::move(job)); });
}

}  // namespace runtime::controller
