// An unbounded multi-producer channel between threads.
//
// `make_channel<T>()` gives a Sender and a Receiver; both may be copied.
// Sending fails (returns false) once every Receiver is gone or the channel
// was closed; receiving returns nothing once the channel is empty and every
// Sender is gone (or it was closed). Thread-safe throughout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "common/mutex.h"

namespace common {

namespace detail {

template <class T>
struct ChannelState {
    Mutex mutex;
    std::condition_variable_any ready;
    std::deque<T> queue QD_GUARDED_BY(mutex);
    size_t senders QD_GUARDED_BY(mutex) = 0;
    size_t receivers QD_GUARDED_BY(mutex) = 0;
    bool closed QD_GUARDED_BY(mutex) = false;
};

}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    bool send(T value) const {
        if (!state_) return false;
        {
            MutexLock lock(state_->mutex);
            if (state_->closed || state_->receivers == 0) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }

    void close() const {
        if (!state_) return;
        {
            MutexLock lock(state_->mutex);
            state_->closed = true;
        }
        state_->ready.notify_all();
    }

private:
    void attach() {
        if (!state_) return;
        MutexLock lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        std::shared_ptr<detail::ChannelState<T>> state = std::move(state_);
        {
            MutexLock lock(state->mutex);
            --state->senders;
        }
        state->ready.notify_all();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }
    Receiver(const Receiver& other) : state_(other.state_) { attach(); }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() { detach(); }

    // Blocks until a value arrives or the channel is finished.
    std::optional<T> recv() const {
        if (!state_) return std::nullopt;
        MutexLock lock(state_->mutex);
        while (!ready_locked()) state_->ready.wait(lock);
        return pop_locked();
    }

    // Waits at most `timeout`; nothing when it passes or the channel is finished.
    std::optional<T> recv_for(std::chrono::milliseconds timeout) const {
        if (!state_) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        MutexLock lock(state_->mutex);
        while (!ready_locked())
            if (state_->ready.wait_until(lock, deadline) == std::cv_status::timeout) break;
        return pop_locked();
    }

    // Never blocks.
    std::optional<T> try_recv() const {
        if (!state_) return std::nullopt;
        MutexLock lock(state_->mutex);
        return pop_locked();
    }

    // True once nothing more can arrive and the queue is empty.
    bool finished() const {
        if (!state_) return true;
        MutexLock lock(state_->mutex);
        return state_->queue.empty() && (state_->closed || state_->senders == 0);
    }

private:
    // A value is queued, or none can come any more.
    bool ready_locked() const QD_REQUIRES(state_->mutex) {
        return !state_->queue.empty() || state_->closed || state_->senders == 0;
    }
    std::optional<T> pop_locked() const QD_REQUIRES(state_->mutex) {
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
    void attach() {
        if (!state_) return;
        MutexLock lock(state_->mutex);
        ++state_->receivers;
    }
    void detach() {
        if (!state_) return;
        // The last holder frees the state, mutex and all: only after unlocking it.
        std::shared_ptr<detail::ChannelState<T>> state = std::move(state_);
        MutexLock lock(state->mutex);
        --state->receivers;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace common
