#include "observable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

// The listener list of one object, 32 bytes: a notification reads the lists of thousands of objects. Nearly every list
// holds one listener (the view of the object, a lambda capturing `this`): it lives inside the list in its compact form.
// Further listeners, and listeners that do not fit that form, live in the list's heap part one by one (the list may
// grow while a listener runs without moving the entry being called). The list is the inline listener (while used)
// followed by the heap part's entries; the inline one is only taken while there are no entries, so the entries stay in
// the order of their ids, which grow with each addition, and an id is found by binary search. Ids are counted per list
// in 32 bits.
//
// The list outlives its object while subscriptions refer to it (they find it marked ownerGone) or while a
// notification that destroyed the object is still running (it calls the remaining listeners with their captures
// intact, then frees the list).
struct Observable::State
{
    struct Entry
    {
        quint32 id = 0;
        bool removed = false;
        Listener listener;
    };
    using EntryList = std::vector<std::unique_ptr<Entry>>;
    // What a notification of a list with one inline listener does not read; made with the first entry (or the
    // 256th subscription).
    struct Extra
    {
        EntryList entries;
        quint32 firstId = 0;       // the inline listener's id
        quint32 subscriptions = 0; // those beyond the inline count's range
    };
    static constexpr quint8 inlineSubscriptionsMax = 255;

    InlineListener first{};   // while firstUsed
    Extra *extra = nullptr;   // null while no entry was added
    quint32 nextId = 1;       // without extra, the inline listener (if any) has nextId - 1
    quint16 notifying = 0;    // depth of the running notifications
    quint8 subscriptions = 0; // Subscription objects that refer to this list (up to inlineSubscriptionsMax)
    bool firstUsed : 1 = false;
    bool firstRemoved : 1 = false;
    bool hasRemoved : 1 = false;
    bool ownerGone : 1 = false;

    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State() { delete extra; }

    static State *create() { return new State; }
    static void destroy(State *state) { delete state; }

    Extra &ensureExtra()
    {
        if (!extra)
            extra = new Extra{{}, nextId - 1, 0};
        return *extra;
    }
    quint32 firstId() const { return extra ? extra->firstId : nextId - 1; }
    size_t entryCount() const { return extra ? extra->entries.size() : 0; }

    ListenerId addInline(const InlineListener &listener)
    {
        if (firstUsed || entryCount() > 0 || notifying > 0) {
            return add(Listener([compact = listener]() mutable { compact.call(compact.captures); }));
        }
        const quint32 id = nextId++;
        if (extra)
            extra->firstId = id;
        first = listener;
        firstRemoved = false;
        firstUsed = true;
        return id;
    }

    ListenerId add(Listener listener)
    {
        EntryList &entries = ensureExtra().entries;
        const quint32 id = nextId++;
        entries.push_back(std::make_unique<Entry>(Entry{id, false, std::move(listener)}));
        return id;
    }

    void remove(ListenerId key)
    {
        if (key == 0 || key > std::numeric_limits<quint32>::max())
            return;
        const auto id = quint32(key);
        if (firstUsed && firstId() == id) {
            if (firstRemoved)
                return;
            if (notifying > 0) {
                // The listener may be running right now: only mark it, compact after the notification.
                firstRemoved = true;
                hasRemoved = true;
            } else {
                firstUsed = false;
            }
            return;
        }
        if (!extra)
            return;
        EntryList &entries = extra->entries;
        const auto it = std::lower_bound(entries.begin(), entries.end(), id,
                                         [](const std::unique_ptr<Entry> &e, quint32 key) { return e->id < key; });
        if (it == entries.end() || (*it)->id != id || (*it)->removed)
            return;
        if (notifying > 0) {
            (*it)->removed = true;
            hasRemoved = true;
        } else {
            entries.erase(it);
        }
    }

    void compact()
    {
        if (!hasRemoved)
            return;
        if (firstUsed && firstRemoved) {
            firstUsed = false;
            firstRemoved = false;
        }
        if (extra)
            std::erase_if(extra->entries, [](const std::unique_ptr<Entry> &e) { return e->removed; });
        hasRemoved = false;
    }

    void retain()
    {
        if (subscriptions < inlineSubscriptionsMax)
            ++subscriptions;
        else
            ++ensureExtra().subscriptions;
    }
    // True when no subscription refers to the list any more.
    bool release()
    {
        if (extra && extra->subscriptions > 0)
            --extra->subscriptions;
        else
            --subscriptions;
        return subscriptions == 0;
    }

    // The object is gone and no notification runs: the listeners (and what they captured) go now, the list itself
    // when no subscription refers to it any more.
    void ownerGoneAndIdle()
    {
        // Held while the listeners go: what they captured may end subscriptions to this list.
        retain();
        firstUsed = false;
        firstRemoved = false;
        if (extra) {
            const EntryList entries = std::exchange(extra->entries, {});
        }
        if (release())
            destroy(this);
    }
};

Observable::Observable() : m_state(State::create()) {}

Observable::~Observable()
{
    m_state->ownerGone = true;
    if (m_state->notifying == 0)
        m_state->ownerGoneAndIdle();
}

Observable::ListenerId Observable::addListener(Listener listener)
{
    return m_state->add(std::move(listener));
}

Observable::ListenerId Observable::addInline(const InlineListener &listener)
{
    return m_state->addInline(listener);
}

void Observable::removeListener(ListenerId id)
{
    m_state->remove(id);
}

Subscription Observable::subscribe(Listener listener)
{
    return subscribed(addListener(std::move(listener)));
}

Subscription Observable::subscribed(ListenerId id)
{
    return Subscription(m_state, id);
}

void Observable::notifyListeners()
{
    // A listener may destroy this object: from then on only the list is used, which the destructor leaves alive
    // until the outermost notification ends. No reference count is touched: a zoom notifies every object of the
    // diagram, and read-modify-write steps on each would hold up the walk.
    State *state = m_state;
    struct Guard
    {
        State *state;
        ~Guard()
        {
            if (--state->notifying == 0) {
                state->compact();
                if (state->ownerGone)
                    state->ownerGoneAndIdle();
            }
        }
    };
    // Listeners added from here on are called from the next notification on.
    const bool callFirst = state->firstUsed && !state->firstRemoved;
    const size_t count = state->entryCount();
    ++state->notifying;
    const Guard guard{state};
    if (callFirst)
        state->first.call(state->first.captures); // in place: a mutable callable keeps what it changes
    for (size_t i = 0; i < count && i < state->entryCount(); ++i) {
        State::Entry &e = *state->extra->entries[i];
        if (!e.removed && e.listener)
            e.listener();
    }
}

bool Observable::hasListeners() const
{
    const State &state = *m_state;
    return (state.firstUsed && !state.firstRemoved) ||
           (state.extra && std::any_of(state.extra->entries.begin(), state.extra->entries.end(),
                                       [](const auto &e) { return !e->removed; }));
}

Subscription::Subscription(Observable::State *state, Observable::ListenerId id) : m_state(state), m_id(id)
{
    m_state->retain();
}

Subscription::Subscription(Subscription &&other) noexcept
    : m_state(std::exchange(other.m_state, nullptr)), m_id(std::exchange(other.m_id, 0))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_state = std::exchange(other.m_state, nullptr);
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
    Observable::State *state = std::exchange(m_state, nullptr);
    const Observable::ListenerId id = std::exchange(m_id, 0);
    if (!state)
        return;
    // Also while the object is gone but its last notification still runs: the listener is not called any more.
    state->remove(id);
    if (state->release() && state->ownerGone && state->notifying == 0)
        Observable::State::destroy(state);
}

bool Subscription::isActive() const
{
    return m_id != 0 && m_state && !m_state->ownerGone;
}
