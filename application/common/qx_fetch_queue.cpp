/*
 * Runs queued coroutines up to a limit; each one that finishes calls the starter again, so the
 * waiting list drains itself.
 */
#include "common/qx_fetch_queue.h"

FetchQueue::FetchQueue(int atOnce) : m_state(std::make_shared<State>())
{
    // With a limit of 0 nothing would ever start.
    m_state->atOnce = std::max(1, atOnce);
}

void FetchQueue::add(QObject *owner, Fetch fetch)
{
    m_state->waiting.emplace_back(owner, std::move(fetch));
    startWaiting(m_state);
}

void FetchQueue::clear()
{
    m_state->waiting.clear();
}

void FetchQueue::startWaiting(const std::shared_ptr<State> &state)
{
    while (state->running < state->atOnce && !state->waiting.empty()) {
        auto [owner, fetch] = std::move(state->waiting.front());
        state->waiting.pop_front();
        if (!owner)
            continue;
        // Counted before the call: a fetch that finishes without suspending re-enters startWaiting
        // from inside run.
        ++state->running;
        run(state, std::move(fetch)); // not awaited
    }
}

QCoro::Task<> FetchQueue::run(std::shared_ptr<State> state, Fetch fetch)
{
    QCoro::Task<> fetching = fetch(); // (named: GCC 12 destroys temporaries in a co_await twice)
    co_await fetching;
    --state->running;
    startWaiting(state);
}
