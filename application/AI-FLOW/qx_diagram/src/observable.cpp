#include "observable.h"

#include <algorithm>
#include <utility>
#include <vector>

// A notification reads the members up to `keptAlive`, 64 bytes together, so that a walk over thousands of objects,
// each with its own list, waits for little memory per object. (Aligning the state to a cache line made a large
// diagram slower: aligned blocks leave gaps that scatter the diagram's other objects.) Nearly every list holds
// one listener (the view of the object): it lives inside the state. Further listeners live on the heap one by one
// (the list may grow while a listener runs without moving the entry being called). The list is the inline listener
// (while used) followed by `more`; the inline one is only taken while `more` is empty, so the entries stay in the
// order of their ids, which grow with each addition, and an id is found by binary search.
struct Observable::State
{
    struct Entry
    {
        ListenerId id = 0;
        Listener listener;
        bool removed = false;
    };
    using EntryList = std::vector<std::unique_ptr<Entry>>;

    int notifying = 0;
    bool firstUsed = false;
    bool firstRemoved = false;
    bool hasRemoved = false;
    Listener firstListener;
    std::unique_ptr<EntryList> more; // null while no further listener was added
    // Set when the observable is destroyed by one of its listeners: the list stays alive until the notification
    // that was running ends.
    std::shared_ptr<State> keptAlive;

    ListenerId firstId = 0;
    ListenerId nextId = 1;

    size_t moreCount() const { return more ? more->size() : 0; }

    void add(ListenerId id, Listener listener)
    {
        if (!firstUsed && moreCount() == 0 && notifying == 0) {
            firstId = id;
            firstListener = std::move(listener);
            firstRemoved = false;
            firstUsed = true;
            return;
        }
        if (!more)
            more = std::make_unique<EntryList>();
        more->push_back(std::make_unique<Entry>(Entry{id, std::move(listener)}));
    }

    void remove(ListenerId id)
    {
        if (firstUsed && firstId == id) {
            if (firstRemoved)
                return;
            if (notifying > 0) {
                // The listener may be running right now: only mark it, compact after the notification.
                firstRemoved = true;
                hasRemoved = true;
            } else {
                firstListener = nullptr;
                firstUsed = false;
            }
            return;
        }
        if (!more)
            return;
        const auto it = std::lower_bound(more->begin(), more->end(), id,
                                         [](const std::unique_ptr<Entry> &e, ListenerId key) { return e->id < key; });
        if (it == more->end() || (*it)->id != id || (*it)->removed)
            return;
        if (notifying > 0) {
            (*it)->removed = true;
            hasRemoved = true;
        } else {
            more->erase(it);
        }
    }

    void compact()
    {
        if (!hasRemoved)
            return;
        if (firstUsed && firstRemoved) {
            firstListener = nullptr;
            firstUsed = false;
        }
        if (more)
            std::erase_if(*more, [](const std::unique_ptr<Entry> &e) { return e->removed; });
        hasRemoved = false;
    }
};

Observable::Observable() : m_state(std::make_shared<State>()) {}

Observable::~Observable()
{
    if (m_state->notifying > 0)
        m_state->keptAlive = std::move(m_state);
}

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
    // A listener may destroy this object: from then on only the list is used, which the destructor leaves alive
    // until the outermost notification ends. No reference to the list is taken here: a zoom notifies every object
    // of the diagram, and a reference count change on each would hold up the walk.
    State *state = m_state.get();
    struct Guard
    {
        State *state;
        ~Guard()
        {
            if (--state->notifying == 0) {
                state->compact();
                if (state->keptAlive)
                    std::shared_ptr<State>(std::move(state->keptAlive)).reset();
            }
        }
    };
    // Listeners added from here on are called from the next notification on.
    const bool callFirst = state->firstUsed && !state->firstRemoved;
    const size_t count = state->moreCount();
    ++state->notifying;
    const Guard guard{state};
    if (callFirst && state->firstListener)
        state->firstListener();
    for (size_t i = 0; i < count && i < state->moreCount(); ++i) {
        State::Entry &e = *(*state->more)[i];
        if (!e.removed && e.listener)
            e.listener();
    }
}

bool Observable::hasListeners() const
{
    const State &state = *m_state;
    return (state.firstUsed && !state.firstRemoved) ||
           (state.more &&
            std::any_of(state.more->begin(), state.more->end(), [](const auto &e) { return !e->removed; }));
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
