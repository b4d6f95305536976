#pragma once
// Listener lists of the diagram model: every model object that views redraw on keeps one. Listeners run
// synchronously, in the order in which they were added, inside the operation that changed the object.
#include <QtGlobal>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class Subscription;

// What a model object takes as a listener: a callable without arguments.
template <typename F>
concept ListenerCallable = std::constructible_from<std::function<void()>, F>;

class Observable
{
public:
    using ListenerId = quint64;
    using Listener = std::function<void()>;

    Observable();
    virtual ~Observable();
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    // Adds a listener (any callable without arguments); the id removes it again. A callable that is trivially
    // copyable and no larger than a pointer (a lambda capturing `this` or one reference) is kept inside the list;
    // others, and a Listener passed as such, are kept on the heap.
    template <ListenerCallable F> ListenerId addListener(F &&listener)
    {
        using Fn = std::decay_t<F>;
        if constexpr (fitsInline<Fn>()) {
            if constexpr (std::is_pointer_v<Fn>) {
                if (!listener) // a null function is kept like an empty Listener: never called
                    return addListener(Listener());
            }
            InlineListener compact;
            compact.call = &callInline<Fn>;
            const Fn callable(std::forward<F>(listener));
            std::memcpy(compact.captures, &callable, sizeof(Fn));
            return addInline(compact);
        } else {
            return addListener(Listener(std::forward<F>(listener)));
        }
    }
    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);
    // Same as addListener, but the listener is removed when the returned subscription is destroyed (also safe when
    // this object is gone by then).
    template <ListenerCallable F> [[nodiscard]] Subscription subscribe(F &&listener);
    [[nodiscard]] Subscription subscribe(Listener listener);
    // Calls every listener present when the call starts. A listener may remove listeners (also itself), add new
    // ones (they are called from the next notification on) or destroy this object.
    void notifyListeners();
    bool hasListeners() const;
    // Asks the processor to fetch the listener list ahead of a coming notification (walks over thousands of
    // objects, whose lists lie apart in memory, would otherwise wait for each in turn).
    void prefetchListeners() const { __builtin_prefetch(m_state); }

    struct State;

private:
    // A listener in its compact form: the callable's bytes and the function that calls it in place.
    struct InlineListener
    {
        void (*call)(void *captures);
        alignas(void *) unsigned char captures[sizeof(void *)];
    };
    template <typename Fn> static constexpr bool fitsInline()
    {
        return std::is_trivially_copyable_v<Fn> && std::is_trivially_destructible_v<Fn> &&
               sizeof(Fn) <= sizeof(void *) && alignof(Fn) <= alignof(void *) && std::is_invocable_v<Fn &>;
    }
    template <typename Fn> static void callInline(void *captures)
    {
        std::invoke(*std::launder(static_cast<Fn *>(captures)));
    }
    ListenerId addInline(const InlineListener &listener);
    Subscription subscribed(ListenerId id);

    State *m_state;
};

// Owns one listener registration; removes it on destruction or reset(). Subscriptions, like the objects they
// observe, belong to one thread.
class Subscription
{
public:
    Subscription() = default;
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();

    void reset();
    // True while the registration stands and its object lives.
    bool isActive() const;

private:
    friend class Observable;
    Subscription(Observable::State *state, Observable::ListenerId id);

    Observable::State *m_state = nullptr; // the list stays allocated while a subscription refers to it
    Observable::ListenerId m_id = 0;
};

template <ListenerCallable F> Subscription Observable::subscribe(F &&listener)
{
    return subscribed(addListener(std::forward<F>(listener)));
}
