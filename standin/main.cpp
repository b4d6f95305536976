// lumora-standin: runs the stand-in service on loopback.
//   lumora-standin [--port N] [--tls DIR] [--seed-token TOKEN] [--auto-confirm-scan] [--fail PATH=MODE[*COUNT]]...
//   lumora-standin --prepare-audio   (speaks the seeded recordings into the audio cache and exits)
// With --tls it makes (or reuses) a private CA and server certificate in DIR and speaks HTTPS; DIR/ca.pem is the
// file the app is told to trust. It prints "listening on <scheme>://127.0.0.1:<port>" once ready. --fail makes the
// next COUNT requests (1 when not given) to PATH fail in the named way (Stall, Status500, Cut, PlainText, Refuse,
// DeepNesting, EndlessLine, HugeReply, ManyRows, DistinctRows, NullRows), to try a page's failures by hand; the
// list length of ManyRows and DistinctRows is --many-rows N (300000 when not given).
#include "recordings.h"
#include "standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace {
// "PATH=MODE" or "PATH=MODE*COUNT" into failNext; false when the text is not of that shape.
bool addFailure(Standin &standin, const QString &spec)
{
    static const QHash<QString, FailMode> modes{
        {QStringLiteral("Status500"), FailMode::Status500},
        {QStringLiteral("Cut"), FailMode::Cut},
        {QStringLiteral("PlainText"), FailMode::PlainText},
        {QStringLiteral("Stall"), FailMode::Stall},
        {QStringLiteral("Refuse"), FailMode::Refuse},
        {QStringLiteral("DeepNesting"), FailMode::DeepNesting},
        {QStringLiteral("EndlessLine"), FailMode::EndlessLine},
        {QStringLiteral("HugeReply"), FailMode::HugeReply},
        {QStringLiteral("ManyRows"), FailMode::ManyRows},
        {QStringLiteral("SlowReply"), FailMode::SlowReply},
        {QStringLiteral("NullRows"), FailMode::NullRows},
        {QStringLiteral("DistinctRows"), FailMode::DistinctRows},
    };
    const qsizetype equals = spec.lastIndexOf(QLatin1Char('='));
    if (equals <= 0)
        return false;
    const QStringList modeAndCount = spec.mid(equals + 1).split(QLatin1Char('*'));
    const auto mode = modes.constFind(modeAndCount.first());
    bool countOk = true;
    const int count = modeAndCount.size() > 1 ? modeAndCount.at(1).toInt(&countOk) : 1;
    if (mode == modes.constEnd() || modeAndCount.size() > 2 || !countOk || count < 1)
        return false;
    standin.failNext(spec.left(equals), *mode, count);
    return true;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("port to listen on"), QStringLiteral("port"),
                                  QStringLiteral("0"));
    QCommandLineOption tlsOption(QStringLiteral("tls"), QStringLiteral("folder for TLS material"),
                                 QStringLiteral("dir"));
    QCommandLineOption seedOption(QStringLiteral("seed-token"), QStringLiteral("a session token to accept"),
                                  QStringLiteral("token"));
    QCommandLineOption delayOption(QStringLiteral("stream-delay"), QStringLiteral("ms between streamed lines"),
                                   QStringLiteral("ms"), QStringLiteral("60"));
    QCommandLineOption autoScanOption(QStringLiteral("auto-confirm-scan"),
                                      QStringLiteral("report the WeChat scan and confirm it a few seconds after the "
                                                     "QR code is fetched"));
    QCommandLineOption prepareOption(QStringLiteral("prepare-audio"),
                                     QStringLiteral("speak the seeded recordings into the audio cache and exit"));
    QCommandLineOption failOption(QStringLiteral("fail"),
                                  QStringLiteral("make the next requests to a path fail: PATH=MODE or PATH=MODE*COUNT"),
                                  QStringLiteral("path=mode"));
    QCommandLineOption fileRateOption(QStringLiteral("file-rate"),
                                      QStringLiteral("send stored files (recordings, voice messages) at this many "
                                                     "bytes a second"),
                                      QStringLiteral("bytes"), QStringLiteral("0"));
    QCommandLineOption manyRowsOption(QStringLiteral("many-rows"),
                                      QStringLiteral("the list length of the ManyRows and DistinctRows failures"),
                                      QStringLiteral("rows"), QStringLiteral("300000"));
    parser.addOptions({portOption, tlsOption, seedOption, delayOption, autoScanOption, prepareOption, failOption,
                       fileRateOption, manyRowsOption});
    parser.process(app);
    if (parser.isSet(prepareOption)) {
        prepareSpokenRecordings();
        return 0;
    }

    Standin standin;
    standin.streamDelayMs = parser.value(delayOption).toInt();
    standin.fileBytesPerSecond = parser.value(fileRateOption).toLongLong();
    standin.manyRowsCount = parser.value(manyRowsOption).toInt();
    if (parser.isSet(seedOption))
        standin.addToken(parser.value(seedOption), QStringLiteral("user"));
    if (parser.isSet(autoScanOption))
        standin.state["wechat"]["autoConfirmMs"] = 5000;
    for (const QString &failure : parser.values(failOption)) {
        if (!addFailure(standin, failure)) {
            QTextStream(stderr) << "--fail " << failure << ": expected PATH=MODE or PATH=MODE*COUNT\n";
            return 1;
        }
    }
    TlsMaterial tls;
    if (parser.isSet(tlsOption)) {
        tls = ensureTlsMaterial(parser.value(tlsOption));
        if (!tls.valid()) {
            QTextStream(stderr) << "cannot make TLS material in " << parser.value(tlsOption) << "\n";
            return 1;
        }
    }
    if (!standin.start(parser.value(portOption).toUShort(), tls.certFile, tls.keyFile)) {
        QTextStream(stderr) << "cannot listen\n";
        return 1;
    }
    QTextStream(stdout) << "listening on " << standin.scheme() << "://" << standin.host() << Qt::endl;
    return app.exec();
}
