#include "observable.h"

#include <algorithm>
#include <utility>

struct Observable::State
{
    struct Entry
    {
        ListenerId id;
        Listener listener;
        bool removed;
    };
    // A deque keeps the entries in place while listeners append to it during a notification.
    std::deque<Entry> entries;
    ListenerId nextId = 1;
    int notifying = 0;
    bool hasRemoved = false;

    void remove(ListenerId id)
    {
        for (Entry &e : entries) {
            if (e.id == id && !e.removed) {
                if (notifying > 0) {
                    // The listener may be running right now: only mark it, compact after the notification.
                    e.removed = true;
                    hasRemoved = true;
                } else {
                    entries.erase(entries.begin() + (&e - &entries.front()));
                }
                return;
            }
        }
    }

    void compact()
    {
        if (!hasRemoved)
            return;
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry &e) { return e.removed; }),
                      entries.end());
        hasRemoved = false;
    }
};

Observable::Observable() : m_state(std::make_shared<State>()) {}

Observable::~Observable() = default;

Observable::ListenerId Observable::addListener(Listener listener)
{
    const ListenerId id = m_state->nextId++;
    m_state->entries.push_back({id, std::move(listener), false});
    return id;
}

void Observable::removeListener(ListenerId id)
{
    m_state->remove(id);
}

Subscription Observable::subscribe(Listener listener)
{
    return Subscription(m_state, addListener(std::move(listener)));
}

void Observable::notifyListeners()
{
    // Keep the list alive even when a listener destroys this object.
    const std::shared_ptr<State> state = m_state;
    const size_t count = state->entries.size();
    ++state->notifying;
    for (size_t i = 0; i < count && i < state->entries.size(); ++i) {
        State::Entry &e = state->entries[i];
        if (!e.removed && e.listener)
            e.listener();
    }
    if (--state->notifying == 0)
        state->compact();
}

bool Observable::hasListeners() const
{
    return std::any_of(m_state->entries.begin(), m_state->entries.end(), [](const auto &e) { return !e.removed; });
}

Subscription::Subscription(std::weak_ptr<Observable::State> state, Observable::ListenerId id)
    : m_state(std::move(state)), m_id(id)
{
}

Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(std::exchange(other.m_id, 0))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Subscription::~Subscription()
{
    reset();
}

void Subscription::reset()
{
    if (auto state = m_state.lock())
        state->remove(m_id);
    m_state.reset();
    m_id = 0;
}

bool Subscription::isActive() const
{
    return m_id != 0 && !m_state.expired();
}
