// The awaitable file picker.
#include "common/qx_file_picker.h"

#include "common/qx_common.h"
#include "common/qx_other.h"
#include "shell/app_localizations.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

namespace {

struct PickerState
{
    QList<QStringList> testAnswers;
    QX_FilePicker::Request lastRequest;
    QList<QPointer<QFileDialog>> dialogs; // open, oldest first
    QString lastFolder;                   // where the last pick of this run ended
};

PickerState &state()
{
    static PickerState s;
    return s;
}

QString startFolder(QX_FilePicker::Mode mode, const QString &given)
{
    if (!given.isEmpty())
        return given;
    if (!state().lastFolder.isEmpty() && QFileInfo(state().lastFolder).isDir())
        return state().lastFolder;
    QString folder;
    if (mode == QX_FilePicker::Mode::SaveFile)
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder;
}

QFileDialog *makeDialog(QWidget *parent, const QX_FilePicker::Request &request)
{
    auto *dialog = new QFileDialog(parent, request.title);
    dialog->setObjectName(QStringLiteral("QX_FilePicker"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    switch (request.mode) {
    case QX_FilePicker::Mode::OpenFile:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        break;
    case QX_FilePicker::Mode::OpenFiles:
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFiles);
        break;
    case QX_FilePicker::Mode::SaveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        break;
    }
    if (!request.nameFilters.isEmpty())
        dialog->setNameFilters(request.nameFilters);
    dialog->setDirectory(request.folder);
    if (request.mode == QX_FilePicker::Mode::SaveFile && !request.suggestedName.isEmpty()) {
        const QString suffix = QFileInfo(request.suggestedName).suffix();
        if (!suffix.isEmpty())
            dialog->setDefaultSuffix(suffix);
        dialog->selectFile(request.suggestedName);
    }
    return dialog;
}

QX_FilePicker::Request makeRequest(QX_FilePicker::Mode mode, const QString &title, const QStringList &nameFilters,
                                   const QString &folder, const QX_FilePicker::Refusal &refusal = {})
{
    QX_FilePicker::Request request;
    request.mode = mode;
    request.title = title;
    request.nameFilters = nameFilters;
    request.folder = folder;
    request.refusal = refusal;
    return request;
}

// The patterns of one filter text: those in its last parentheses ("Images (*.png *.PNG)"), or the whole text.
QStringList filterPatterns(const QString &filter)
{
    QString inner = filter;
    const qsizetype open = filter.lastIndexOf(QLatin1Char('('));
    const qsizetype close = filter.lastIndexOf(QLatin1Char(')'));
    if (open >= 0 && close > open)
        inner = filter.mid(open + 1, close - open - 1);
    return inner.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The chosen paths, unless one of them is of a kind an open dialog did not offer: the dialog lets a name typed into
// its field through whatever its filter, so a ".txt" typed into a CSV picker would reach the caller. Such a pick is
// refused as a whole with a message that lists the kinds offered, and answers as a cancel.
QStringList keepOffered(const QPointer<QWidget> &parent, const QX_FilePicker::Request &request, QStringList chosen)
{
    if (request.mode == QX_FilePicker::Mode::SaveFile)
        return chosen; // a file to write: the name typed is the user's to choose
    for (const QString &path : chosen) {
        if (QX_FilePicker::offers(request.nameFilters, path))
            continue;
        qInfo().noquote() << "file picker: refused a file of a kind the picker does not offer";
        if (parent)
            QX_FilePicker::refuseKind(parent, request.nameFilters, request.refusal);
        return {};
    }
    return chosen;
}

// Shows the picker (or takes the next test answer) and completes with the chosen paths, empty on cancel or when a
// chosen file is of a kind the picker does not offer.
QCoro::Task<QStringList> pick(QWidget *parentWidget, QX_FilePicker::Request request)
{
    const QPointer<QWidget> parent(parentWidget);
    request.folder = startFolder(request.mode, request.folder);
    state().lastRequest = request;
    if (!state().testAnswers.isEmpty()) {
        const QStringList answer = state().testAnswers.takeFirst();
        // answered on a later turn, as a dialog would be
        const std::chrono::milliseconds nextTurn(0);
        co_await QCoro::sleepFor(nextTurn);
        co_return keepOffered(parent, request, answer);
    }

    QPointer<QFileDialog> dialog(makeDialog(parentWidget, request));
    state().dialogs.append(dialog);
    // The answer is handed over through a zero timer owned by this frame: the caller resumes on a later turn of the
    // event loop, also when the dialog dies with its parent (inside the parent's destructor).
    QStringList chosen;
    bool answered = false;
    QTimer relay;
    relay.setSingleShot(true);
    relay.setInterval(0);
    const auto answer = [&chosen, &answered, &relay](const QStringList &paths) {
        if (answered)
            return;
        answered = true;
        chosen = paths;
        relay.start();
    };
    QObject::connect(dialog, &QDialog::finished, &relay, [dialog, answer](int result) {
        answer(result == QDialog::Accepted && dialog ? dialog->selectedFiles() : QStringList());
    });
    QObject::connect(dialog, &QObject::destroyed, &relay, [answer]() { answer({}); });
    dialog->open();
    co_await qCoro(&relay, &QTimer::timeout);

    state().dialogs.removeAll(dialog);
    state().dialogs.removeAll(QPointer<QFileDialog>());
    if (dialog)
        dialog->deleteLater();
    if (!chosen.isEmpty())
        state().lastFolder = QFileInfo(chosen.first()).absolutePath();
    co_return keepOffered(parent, request, chosen);
}

} // namespace

QCoro::Task<QString> QX_FilePicker::openFile(QWidget *parent, QString title, QStringList nameFilters, QString folder,
                                             Refusal refusal)
{
    const Request request = makeRequest(Mode::OpenFile, title, nameFilters, folder, refusal);
    const QStringList chosen = co_await pick(parent, request);
    co_return chosen.value(0);
}

QCoro::Task<QStringList> QX_FilePicker::openFiles(QWidget *parent, QString title, QStringList nameFilters,
                                                  QString folder, Refusal refusal)
{
    const Request request = makeRequest(Mode::OpenFiles, title, nameFilters, folder, refusal);
    const QStringList chosen = co_await pick(parent, request);
    co_return chosen;
}

QCoro::Task<QString> QX_FilePicker::saveFile(QWidget *parent, QString title, QString suggestedName,
                                             QStringList nameFilters, QString folder)
{
    Request request = makeRequest(Mode::SaveFile, title, nameFilters, folder);
    if (!suggestedName.trimmed().isEmpty())
        request.suggestedName = safeDownloadName(suggestedName);
    const QStringList chosen = co_await pick(parent, request);
    co_return chosen.value(0);
}

QString QX_FilePicker::extensionFilter(const QString &label, const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &ext : extensions) {
        const QString pattern = QStringLiteral("*.") + ext.toLower();
        if (!patterns.contains(pattern))
            patterns << pattern;
    }
    const QString list = QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    return label.isEmpty() ? list : label + QLatin1Char(' ') + list;
}

QStringList QX_FilePicker::kindFilters(const QStringList &extensions)
{
    QStringList kinds;
    for (const QString &ext : extensions)
        if (!kinds.contains(ext.toLower()))
            kinds << ext.toLower();
    QStringList filters;
    if (kinds.size() > 1)
        filters << extensionFilter(zhEn("支持的文件", "Supported files"), kinds);
    for (const QString &kind : kinds)
        filters << extensionFilter(zhEn("%1 文件", "%1 files").arg(kind.toUpper()), {kind});
    return filters;
}

void QX_FilePicker::refuseKind(QWidget *parent, const QStringList &nameFilters, const Refusal &refusal)
{
    if (refusal.text.isEmpty())
        ShowMessage(zhEn("信息", "Information"), kindRefusal(nameFilters), false, nullptr, parent);
    else
        ShowMessage(refusal.title, refusal.text, false, nullptr, parent);
}

bool QX_FilePicker::offers(const QStringList &nameFilters, const QString &path)
{
    if (nameFilters.isEmpty())
        return true;
    const QString name = QFileInfo(path).fileName();
    for (const QString &filter : nameFilters)
        for (const QString &pattern : filterPatterns(filter))
            if (QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive).match(name).hasMatch())
                return true;
    return false;
}

QString QX_FilePicker::kindRefusal(const QStringList &nameFilters)
{
    QStringList kinds;
    for (const QString &filter : nameFilters)
        for (const QString &pattern : filterPatterns(filter)) {
            QString kind = pattern.startsWith(QLatin1String("*.")) ? pattern.mid(2).toLower() : pattern;
            if (!kinds.contains(kind))
                kinds << kind;
        }
    return zhEn("不支持这种文件，可选：", "This kind of file is not supported. Supported: ") +
           kinds.join(QStringLiteral(", "));
}

void QX_FilePicker::setTestAnswers(QList<QStringList> answers)
{
    state().testAnswers = std::move(answers);
}

qsizetype QX_FilePicker::testAnswersLeft()
{
    return state().testAnswers.size();
}

QX_FilePicker::Request QX_FilePicker::lastRequest()
{
    return state().lastRequest;
}

QFileDialog *QX_FilePicker::currentDialog()
{
    const auto &open = state().dialogs;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (*it && (*it)->isVisible())
            return *it;
    return nullptr;
}

QString QX_FilePicker::uploadRefusal(const QString &path, qint64 maxBytes)
{
    // (a stat: it never opens the file, so a FIFO cannot block here)
    const QFileInfo info(path);
    const QString limit = QLocale::c().formattedDataSize(maxBytes, 0, QLocale::DataSizeTraditionalFormat);
    if (!info.exists())
        return zhEn("文件不存在", "The file does not exist");
    if (!info.isFile())
        return zhEn("只能上传普通文件，最大为", "Only regular files can be uploaded, of at most ") + limit;
    if (info.size() > maxBytes)
        return zhEn("文件太大，最大为", "The file is too large; the limit is ") + limit;
    return {};
}
