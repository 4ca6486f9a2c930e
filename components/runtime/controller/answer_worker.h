// The answer worker: the thread body that turns one transcribed question
// into a spoken answer. It checks whether the learner is asking to save a
// note, lists the chapter's topics when the learner said what they know,
// shows a built-in diagram first when one was asked for, has the live
// answerer stream and speak the reply, stores a diagram the tutor draws, and
// records the exchange. It reports only through the worker channel and
// opens its own library connection for each stored diagram.
//
// Started on a session worker thread after the job's time-out guard
// (answer_guard.h), which gets the other end of the done signal. Every
// handle in the job is shared, so nothing it touches goes away under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/intent.h"
#include "common/channel.h"
#include "runtime/controller/answer_guard.h"
#include "runtime/controller/answer_history.h"
#include "runtime/controller/page_texts.h"
#include "runtime/controller/worker_msg.h"
#include "live/live.h"

namespace runtime::controller {

inline constexpr std::string_view kDiagramReady = "The diagram is ready on the right.";
// Shown after the text of an answer whose stream broke off, and the error
// that follows it ("{}" is the failure).
inline constexpr std::string_view kAnswerCutMark = "[The answer was cut off here.]";
inline constexpr std::string_view kAnswerCut = "{}. The answer above was cut off; ask again to hear all of it.";
inline constexpr std::string_view kAnswerFailed = "{}. Ask your question again.";
inline constexpr std::string_view kNoAnswer =
    "The tutor did not produce an answer. Narration is paused; please try your question again.";
inline constexpr std::string_view kNoDiagram =
    "The tutor answered, but could not create a diagram. Try asking again with the topic you want illustrated.";

struct AnswerJob {
    // Sent once the tutor has answered (or the question was a note).
    common::Sender<AnswerDone> done;
    common::Sender<WorkerMsg> worker;
    // The learner's cleaned words.
    std::string question;
    std::string system;
    std::string user;
    // Pieces of the current chapter's pages, each listed for topics.
    std::vector<std::string> chapter_sources;
    std::string library_path;
    // The narration passage highlighted when the learner spoke: the note
    // classifier's context and the anchor of every stored diagram.
    std::optional<std::string> lesson_context;
    // Present when the learner stated what they already know: (page number,
    // text) of the chapter's pages.
    std::optional<std::vector<PageText>> chapter_pages;
    std::shared_ptr<live::Live> live;
    // Set by whoever cancels the answer, the guard included; never cleared.
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<AnswerHistory> history;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    std::uint64_t turn = 0;
    // A built-in diagram ("heart", "neuron", ...) shown before the answer.
    std::optional<std::string> template_name;
    std::int64_t page = 0;
    std::uint32_t word_limit = 80;
    bool diagram_requested = false;
    // What the learner's words asked for, as the prompt was built for it.
    answer::Intent intent = answer::Intent::Other;
};

// The worker's thread body. An exception is caught here; a worker that ends
// before its done signal leaves the report to the guard.
void run_answer_worker(AnswerJob job) noexcept;

}  // namespace runtime::controller
