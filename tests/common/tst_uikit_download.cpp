// File download and text fetch against the stand-in service, with the real save dialog.
#include "common/qx_file_picker.h"
#include "common/qx_other.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Returns the picker's dialog only if it is in save mode, so an open-file dialog makes the
// caller's check fail like no dialog at all.
QFileDialog *saveDialog()
{
    QFileDialog *d = QX_FilePicker::currentDialog();
    return d && d->acceptMode() == QFileDialog::AcceptSave ? d : nullptr;
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a missing file is
// not confused with an empty one in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

class TestUikitDownload : public QObject
{
    Q_OBJECT
    std::unique_ptr<StandinFixture> m_fx;
    QTemporaryDir m_dir;
    QString m_base;

private slots:
    void initTestCase()
    {
        TestEnv::init();
        m_fx = std::make_unique<StandinFixture>();
        m_fx->pointAppAtStandin(); // https with the test's private CA
        m_base = m_fx->scheme() + "://" + m_fx->host();
        QByteArray big(300000, 'x');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char('a' + i % 26);
        auto &s = m_fx->standin();
        // The body is captured by value because the handler runs long after this function's local
        // has gone.
        s.route("GET", "/files/export.md", [big](const HttpRequest &, Responder r) { r->send(200, "text/markdown", big); });
        s.route("GET", "/files/missing", [](const HttpRequest &, Responder r) { r->send(404, "text/plain", "gone"); });
        // The odd spacing, the 2.0 and the non-ASCII letter are there for textContent(), which
        // expects the blanks to go but the number's spelling to stay.
        s.route("GET", "/files/data.json", [](const HttpRequest &, Responder r) {
            r->send(200, "application/json; charset=utf-8", "{ \"a\" : [1, 2.0],\n \"b\": \"文\" }");
        });
        s.route("GET", "/files/text.txt", [](const HttpRequest &, Responder r) {
            r->send(200, "text/plain; charset=utf-8", QString(" line one\n第二行 \n").toUtf8());
        });
        s.route("GET", "/files/broken.json", [](const HttpRequest &, Responder r) {
            r->send(200, "application/json", "{ not json");
        });
    }
    void cleanupTestCase() { m_fx.reset(); }

    // The rows fix these rules: only the part after the last slash of either kind survives,
    // leading dots and control characters go, and a name with nothing left becomes "download". So
    // ".." loses both dots and ends as "download", while ".bashrc" keeps "bashrc".
    void safeNames_data()
    {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "download.md" << "download.md";
        QTest::newRow("folders") << "../../etc/passwd" << "passwd";
        QTest::newRow("windows folders") << "a\\b\\c.pdf" << "c.pdf";
        QTest::newRow("parent") << ".." << "download";
        QTest::newRow("hidden") << ".bashrc" << "bashrc";
        // The hex escape ends at "y", which is not a hex digit, so the name holds the single
        // character 0x01 between x and y.
        QTest::newRow("control characters") << QString("x\x01y\n.md") << "xy.md";
        QTest::newRow("empty") << "" << "download";
        QTest::newRow("trailing slash") << "dir/" << "download";
        QTest::newRow("chinese") << "录音 1.mp3" << "录音 1.mp3";
    }
    void safeNames()
    {
        QFETCH(QString, proposed);
        QFETCH(QString, safe);
        QCOMPARE(safeDownloadName(proposed), safe);
    }

    // The task opens its dialog before it is awaited, so the test can choose a target and accept
    // first, then let the transfer run to its end.
    void downloadThroughSaveDialog()
    {
        auto task = downloadFile(m_base + "/files/export.md", "../download.md");
        QFileDialog *dialog = saveDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Save"));
        // The proposed name was "../download.md", so this shows that the name is made safe before
        // the dialog offers it.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), QString("download.md"));
        const QString target = m_dir.filePath("saved.md");
        dialog->selectFile(target);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own handling still runs.
        static_cast<QDialog *>(dialog)->accept();
        QVERIFY(runTask(std::move(task)));
        QCOMPARE(readAll(target).size(), 300000);
        QCOMPARE(m_fx->standin().requestsTo("/files/export.md").size(), 1);
        // no token or cookie rides along
        QVERIFY(!m_fx->standin().requestsTo("/files/export.md").first().hasParam("access_token"));
    }

    void cancelledDialogDownloadsNothing()
    {
        // The test before this one fetched the same path, and its logged request would make the
        // emptiness check below fail.
        m_fx->standin().clearLog();
        auto task = downloadFile(m_base + "/files/export.md", "download.pdf");
        QFileDialog *dialog = saveDialog();
        QVERIFY(dialog);
        dialog->reject();
        QVERIFY(!runTask(std::move(task)));
        QVERIFY(m_fx->standin().requestsTo("/files/export.md").isEmpty());
    }

    void failuresGiveFalseAndKeepTheOldFile_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("status 404") << "/files/missing";
        // Port 1 on the loopback address is expected to have no listener, so the connection itself
        // fails and no HTTP status arrives.
        QTest::newRow("no server") << "https://127.0.0.1:1/x";
        QTest::newRow("file address") << "file:///etc/hostname";
        QTest::newRow("not an address") << "::nonsense";
    }
    void failuresGiveFalseAndKeepTheOldFile()
    {
        QFETCH(QString, url);
        const QString target = m_dir.filePath("keep.txt");
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        const QString address = url.startsWith('/') ? m_base + url : url;
        QVERIFY(!runTask(downloadFileTo(address, target)));
        QCOMPARE(readAll(target), QByteArray("old"));
        // Hidden files are listed too, so a partial download kept beside the target under a
        // similar name would raise the count above 1.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter("keep").size(), 1); // no leftovers
    }

    // Valid JSON comes back compacted with 2.0 still written as 2.0, and plain text keeps its
    // blanks and line ends. Every kind of failure gives an empty string, so callers cannot tell a
    // 404 from broken JSON.
    void textContent_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("json becomes compact text") << "/files/data.json" << "{\"a\":[1,2.0],\"b\":\"文\"}";
        QTest::newRow("text unchanged") << "/files/text.txt" << " line one\n第二行 \n";
        QTest::newRow("404") << "/files/missing" << "";
        QTest::newRow("broken json") << "/files/broken.json" << "";
        QTest::newRow("unreachable") << "https://127.0.0.1:1/x" << "";
        QTest::newRow("not web") << "file:///etc/hostname" << "";
    }
    void textContent()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        const QString address = url.startsWith('/') ? m_base + url : url;
        QCOMPARE(runTask(GetTextContent(address)), expected);
    }
};

QTEST_MAIN(TestUikitDownload)
#include "tst_uikit_download.moc"
