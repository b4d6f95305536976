#pragma once
// Who is told, at once, that a client's session has ended: the last step of Tovik_API::endSession, before the log-out
// awaits anything. Pages that must take the user's view away at that moment (the home page: players, pushed pages,
// tabs) listen here. A listener lives as long as its context object.
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class Tovik_API;

namespace sessionEnd {

struct Listener
{
    QPointer<QObject> context;
    std::function<void(Tovik_API *)> call;
};

inline std::vector<Listener> &listeners()
{
    static std::vector<Listener> all;
    return all;
}

inline void listen(QObject *context, std::function<void(Tovik_API *)> call)
{
    listeners().push_back({context, std::move(call)});
}

// Tells every listener whose context still exists (a listener may close pages, and so remove others).
inline void notify(Tovik_API *api)
{
    std::erase_if(listeners(), [](const Listener &l) { return !l.context; });
    const std::vector<Listener> now = listeners();
    for (const Listener &l : now)
        if (l.context)
            l.call(api);
}

} // namespace sessionEnd
