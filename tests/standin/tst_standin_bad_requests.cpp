// The stand-in survives bad requests: every route, given a body that is not JSON, JSON of the wrong shape or members
// of the wrong types, answers (a route that cannot read its request answers 400 with a code and a msg) and the
// stand-in goes on serving.
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QtTest>

namespace {

// Bodies no route should die on.
const QList<QByteArray> kBodies = {
    QByteArray(),
    "not json at all",
    "{\"cut\": ",
    "null",
    "[]",
    "[1, \"two\", null]",
    "{}",
    "\"text\"",
    "12345678901234567890123",
    // the members routes read, with the wrong types
    R"({"id":"x","name":1,"callid":[],"content":{},"list":"x","data":5,"page":"a","pagesize":{},"odmid":"x",)"
    R"("devid":7,"title":null,"type":[],"flowtype":2,"description":[],"value":{},"items":"x","ids":"1,2",)"
    R"("audiofilename":3,"text":{},"messages":"x","parameter":"x","name_of_model":"plug","key":[],"chatid":"x"})",
    // nested nulls where records are expected
    R"({"id":null,"data":[null,{"id":null}],"list":[null],"items":[null,[]],"content":null})",
};

struct Answer
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    bool timedOut = false;
};

} // namespace

class TestStandinBadRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }
    void everyRouteAnswersMalformedBodies();
    void aThrowingRouteAnswers400();
};

void TestStandinBadRequests::everyRouteAnswersMalformedBodies()
{
    StandinFixture fx(false);
    Standin &s = fx.standin();
    s.streamDelayMs = 0;
    QNetworkAccessManager nam;
    nam.setTransferTimeout(3000); // a route that waits (a long poll) ends here; waiting is not dying
    const QStringList routes = s.routeKeys();
    QVERIFY(routes.size() > 50);

    struct Sent
    {
        QString route;
        int body;
        QNetworkReply *reply;
    };
    QList<Sent> sent;
    for (const QString &key : routes) {
        const qsizetype space = key.indexOf(QLatin1Char(' '));
        QByteArray method = key.left(space).toLatin1();
        QString path = key.mid(space + 1);
        if (path.endsWith(QLatin1Char('*')))
            path = path.chopped(1) + QStringLiteral("x");
        if (method == "*")
            method = "POST";
        for (int b = 0; b < kBodies.size(); ++b) {
            // a fresh token each time: a route may end the session it is called with; every second request is
            // a console session
            const QString token = s.issueToken(b % 2 ? QStringLiteral("backend") : QStringLiteral("user"));
            QUrl url(fx.scheme() + QStringLiteral("://") + fx.host() + path);
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("access_token"), token);
            for (const char *name : {"id", "devid", "page", "pagesize", "odmid", "callid", "filename", "type"})
                query.addQueryItem(QLatin1String(name), b % 3 ? QStringLiteral("x") : QStringLiteral("-1"));
            url.setQuery(query);
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            QNetworkReply *reply = nam.sendCustomRequest(request, method, kBodies[b]);
            sent << Sent{key, b, reply};
        }
    }
    QVERIFY(TestEnv::waitUntil(
        [&] { return std::all_of(sent.begin(), sent.end(), [](const Sent &x) { return x.reply->isFinished(); }); },
        120000));

    QStringList dropped;
    QStringList unreadable400;
    for (const Sent &x : sent) {
        QNetworkReply *reply = x.reply;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString what = x.route + QStringLiteral(" body ") + QString::number(x.body);
        if (status == 0 && reply->error() != QNetworkReply::OperationCanceledError &&
            reply->error() != QNetworkReply::TimeoutError)
            dropped << what + QStringLiteral(": ") + reply->errorString();
        if (status == 400) {
            const Json answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
            if (!answer.is_object() || !answer.contains("code") || !answer.contains("msg"))
                unreadable400 << what;
        }
        reply->deleteLater();
    }
    QVERIFY2(dropped.isEmpty(), qPrintable(dropped.mid(0, 20).join(QLatin1Char('\n'))));
    QVERIFY2(unreadable400.isEmpty(), qPrintable(unreadable400.mid(0, 20).join(QLatin1Char('\n'))));

    // still serving
    QNetworkReply *probe = nam.get(
        QNetworkRequest(QUrl(fx.scheme() + QStringLiteral("://") + fx.host() + QStringLiteral("/no/such/route"))));
    QVERIFY(TestEnv::waitUntil([&] { return probe->isFinished(); }));
    QCOMPARE(probe->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    probe->deleteLater();
}

void TestStandinBadRequests::aThrowingRouteAnswers400()
{
    StandinFixture fx(false);
    Standin &s = fx.standin();
    s.route("POST", QStringLiteral("/throws"), [](const HttpRequest &req, Responder) {
        const Json in = Standin::parseBody(req);
        (void)in.at("id").get<qint64>(); // throws on a body without an integer "id"
    });
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(fx.scheme() + QStringLiteral("://") + fx.host() + QStringLiteral("/throws")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = nam.post(request, QByteArray("{}"));
    QVERIFY(TestEnv::waitUntil([&] { return reply->isFinished(); }));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    const Json answer = Json::parse(reply->readAll().toStdString(), nullptr, false);
    QVERIFY(answer.is_object());
    QCOMPARE(answer["code"], Json(400));
    QVERIFY(answer["msg"].is_string() && !answer["msg"].get<std::string>().empty());
    reply->deleteLater();
}

QTEST_GUILESS_MAIN(TestStandinBadRequests)
#include "tst_standin_bad_requests.moc"
