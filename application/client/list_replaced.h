#pragma once
// Who is told that a list the client holds is another list now (loaded anew, or emptied at the end of a session):
// a view that reads the list where it stands (a drop-down's model) resets with it. A listener names the list by its
// address and lives as long as its context object.
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace listReplaced {

struct Listener
{
    QPointer<QObject> context;
    const void *list;
    std::function<void()> call;
};

inline std::vector<Listener> &listeners()
{
    static std::vector<Listener> all;
    return all;
}

inline void listen(QObject *context, const void *list, std::function<void()> call)
{
    std::erase_if(listeners(), [](const Listener &l) { return !l.context; });
    listeners().push_back({context, list, std::move(call)});
}

// Tells every listener of this list whose context still exists (a listener may remove others).
inline void notify(const void *list)
{
    std::erase_if(listeners(), [](const Listener &l) { return !l.context; });
    const std::vector<Listener> now = listeners();
    for (const Listener &l : now)
        if (l.context && l.list == list)
            l.call();
}

} // namespace listReplaced
