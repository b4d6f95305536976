/*
 * Sorts the outcome of a request into one failure kind, testing from the transport inwards: HTTP
 * status, network error, content type, then the reply's own verdict. ofObject runs both stages and
 * stops at the first failure, so a later stage never hides an earlier cause.
 */
#include "client/request_failure.h"

#include "client/qx_api.h"
#include "client/qx_json.h"

RequestFailure RequestFailure::ofExchange(const ApiReply &raw)
{
    // The status goes first because Qt also reports an HTTP error as a network error: a 404 must
    // come out as Status, not as NoAnswer. Status 0 means no HTTP status and is left to the
    // switch.
    if (raw.status != 0 && (raw.status < 200 || raw.status >= 300))
        return RequestFailure{Kind::Status, raw.status, 0, QString()};
    switch (raw.error) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // the receive time-out aborts the request; an abort at the end of a session is dropped before this
        return of(Kind::TimedOut);
    case QNetworkReply::UnknownContentError:
        if (raw.status >= 200 && raw.status < 300)
            return of(Kind::TooLarge); // the body was given up at the size bound
        [[fallthrough]];
    default:
        return RequestFailure{Kind::NoAnswer, raw.status, 0, raw.errorText};
    }
    if (!raw.contentType.toLower().contains("json"))
        return of(Kind::NotJson);
    return {};
}

RequestFailure RequestFailure::ofReply(const Json &reply)
{
    if (!reply.is_object())
        return of(Kind::NotJson);
    if (Tovik_API::replyOk(reply))
        return {};
    const Json *code = jFind(reply, "code");
    return RequestFailure{Kind::Refused, 0, code && code->is_number_integer() ? code->get<qint64>() : 0,
                          jStr(reply, "msg")};
}

RequestFailure RequestFailure::ofObject(const ApiReply &raw, const std::optional<Json> &parsed)
{
    RequestFailure failure = ofExchange(raw);
    if (failure.failed())
        return failure;
    return parsed ? ofReply(*parsed) : of(Kind::NotJson);
}
