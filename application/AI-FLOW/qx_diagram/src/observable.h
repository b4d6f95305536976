#pragma once
// Listener lists of the diagram model: every model object that views redraw on keeps one. Listeners run
// synchronously, in the order in which they were added, inside the operation that changed the object.
#include <QtGlobal>
#include <functional>
#include <memory>

class Subscription;

class Observable
{
public:
    using ListenerId = quint64;
    using Listener = std::function<void()>;

    Observable();
    virtual ~Observable();
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    // Adds a listener; the id removes it again.
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);
    // Same as addListener, but the listener is removed when the returned subscription is destroyed (also safe when
    // this object is gone by then).
    [[nodiscard]] Subscription subscribe(Listener listener);
    // Calls every listener present when the call starts. A listener may remove listeners (also itself), add new
    // ones (they are called from the next notification on) or destroy this object.
    void notifyListeners();
    bool hasListeners() const;
    // Asks the processor to fetch the listener list ahead of a coming notification (walks over thousands of
    // objects, whose lists lie apart in memory, would otherwise wait for each in turn).
    void prefetchListeners() const { __builtin_prefetch(m_state.get()); }

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Owns one listener registration; removes it on destruction or reset().
class Subscription
{
public:
    Subscription() = default;
    Subscription(std::weak_ptr<Observable::State> state, Observable::ListenerId id);
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();

    void reset();
    bool isActive() const;

private:
    std::weak_ptr<Observable::State> m_state;
    Observable::ListenerId m_id = 0;
};
