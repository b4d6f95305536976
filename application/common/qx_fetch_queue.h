#pragma once
// Fetches run a few at a time, in the order they were asked for. The rows of a long list each fetch a text of their
// own; started all at once, every one holds a connection and its buffers, and a service that sends long bodies makes
// them all arrive together.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

class FetchQueue
{
public:
    // A fetch: called when its turn comes, it starts and hands back its task.
    using Fetch = std::function<QCoro::Task<>()>;

    explicit FetchQueue(int atOnce);

    // Queues a fetch for `owner` (its page); it is passed over when the owner has gone before its turn.
    void add(QObject *owner, Fetch fetch);
    // Drops the fetches that have not started (a reload); running ones run on.
    void clear();

private:
    struct State
    {
        int atOnce = 1;
        int running = 0;
        std::deque<std::pair<QPointer<QObject>, Fetch>> waiting;
    };
    // (static, and the state shared: a fetch may end after the queue's owner has gone)
    static void startWaiting(const std::shared_ptr<State> &state);
    static QCoro::Task<> run(std::shared_ptr<State> state, Fetch fetch);

    std::shared_ptr<State> m_state;
};
