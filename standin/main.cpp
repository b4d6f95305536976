// lumora-standin: runs the stand-in service on loopback.
//   lumora-standin [--port N] [--tls DIR] [--seed-token TOKEN] [--auto-confirm-scan]
//   lumora-standin --prepare-audio   (speaks the seeded recordings into the audio cache and exits)
// With --tls it makes (or reuses) a private CA and server certificate in DIR and speaks HTTPS; DIR/ca.pem is the
// file the app is told to trust. It prints "listening on <scheme>://127.0.0.1:<port>" once ready.
#include "recordings.h"
#include "standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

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
    QCommandLineOption fileRateOption(QStringLiteral("file-rate"),
                                      QStringLiteral("send stored files (recordings, voice messages) at this many "
                                                     "bytes a second"),
                                      QStringLiteral("bytes"), QStringLiteral("0"));
    parser.addOptions({portOption, tlsOption, seedOption, delayOption, autoScanOption, prepareOption, fileRateOption});
    parser.process(app);
    if (parser.isSet(prepareOption)) {
        prepareSpokenRecordings();
        return 0;
    }

    Standin standin;
    standin.streamDelayMs = parser.value(delayOption).toInt();
    standin.fileBytesPerSecond = parser.value(fileRateOption).toLongLong();
    if (parser.isSet(seedOption))
        standin.addToken(parser.value(seedOption), QStringLiteral("user"));
    if (parser.isSet(autoScanOption))
        standin.state["wechat"]["autoConfirmMs"] = 5000;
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
