// runtime::controller::OpenBook, the book a study session has open: which
// book, the page range and study style it is read in, the reading position,
// and the position the learner chose with its announcement. It opens a book
// afresh, jumps to a page, settles where narration starts and queues it
// there, and carries out the machine's effects that read or move the
// position (analysis, the style, the lesson's preparation, orienting).
//
// Thread-safety: called only by its session, on the thread that holds the
// session; the announcement and the announced position have locks of their
// own because the app's other threads set them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "common/mutex.h"
#include "common/result.h"
#include "narration/lesson_source.h"
#include "runtime/controller/session_values.h"
#include "session/machine/machine.h"
#include "session/types.h"

namespace runtime::controller {

class StudyRuntime;

class OpenBook {
public:
    explicit OpenBook(StudyRuntime& session) : session_(session) {}
    OpenBook(const OpenBook&) = delete;
    OpenBook& operator=(const OpenBook&) = delete;

    // Opens the book afresh, optionally within a page range: every job of the
    // old book is cancelled, the answer context cleared, the machine reset
    // and the narration voice set to the book's language. The cancellations
    // stay in effect when a later step fails.
    common::Status open_range(std::int64_t book_id, std::optional<narration::PageSpan> range);
    // Reopens the open book where it stands, within its range.
    common::Status reopen();
    common::Status seek_page(std::int64_t page);
    common::Status choose_style_at(std::uint8_t style, std::optional<std::int64_t> page);
    common::Status set_language(std::int64_t book_id, const std::string& language);
    common::Status set_position_announce(std::int64_t book_id, std::int64_t page, std::int64_t sentence_index,
                                         const std::optional<std::string>& announcement);
    // Stops everything of the open book and forgets it (book deletion).
    void close();

    // The effects of the machine that belong to the open book.
    common::Status open_effect(std::int64_t book_id);
    common::Status analyse();
    common::Status ask_style();
    common::Status set_style(std::uint8_t style);
    common::Status generate();
    common::Status orient(std::uint64_t turn, session::machine::OrientKind kind);
    common::Status save_position(const session::types::Position& position);
    // Queues narration at the reading position (settled for the style, moved
    // on to the next readable page when it has nothing to play) and starts
    // preparing the pages after it.
    common::Status queue_resume_target();

    const std::optional<std::int64_t>& book_id() const { return book_id_; }
    bool is_open(std::int64_t book_id) const { return book_id_ == book_id; }
    std::uint8_t style() const { return style_; }
    const std::optional<narration::PageSpan>& range() const { return range_; }
    const std::optional<ReadingPosition>& position() const { return position_; }
    void move_to(ReadingPosition position) { position_ = position; }
    // A range that ends before the book does, widened to the rest of it.
    void widen_range(narration::PageSpan range) { range_ = range; }
    // Narration has reached the chosen position; its announcement is no
    // longer wanted.
    void drop_announcement();

    // The book reopens at the next resume (a new voice or language while
    // paused); true once, then false.
    void reopen_on_resume() { reopen_on_resume_ = true; }
    bool take_reopen_on_resume() { return std::exchange(reopen_on_resume_, false); }
    // The learner moved the position, so the next opening starts there.
    void note_position_moved() { position_moved_ = true; }
    // Narration is queued afresh at the position when it resumes; true once.
    bool take_requeue_on_resume() { return std::exchange(requeue_on_resume_, false); }

private:
    friend struct StudyRuntimeProbe;
    friend struct SessionProbe;
    friend struct AnswerStartProbe;

    // Where a book standing at its beginning starts for a style; library
    // errors give none.
    std::optional<std::int64_t> lesson_start_page(std::int64_t book_id, std::uint8_t style);

    StudyRuntime& session_;
    std::optional<std::int64_t> book_id_;
    std::optional<narration::PageSpan> range_;
    std::uint8_t style_ = kNoStudyStyle;
    std::optional<ReadingPosition> position_;
    bool position_moved_ = false;
    bool reopen_on_resume_ = false;
    bool requeue_on_resume_ = false;
    mutable common::Mutex announcement_mutex_;
    std::optional<std::string> announcement_ QD_GUARDED_BY(announcement_mutex_);
    mutable common::Mutex announced_position_mutex_;
    std::optional<AnnouncedPosition> announced_position_ QD_GUARDED_BY(announced_position_mutex_);
};

}  // namespace runtime::controller
