#pragma once
// Why one request failed, in terms a person can act on: no answer, no answer in time, an HTTP status, a reply that
// is not JSON or too large, a refusal with the service's own message, or a reply without the list asked for. The
// client fills it from the exchange itself, so that a failure line never repeats an older request's reason; the
// pages put it into words (QX_LoadFailure::reasonOf).
#include <QString>
#include <nlohmann/json.hpp>

struct ApiReply;

struct RequestFailure
{
    enum class Kind {
        None,       // the request succeeded
        NoAnswer,   // no reply came (connection refused, host not found, dropped); `message` is the transport's text
        TimedOut,   // nothing arrived within the receive time-out
        Status,     // the service answered with an HTTP status outside 200-299 (`status`)
        NotJson,    // the body is not a JSON object
        TooLarge,   // the body passed the size bound
        Refused,    // code not 0; `message` is the service's own message (may be empty), `code` its code
        Incomplete, // code 0 but the list or count asked for is missing or of another kind
    };
    Kind kind = Kind::None;
    int status = 0;
    qint64 code = 0;
    QString message;

    bool failed() const { return kind != Kind::None; }

    // The transport's verdict on a finished exchange: None when it brought a 2xx JSON reply, else why not.
    static RequestFailure ofExchange(const ApiReply &raw);
    // The verdict on a parsed reply: Refused when its `code` is not the integer 0, else None.
    static RequestFailure ofReply(const nlohmann::ordered_json &reply);
    static RequestFailure of(Kind kind) { return RequestFailure{kind, 0, 0, QString()}; }
};

class Tovik_API;

// Why the last request on `api` failed (kind None after one that succeeded). Every request of the client notes it when
// it completes (the exchange in Tovik_API::finish, an unreadable body or a refusal in getObject, postObject and
// keepMessage, a list in getRows and postRows; the console's list requests say more), so its caller reads it right
// after awaiting the request: it never tells of an older one. (GUI thread only.)
RequestFailure lastListFailure(const Tovik_API *api);
void noteListFailure(const Tovik_API *api, const RequestFailure &failure);
