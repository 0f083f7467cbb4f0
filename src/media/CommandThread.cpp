#include "CommandThread.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace media {

namespace {

using Clock = std::chrono::steady_clock;

// Threads given up that have not ended, and the wait for them to end.
std::mutex abandonedLock;
std::condition_variable abandonedEnded;
int abandoned = 0; // guarded by abandonedLock

// Pipelines still shutting down by themselves finish before the program
// does (their threads and memory with them), unless one has hung.
struct WaitAtExit {
    ~WaitAtExit()
    {
        constexpr int kShutDownMs = 5000;
        if (!CommandThread::WaitForAbandoned(kShutDownMs))
            std::fprintf(stderr, "tovaro: a pipeline has not shut down; the program ends without it\n");
    }
} waitAtExit;

} // namespace

struct CommandThread::State {
    mutable std::mutex lock; // guards everything below
    mutable std::condition_variable changed;
    struct Call {
        Ticket ticket;
        const char* what;
        std::function<void()> run;
    };
    std::deque<Call> calls;
    Ticket posted = 0;
    Ticket finished = 0;
    // The call running now and when it began; max when none runs.
    const char* running = nullptr;
    Clock::time_point runningSince = Clock::time_point::max();
    bool stopping = false;
    bool givenUp = false;
};

CommandThread::CommandThread() : state_(std::make_shared<State>())
{
    thread_ = std::thread(&CommandThread::run, state_);
}

CommandThread::~CommandThread()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    thread_.join();
}

void CommandThread::run(std::shared_ptr<State> state)
{
    std::unique_lock guard(state->lock);
    for (;;) {
        state->changed.wait(guard, [&] { return state->stopping || !state->calls.empty(); });
        if (state->calls.empty())
            break;
        State::Call call = std::move(state->calls.front());
        state->calls.pop_front();
        state->running = call.what;
        state->runningSince = Clock::now();
        guard.unlock();
        call.run();
        // What the call holds goes with it, before the caller hears that it
        // is done.
        call.run = nullptr;
        guard.lock();
        state->finished = call.ticket;
        state->running = nullptr;
        state->runningSince = Clock::time_point::max();
        state->changed.notify_all();
    }
    const bool givenUp = state->givenUp;
    guard.unlock();
    if (givenUp) {
        // What the calls held goes before this thread counts as ended.
        state.reset();
        std::lock_guard count(abandonedLock);
        --abandoned;
        abandonedEnded.notify_all();
    }
}

CommandThread::Ticket CommandThread::post(const char* what, std::function<void()> call)
{
    Ticket ticket;
    {
        std::lock_guard guard(state_->lock);
        ticket = ++state_->posted;
        state_->calls.push_back({ticket, what, std::move(call)});
    }
    state_->changed.notify_all();
    return ticket;
}

bool CommandThread::wait(Ticket ticket, int ms) const
{
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, std::chrono::milliseconds(ms > 0 ? ms : 0),
                                    [&] { return state_->finished >= ticket; });
}

CommandThread::Busy CommandThread::busy() const
{
    std::lock_guard guard(state_->lock);
    if (!state_->running)
        return {};
    return {state_->running,
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - state_->runningSince).count()};
}

bool CommandThread::idle() const
{
    std::lock_guard guard(state_->lock);
    return state_->finished == state_->posted;
}

void CommandThread::Abandon(std::unique_ptr<CommandThread> thread)
{
    if (!thread || !thread->thread_.joinable())
        return;
    {
        std::lock_guard count(abandonedLock);
        ++abandoned;
    }
    {
        std::lock_guard guard(thread->state_->lock);
        thread->state_->stopping = true;
        thread->state_->givenUp = true;
    }
    thread->state_->changed.notify_all();
    thread->thread_.detach();
}

int CommandThread::Abandoned()
{
    std::lock_guard count(abandonedLock);
    return abandoned;
}

bool CommandThread::WaitForAbandoned(int ms)
{
    std::unique_lock count(abandonedLock);
    return abandonedEnded.wait_for(count, std::chrono::milliseconds(ms), [] { return abandoned == 0; });
}

} // namespace media
