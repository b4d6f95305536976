#pragma once
// Why one request failed, in terms a person can act on: no answer, no answer in time, an HTTP status, a reply that
// is not JSON or too large, a refusal with the service's own message, or a reply without the list asked for. The
// client fills it from the exchange itself and hands it back with the reply (ListReply::failure, Loaded), so that a
// failure line never repeats another request's reason; the pages put it into words (QX_LoadFailure::reasonOf).
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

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
    // The verdict on an exchange and what was read of it (`parsed`, nullopt when no JSON object could be read): the
    // exchange's failure, else NotJson without an object, else the service's refusal.
    static RequestFailure ofObject(const ApiReply &raw, const std::optional<nlohmann::ordered_json> &parsed);
    static RequestFailure of(Kind kind) { return RequestFailure{kind, 0, 0, QString()}; }
};

// What a request gives the page that asked for it: whether it did what was asked and, when not, why. The reason is
// this request's own, carried with its reply: a page never reads it from a place that other requests write.
struct Loaded
{
    bool ok = false;
    // None when ok; else why (None only for a request dropped without an answer: the client or the session went).
    RequestFailure failure;

    // reads as the yes or no that the routines gave before they carried their reason
    operator bool() const { return ok; }
    static Loaded success() { return Loaded{true, RequestFailure()}; }
    static Loaded failed(const RequestFailure &why) { return Loaded{false, why}; }
    // ok exactly when `outcome` is None
    static Loaded of(const RequestFailure &outcome) { return Loaded{!outcome.failed(), outcome}; }
};
