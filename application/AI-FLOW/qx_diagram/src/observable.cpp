#include "observable.h"

#include <algorithm>
#include <utility>
#include <vector>

struct Observable::State
{
    struct Entry
    {
        ListenerId id = 0;
        Listener listener;
        bool removed = false;
    };
    // Nearly every list holds one listener (the view of the object), so the first entry lives inside the state and
    // a diagram of thousands of elements, arrows and bend points keeps its lists small enough for the processor's
    // caches. Further entries live on the heap one by one: the list may grow while a listener runs (it adds a
    // listener) without moving the entry being called. The list is `first` (while used) followed by `more`; `first`
    // is only taken while `more` is empty, so the entries stay in the order of their ids, which grow with each
    // addition, and an id is found by binary search.
    Entry first;
    bool firstUsed = false;
    std::vector<std::unique_ptr<Entry>> more;
    ListenerId nextId = 1;
    int notifying = 0;
    bool hasRemoved = false;

    size_t size() const { return (firstUsed ? 1 : 0) + more.size(); }
    Entry &at(size_t i) { return firstUsed ? (i == 0 ? first : *more[i - 1]) : *more[i]; }

    void add(ListenerId id, Listener listener)
    {
        if (!firstUsed && more.empty() && notifying == 0) {
            first.id = id;
            first.listener = std::move(listener);
            first.removed = false;
            firstUsed = true;
        } else {
            more.push_back(std::make_unique<Entry>(Entry{id, std::move(listener)}));
        }
    }

    void remove(ListenerId id)
    {
        Entry *entry = nullptr;
        auto it = more.end();
        if (firstUsed && first.id == id) {
            entry = &first;
        } else {
            it = std::lower_bound(more.begin(), more.end(), id,
                                  [](const std::unique_ptr<Entry> &e, ListenerId key) { return e->id < key; });
            if (it != more.end() && (*it)->id == id)
                entry = it->get();
        }
        if (!entry || entry->removed)
            return;
        if (notifying > 0) {
            // The listener may be running right now: only mark it, compact after the notification.
            entry->removed = true;
            hasRemoved = true;
        } else if (entry == &first) {
            first.listener = nullptr;
            firstUsed = false;
        } else {
            more.erase(it);
        }
    }

    void compact()
    {
        if (!hasRemoved)
            return;
        if (firstUsed && first.removed) {
            first.listener = nullptr;
            firstUsed = false;
        }
        std::erase_if(more, [](const std::unique_ptr<Entry> &e) { return e->removed; });
        hasRemoved = false;
    }
};

Observable::Observable() : m_state(std::make_shared<State>()) {}

Observable::~Observable() = default;

Observable::ListenerId Observable::addListener(Listener listener)
{
    const ListenerId id = m_state->nextId++;
    m_state->add(id, std::move(listener));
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
    const size_t count = state->size();
    ++state->notifying;
    for (size_t i = 0; i < count && i < state->size(); ++i) {
        State::Entry &e = state->at(i);
        if (!e.removed && e.listener)
            e.listener();
    }
    if (--state->notifying == 0)
        state->compact();
}

bool Observable::hasListeners() const
{
    const State &state = *m_state;
    return (state.firstUsed && !state.first.removed) ||
           std::any_of(state.more.begin(), state.more.end(), [](const auto &e) { return !e->removed; });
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
