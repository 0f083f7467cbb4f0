/*
 * Hands events from the threads that push them to the caller of pop, first in, first out. One lock
 * covers the queue and the notify target, while the window messages are posted after it is
 * released.
 */
#include "EventQueue.h"

#include "Window.h"

#include <utility>

namespace media {

void EventQueue::push(std::int32_t code, LONG_PTR param1, LONG_PTR param2, std::string reason)
{
    // The target is copied under the lock, so window, message and instance data belong together
    // even if setNotify runs meanwhile.
    HWND window;
    std::uint32_t message;
    LONG_PTR instanceData;
    {
        std::lock_guard guard(lock_);
        events_.push_back({code, param1, param2, std::move(reason)});
        window = window_;
        message = message_;
        instanceData = instanceData_;
    }
    ready_.notify_all();
    if (window)
        PostMessage(window, message, 0, instanceData);
}

bool EventQueue::pop(Event& out, std::int32_t timeoutMs)
{
    std::unique_lock guard(lock_);
    auto available = [this] { return !events_.empty(); };
    // The predicate guards against spurious wake-ups and against another reader taking the event
    // first. A timeout of 0 only looks and returns at once.
    if (timeoutMs < 0)
        ready_.wait(guard, available);
    else if (!ready_.wait_for(guard, std::chrono::milliseconds(timeoutMs), available))
        return false;
    out = std::move(events_.front());
    events_.pop_front();
    return true;
}

void EventQueue::setNotify(HWND window, std::uint32_t message, LONG_PTR instanceData)
{
    // Read under the same lock that stores the window, so no event falls between: an earlier one
    // is seen here, a later one is posted by push. Three waiting events give one message, so the
    // receiver has to pop until the queue is empty.
    bool pending;
    {
        std::lock_guard guard(lock_);
        window_ = window;
        message_ = message;
        instanceData_ = instanceData;
        pending = !events_.empty();
    }
    // Events queued before anyone listened would otherwise wait for the
    // next one to be noticed.
    if (window && pending)
        PostMessage(window, message, 0, instanceData);
}

void EventQueue::clear()
{
    // The notify target stays set. A message already posted can still arrive and find the queue
    // empty.
    std::lock_guard guard(lock_);
    events_.clear();
}

} // namespace media
