/*
 * Feeds the recorded sentences of a page to the mixer's narration lane in order and turns the
 * mixer's events back into reading positions and page ends. queue_page queues what is already
 * cached and leaves the rest to a tail, which pump_tail advances on later ticks. Both queue
 * through queue_ready_audio, which files each buffer under its sequence number in the pending map,
 * where collect_progress finds it when events arrive. A new session number makes work that
 * captured an older one stop. The claims, job flags and log here serve the preparation work that
 * produces those recordings.
 */
#include "narration/narration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "common/descriptor.h"
#include "audio/mixer.h"
#include "figures/figure_files.h"
#include "narration/audio_cache.h"
#include "narration/lesson_source.h"
#include "store/store.h"
#include "tts/tts.h"
#include "tts/wav.h"

namespace runtime::narration {

using answer::prompts::Mode;

// The moved-from claim loses its owner, so its destructor releases nothing and the key is given
// back exactly once.
Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), page_id_(other.page_id_), key_(std::move(other.key_)) {}

Claim::~Claim() {
    if (owner_ != nullptr) owner_->release_claim(page_id_, key_);
}

Narration::Narration(std::shared_ptr<tts::Tts> voice, std::shared_ptr<audio::Mixer> mixer,
                     std::shared_ptr<llm::Client> tutor, std::filesystem::path cache_root,
                     std::shared_ptr<Clock> clock)
    : voice_(std::move(voice)),
      mixer_(std::move(mixer)),
      tutor_(std::move(tutor)),
      cache_root_(std::move(cache_root)),
      clock_(std::move(clock)) {}

Narration::~Narration() = default;

// Holds the session lock from start to end, so no sentence can be queued between dropping the old
// tail and raising the number. Work that waited for the lock then sees the new number and gives
// up. Cancelled flags stay in the list until their requests call remove_job.
std::uint64_t Narration::new_session() {
    common::MutexLock session_lock(session_mutex_);
    {
        common::MutexLock lock(jobs_mutex_);
        for (const CancelFlag& flag : jobs_) flag->store(true);
        background_paused_.store(false);
    }
    set_tail(std::nullopt);
    {
        common::MutexLock lock(live_mutex_);
        live_script_ = LiveScript{};
    }
    // fetch_add returns the number before the addition: with 4 stored, the session becomes 5 and 5
    // is returned.
    return session_.fetch_add(1) + 1;
}

bool Narration::register_job(const CancelFlag& flag) {
    common::MutexLock lock(jobs_mutex_);
    // Tested under the lock that set_background_paused holds while it sets the flags, so a request
    // cannot slip in between the pause and the cancelling.
    if (background_paused_.load()) return false;
    jobs_.push_back(flag);
    return true;
}

void Narration::remove_job(const CancelFlag& flag) {
    common::MutexLock lock(jobs_mutex_);
    std::erase(jobs_, flag);
}

void Narration::set_background_paused(bool paused) {
    common::MutexLock lock(jobs_mutex_);
    background_paused_.store(paused);
    if (paused)
        for (const CancelFlag& flag : jobs_) flag->store(true);
}

void Narration::wait_while_background_paused() {
    // The captured number also frees a waiter whose pause was ended by new_session and followed by
    // another pause before it woke.
    const std::uint64_t started = session();
    while (background_paused() && session() == started) clock_->sleep_for(kPauseStep);
}

// Waits until the key is absent, testing again after each wake-up or slice of 200 ms. A thread
// that claims a key it already holds would wait for itself, so claims on one key must not be
// nested.
Claim Narration::claim(std::int64_t page_id, std::string key) {
    common::MutexLock lock(claims_mutex_);
    std::pair<std::int64_t, std::string> wanted{page_id, key};
    while (claims_.contains(wanted)) clock_->wait_for(claims_released_, lock, kClaimSlice);
    claims_.insert(std::move(wanted));
    return Claim(*this, page_id, std::move(key));
}

void Narration::release_claim(std::int64_t page_id, const std::string& key) {
    {
        common::MutexLock lock(claims_mutex_);
        claims_.erase({page_id, key});
    }
    // All waiters share one condition variable whatever key they want. Waking just one could pick
    // a thread waiting for another key.
    claims_released_.notify_all();
}

// Takes the tail lock itself, so a caller may hold the session lock but not the tail lock.
void Narration::set_tail(std::optional<Tail> tail) {
    common::MutexLock lock(tail_mutex_);
    tail_ = std::move(tail);
}

common::Result<PageSentences> Narration::load_page_sentences(store::Store& store, std::int64_t page_id, Mode style) {
    // A saved script wins over the live one, and the store is read before the live lock is taken.
    QD_TRY_ASSIGN(std::optional<std::string> script, store.script(page_id, style.id()));
    if (script) {
        QD_TRY_ASSIGN(std::vector<std::string> sentences, store.sentences(page_id, style.id()));
        return PageSentences{std::move(sentences), true};
    }
    common::MutexLock lock(live_mutex_);
    if (live_script_.sentences && live_script_.page_id == page_id && live_script_.style == style.id())
        return PageSentences{*live_script_.sentences, live_script_.complete};
    // The default value is an empty but complete list, so queue_page takes the page as having
    // nothing to read instead of waiting for sentences.
    return PageSentences{};
}

std::optional<std::string> Narration::sentence_text(store::Store& store, std::int64_t script_page_id, Mode style,
                                                    std::size_t index) {
    auto saved = store.sentences(script_page_id, style.id());
    // A failed read and an index past the saved list both fall through to the live script.
    if (saved && index < saved->size()) return std::move((*saved)[index]);
    common::MutexLock lock(live_mutex_);
    if (live_script_.sentences && live_script_.page_id == script_page_id && live_script_.style == style.id() &&
        index < live_script_.sentences->size())
        return (*live_script_.sentences)[index];
    return std::nullopt;
}

common::Result<std::size_t> Narration::queue_page(store::Store& store, std::int64_t book_id,
                                                  const store::PageRecord& page, Mode style, std::size_t start,
                                                  std::uint64_t session) {
    // Brief and story lessons are slices whose pages were chosen already.
    if (style != Mode::Brief && style != Mode::Story &&
        (page_is_front_matter(store, book_id, page) || !is_readable_page_text(page.text))) {
        set_tail(std::nullopt);
        return 0;
    }
    QD_TRY_ASSIGN(PageSentences loaded, load_page_sentences(store, page.id, style));
    // An incomplete script passes even when `start` lies beyond its present end, because the
    // missing sentences may still be written.
    if (loaded.complete && start >= loaded.sentences.size()) {
        set_tail(std::nullopt);
        return 0;
    }
    mixer_->set_expecting(audio::kNarrationLane, true);

    // The stall limit counts from this moment, even if no sentence can be queued yet.
    Tail tail{.last_queued = std::nullopt,
              .page_text = page.text,
              .page_id = page.id,
              .page_ordinal = page.ordinal,
              .last_progress = clock_->now(),
              .session = session,
              .book_id = book_id,
              .next_sentence = start,
              .style = style};
    QD_TRY_ASSIGN(std::size_t queued, queue_ready_audio(store, tail, loaded));

    common::MutexLock session_lock(session_mutex_);
    // queue_ready_audio has given the session lock back, so the number is compared again.
    // Otherwise an old page could become the tail of a new session.
    if (session_.load() != session) return 0;
    if (loaded.complete && tail.next_sentence >= loaded.sentences.size()) set_tail(std::nullopt);
    else set_tail(std::move(tail));
    return queued;
}

// Keeps the session lock for the whole loop, so the session cannot change between two sentences.
// `tail` advances after each queued sentence, which lets pump_tail save the progress made before
// an error.
common::Result<std::size_t> Narration::queue_ready_audio(store::Store& store, Tail& tail, const PageSentences& page) {
    common::MutexLock session_lock(session_mutex_);
    if (session_.load() != tail.session) return 0;

    std::size_t queued = 0;
    std::optional<std::string> language;
    for (std::size_t i = tail.next_sentence; i < page.sentences.size(); ++i) {
        // The language is looked up once, and only if there is a sentence to queue. The voice is
        // chosen per sentence because it depends on the text too.
        if (!language) {
            QD_TRY_ASSIGN(std::string code, store.page_output_language(tail.book_id, tail.page_ordinal));
            language = std::move(code);
        }
        const std::string voice = voice_->cache_voice_for_language(page.sentences[i], *language);
        QD_TRY_ASSIGN(std::optional<std::string> recorded,
                      store.audio_path(tail.page_id, tail.style.id(), static_cast<std::int64_t>(i), voice));
        // Stopping at the first gap keeps the reading order. With audio for sentences 0, 1 and 3,
        // this queues 0 and 1, leaves next_sentence at 2, and 3 waits for 2.
        if (!recorded) break;
        std::optional<std::filesystem::path> file = cached_audio_file(cache_root_, *recorded);
        if (!file) break;

        QD_TRY_ASSIGN(tts::WavAudio audio, tts::read_audio_cache_wav(*file));
        // Appends a pause of sample_rate / 4 silent samples after each story sentence: 6000 zeros
        // at a rate of 24000.
        if (tail.style == Mode::Story) audio.samples.resize(audio.samples.size() + audio.sample_rate / 4, 0.0f);
        QD_TRY_ASSIGN(std::uint64_t seq,
                      mixer_->play(audio::kNarrationLane, 0, false, audio.samples, audio.sample_rate));
        {
            common::MutexLock lock(pending_mutex_);
            // `last` needs a complete script: sentence 4 of 5 ends the page only if no sixth can
            // follow. While the script is still growing it stays false, and pump_tail sets it
            // later.
            pending_[seq] = PendingSentence{
                .position = {.book_id = tail.book_id,
                             .page_id = tail.page_id,
                             .script_page_id = tail.page_id,
                             .sentence_index = static_cast<std::uint32_t>(i)},
                .page_ordinal = tail.page_ordinal,
                .last = i + 1 == page.sentences.size() && page.complete,
            };
        }
        tail.last_queued = seq;
        tail.next_sentence = i + 1;
        tail.last_progress = clock_->now();
        ++queued;
    }
    return queued;
}

// Works on a copy of the tail, so the tail lock is not held during store reads and queueing, and
// writes the progress back afterwards.
common::Result<TailStatus> Narration::pump_tail(store::Store& store) {
    std::optional<Tail> copy;
    {
        common::MutexLock lock(tail_mutex_);
        copy = tail_;
    }
    if (!copy) return TailStatus::idle();

    QD_TRY_ASSIGN(PageSentences loaded, load_page_sentences(store, copy->page_id, copy->style));
    common::Result<std::size_t> queued = queue_ready_audio(store, *copy, loaded);

    common::MutexLock session_lock(session_mutex_);
    // Stays true to the end of the method, since new_session needs the lock held here to change
    // the number.
    const bool current = session_.load() == copy->session;
    // Keeps what was queued before the failure, so that the next tick does
    // not queue those sentences a second time.
    auto store_progress = [&] {
        common::MutexLock lock(tail_mutex_);
        // The tail may have been dropped or moved to another page meanwhile, and this progress
        // must not be written into that one.
        if (!tail_ || tail_->page_id != copy->page_id) return;
        tail_->next_sentence = copy->next_sentence;
        tail_->last_queued = copy->last_queued;
        tail_->last_progress = copy->last_progress;
    };
    if (!queued) {
        if (current) store_progress();
        return std::unexpected(std::move(queued).error());
    }
    if (!current) return TailStatus::idle();

    if (!loaded.complete || copy->next_sentence < loaded.sentences.size()) {
        // The copy's time was renewed if this call queued anything, so only a span without any new
        // sentence counts. Exactly 75 s still waits.
        if (clock_->now() - copy->last_progress > kStallAfter) {
            set_tail(std::nullopt);
            return TailStatus::stalled(copy->page_ordinal);
        }
        store_progress();
        return TailStatus::waiting();
    }

    set_tail(std::nullopt);
    // This tail queued nothing, so no Finished event will come for it and the page end is reported
    // directly.
    if (!copy->last_queued) return TailStatus::page_ended(copy->page_ordinal);
    common::MutexLock lock(pending_mutex_);
    auto pending = pending_.find(*copy->last_queued);
    // The last sentence has already been played and its entry erased by collect_progress. This
    // happens when a live script is marked complete only after its final sentence was heard.
    if (pending == pending_.end()) return TailStatus::page_ended(copy->page_ordinal);
    // The end is reported by collect_progress when this buffer finishes.
    pending->second.last = true;
    return TailStatus::idle();
}

bool Narration::has_tail() const {
    common::MutexLock lock(tail_mutex_);
    return tail_.has_value();
}

bool Narration::has_pending() const {
    common::MutexLock lock(pending_mutex_);
    return !pending_.empty();
}

void Narration::reset_tail_wait_timer() {
    common::MutexLock lock(tail_mutex_);
    if (tail_) tail_->last_progress = clock_->now();
}

// Events that still arrive for the forgotten sequence numbers find no entry in collect_progress
// and are ignored. The pending lock is released before set_tail takes the tail lock, so the two
// are never nested.
void Narration::clear_pending() {
    {
        common::MutexLock lock(pending_mutex_);
        pending_.clear();
    }
    set_tail(std::nullopt);
}

NarrationProgress Narration::collect_progress() {
    std::vector<audio::AudioEvent> events;
    mixer_->events(events);
    NarrationProgress progress;
    common::MutexLock lock(pending_mutex_);
    for (const audio::AudioEvent& event : events) {
        // Output events are taken before the lane test because they concern the sound output as a
        // whole, not one lane.
        if (event.kind == audio::AudioEvent::Kind::OutputLost || event.kind == audio::AudioEvent::Kind::OutputRestored) {
            progress.output_back.push_back(event.kind == audio::AudioEvent::Kind::OutputRestored);
            continue;
        }
        if (event.lane != audio::kNarrationLane) continue;
        switch (event.kind) {
            case audio::AudioEvent::Kind::Started:
                // The entry stays in the map, as the Finished event still needs it.
                if (auto it = pending_.find(event.seq); it != pending_.end()) progress.started.push_back(it->second.position);
                break;
            case audio::AudioEvent::Kind::Finished:
                if (auto it = pending_.find(event.seq); it != pending_.end()) {
                    // Sentences that do not close their page just leave the map, which is how
                    // has_pending becomes false in the end.
                    if (it->second.last) progress.ended_pages.push_back(it->second.page_ordinal);
                    pending_.erase(it);
                }
                break;
            case audio::AudioEvent::Kind::Stalled:
                // Several stalls since the last call collapse into this one flag.
                progress.starved = true;
                break;
            case audio::AudioEvent::Kind::OutputLost:
            case audio::AudioEvent::Kind::OutputRestored:
                break;
        }
    }
    return progress;
}

void Narration::log(std::string_view message) const {
    const std::filesystem::path folder = cache_root_.parent_path();
    // A cache root of a single name, such as "audio", has no parent folder, so nothing is logged.
    if (folder.empty()) return;
    const common::Descriptor file(
        ::open((folder / kLogFileName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!file) return;
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 would give a negative count, which is written as 0.
    const long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
    const std::string line = fmt::format("{} {}\n", seconds, message);
    // One write, so that lines of two threads never interleave.
    [[maybe_unused]] ssize_t written = ::write(file.get(), line.data(), line.size());
}

std::optional<std::filesystem::path> Narration::web_figure_folder() const {
    const std::filesystem::path folder = cache_root_.parent_path();
    if (folder.empty()) return std::nullopt;
    return figures::web_figures_folder(folder);
}

}  // namespace runtime::narration
