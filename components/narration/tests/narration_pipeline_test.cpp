// The narration pipeline on a real library, the stand-in voice and a mixer
// whose every frame the test renders: cached sentence audio queued in order
// up to the first gap, the tail filled in as audio appears, page ends and
// stalls, the story pause, cache rows that point outside the cache, errors,
// sessions, the background pause, claims and the log. One test plays a page
// on a PulseAudio null sink.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "narration/audio_cache.h"
#include "narration/narration.h"
#include "runtime/tests/support/runtime_rig.h"
#include "tts/wav.h"

namespace narration_pipeline_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using answer::prompts::Mode;
using runtime::narration::Claim;
using runtime::narration::NarrationProgress;
using runtime::narration::TailStatus;
using session::types::Position;
using Strings = std::vector<std::string>;

// render() gives one frame per sample, so sentence i of a gapless queue fills frames 240 * i to
// 240 * i + 239.
constexpr size_t kSentenceSamples = 240;

const Strings kSentences = {"Plants need light.", "Leaves are green.", "Roots drink water.", "Stems hold it up."};

// Gives each sentence its own loudness, 0.1 for index 0 up to 0.4 for index 3, so a rendered frame
// tells which sentence is sounding.
float level(size_t index) { return 0.1f * static_cast<float>(index + 1); }

// Waits in real time for a condition another thread makes true.
template <class F>
bool eventually(F done) {
    // Uses the real steady clock and not clock(), because the rig's clock moves by test steps and
    // says nothing about how long another thread has had to run.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Fixture that shortens the calls the tests repeat: caching a sentence, queueing a page, pumping
// its tail and setting the live script. Except on the sink, time in the mixer passes only when a
// test calls render().
class NarrationPipeline : public runtime::testing::RuntimeTest {
protected:
    NarrationPipeline() = default;
    // Lets a derived fixture pick another output; the default constructor leaves that choice to
    // the rig.
    explicit NarrationPipeline(runtime::testing::Output output) : RuntimeTest(output) {}

    // Audio of sentence `index` of kSentences (or `text`) of a page of the book.
    fs::path cache(size_t index, const store::PageRecord& page, Mode style = Mode::Detailed,
                   std::optional<std::string> text = std::nullopt) {
        // The loudness follows the index even when another text is given. The returned path lets a
        // test damage the file afterwards.
        return cache_sentence_audio(book_id(), page, style, index, text ? *text : kSentences[index],
                                    runtime::testing::level_audio(kSentenceSamples, level(index)));
    }
    common::Result<size_t> queue(const store::PageRecord& page, Mode style = Mode::Detailed, size_t start = 0) {
        // Passes the session current at the time of the call, so this helper cannot show stale
        // work. A test of that calls queue_page itself with an old number.
        return narration().queue_page(store(), book_id(), page, style, start, narration().session());
    }
    TailStatus pump() {
        auto status = narration().pump_tail(store());
        // An error is recorded as a test failure and then reported as idle, since a helper that
        // returns a value cannot use ASSERT. Tests that expect an error call pump_tail directly.
        EXPECT_TRUE(status) << status.error().display();
        return status.value_or(TailStatus::idle());
    }
    Position position(const store::PageRecord& page, uint32_t index) {
        return {book_id(), page.id, page.id, index};
    }
    void set_live(const store::PageRecord& page, Strings sentences, bool complete) {
        // Replaces the whole record, so `sentences` must be the full script so far and not just
        // the new part. The style is always Detailed, which is why a lookup in another style finds
        // nothing.
        narration().with_live_script([&](runtime::narration::LiveScript& live) {
            live.sentences = std::move(sentences);
            live.style = std::string(Mode(Mode::Detailed).id());
            live.page_id = page.id;
            live.complete = complete;
        });
    }
};

TEST_F(NarrationPipeline, QueuesUpToTheFirstGapAndReportsThePageEndOnce) {
    const auto& page = this->page(2);
    save_script(page, Mode::Detailed, kSentences);
    cache(0, page);
    cache(1, page);
    // Sentence 3 has audio but sits behind the missing sentence 2. It must wait, or the page would
    // be heard out of order.
    cache(3, page);

    auto queued = queue(page);
    ASSERT_TRUE(queued) << queued.error().display();
    EXPECT_EQ(*queued, 2u);
    EXPECT_EQ(mixer().queued(0), 2u);
    // The tail remembers where queueing stopped, so pump_tail can go on from sentence 2 without
    // starting the page again.
    EXPECT_TRUE(narration().has_tail());
    EXPECT_EQ(pump(), TailStatus::waiting());
    EXPECT_EQ(mixer().queued(0), 2u);

    cache(2, page);
    // Everything is queued; the end is left to the last buffer's finish.
    EXPECT_EQ(pump(), TailStatus::idle());
    EXPECT_EQ(mixer().queued(0), 4u);
    EXPECT_FALSE(narration().has_tail());

    // The 100 frames past the end show that silence follows the last sentence.
    const std::vector<float> out = render(4 * kSentenceSamples + 100);
    for (size_t i = 0; i < out.size(); ++i) {
        // Integer division maps a frame to its sentence: frame 479 gives 1 and level 0.2, frame
        // 480 gives 2 and level 0.3.
        float want = i < 4 * kSentenceSamples ? level(i / kSentenceSamples) : 0.0f;
        ASSERT_FLOAT_EQ(out[i], want) << "frame " << i;
    }
    NarrationProgress progress = narration().collect_progress();
    EXPECT_EQ(progress.started, (std::vector<Position>{position(page, 0), position(page, 1), position(page, 2),
                                                       position(page, 3)}));
    EXPECT_EQ(progress.ended_pages, std::vector<std::int64_t>{2});
    // The lane ran dry while more narration was still expected on it.
    EXPECT_TRUE(progress.starved);

    // Collecting hands the events over once; a second call finds none.
    progress = narration().collect_progress();
    EXPECT_TRUE(progress.started.empty());
    EXPECT_TRUE(progress.ended_pages.empty());
    EXPECT_EQ(pump(), TailStatus::idle());
}

TEST_F(NarrationPipeline, LiveScriptPlaysWhileItIsStillWritten) {
    const auto& page = this->page(1);
    set_live(page, {kSentences[0], kSentences[1]}, false);
    cache(0, page);
    cache(1, page);
    // 99 stands in for an error and matches no expected count, so a failed call cannot pass as a
    // success.
    EXPECT_EQ(queue(page).value_or(99), 2u);
    // Every known sentence is queued, yet the tail stays because an incomplete script may still
    // grow.
    EXPECT_EQ(pump(), TailStatus::waiting());

    set_live(page, {kSentences[0], kSentences[1], kSentences[2]}, false);
    cache(2, page);
    EXPECT_EQ(pump(), TailStatus::waiting());
    EXPECT_EQ(mixer().queued(0), 3u);
    // Plays everything queued so far, so no buffer is left that could carry the page end when the
    // script completes.
    render(3 * kSentenceSamples);
    NarrationProgress progress = narration().collect_progress();
    EXPECT_EQ(progress.started.size(), 3u);
    EXPECT_TRUE(progress.ended_pages.empty()) << "the script was not complete yet";

    // The stream ends after its last sentence was played.
    set_live(page, {kSentences[0], kSentences[1], kSentences[2]}, true);
    // With nothing left to play, the end is reported by the pump itself and not by
    // collect_progress().
    EXPECT_EQ(pump(), TailStatus::page_ended(1));
    EXPECT_FALSE(narration().has_tail());

    EXPECT_EQ(narration().sentence_text(store(), page.id, Mode::Detailed, 2), kSentences[2]);
    EXPECT_EQ(narration().sentence_text(store(), page.id, Mode::Detailed, 3), std::nullopt);
    EXPECT_EQ(narration().sentence_text(store(), page.id, Mode::Deep, 0), std::nullopt);
    // A saved script comes first; the live script fills in past its end.
    save_script(page, Mode::Detailed, {"Saved one."});
    EXPECT_EQ(narration().sentence_text(store(), page.id, Mode::Detailed, 0), "Saved one.");
    // The saved script has one sentence, so index 1 falls through to the live script. Loading the
    // page's sentences does not mix the two and returns the saved script alone.
    EXPECT_EQ(narration().sentence_text(store(), page.id, Mode::Detailed, 1), kSentences[1]);
    auto loaded = narration().load_page_sentences(store(), page.id, Mode::Detailed);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sentences, Strings{"Saved one."});
    EXPECT_TRUE(loaded->complete);
}

TEST_F(NarrationPipeline, StallsAfterMoreThanSeventyFiveSecondsWithoutAudio) {
    const auto& page = this->page(1);
    save_script(page, Mode::Detailed, {kSentences[0], kSentences[1]});
    cache(0, page);
    EXPECT_EQ(queue(page).value_or(99), 1u);

    // Exactly 75 seconds still counts as waiting; one nanosecond more is a stall. A stall also
    // drops the tail, so it is reported once.
    clock().advance(75s);
    EXPECT_EQ(pump(), TailStatus::waiting());
    clock().advance(1ns);
    EXPECT_EQ(pump(), TailStatus::stalled(1));
    EXPECT_FALSE(narration().has_tail());
    EXPECT_EQ(pump(), TailStatus::idle());

    // The wait timer restarts when asked to.
    EXPECT_EQ(queue(page, Mode::Detailed, 1).value_or(99), 0u);
    EXPECT_TRUE(narration().has_tail());
    // By the second check 140 seconds have passed since queueing but 70 since the reset, so the
    // tail still waits. Six more make 76, which is over the limit.
    clock().advance(70s);
    narration().reset_tail_wait_timer();
    clock().advance(70s);
    EXPECT_EQ(pump(), TailStatus::waiting());
    clock().advance(6s);
    EXPECT_EQ(pump(), TailStatus::stalled(1));
}

TEST_F(NarrationPipeline, PagesThatAreNotTaughtPageByPage) {
    const std::string lesson = "Plants make food from light, and the leaves are green because of chlorophyll.";
    // One page opens as a preface and the other as a list of exercises. Both get a script and
    // audio below, so a count of 0 comes from the kind of page and not from missing data.
    std::int64_t book = import("front matter book", {"Preface\n" + lesson, "Exercises\n1. Name the parts of a leaf."});
    auto pages = store().pages(book).value();
    for (Mode style : {Mode::Detailed, Mode::Story}) {
        for (const auto& page : pages) {
            save_script(page, style, {"Welcome."});
            cache_sentence_audio(book, page, style, 0, "Welcome.", runtime::testing::level_audio(10, 0.5f));
        }
    }
    for (const auto& page : pages) {
        auto queued = narration().queue_page(store(), book, page, Mode::Detailed, 0, narration().session());
        EXPECT_EQ(queued.value_or(99), 0u) << page.text;
        EXPECT_FALSE(narration().has_tail());
        // Story lessons are slices whose pages were chosen before.
        queued = narration().queue_page(store(), book, page, Mode::Story, 0, narration().session());
        EXPECT_EQ(queued.value_or(99), 1u) << page.text;
    }
    // One sentence from each page, both from the Story calls.
    EXPECT_EQ(mixer().queued(0), 2u);

    // Starting past the end of a complete script drops the tail.
    const auto& page = this->page(1);
    save_script(page, Mode::Detailed, {kSentences[0], kSentences[1]});
    cache(0, page);
    EXPECT_EQ(queue(page).value_or(99), 1u);
    EXPECT_TRUE(narration().has_tail());
    // Start 2 equals the length of the script, so there is nothing left to wait for. The tail that
    // was waiting for sentence 1 goes as well.
    EXPECT_EQ(queue(page, Mode::Detailed, 2).value_or(99), 0u);
    EXPECT_FALSE(narration().has_tail());
}

TEST_F(NarrationPipeline, StoryStyleAddsAQuarterSecondOfSilence) {
    const size_t samples = 2400;
    save_script(page(1), Mode::Story, {"Once upon a time."});
    cache_sentence_audio(book_id(), page(1), Mode::Story, 0, "Once upon a time.",
                         runtime::testing::level_audio(samples, 0.5f));
    save_script(page(2), Mode::Detailed, {"Plainly said."});
    cache_sentence_audio(book_id(), page(2), Mode::Detailed, 0, "Plainly said.",
                         runtime::testing::level_audio(samples, 0.25f));

    EXPECT_EQ(queue(page(1), Mode::Story).value_or(99), 1u);
    // At 24000 samples a second a quarter of a second is 6000 frames. Stopping one frame short
    // shows that the page has not ended while the silence is still running.
    std::vector<float> out = render(samples + 6000 - 1);
    EXPECT_EQ(out[samples - 1], 0.5f);
    // From frame 2400 on, all 5999 frames rendered so far are silent.
    EXPECT_EQ(std::vector<float>(out.begin() + samples, out.end()), std::vector<float>(6000 - 1, 0.0f));
    EXPECT_TRUE(narration().collect_progress().ended_pages.empty());
    // The last silent frame finishes the buffer, and with it the page.
    render(1);
    EXPECT_EQ(narration().collect_progress().ended_pages, std::vector<std::int64_t>{1});

    EXPECT_EQ(queue(page(2)).value_or(99), 1u);
    // Without the pause, the Detailed page ends on the last sample of its speech, frame 2400.
    render(samples - 1);
    EXPECT_TRUE(narration().collect_progress().ended_pages.empty());
    render(1);
    EXPECT_EQ(narration().collect_progress().ended_pages, std::vector<std::int64_t>{2});
}

TEST_F(NarrationPipeline, RowsOutsideTheCacheRootAreNotPlayed) {
    const auto& page = this->page(1);
    save_script(page, Mode::Detailed, {kSentences[0], kSentences[1]});
    const fs::path inside = cache(0, page);
    const fs::path outside = dir_.path() / "elsewhere" / "sentence.wav";
    fs::create_directories(outside.parent_path());
    // A well-formed file, so what keeps it from playing is where it lies and not what it holds.
    ASSERT_TRUE(tts::write_audio_cache_wav(outside, 24000, runtime::testing::level_audio(100, 0.9f)));
    const fs::path link = inside.parent_path() / "link.wav";
    // The link's own path is inside the cache, but it resolves to the file outside.
    fs::create_symlink(outside, link);

    auto record = [&](const fs::path& path) {
        // Overwrites the row of sentence 1 under the voice key the pipeline looks up, so each path
        // in turn is the one it finds.
        ASSERT_TRUE(store().save_audio_path(page.id, Mode(Mode::Detailed).id(), 1,
                                            voice_key(book_id(), page, kSentences[1]), path.string()));
    };
    record(outside);
    EXPECT_EQ(queue(page).value_or(99), 1u);
    // The direct path, the link, a path that climbs out through "..", and a file that does not
    // exist. Each one counts as a gap and not as an error, so the tail keeps waiting.
    for (const fs::path& path : {outside, link, cache_root() / ".." / "elsewhere" / "sentence.wav",
                                 inside.parent_path() / "missing.wav"}) {
        record(path);
        EXPECT_EQ(pump(), TailStatus::waiting()) << path;
        EXPECT_EQ(mixer().queued(0), 1u) << path;
    }
    // Writes proper audio and replaces the last bad row. The tail outlived all the refusals and
    // now completes.
    cache(1, page);
    EXPECT_EQ(pump(), TailStatus::idle());
    EXPECT_EQ(mixer().queued(0), 2u);
}

TEST_F(NarrationPipeline, BrokenAudioIsAnErrorAndWhatWasQueuedStaysQueued) {
    const auto& page = this->page(1);
    save_script(page, Mode::Detailed, {kSentences[0], kSentences[1], kSentences[2]});
    const fs::path first = cache(0, page);
    // Truncating keeps the file and its row in place but leaves content that cannot be read as
    // audio. Unlike a missing file, this is an error and not a gap.
    std::ofstream(first, std::ios::trunc) << "RIFF but not a wave";
    auto failed = queue(page);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "opening audio cache " + fs::canonical(first).string());
    // A failed queue_page leaves no tail behind, so the page has to be queued again once the file
    // is repaired.
    EXPECT_FALSE(narration().has_tail());
    EXPECT_EQ(mixer().queued(0), 0u);

    cache(0, page);
    EXPECT_EQ(queue(page).value_or(99), 1u);
    cache(1, page);
    const fs::path third = cache(2, page);
    std::ofstream(third, std::ios::trunc) << "broken";
    // A failed pump keeps its tail, so every tick tries sentence 2 again. What went through before
    // the failure must not be queued twice: the count is 2 after the first tick and stays there.
    for (int tick = 0; tick < 3; ++tick) {
        auto pumped = narration().pump_tail(store());
        ASSERT_FALSE(pumped);
        EXPECT_EQ(pumped.error().message(), "opening audio cache " + fs::canonical(third).string());
        // Sentence 1 went to the mixer on the first tick only.
        EXPECT_EQ(mixer().queued(0), 2u) << "tick " << tick;
    }
    // Once the file is readable, the same tail finishes without another queue_page.
    cache(2, page);
    EXPECT_EQ(pump(), TailStatus::idle());
    EXPECT_EQ(mixer().queued(0), 3u);
}

TEST_F(NarrationPipeline, AMixerThatStopsPlayingIsAnError) {
    // Fills lane 0 to its capacity with one-sample buffers, leaving no room for the sentence
    // queued below.
    for (size_t i = 0; i < audio::kLaneCapacity; ++i)
        ASSERT_TRUE(mixer().play(0, 0, false, std::vector<float>{0.1f}, 24000));
    save_script(page(1), Mode::Detailed, {kSentences[0]});
    cache(0, page(1));
    // Nothing renders, so the full lane never drains.
    auto failed = queue(page(1));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "Audio output stopped responding");
    EXPECT_FALSE(narration().has_tail());
}

TEST_F(NarrationPipeline, ProgressOnlyOfQueuedNarration) {
    save_script(page(1), Mode::Detailed, {kSentences[0], kSentences[1]});
    cache(0, page(1));
    EXPECT_EQ(queue(page(1)).value_or(99), 1u);
    // Drops the tail and the record of what was queued, but not the audio in the mixer. The
    // sentence still plays, and its start must then go unreported.
    narration().clear_pending();
    EXPECT_FALSE(narration().has_tail());
    // A sound on another lane, put there without narration, must not show up as narration progress
    // either.
    ASSERT_TRUE(mixer().play(1, 0, false, runtime::testing::level_audio(100, 0.2f), 24000));

    render(2 * kSentenceSamples);
    NarrationProgress progress = narration().collect_progress();
    EXPECT_TRUE(progress.started.empty());
    EXPECT_TRUE(progress.ended_pages.empty());
    EXPECT_TRUE(progress.starved);

    // An empty lane counts as starved only while audio is expected on it.
    mixer().set_expecting(0, false);
    render(10);
    EXPECT_FALSE(narration().collect_progress().starved);
}

TEST_F(NarrationPipeline, NewSessionCancelsJobsAndDropsTheTailAndTheLiveScript) {
    const auto& page = this->page(1);
    save_script(page, Mode::Detailed, {kSentences[0], kSentences[1]});
    cache(0, page);
    const std::uint64_t old = narration().session();
    EXPECT_EQ(queue(page).value_or(99), 1u);
    set_live(this->page(2), {"Live."}, false);
    auto job = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(narration().register_job(job));
    // Pausing cancels the jobs already registered, and registering another is refused until the
    // pause is lifted.
    narration().set_background_paused(true);
    EXPECT_TRUE(job->load());
    auto later = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(narration().register_job(later));

    // Besides raising the number by one, a new session clears the tail, the live script and the
    // pause, so the job refused above can now register.
    EXPECT_EQ(narration().new_session(), old + 1);
    EXPECT_FALSE(narration().has_tail());
    EXPECT_EQ(narration().with_live_script([](auto& live) { return live.sentences; }), std::nullopt);
    EXPECT_FALSE(narration().background_paused());
    EXPECT_TRUE(narration().register_job(later));
    narration().new_session();
    EXPECT_TRUE(later->load());
    narration().remove_job(job);
    narration().remove_job(later);

    // Work of the old session queues nothing and installs nothing.
    cache(1, page);
    // Sentences 0 and 1 both have audio, so the old session number is what makes this return 0. It
    // is not treated as an error.
    auto stale = narration().queue_page(store(), book_id(), page, Mode::Detailed, 0, old);
    EXPECT_EQ(stale.value_or(99), 0u);
    // This is the buffer queued before the session changed; new_session() does not empty the
    // mixer.
    EXPECT_EQ(mixer().queued(0), 1u);
    EXPECT_FALSE(narration().has_tail());
}

TEST_F(NarrationPipeline, BackgroundPauseWaitsInStepsUntilResumedOrSuperseded) {
    const auto start = clock().now();
    // Without a pause the call returns at once and does not touch the clock.
    narration().wait_while_background_paused();
    EXPECT_EQ(clock().waits(), 0u);

    narration().set_background_paused(true);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        narration().wait_while_background_paused();
        returned = true;
    });
    // Three waits show that the thread goes back to waiting after each step and does not return
    // after the first.
    ASSERT_TRUE(eventually([&] { return clock().waits() >= 3; }));
    EXPECT_FALSE(returned);
    narration().set_background_paused(false);
    waiter.join();
    // Each wait moves the rig's clock by one step, so 3 waits would make 3 * kPauseStep. The count
    // is read after the join, when no further wait can be added.
    EXPECT_EQ(clock().now() - start, runtime::narration::Narration::kPauseStep * clock().waits());

    narration().set_background_paused(true);
    std::thread superseded([&] { narration().wait_while_background_paused(); });
    // Waits from the first half are still counted, so progress is measured from here. One more
    // wait shows that the second thread is held by the pause before the session changes.
    const size_t before = clock().waits();
    ASSERT_TRUE(eventually([&] { return clock().waits() > before; }));
    narration().new_session();
    superseded.join();
}

TEST_F(NarrationPipeline, ASecondClaimOfAKeyWaitsForTheFirstToBeDropped) {
    const std::int64_t page = this->page(1).id;
    // The optional lets the claim be dropped at a chosen moment, since a plain local would hold it
    // until the test ends.
    std::optional<Claim> held;
    held.emplace(narration().claim(page, "detailed_page_v1"));
    std::atomic<bool> dropped{false};
    std::atomic<bool> claimed{false};
    std::thread second([&] {
        Claim claim = narration().claim(page, "detailed_page_v1");
        // The flag is set before the claim is released, so a second claim granted too early would
        // find it still false.
        EXPECT_TRUE(dropped);
        claimed = true;
    });
    // Other keys are free meanwhile.
    { Claim sentence = narration().claim(page, "detailed_page_v1#0"); }
    { Claim other_page = narration().claim(this->page(2).id, "detailed_page_v1"); }
    // The second thread must be seen waiting first, or the check that it has not claimed would
    // also pass when it had not started.
    ASSERT_TRUE(eventually([&] { return clock().waits() >= 2; }));
    EXPECT_FALSE(claimed);
    dropped = true;
    held.reset();
    second.join();
    EXPECT_TRUE(claimed);
    // Released again by the second thread.
    Claim again = narration().claim(page, "detailed_page_v1");
}

TEST_F(NarrationPipeline, LogLinesBesideTheCacheRoot) {
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    narration().log("cache hit: book 1 page 2 mode detailed_page_v1");
    narration().log("second line");
    std::ifstream in(dir_.path() / "quorindel.log");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream first(line);
    long long seconds = 0;
    std::string rest;
    // Reading the number stops at the space after it, which is why the expected rest begins with
    // one.
    first >> seconds;
    std::getline(first, rest);
    EXPECT_GE(seconds, before);
    // Allows for a slow run; the time of writing cannot be pinned to the second.
    EXPECT_LE(seconds, before + 60);
    EXPECT_EQ(rest, " cache hit: book 1 page 2 mode detailed_page_v1");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_TRUE(line.ends_with(" second line")) << line;
    EXPECT_FALSE(std::getline(in, line));

    struct stat st {};
    ASSERT_EQ(stat((dir_.path() / "quorindel.log").c_str(), &st), 0);
    // umask can only be read by setting it, so the old value is put back at once. With a mask of
    // 022 the expected mode is 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    // A cache root without a parent folder logs nowhere.
    const fs::path stray = fs::current_path() / "quorindel.log";
    // Has to hold beforehand, or the check at the end could not tell whether this run made the
    // file.
    ASSERT_FALSE(fs::exists(stray));
    // "audio" is a bare relative name with an empty parent path, and joining the log's name to
    // that would put it in the current folder.
    runtime::narration::Narration rootless(runtime::testing::stand_in_voice(), shared_mixer(), tutor(), "audio");
    rootless.log("nowhere");
    EXPECT_FALSE(fs::exists(stray));
}

// Same helpers, but the sound server takes the audio at its own pace, so this test waits for
// events and does not render.
class NarrationOnSink : public NarrationPipeline {
protected:
    NarrationOnSink() : NarrationPipeline(runtime::testing::Output::NullSink) {}
};

TEST_F(NarrationOnSink, APagePlaysToItsEnd) {
    const auto& page = this->page(3);
    save_script(page, Mode::Detailed, {kSentences[0], kSentences[1]});
    // 4800 samples last 0.2 seconds at 24000 a second, so the two sentences take about 0.4
    // seconds, well within the ten that eventually() allows.
    for (size_t i = 0; i < 2; ++i)
        cache_sentence_audio(book_id(), page, Mode::Detailed, i, kSentences[i],
                             runtime::testing::level_audio(4800, 0.2f));
    EXPECT_EQ(queue(page).value_or(99), 2u);

    std::vector<Position> started;
    std::vector<std::int64_t> ended;
    ASSERT_TRUE(eventually([&] {
        NarrationProgress progress = narration().collect_progress();
        // Each collect empties the events, so they are gathered across the polls; keeping just the
        // last result would lose the earlier starts.
        started.insert(started.end(), progress.started.begin(), progress.started.end());
        ended.insert(ended.end(), progress.ended_pages.begin(), progress.ended_pages.end());
        return !ended.empty();
    }));
    EXPECT_EQ(started, (std::vector<Position>{position(page, 0), position(page, 1)}));
    EXPECT_EQ(ended, std::vector<std::int64_t>{3});
    // The page end comes with the finish of the last buffer, so the lane must be empty by now.
    EXPECT_EQ(mixer().queued(0), 0u);
}

}  // namespace narration_pipeline_test
