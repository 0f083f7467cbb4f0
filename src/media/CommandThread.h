#pragma once
// A thread of its own for the GStreamer calls that can wait without bound:
// state changes, flushing seeks, steps and track switches. A flushing seek
// waits for every streaming thread to let go of its pad, and a state change
// for every element's; one element that never does (a GStreamer deadlock,
// a driver that hangs) would otherwise freeze the window for good. The GUI
// thread posts each call here and waits for it only as long as it may; a
// call that never ends leaves this thread stuck, not the window.
//
// Calls run one at a time, in the order they were posted.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace media {

class CommandThread {
public:
    using Ticket = std::uint64_t;

    CommandThread();
    // Runs what was posted to the end and joins: the caller has waited for
    // its last call already, or gives the thread up (Abandon).
    ~CommandThread();
    CommandThread(const CommandThread&) = delete;
    CommandThread& operator=(const CommandThread&) = delete;

    // Any thread. The call runs after every call posted before it; what
    // names it for the log and for busy().
    Ticket post(const char* what, std::function<void()> call);
    // Whether the call has returned, waiting up to ms for it.
    bool wait(Ticket ticket, int ms) const;
    bool done(Ticket ticket) const { return wait(ticket, 0); }
    // The call running now and how long it has been running (ms); none
    // when idle.
    struct Busy {
        const char* what = nullptr;
        std::int64_t ms = 0;
    };
    Busy busy() const;
    // Whether every call posted has returned.
    bool idle() const;

    // Gives a thread whose call does not return up: it goes on in the
    // background, runs the calls still posted once (if ever) that one
    // returns, and ends by itself. Whatever they hold lives until then.
    static void Abandon(std::unique_ptr<CommandThread> thread);
    // Threads given up that have not ended yet.
    static int Abandoned();
    // Waits up to ms for every thread given up to end; whether they did.
    static bool WaitForAbandoned(int ms);

private:
    struct State;
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace media
