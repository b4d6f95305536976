#pragma once
// QX_FilePicker: the one way the application asks the user for files to open or a place to save one.
//
// Every pick is awaited and never blocks the event loop: the dialog (Qt's own, not the desktop's, so it looks the
// same everywhere and tests can reach it) is opened window-modal over the parent and the task completes when it
// closes. The answer is the chosen path(s), or empty when the user cancels or the dialog goes away with its parent.
// The task always completes on a later turn of the event loop, never inside the parent's destructor: a caller
// checks its own QPointer guard after the co_await before touching anything.
//
//     QPointer<MyPage> self(this);
//     const QString path = co_await QX_FilePicker::openFile(this, zhEn("选择文件", "Select File"),
//                                                           {QX_FilePicker::extensionFilter("Images", {"png"})});
//     if (!self || path.isEmpty())
//         co_return;
//
// Tests drive a pick in one of two ways:
//  - queue answers before the pick starts: setTestAnswers({{"/tmp/a.png"}}) answers the next pick with that path
//    without showing a dialog ({} answers with a cancel); lastRequest() tells what the pick asked for;
//  - or let the dialog open and fill it: currentDialog() is the picker's dialog on screen; selectFile() then
//    accept() (or reject()) it.
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

class QX_FilePicker
{
public:
    enum class Mode {
        OpenFile,  // one existing file
        OpenFiles, // one or more existing files
        SaveFile,  // a new or existing file to write
    };

    // The words that refuse a file of a kind the picker does not offer. A page that also takes files dropped on it
    // refuses both ways in its own words (the device-list import: "错误" / "目前只支持csv文件上传导入"); empty, the
    // picker says "信息" / "Information" and kindRefusal's text.
    struct Refusal
    {
        QString title;
        QString text;
    };

    // What a pick asked for.
    struct Request
    {
        Mode mode = Mode::OpenFile;
        QString title;
        QStringList nameFilters;
        QString suggestedName; // SaveFile: the proposed base name, already made safe
        QString folder;        // the folder the dialog opens in
        Refusal refusal;       // the words of a refused kind (empty: the picker's own)
    };

    // One existing file; empty on cancel or when it is of a kind the filters do not offer (see offers()). nameFilters
    // are Qt's filter texts ("PDF 文件 (*.pdf)", best made by kindFilters); none lists every file. An empty folder
    // opens where the last pick of this run ended, else in the home folder.
    static QCoro::Task<QString> openFile(QWidget *parent, QString title, QStringList nameFilters = {},
                                         QString folder = {}, Refusal refusal = {});
    // One or more existing files, in the order the dialog gives them; empty on cancel or when one is of a kind the
    // filters do not offer.
    static QCoro::Task<QStringList> openFiles(QWidget *parent, QString title, QStringList nameFilters = {},
                                              QString folder = {}, Refusal refusal = {});
    // Where to save, proposing suggestedName (reduced to a plain base name: a name that came from the service never
    // picks the folder). A name typed without a suffix gets the suggested name's suffix. An empty folder opens where
    // the last pick of this run ended, else in the downloads folder. Empty on cancel.
    static QCoro::Task<QString> saveFile(QWidget *parent, QString title, QString suggestedName,
                                         QStringList nameFilters = {}, QString folder = {});

    // A filter text for files with these suffixes: ("Images", {"png", "JPG"}) gives "Images (*.png *.jpg)". The
    // dialog and offers() match a pattern in any case, so "*.png" lists "A.PNG" too.
    static QString extensionFilter(const QString &label, const QStringList &extensions);
    // The type list of a picker of files with these suffixes, each kind by its name: {"pdf"} gives
    // {"PDF 文件 (*.pdf)"} / {"PDF files (*.pdf)"}; several kinds are offered together first, then one by one:
    // {"支持的文件 (*.pdf *.docx)", "PDF 文件 (*.pdf)", "DOCX 文件 (*.docx)"}.
    static QStringList kindFilters(const QStringList &extensions);

    // Whether the file's name is of a kind the filters offer (a pattern of one of them matches it, in any case); every
    // name is where there are none. An open pick answers only with files the picker offered: the dialog lets a name
    // typed into its field through whatever its filter, so the picker refuses such a pick (refuseKind, over the
    // parent) and answers as a cancel. Drops check with it too.
    static bool offers(const QStringList &nameFilters, const QString &path);
    // "不支持这种文件，可选：pdf, docx" / "This kind of file is not supported. Supported: pdf, docx": the kinds the
    // filters offer.
    static QString kindRefusal(const QStringList &nameFilters);
    // Tells the user over `parent` that a file of a kind the filters do not offer was refused: in the refusal's words
    // where it has them, else "信息" / "Information" and kindRefusal. The picker's refusal and a page's drop use it
    // alike, so that one page refuses in one wording.
    static void refuseKind(QWidget *parent, const QStringList &nameFilters, const Refusal &refusal = {});

    // Why a picked or dropped file cannot be uploaded, for the user (empty when it can): it must be a regular file
    // (a FIFO or a device would block the window while it is read) of at most maxBytes, which the message states.
    static QString uploadRefusal(const QString &path, qint64 maxBytes);

    // ---- for tests -------------------------------------------------------------------------------------------------
    // Each answer answers one pick, oldest first, without a dialog: the path(s) chosen, or an empty list for a cancel.
    // An empty queue lets the dialog open again.
    static void setTestAnswers(QList<QStringList> answers);
    static qsizetype testAnswersLeft();
    // What the most recent pick asked for.
    static Request lastRequest();
    // The picker dialog on screen (the newest when several are), nullptr when none is.
    static QFileDialog *currentDialog();
};
