// The awaitable file picker: picks answered by the test queue and picks made in the real (Qt) dialog, open one and
// many files, save with a suggested name, cancel, and a page that closes while its pick is open.
#include "common/qx_file_picker.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The end of a task, seen from the test: whether it completed and with what.
template <typename T> struct Outcome
{
    bool done = false;
    // Value-initialised, so a read before completion gives an empty string or list. Check done
    // first: a cancelled pick also completes with an empty value.
    T value{};
};

// Takes the task over and starts no wait of its own. The returned outcome is shared with the
// completion callback, so a pick that finishes after a failed test has returned still writes into
// live memory.
template <typename T> std::shared_ptr<Outcome<T>> watch(QCoro::Task<T> &&task)
{
    auto outcome = std::make_shared<Outcome<T>>();
    // The application object is the callback's context, not the page of the pick, so the outcome
    // is recorded even when that page is destroyed first.
    QCoro::connect(std::move(task), qApp, [outcome](T value) {
        outcome->done = true;
        outcome->value = value;
    });
    return outcome;
}

// Gives null when no dialog shows up within 5 seconds. Callers check the pointer with QVERIFY
// before they use it, which ends the test there instead of crashing it.
QFileDialog *waitForDialog()
{
    QFileDialog *dialog = nullptr;
    // The assignment inside the condition keeps the pointer that ended the wait. The result of
    // waitUntil can be dropped, since a timeout leaves dialog null.
    TestEnv::waitUntil([&dialog]() { return (dialog = QX_FilePicker::currentDialog()) != nullptr; }, 5000);
    return dialog;
}

// A page that picks a file and keeps it, as pages do: the guard is checked after the await.
class PickingPage : public QWidget
{
public:
    // Pending until the coroutine resumes. GuardStopped means the page was gone by then, Kept that
    // the path was stored in it.
    enum Result { Pending, GuardStopped, Kept };
    QString picked;

    // Static, with the page as a QPointer parameter: the coroutine frame holds its own copy, which
    // turns null when the page is destroyed. A member coroutine would resume with a dangling this.
    // The result lives in a shared_ptr for the same reason, as it is written after the page may be
    // gone.
    static QCoro::Task<> pickInto(QPointer<PickingPage> self, std::shared_ptr<Result> result)
    {
        const QString title = QStringLiteral("Open");
        // The page can be deleted while this waits, so nothing of it may be touched after this
        // line until self is checked again.
        const QString path = co_await QX_FilePicker::openFile(self, title);
        if (!self) {
            *result = GuardStopped;
            // Leaves before the write to self->picked, which would go through a null pointer here.
            co_return;
        }
        // Stored before the result becomes Kept, so a test that sees Kept can read picked.
        self->picked = path;
        *result = Kept;
    }
};

} // namespace

// Drives the picker in two ways. With answers queued through setTestAnswers() no dialog has to be
// operated; without them the test starts the pick through watch(), fetches the dialog with
// waitForDialog(), works its widgets and waits for the outcome. Language, answer queue and open
// dialog are shared by the whole process, so cleanup() resets them between tests. The temporary
// folder is shared too, and tests that depend on a folder's content make a subfolder of their own.
class TestKitFilePicker : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // Puts a one-byte file into the shared temporary folder and gives its path. The content plays
    // no part; the picks need the file to exist.
    QString writeFile(const QString &name) { return TestEnv::writeFile(m_dir, name, "x"); }

private slots:
    void initTestCase()
    {
        TestEnv::init();
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without a usable folder.
        QVERIFY(m_dir.isValid());
    }
    // Runs after each test function and data row, also after a failed one. A failed QVERIFY
    // returns from the middle of a test, possibly with a dialog open, answers unused or another
    // language active, and the next test would inherit that.
    void cleanup()
    {
        AppLocalizations::activate(QStringLiteral("en"));
        QX_FilePicker::setTestAnswers({});
        // Rejecting one dialog may leave another pick's dialog as the current one, hence the loop
        // until there is none.
        while (QFileDialog *d = QX_FilePicker::currentDialog())
            d->reject();
        // Turns the event loop so that the picks just rejected can complete here and not in the
        // middle of the next test.
        QTest::qWait(10);
    }

    // ---- answers queued by the test ----

    void queuedAnswersInOrder()
    {
        const QString a = writeFile(QStringLiteral("a.txt"));
        const QString b = writeFile(QStringLiteral("b.txt"));
        // One inner list answers one pick, in order: one path for openFile, two for openFiles, an
        // empty list as a cancel, and the target for saveFile. Four picks below bring
        // testAnswersLeft() from 4 to 0.
        QX_FilePicker::setTestAnswers({{a}, {a, b}, {}, {m_dir.filePath(QStringLiteral("out.md"))}});
        QCOMPARE(QX_FilePicker::testAnswersLeft(), qsizetype(4));

        const QStringList filters{QStringLiteral("Text (*.txt)"), QStringLiteral("All (*)")};
        QCOMPARE(runTask(QX_FilePicker::openFile(nullptr, QStringLiteral("Open one"), filters)), a);
        // A copy of what the picker was last asked for. It is fetched again after later picks, as
        // this copy does not follow them.
        QX_FilePicker::Request asked = QX_FilePicker::lastRequest();
        QCOMPARE(asked.mode, QX_FilePicker::Mode::OpenFile);
        QCOMPARE(asked.title, QStringLiteral("Open one"));
        QCOMPARE(asked.nameFilters, filters);
        // The call named no folder, yet the request carries one: the picker fills in a starting
        // folder itself.
        QVERIFY(!asked.folder.isEmpty());

        QCOMPARE(runTask(QX_FilePicker::openFiles(nullptr, QStringLiteral("Open many"))), QStringList({a, b}));
        QCOMPARE(QX_FilePicker::lastRequest().mode, QX_FilePicker::Mode::OpenFiles);

        // the cancel
        QCOMPARE(runTask(QX_FilePicker::openFile(nullptr, QStringLiteral("Open"))), QString());

        // The suggested name carries a path on purpose. The request must hold only its last part,
        // out.md, while the returned path is the queued answer and is not built from the
        // suggestion.
        QCOMPARE(runTask(QX_FilePicker::saveFile(nullptr, QStringLiteral("Save"), QStringLiteral("../notes/out.md"))),
                 m_dir.filePath(QStringLiteral("out.md")));
        asked = QX_FilePicker::lastRequest();
        QCOMPARE(asked.mode, QX_FilePicker::Mode::SaveFile);
        QCOMPARE(asked.suggestedName, QStringLiteral("out.md"));
        QCOMPARE(QX_FilePicker::testAnswersLeft(), qsizetype(0));
    }

    void queuedAnswerComesOnALaterTurn()
    {
        QX_FilePicker::setTestAnswers({{QStringLiteral("/x")}});
        auto outcome = watch(QX_FilePicker::openFile(nullptr, QStringLiteral("Open")));
        // No event loop has run since the call, so a pick that completed synchronously would show
        // here. Callers can rely on finishing their own setup before the answer arrives.
        QVERIFY(!outcome->done); // never inside the call that starts the pick
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, QStringLiteral("/x"));
    }

    void extensionFilters_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("filter");
        // Extensions are lowered and prefixed, so JPG becomes *.jpg; the order given is kept.
        QTest::newRow("labelled") << "Images" << QStringList{"png", "JPG"} << "Images (*.png *.jpg)";
        // Without a label the filter is the bracketed part alone, with no space in front.
        QTest::newRow("no label") << "" << QStringList{"pdf"} << "(*.pdf)";
        // Duplicates are found regardless of case and the first one keeps its place: mp3, 001, MP3
        // gives *.mp3 *.001.
        QTest::newRow("listed once") << "Parts" << QStringList{"mp3", "001", "MP3"} << "Parts (*.mp3 *.001)";
    }
    void extensionFilters()
    {
        QFETCH(QString, label);
        QFETCH(QStringList, extensions);
        QFETCH(QString, filter);
        QCOMPARE(QX_FilePicker::extensionFilter(label, extensions), filter);
    }

    void kindFiltersNameTheirKinds_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QStringList>("filters");
        // A single kind gives a single filter. A combined entry in front would only repeat it.
        QTest::newRow("one, zh") << "zh" << QStringList{"pdf"} << QStringList{"PDF 文件 (*.pdf)"};
        QTest::newRow("one, en") << "en" << QStringList{"CSV"} << QStringList{"CSV files (*.csv)"};
        // Several kinds give a combined filter first and then one for each distinct kind. Here pdf
        // and PDF count as one, so three extensions make 1 + 2 = 3 filters.
        QTest::newRow("several, zh") << "zh" << QStringList{"pdf", "docx", "PDF"}
                                     << QStringList{"支持的文件 (*.pdf *.docx)", "PDF 文件 (*.pdf)", "DOCX 文件 (*.docx)"};
        QTest::newRow("several, en") << "en" << QStringList{"png", "jpg"}
                                     << QStringList{"Supported files (*.png *.jpg)", "PNG files (*.png)",
                                                    "JPG files (*.jpg)"};
    }
    void kindFiltersNameTheirKinds()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, extensions);
        QFETCH(QStringList, filters);
        // Must come before kindFilters(), which words the labels in the language active at the
        // time of the call.
        AppLocalizations::activate(language);
        QCOMPARE(QX_FilePicker::kindFilters(extensions), filters);
        // a name in upper case is of the kind
        QVERIFY(QX_FilePicker::offers(filters, QStringLiteral("/a/B.") + extensions.first().toUpper()));
        AppLocalizations::activate(QStringLiteral("en"));
    }

    // ---- Qt's own dialog in the application's language ----

    // Qt's texts in the dialog (its labels and buttons) and the type list follow the language chosen, and switch with
    // it; the list shows the offered kind in either case.
    void dialogSpeaksTheLanguage()
    {
        // A subfolder of its own, because the list is compared with exactly the files written here
        // and other tests leave theirs in the parent folder.
        QDir(m_dir.path()).mkpath(QStringLiteral("speaks"));
        for (const char *name : {"speaks/a.pdf", "speaks/B.PDF", "speaks/c.txt"})
            TestEnv::writeFile(m_dir, QString::fromLatin1(name), "x");
        const QString folder = m_dir.filePath(QStringLiteral("speaks"));
        // The texts expected in one language. The & marks the keyboard shortcut and is part of
        // what text() returns, so it belongs in the comparison.
        struct Words
        {
            QString lookIn, fileName, types, open, cancel, kinds;
        };
        const Words zh{"查找范围：", "文件名称(&N)：", "文件类型：", "打开(&O)", "取消", "PDF 文件 (*.pdf)"};
        const Words en{"Look in:", "File &name:", "Files of type:", "&Open", "Cancel", "PDF files (*.pdf)"};
        // Chinese comes round again at the end to show that the texts also switch back after
        // English, not just away from the first language.
        for (const QString language : {"zh", "en", "zh"}) {
            AppLocalizations::activate(language);
            const Words &w = language == QLatin1String("zh") ? zh : en;
            // A new page in each round. It is destroyed at the end of the round, which is why the
            // dialog is rejected and its outcome awaited before that.
            QWidget page;
            page.resize(640, 480);
            page.show();
            auto outcome = watch(QX_FilePicker::openFile(&page, QStringLiteral("Pick"),
                                                         QX_FilePicker::kindFilters({QStringLiteral("pdf")}), folder));
            QFileDialog *dialog = waitForDialog();
            QVERIFY(dialog);
            // Finds Qt's labels by object name. A missing one gives "(none)", so the comparison
            // fails with a readable text instead of a null access.
            const auto label = [&](const char *name) {
                auto *l = dialog->findChild<QLabel *>(QLatin1String(name));
                return l ? l->text() : QStringLiteral("(none)");
            };
            QCOMPARE(label("lookInLabel"), w.lookIn);
            QCOMPARE(label("fileNameLabel"), w.fileName);
            QCOMPARE(label("fileTypeLabel"), w.types);
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QVERIFY(buttons);
            QVERIFY(buttons->button(QDialogButtonBox::Open));
            QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), w.open);
            QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), w.cancel);
            auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            QStringList typeList;
            for (int i = 0; i < types->count(); ++i)
                typeList << types->itemText(i);
            // Exactly one entry, so the dialog adds no type of its own to the filters passed in.
            QCOMPARE(typeList, QStringList{w.kinds});
            // the kind's files in either case, nothing else
            auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
            QVERIFY(list);
            QStringList shown;
            // Qt's file model reads the folder in the background and the rows arrive later, so the
            // list is read again until it matches. After a timeout, shown holds the last reading
            // and the comparison below prints it.
            TestEnv::waitUntil([&] {
                shown.clear();
                const QAbstractItemModel *model = list->model();
                for (int r = 0; r < model->rowCount(list->rootIndex()); ++r)
                    shown << model->index(r, 0, list->rootIndex()).data().toString();
                // Sorting makes the result independent of the view's order. The comparison is by
                // character code, where B (66) comes before a (97), so B.PDF is first.
                shown.sort();
                return shown == QStringList{"B.PDF", "a.pdf"};
            });
            QCOMPARE(shown, (QStringList{"B.PDF", "a.pdf"}));
            const auto shots = Screenshots::saveLightDark(dialog, QStringLiteral("file_picker_") + language);
            QVERIFY(!shots.light.isNull() && !shots.dark.isNull());
            dialog->reject();
            QTRY_VERIFY(outcome->done);
        }
        AppLocalizations::activate(QStringLiteral("en"));
    }

    // ---- the real dialog ----

    void openOneInTheDialog()
    {
        const QString a = writeFile(QStringLiteral("one.png"));
        QWidget page;
        page.show();
        const QStringList filters{QX_FilePicker::extensionFilter(QStringLiteral("Images"), {QStringLiteral("png")})};
        auto outcome = watch(QX_FilePicker::openFile(&page, QStringLiteral("Pick a picture"), filters, m_dir.path()));
        QFileDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        // The page owns the dialog as its parent, so deleting the page deletes the dialog;
        // pageClosedDuringThePick() builds on this.
        QCOMPARE(dialog->parentWidget(), &page);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pick a picture"));
        // These tests reach into the dialog's child widgets, which exist only in Qt's own dialog
        // and not in the platform's.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->nameFilters(), filters);
        // Canonical paths on both sides, since a temporary folder may be reached through a
        // symbolic link and the plain strings could then differ.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_dir.path()).canonicalPath());
        QVERIFY(!outcome->done);
        dialog->selectFile(a);
        // QFileDialog declares accept() protected while QDialog has it public. The call through
        // the base is virtual and still runs the file dialog's own checks.
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(QFileInfo(outcome->value).canonicalFilePath(), QFileInfo(a).canonicalFilePath());
        // Polled, as the picker may let go of its dialog on a later turn than the one that
        // delivers the path.
        QTRY_VERIFY(!QX_FilePicker::currentDialog());
    }

    void openManyInTheDialog()
    {
        const QString a = writeFile(QStringLiteral("m1.txt"));
        const QString b = writeFile(QStringLiteral("m2.txt"));
        auto outcome = watch(QX_FilePicker::openFiles(nullptr, QStringLiteral("Pick"), {}, m_dir.path()));
        QFileDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // typed as a user types several names
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        // Qt's dialog reads several names as quoted parts separated by spaces and looks them up in
        // its current folder.
        edit->setText(QStringLiteral("\"m1.txt\" \"m2.txt\""));
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(outcome->done);
        QStringList names;
        for (const QString &path : outcome->value)
            names << QFileInfo(path).canonicalFilePath();
        // Sorted because the order of the picked files is not part of what is tested.
        names.sort();
        QCOMPARE(names, QStringList({QFileInfo(a).canonicalFilePath(), QFileInfo(b).canonicalFilePath()}));
    }

    void saveInTheDialog_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        // clang-format off
        QTest::newRow("as suggested") << "report.md" << "report.md" << "" << "report.md";
        // Only the last part of a suggested path is offered, so a name from elsewhere cannot
        // choose the folder.
        QTest::newRow("service path made safe") << "../../etc/passwd" << "passwd" << "" << "passwd";
        // A typed name without a suffix takes the suggested one's: mine with report.pdf gives
        // mine.pdf.
        QTest::newRow("typed without suffix") << "report.pdf" << "report.pdf" << "mine" << "mine.pdf";
        // A typed suffix is kept, even where it differs from the suggested one.
        QTest::newRow("typed with suffix") << "report.pdf" << "report.pdf" << "mine.txt" << "mine.txt";
        // clang-format on
    }
    void saveInTheDialog()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        // A separate folder in which the test creates no files. A name that already existed could
        // bring up Qt's question about overwriting, which would hold up accept().
        QDir(m_dir.path()).mkpath(QStringLiteral("save"));
        const QString folder = m_dir.filePath(QStringLiteral("save"));
        auto outcome = watch(QX_FilePicker::saveFile(nullptr, QStringLiteral("Save"), suggested, {}, folder));
        QFileDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // value(0) gives an empty string for an empty list, so a missing selection fails the
        // comparison instead of reading out of range.
        QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), shown);
        // An empty cell means the user leaves the suggested name as it is.
        if (!typed.isEmpty()) {
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            edit->setText(typed);
        }
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, QDir(folder).filePath(saved));
    }

    void cancelledDialogGivesNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("open one") << int(QX_FilePicker::Mode::OpenFile);
        QTest::newRow("open many") << int(QX_FilePicker::Mode::OpenFiles);
        QTest::newRow("save") << int(QX_FilePicker::Mode::SaveFile);
    }
    void cancelledDialogGivesNothing()
    {
        QFETCH(int, mode);
        writeFile(QStringLiteral("c.txt"));
        // Only one of the two is set, because openFiles() yields a list and the other picks a
        // single path. The non-null pointer later tells which kind of pick ran.
        std::shared_ptr<Outcome<QString>> one;
        std::shared_ptr<Outcome<QStringList>> many;
        if (mode == int(QX_FilePicker::Mode::OpenFiles))
            many = watch(QX_FilePicker::openFiles(nullptr, QStringLiteral("Pick"), {}, m_dir.path()));
        else if (mode == int(QX_FilePicker::Mode::OpenFile))
            one = watch(QX_FilePicker::openFile(nullptr, QStringLiteral("Pick"), {}, m_dir.path()));
        else
            one = watch(
                QX_FilePicker::saveFile(nullptr, QStringLiteral("Save"), QStringLiteral("c.txt"), {}, m_dir.path()));
        QFileDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        // A file is selected before the cancel, so an empty result shows that the selection was
        // dropped and not that there was none.
        dialog->selectFile(m_dir.filePath(QStringLiteral("c.txt")));
        dialog->reject();
        if (many) {
            QTRY_VERIFY(many->done);
            QVERIFY(many->value.isEmpty());
        } else {
            QTRY_VERIFY(one->done);
            QVERIFY(one->value.isEmpty());
        }
    }

    // ---- the kinds a picker offers ----

    void typedNamesAreHeldToTheOfferedKinds_data()
    {
        // the filters of the application's pickers, and names a user types into the dialog's field
        QTest::addColumn<QStringList>("extensions"); // empty: no filter; {"*"}: a filter for every file
        QTest::addColumn<QString>("typed");          // one name, or several in quotes (a pick of many)
        QTest::addColumn<QString>("refusal");        // the kinds the refusal lists; empty: the pick is taken
        const QStringList csv{"csv"};
        const QStringList knowledge{"pdf", "docx", "pptx"};
        const QStringList logo{"png", "jpg", "webp", "gif", "bmp"};
        const QStringList attachment{"pdf", "docx", "pptx", "png", "jpg", "webp",
                                     "gif", "bmp",  "mp3",  "wav", "m4a", "ogg"};
        // clang-format off
        QTest::newRow("device import, a text file") << csv << "devices.txt" << "csv";
        // The suffix is compared regardless of case, so DEVICES.CSV passes a filter for csv.
        QTest::newRow("device import, upper case") << csv << "DEVICES.CSV" << "";
        QTest::newRow("knowledge file, a text file") << knowledge << "notes.txt" << "pdf, docx, pptx";
        QTest::newRow("bot logo, a document") << logo << "logo.pdf" << "png, jpg, webp, gif, bmp";
        QTest::newRow("bot logo, a picture") << logo << "Logo.Png" << "";
        // Only the end of the name counts: a.png.opus is an opus file, although png before it is
        // offered. The refusal lists the kinds in the order they were given.
        QTest::newRow("attachment, an offered kind before another") << attachment << "a.png.opus"
                                                                    << "pdf, docx, pptx, png, jpg, webp, gif, bmp, "
                                                                       "mp3, wav, m4a, ogg";
        QTest::newRow("attachment, no suffix") << attachment << "notes" << "pdf, docx, pptx, png, jpg, webp, gif, "
                                                                          "bmp, mp3, wav, m4a, ogg";
        // One file of another kind refuses the whole pick; m.csv is not returned on its own.
        QTest::newRow("many, one of another kind") << csv << "\"m.csv\" \"m.txt\"" << "csv";
        QTest::newRow("many, all offered") << csv << "\"m.csv\" \"n.CSV\"" << "";
        // A * filter takes a name of any kind, as does an empty filter list in the next row.
        QTest::newRow("a filter for every file") << QStringList{"*"} << "any.bin" << "";
        QTest::newRow("no filter") << QStringList{} << "any.bin" << "";
        // clang-format on
    }
    void typedNamesAreHeldToTheOfferedKinds()
    {
        // the dialog lets a typed name through whatever its filter: the picker refuses a kind it did not offer, says
        // which it offers, and answers as a cancel
        QFETCH(QStringList, extensions);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QDir(m_dir.path()).mkpath(QStringLiteral("kinds"));
        const QString folder = m_dir.filePath(QStringLiteral("kinds"));
        // Cutting "m.csv" "m.txt" at the quotes leaves m.csv, a space and m.txt, and the space is
        // removed next. A name without quotes comes through as the only part.
        QStringList names = typed.split(QLatin1Char('"'), Qt::SkipEmptyParts);
        names.removeAll(QStringLiteral(" "));
        // The files must exist, as Qt's dialog itself turns down a missing name in its open modes
        // and the picker's check would not be reached.
        for (const QString &name : names)
            TestEnv::writeFile(m_dir, QStringLiteral("kinds/") + name, "x");
        QStringList filters;
        if (extensions == QStringList{QStringLiteral("*")})
            filters << QStringLiteral("All (*)");
        else if (!extensions.isEmpty())
            filters << QX_FilePicker::kindFilters(extensions);

        QWidget page;
        page.resize(480, 360);
        page.show();
        // The number of typed names decides between openFiles() and openFile(), so the tests of
        // several names need no column of their own.
        const bool many = names.size() > 1;
        std::shared_ptr<Outcome<QString>> one;
        std::shared_ptr<Outcome<QStringList>> all;
        if (many)
            all = watch(QX_FilePicker::openFiles(&page, QStringLiteral("Pick"), filters, folder));
        else
            one = watch(QX_FilePicker::openFile(&page, QStringLiteral("Pick"), filters, folder));
        QFileDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(typed);
        static_cast<QDialog *>(dialog)->accept();
        // The condition reads just the outcome that was created; the other pointer is null.
        QTRY_VERIFY(many ? all->done : one->done);
        // A refused single pick becomes a list holding one empty string, not an empty list. That
        // is why the refusal branch joins the list before testing for emptiness.
        const QStringList picked = many ? all->value : QStringList{one->value};
        QStringList messages;
        // Collects the texts of the open messages before they are dismissed below.
        for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
            if (auto *body = d->findChild<QLabel *>(QStringLiteral("messageBody")))
                messages << body->text();
        // Done before the checks, since a failing check returns at once and would leave the
        // message open for the next row.
        for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
            d->dismiss();
        if (refusal.isEmpty()) {
            QCOMPARE(picked.size(), names.size());
            // Compared by file name alone, so the form in which the dialog spells the folder does
            // not matter.
            for (const QString &path : picked)
                QVERIFY2(names.contains(QFileInfo(path).fileName()), qPrintable(path));
            QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('|'))));
        } else {
            QVERIFY2(picked.join(QString()).isEmpty(), qPrintable(picked.join(QLatin1Char(' '))));
            // Compares the whole list, so exactly one message must have been shown, even when
            // several files were picked.
            QCOMPARE(messages,
                     QStringList{QStringLiteral("This kind of file is not supported. Supported: ") + refusal});
        }
    }

    void queuedAnswersAreHeldToTheOfferedKindsToo()
    {
        // the answers tests queue stand for what the dialog gives: the same check applies
        const QString typed = writeFile(QStringLiteral("typed.txt"));
        const QStringList filters{QX_FilePicker::extensionFilter(QString(), {QStringLiteral("csv")})};
        QX_FilePicker::setTestAnswers({{typed}});
        // The queued path is used up, but typed.txt does not match *.csv, so the caller gets the
        // empty string of a cancel.
        QCOMPARE(runTask(QX_FilePicker::openFile(nullptr, QStringLiteral("Open"), filters)), QString());
        // offers() judges the name alone: neither of these paths exists on disk.
        QVERIFY(QX_FilePicker::offers(filters, QStringLiteral("/any/where/A.CSV")));
        // A .csv in a folder's name does not count; the suffix is taken from the file name, here
        // txt.
        QVERIFY(!QX_FilePicker::offers(filters, QStringLiteral("/any/where.csv/a.txt")));
    }

    void newPickStartsWhereTheLastEnded()
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("deep/er"));
        // Two levels below the folder where the first pick opens, so the second pick's folder
        // tells whether the picker remembers where a pick ended or where it began.
        const QString inside = m_dir.filePath(QStringLiteral("deep/er/f.txt"));
        writeFile(QStringLiteral("deep/er/f.txt"));
        auto first = watch(QX_FilePicker::openFile(nullptr, QStringLiteral("Pick"), {}, m_dir.path()));
        QFileDialog *dialog = waitForDialog();
        QVERIFY(dialog);
        dialog->selectFile(inside);
        static_cast<QDialog *>(dialog)->accept();
        QTRY_VERIFY(first->done);
        // No folder is passed here; an explicit one would hide the remembered folder.
        auto second = watch(QX_FilePicker::openFile(nullptr, QStringLiteral("Pick")));
        dialog = waitForDialog();
        QVERIFY(dialog);
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QFileInfo(inside).canonicalPath());
        dialog->reject();
        QTRY_VERIFY(second->done);
    }

    // ---- the page goes while it waits ----

    void pageClosedDuringThePick_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::newRow("dialog open") << false;
        QTest::newRow("queued answer") << true;
    }
    void pageClosedDuringThePick()
    {
        QFETCH(bool, queued);
        // The answer has to be queued before pickInto(), which starts the pick as soon as it is
        // called.
        if (queued)
            QX_FilePicker::setTestAnswers({{writeFile(QStringLiteral("late.txt"))}});
        auto *page = new PickingPage;
        page->show();
        auto result = std::make_shared<PickingPage::Result>(PickingPage::Pending);
        // The returned task is dropped on purpose: the coroutine has run to its await and goes on
        // without it, reporting through result.
        PickingPage::pickInto(page, result);
        // Turns null by itself when the dialog is destroyed, which is how the test sees that the
        // page took it along.
        QPointer<QFileDialog> dialog;
        if (!queued) {
            dialog = waitForDialog();
            QVERIFY(dialog);
        }
        // the page goes; its dialog goes with it and the pick completes empty on a later turn
        delete page;
        QVERIFY(!dialog);
        // Still pending right after the delete: the coroutine must not resume inside the page's
        // destructor, where the page is half torn down.
        QCOMPARE(*result, PickingPage::Pending);
        // The pick completes from the event loop, and the null QPointer then sends the coroutine
        // down its guarded exit.
        QTRY_COMPARE(*result, PickingPage::GuardStopped);
        QVERIFY(!QX_FilePicker::currentDialog());
    }

    void pageKeepsWhatItPicked()
    {
        const QString a = writeFile(QStringLiteral("kept.txt"));
        QX_FilePicker::setTestAnswers({{a}});
        // On the stack, so it outlives the wait below; its counterpart above is on the heap
        // because it must be deleted during the pick.
        PickingPage page;
        auto result = std::make_shared<PickingPage::Result>(PickingPage::Pending);
        PickingPage::pickInto(&page, result);
        QTRY_COMPARE(*result, PickingPage::Kept);
        QCOMPARE(page.picked, a);
    }
};

QTEST_MAIN(TestKitFilePicker)
#include "tst_kit_file_picker.moc"
