// runtime::controller::NarrationFeed, narration as it plays: each started
// sentence becomes the reading position and is remembered for answer
// context, each finished page is marked narrated and the following page (or
// slice) is queued or prepared, the tail of sentence audio is fed to the
// mixer, a page that fails is passed over, the tutor's cues are said between
// parts, and at the end the study is finished and its recap saved.
//
// Thread-safety: called only by its session, on the thread that holds the
// session.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "narration/narration.h"
#include "runtime/controller/session_values.h"

namespace runtime::controller {

class StudyRuntime;

class NarrationFeed {
public:
    explicit NarrationFeed(StudyRuntime& session) : session_(session) {}
    NarrationFeed(const NarrationFeed&) = delete;
    NarrationFeed& operator=(const NarrationFeed&) = delete;

    // Turns the narration lane's playback into positions and finished
    // pages; gives whether the lane ran dry while expected.
    common::Result<bool> note_progress(narration::NarrationProgress progress);
    // The tick's steps after the progress: the tail fed to the mixer with
    // its waiting line, and the report of a lane that ran dry.
    common::Status tail_step();
    common::Status report_stall();

    // Narration of the page before `page` has ended: offers the chapter's
    // exercises, announces a new chapter, carries on past the page range,
    // queues or prepares the page, or ends the study at the book's end.
    // `count_skipped` false leaves pages a slice passes over unmarked.
    common::Status queue_following_page(std::int64_t page, bool count_skipped = true);
    // Starts the worker that prepares the pages (or slices) after `page`.
    common::Status prepare_after(std::int64_t page);
    // The ResumeBackground effect: background work goes on, and the pages
    // ahead of a resumed position are prepared.
    common::Status resume_background();
    // A page's preparation ended, with the reason when it failed.
    common::Status page_failed(std::int64_t page, const std::optional<std::string>& error);
    // While narrating: the closing notice, spoken too, `NarrationEnded` and
    // the study recap.
    common::Status finish_study(std::int64_t book_id);

    // Says a short cue of the tutor's own while narration holds its place;
    // narration goes on once the cue's audio has drained, unless something
    // was cancelled or another cue started meanwhile.
    common::Status speak_tutor_cue(std::string text);
    // Answers the pending chapter exercise offer, if any. Never fails.
    common::Status choose_chapter_exercise(bool accept);
    void drop_exercise_offer() { exercise_offer_.reset(); }

    // A page is being prepared to follow the one playing.
    bool page_preparing() const { return page_preparing_; }
    const std::vector<RecentSentence>& recent_sentences() const { return recent_sentences_; }
    // A book opened afresh or closed: nothing heard, nothing being prepared.
    void restart();

private:
    friend struct StudyRuntimeProbe;
    friend struct SessionProbe;
    friend struct AnswerStartProbe;

    // A page narrated to its end: marked once per narration session, then
    // narration moves on to the following page.
    common::Status mark_narrated_and_advance(std::int64_t page);
    // The page (or slice) at `page` could not be prepared while narration
    // runs: the learner is told why and narration goes on after it; after
    // several such pages in a row it pauses instead, to go on from the next
    // page at Resume. Paused or stopped, nothing changes.
    common::Status skip_failed_page(std::int64_t page, std::string_view reason);
    // Widens a page range that ends before the book does to the rest of the
    // book and goes on after it; false when there was nothing to widen.
    common::Result<bool> continue_past_range(std::int64_t book_id);
    common::Status save_completed_study(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page);

    StudyRuntime& session_;
    std::vector<RecentSentence> recent_sentences_;
    std::optional<PageDone> last_page_done_;
    std::optional<ExerciseOffer> exercise_offer_;
    bool page_preparing_ = false;
    bool waiting_shown_ = false;
    // Pages that could not be prepared since narration last played a sentence.
    std::uint32_t failed_pages_in_a_row_ = 0;
    std::int64_t first_failed_page_ = 0;
};

}  // namespace runtime::controller
