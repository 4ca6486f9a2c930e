// The learner's spoken turns. The talk key's presses become the machine's
// TalkPressed and TalkReleased, or in quiz input the quiz screen's own hold
// (then the awaited transcript, which becomes QuizTranscript); quiz
// questions are read aloud on the answer lane, where only the latest may
// report. A final transcript becomes a navigation command, the reply to the
// knowledge-check offer, the offer itself, or a question; the tutor's answer
// starts with the answer voice's language, the question's context and
// prompt with the additions its wording calls for, the turn's cancel flag,
// and the time-out guard and answer worker. Nothing here waits for the tutor.
#include "runtime/controller/talk_turns.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "answer/intent.h"
#include "answer/prompts/answer_prompt.h"
#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "input/hotkey.h"
#include "live/live.h"
#include "runtime/controller/answer_guard.h"
#include "runtime/controller/answer_worker.h"
#include "runtime/controller/last_transcript.h"
#include "runtime/controller/question_context.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/spoken_commands.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/controller/ui_texts.h"
#include "runtime/controller/workers.h"
#include "session/machine/effect.h"
#include "session/messages.h"
#include "stt/clean_transcript.h"
#include "studytext/text_cuts.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;
using answer::prompts::Mode;
using session::machine::ErrorKind;

constexpr std::string_view kNoClearQuestion =
    "I couldn't hear a clear question. Narration is paused; hold the talk key and try again.";
constexpr std::string_view kTranscriptionFailed = "Microphone transcription could not start: {}";
constexpr std::string_view kNoChapterBoundary =
    "No chapter boundary was detected. Use Contents or Quiz me to choose a range.";
constexpr std::string_view kNextChapterCommand = "next chapter";
constexpr std::string_view kKnowledgeCheckOffer =
    "Would you like a quick five question check before moving on? Hold to say yes, or say no to skip ahead.";

// Replies that mean "I know this chapter already": the tutor offers a check.
constexpr std::string_view kKnowsChapter[] = {"i know the chapter", "i know this chapter",
                                              "i already know this chapter"};

template <class S>
bool talk_in(const session::machine::State& state) {
    return std::holds_alternative<S>(state);
}

// Limits passed to take_chars for the last answer and the saved script, so that a long one cannot
// swell the prompt without bound.
constexpr std::size_t kRecentAnswerChars = 4000;
constexpr std::size_t kSavedExplanationChars = 2500;

constexpr std::string_view kBookMissing = "active book missing";
constexpr std::string_view kPageMissing = "current page missing";

constexpr std::string_view kSpelledWords =
    "\nPossible words explicitly spelled letter by letter in the student's transcript: {}. Treat the spelling as "
    "strong evidence when it relates to their question; preserve it if they explicitly correct you.\n";
// Takes two values, the earlier answer and then the current question, which is repeated after it.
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

bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

// Two words "cat" and "dog" give "cat, dog"; an empty list gives an empty string.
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
struct TalkTurns::AnswerPlan {
    answer::prompts::Prompt prompt;
    QuestionFlags flags;
    // The sentence the learner was hearing; stays empty when plan_answer finds it in none of its
    // three places.
    std::optional<std::string> sentence;
    // Filled only for questions flagged prior_knowledge; otherwise empty, which also leaves the
    // job without chapter chunks from real pages.
    std::vector<PageText> chapter;
    // Set only when a diagram was asked for and a built-in one matches the question.
    std::optional<std::string> diagram_name;
    // The page's ordinal in the book, not its record id.
    std::int64_t page = 0;
};

// Splits on quiz input first: outside it both edges go to the machine, inside it they only move
// the two quiz turns and the microphone gate, and the machine sees neither.
common::Status TalkTurns::key(const input::macos::KeyChange& change) {
    const bool pressed = change.event == input::macos::HotkeyEvent::Pressed;
    if (!quiz_input_) {
        // A key held past the duck delay is a question, not a tap, even
        // when this tick takes its release ahead of the delay's timer (a
        // busy machine ticks late): the delay has passed first.
        const session::machine::Machine& machine = session_.machine_;
        // The elapsed delay is dispatched before TalkReleased, so the release meets the state that
        // follows Ducked rather than Ducked itself.
        if (!pressed && talk_in<states::Ducked>(machine.state) && change.held >= session::machine::kDuckDelay)
            QD_TRY(session_.dispatch(events::DuckElapsed{machine.turn}));
        return pressed ? session_.dispatch(events::TalkPressed{}) : session_.dispatch(events::TalkReleased{});
    }
    if (pressed) {
        quiz_hold_down();
    } else if (quiz_hold_turn_) {
        // The turn moves from held to awaited in one step, which keeps quiz_hold_down refusing new
        // presses until the transcript arrives. A release with no hold in progress does nothing.
        quiz_transcript_turn_ = std::exchange(quiz_hold_turn_, std::nullopt);
        session_.microphone_->close_gate();
    }
    return common::ok();
}

// Pieces are joined by one space, so "A" then "B" reads "A B". The text stays until the next
// question's plan quotes it and clears it, or forget_answers drops it.
void TalkTurns::add_answer_text(const std::string& text) {
    if (!answer_text_.empty()) answer_text_ += ' ';
    answer_text_ += text;
}

// Clears both memories a follow-up draws on: the finished exchanges and the text of the latest
// answer.
void TalkTurns::forget_answers() {
    exchanges_->clear();
    answer_text_.clear();
}

// Allows one quiz answer at a time. A press is ignored while another is held and also while its
// transcript is awaited; the transcript, a failure or leaving quiz input frees the slot.
void TalkTurns::quiz_hold_down() {
    if (!quiz_input_ || quiz_hold_turn_ || quiz_transcript_turn_) return;
    // Any question being read stops.
    session_.answer_cancel_->store(true);
    session_.mixer_->flush(audio::kAnswerLane);
    // Each hold takes the next number, so a counter at 4 makes this turn 5. The gate is opened
    // with that number, and a transcript or failure must carry it to be taken as the quiz answer.
    quiz_hold_turn_ = ++quiz_turn_counter_;
    session_.microphone_->open_gate(*quiz_hold_turn_);
    session_.ui_events_.push_back(UiEvent::QuizListening{});
}

// A repeated release is harmless: the first one empties the held turn, and later ones return
// before touching the gate.
void TalkTurns::quiz_hold_up() {
    if (!quiz_hold_turn_) return;
    quiz_transcript_turn_ = std::exchange(quiz_hold_turn_, std::nullopt);
    session_.microphone_->close_gate();
}

// Entering only arms the key; leaving must also undo a hold or wait that was cut short, or the
// gate would stay open and the narration ducked.
void TalkTurns::set_quiz_input(bool enabled) {
    quiz_input_ = enabled;
    if (enabled) {
        // Quiz input arms the key without asking talk_allowed, but a key being chosen still has
        // priority and keeps it disarmed.
        if (!session_.hotkey_capture_) session_.talk_key_->set_armed(true);
        return;
    }
    session_.microphone_->close_gate();
    // With both turns dropped, a late quiz transcript fails the quiz test in on_final_transcript
    // and has to pass the ordinary turn check instead.
    quiz_hold_turn_.reset();
    quiz_transcript_turn_.reset();
    session_.mixer_->unduck();
    // Ducked and Listening belong to a quiz hold here, not to a question.
    session_.talk_key_->set_armed(!session_.hotkey_capture_ && session_.talk_allowed());
}

// Replaces any speech on the answer lane with this question. The order matters: cancel the old
// speaker, empty the lane, and only then create the new flag and start the new worker.
common::Status TalkTurns::speak_quiz_question(const std::string& text, std::uint64_t speech_id) {
    session_.answer_cancel_->store(true);
    session_.mixer_->flush(audio::kAnswerLane);
    // Without this wait the pending flush could also drop the first audio of the new question.
    session_.mixer_->wait_for_flush(audio::kAnswerLane);
    // A new flag is made instead of setting the old one back to false, because a worker still
    // holding the old one would then carry on speaking.
    session_.answer_cancel_ = std::make_shared<std::atomic<bool>>(false);
    QuizSpeechJob job{session_.worker_sender_, text, session_.answerer_, session_.answer_cancel_, session_.mixer_, session_.machine_.turn, speech_id};
    // The lambda is mutable because the captured job is moved out of it when the thread runs.
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_quiz_speech_worker(std::move(job)); });
}

// Does not wait for the flush; speak_quiz_question waits by itself before it queues anything new.
void TalkTurns::stop_quiz_speech() {
    session_.answer_cancel_->store(true);
    session_.mixer_->flush(audio::kAnswerLane);
}

// The tests run in a fixed order: quiz answer, stale turn, reply to an offer, known chapter, blank
// speech, navigation, question. The first that fits ends the call, so moving one changes what a
// phrase means.
common::Status TalkTurns::on_final_transcript(std::string text, std::uint64_t turn) {
    // An empty awaited turn never equals a number, so outside a quiz wait this falls through.
    if (quiz_input_ && quiz_transcript_turn_ == turn) {
        quiz_transcript_turn_.reset();
        session_.mixer_->unduck();
        session_.ui_events_.push_back(UiEvent::QuizTranscript{stt::clean_transcript(text)});
        return common::ok();
    }
    // A transcript of an earlier turn, or one that comes after the machine has left Answering, is
    // dropped without an error.
    if (turn != session_.machine_.turn || !talk_in<states::Answering>(session_.machine_.state)) return common::ok();

    std::string cleaned = stt::clean_transcript(text);
    // The lowered copy serves only the comparisons; the screen and the question keep the learner's
    // own casing. The reply is a view, so this string must stay unchanged while it is in use.
    const std::string lower = common::full_lower(cleaned);
    const std::string_view reply = edge_trim(lower);

    if (knowledge_check_offered_) {
        // The offer lasts for one transcript. It is cleared before the reply is read, so anything
        // other than yes or no goes on as an ordinary question and a later "yes" no longer starts
        // the check.
        knowledge_check_offered_ = false;
        if (is_affirmation_reply(reply)) return knowledge_check();
        if (is_decline_reply(reply) || reply == "skip" || reply == "skip it") {
            // Pausing comes first, so if it fails no command is queued. The reply itself is not
            // sent to the screen as a transcript.
            QD_TRY(session_.dispatch(events::Pause{}));
            session_.ui_events_.push_back(UiEvent::NavCommand{std::string(kNextChapterCommand)});
            return common::ok();
        }
    }
    for (std::string_view phrase : kKnowsChapter) {
        // The whole reply has to match: "i know this chapter" brings the offer, while "i know this
        // chapter well" goes on as a question.
        if (reply != phrase) continue;
        QD_TRY(session_.dispatch(events::Pause{}));
        // Pausing flushed the answer lane; the offer must not be queued
        // before that flush is carried out, or it is dropped unheard.
        session_.mixer_->wait_for_flush(audio::kAnswerLane);
        // From here the next final transcript of a current turn is read as the reply to the offer.
        knowledge_check_offered_ = true;
        return session_.narration_feed_.speak_tutor_cue(std::string(kKnowledgeCheckOffer));
    }

    // Stored before the blank test, so a turn with no clear words also replaces the last
    // transcript.
    LAST_TRANSCRIPT.store(turn, cleaned);
    session_.ui_events_.push_back(UiEvent::TranscriptFinal{turn, cleaned});
    if (common::trim_unicode_whitespace(cleaned).empty()) {
        session_.ui_events_.push_back(UiEvent::Notice{std::string(kNoClearQuestion)});
        // Ends the turn, which would otherwise stay in Answering with no worker to finish it.
        return session_.dispatch(events::AnswerAborted{turn});
    }
    if (is_nav_command(cleaned)) {
        session_.ui_events_.push_back(UiEvent::NavCommand{cleaned});
        // The page moves; the machine ends the turn without an answer.
        return session_.dispatch(events::Transcript{{"", answer::Intent::Other}, turn});
    }
    // Worked out in its own statement because the next line moves the text into the event, and a
    // moved-from string can no longer be classified.
    const answer::Intent intent = answer::intent(cleaned);
    return session_.dispatch(events::Transcript{{std::move(cleaned), intent}, turn});
}

// Finds the chapter around the current position and hands its page range to the screen. Without an
// open book or a position it does nothing and still reports success.
common::Status TalkTurns::knowledge_check() {
    const std::optional<std::int64_t>& book_id = session_.open_book_.book_id();
    if (!book_id || !session_.machine_.position) return common::ok();
    const std::int64_t script_page = session_.machine_.position->script_page_id;
    std::optional<std::int64_t> page;
    std::vector<common::OutlineSection> sections;
    {
        // Held only for the two reads; the block ends before the mixer and the machine are called.
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(std::vector<store::PageRecord> pages, session_.library_->store.pages(*book_id));
        // The position names a page record by id while sections are bounded by page numbers, so
        // the id is first turned into the page's ordinal.
        for (const store::PageRecord& p : pages)
            if (p.id == script_page) page = p.ordinal;
        QD_TRY_ASSIGN(sections, session_.library_->store.sections(*book_id));
    }
    std::optional<common::OutlineSection> chapter;
    if (page) chapter = innermost_chapter(sections, *page);
    // Reached both when no section covers the page and when the page is not found in the book.
    if (!chapter) {
        session_.mixer_->pause_narration(false);
        session_.ui_events_.push_back(UiEvent::Notice{std::string(kNoChapterBoundary)});
        return common::ok();
    }
    const auto start = static_cast<std::int64_t>(chapter->start_page);
    std::optional<std::int64_t> next_page;
    // Stays empty when no chapter follows, as in the last one. With chapters on pages 1 to 11 and
    // 12 to 20, page 5 gives start 1, end 11 and next page 12.
    if (auto next = next_chapter_after(sections, start)) next_page = static_cast<std::int64_t>(next->start_page);

    // Dispatched before the event is queued, so a refused pause leaves no check on the screen.
    QD_TRY(session_.dispatch(events::Pause{}));
    session_.ui_events_.push_back(
        UiEvent::KnowledgeCheck{*book_id, start, static_cast<std::int64_t>(chapter->end_page), next_page});
    return common::ok();
}

common::Status TalkTurns::on_transcription_failed(std::string error, std::uint64_t turn) {
    // Transcription can fail while the key is still held or after its release, so both quiz turns
    // are compared.
    if (quiz_input_ && (quiz_transcript_turn_ == turn || quiz_hold_turn_ == turn)) {
        // Clearing both turns lets the next press start a new quiz answer; leaving either set
        // would block quiz_hold_down.
        quiz_transcript_turn_.reset();
        quiz_hold_turn_.reset();
        session_.microphone_->close_gate();
        session_.mixer_->unduck();
        session_.ui_events_.push_back(UiEvent::QuizInputError{fmt::format(kTranscriptionFailed, error)});
        return common::ok();
    }
    // Only the turn is checked here, not the state, so a failure while the learner is still
    // speaking is reported too.
    if (turn != session_.machine_.turn) return common::ok();
    session_.ui_events_.push_back(UiEvent::Error{fmt::format(kTranscriptionFailed, error)});
    return session_.dispatch(events::Failed{ErrorKind::ModelMissing});
}

// Gathers everything the answer needs in one pass and starts nothing. Any failed QD_TRY read ends
// it with that error, before the stored question and answer text are changed.
common::Result<TalkTurns::AnswerPlan> TalkTurns::plan_answer(const session::types::Utterance& utterance,
                                                                   const session::types::Position& position) {
    const Mode style = Mode::all(session_.open_book_.style());
    const std::string_view mode_id = style.id();
    const std::string& question = utterance.text;
    // Held until the plan is returned, so the pages, sections and scripts read below belong
    // together. Helpers get the store by reference and must not take this lock again.
    common::MutexLock lock(session_.library_->mutex);
    store::Store& library = session_.library_->store;

    // This first read serves only to find the page number that decides the language.
    QD_TRY_ASSIGN(std::vector<store::PageRecord> first_read, library.pages(position.book_id));
    // Page 1 is the fallback for choosing the language; a position whose page is gone is refused
    // further down, when the pages are read again.
    std::int64_t ordinal = 1;
    for (const store::PageRecord& page : first_read)
        if (page.id == position.page_id) {
            ordinal = page.ordinal;
            break;
        }
    QD_TRY_ASSIGN(std::string language, library.page_output_language(position.book_id, ordinal));
    QD_TRY(session_.answerer_->voice().set_language(language));

    QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library.book(position.book_id));
    if (!book) return common::fail(std::string(kBookMissing));
    QD_TRY_ASSIGN(std::vector<store::PageRecord> pages, library.pages(position.book_id));
    auto current = std::find_if(pages.begin(), pages.end(),
                                [&](const store::PageRecord& p) { return p.id == position.page_id; });
    if (current == pages.end()) return common::fail(std::string(kPageMissing));
    // The place in the vector, counted from 0, for the helpers that look at neighbouring pages;
    // the ordinal goes into the plan separately.
    const auto index = static_cast<std::size_t>(current - pages.begin());

    AnswerPlan plan;
    plan.page = current->ordinal;
    QD_TRY_ASSIGN(std::vector<common::OutlineSection> sections, library.sections(position.book_id));

    // Tries the sentences recently fed to the narration, then the narration's own text, then the
    // stored sentences. The last lookup is lenient: a failed read or an index past the end, such
    // as 3 of 3 sentences, leaves the sentence empty and the question goes on.
    if (auto k = matching_recent_sentence(session_.narration_feed_.recent_sentences(), position)) {
        plan.sentence = session_.narration_feed_.recent_sentences()[*k].text;
    } else if (auto text = session_.narration_->sentence_text(library, position.script_page_id, style,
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
    for (AnswerExchange& exchange : exchanges_->exchanges())
        context.exchanges.push_back({std::move(exchange.question), std::move(exchange.answer)});
    context.heard = recent_narration(session_.narration_feed_.recent_sentences(), position, pages);
    context.highlighted = plan.sentence;

    // Read once from the question; the same flags shape the prompt, the word limit, the chapter
    // pages and the diagram request in the job.
    plan.flags = question_flags(question);
    plan.prompt = answer::prompts::answer(context, question, utterance.intent, plan.flags.word_budget());
    // References into the plan, so the additions below extend the prompt in place. The prompt has
    // to be built before them, since assigning it later would wipe them out.
    std::string& system = plan.prompt.system;
    std::string& user = plan.prompt.user;

    if (std::vector<std::string> spelled = spelled_letters(question); !spelled.empty())
        user += fmt::format(kSpelledWords, joined(spelled));
    // Must come before answer_text_ is cleared below; this is where a follow-up such as "why is
    // that?" gets the answer it refers to.
    if (!is_blank(answer_text_))
        user += fmt::format(kRecentAnswer, take_chars(answer_text_, kRecentAnswerChars), question);

    if (plan.flags.prior_knowledge) plan.chapter = chapter_pages(library, position.book_id, pages, plan.page);

    // These two rules are independent, and a question flagged for both gets both.
    if (plan.flags.accepted_offer) system += kAcceptedOfferRule;
    if (plan.flags.says_i_know) system += kKnownTopicRule;
    // In the brief style the saved script and notes may be kept under another page than the
    // current one, so the page is looked up; the other styles use the current page's id.
    const std::int64_t source =
        style == Mode::Brief ? teaching_source_page(library, mode_id, pages, index) : current->id;
    // One branch only: quoting wins over depth, and teaching notes are added when neither is asked
    // for. A question flagged for both gets the quote rule and no saved explanation.
    if (plan.flags.quote) {
        system += kQuoteRule;
    } else if (plan.flags.depth) {
        QD_TRY_ASSIGN(std::optional<std::string> script, library.script(source, mode_id));
        // A page without a saved script adds nothing, while a failed read ends the plan.
        if (script) system += fmt::format(kSavedExplanation, take_chars(*script, kSavedExplanationChars));
    } else {
        QD_TRY_ASSIGN(std::optional<std::string> notes, library.teaching_notes(source, mode_id));
        if (notes) system += fmt::format(kTeachingNotes, *notes);
    }

    // Changed only after the last read that can fail, so a failed plan keeps the previous question
    // and answer text.
    current_question_ = question;
    answer_text_.clear();

    if (plan.flags.diagram) {
        plan.diagram_name = builtin_diagram_name(question);
        // With a built-in diagram the tutor is told not to add a second one; otherwise it must
        // supply the specification itself.
        system += plan.diagram_name ? kBuiltinDiagramRule : kDiagramRule;
    }
    return plan;
}

// Plans the answer, then starts two threads tied together by one channel and one cancel flag. It
// returns once they are started, and the answer comes back through the worker sender.
common::Status TalkTurns::start_answer(session::types::Utterance utterance, std::uint64_t turn,
                                          session::types::Position position) {
    // Done before anything can fail, so an error below does not leave the microphone open.
    session_.microphone_->close_gate();
    // Checked before planning because plan_answer turns the style index into a Mode, which needs a
    // chosen style.
    if (session_.open_book_.style() == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    QD_TRY_ASSIGN(AnswerPlan plan, plan_answer(utterance, position));

    // The guard, the worker and the job_flags_ entry for this turn share this one flag, so setting
    // it through any of them is seen by the others.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Registered before the threads start, so the turn can be cancelled from their first moment.
    session_.job_flags_->put(turn, flag);
    // Built while the plan still owns the chapter; the job below moves the pages away.
    std::vector<std::string> chunks = chapter_chunks(plan.chapter);
    // The time allowed is worked out from the number of chunks, which must be counted before they
    // are moved into the job.
    const std::chrono::milliseconds timeout = answer_timeout_for(chunks.size(), answer_time_unit_);
    // The worker gets the sending end and the guard the receiving end, which is how the guard
    // learns that the answer is done.
    auto [done_sender, done_receiver] = common::make_channel<AnswerDone>();
    const std::uint64_t session = session_.narration_->session();

    TimeoutGuardJob guard{
        .done = std::move(done_receiver),
        .worker = session_.worker_sender_,
        .cancel = flag,
        .timeout = timeout,
        .book_id = position.book_id,
        .session = session,
        .turn = turn,
    };
    // The guard starts first: if its thread cannot start, the call fails here and no answer runs
    // without a time limit.
    QD_TRY(session_.worker_threads_.start([guard = std::move(guard)]() mutable { run_timeout_guard(std::move(guard)); }));

    // The chapter pages are absent, not merely empty, unless prior_knowledge was flagged, so the
    // worker can tell the two cases apart.
    AnswerJob job{
        .done = std::move(done_sender),
        .worker = session_.worker_sender_,
        .question = utterance.text,
        .system = std::move(plan.prompt.system),
        .user = std::move(plan.prompt.user),
        .chapter_sources = std::move(chunks),
        .library_path = session_.library_database_path_,
        .lesson_context = std::move(plan.sentence),
        .chapter_pages = plan.flags.prior_knowledge ? std::optional(std::move(plan.chapter)) : std::nullopt,
        .live = session_.answerer_,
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
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_answer_worker(std::move(job)); });
}
}  // namespace runtime::controller
