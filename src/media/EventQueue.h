#pragma once
// The graph's event queue. Streaming threads and the GUI thread queue
// events; the window fetches them. Each queued event posts the window's
// notify message, from whatever thread queued it.
#include "MediaTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace media {

class EventQueue {
public:
    struct Event {
        std::int32_t code;
        LONG_PTR param1;
        LONG_PTR param2;
        // Why, for an event that reports a failure: it travels with its
        // event, so two queued errors keep their own reasons.
        std::string reason;
    };

    // Any thread.
    void push(std::int32_t code, LONG_PTR param1, LONG_PTR param2, std::string reason = {});
    // Waits up to timeoutMs (negative: without limit) for an event.
    bool pop(Event& out, std::int32_t timeoutMs);
    // Window 0 stops the notifications.
    void setNotify(HWND window, std::uint32_t message, LONG_PTR instanceData);
    void clear();

private:
    // Guards everything below: the queue and where its notices go.
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Event> events_;
    HWND window_ = 0;
    std::uint32_t message_ = 0;
    LONG_PTR instanceData_ = 0;
};

} // namespace media
