#pragma once

// The cross-thread event queue of the launcher's loop. Any thread posts; the main thread
// takes events one at a time. Posting never waits and the queue has no bound. Once the
// loop has ended, the queue is closed and posted events are dropped.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace loop {

template <typename Event>
class EventQueue {
public:
    // `wake` runs after every post, on the posting thread, to wake the loop; it may be
    // empty (tests without a loop).
    explicit EventQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // False when the queue is closed and the event was dropped.
    bool post(Event event) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            events_.push_back(std::move(event));
        }
        if (wake_) wake_();
        return true;
    }

    std::optional<Event> take() {
        std::lock_guard lock(mutex_);
        if (events_.empty()) return std::nullopt;
        Event event = std::move(events_.front());
        events_.pop_front();
        return event;
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return events_.empty();
    }

    // Drops what is queued and every later post.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Event> events_;
    bool closed_ = false;
    const std::function<void()> wake_;
};

// The thread-safe handle through which anything posts to the loop. Cheap to copy; every
// thread gets its own copy.
template <typename Event>
class Proxy {
public:
    Proxy() = default;
    explicit Proxy(std::shared_ptr<EventQueue<Event>> queue) : queue_(std::move(queue)) {}

    bool post(Event event) const { return queue_ != nullptr && queue_->post(std::move(event)); }
    Proxy clone() const { return *this; }

private:
    std::shared_ptr<EventQueue<Event>> queue_;
};

}  // namespace loop
