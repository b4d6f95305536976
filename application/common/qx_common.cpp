/*
 * Builds the kit's message, input and option dialogs, its toasts, the modal text editor, the
 * clipboard copies and the bottom sheet. The message and input dialogs share helpers for the title
 * and the buttons, and one builder serves both the callback and the awaited message box. A pressed
 * overlay button hands its value to closeWithResult(), and the caller gets it through a callback
 * or the overlay's awaited result(). The opening functions return or suspend while the dialog is
 * still on screen, so click handlers capture what they need by value.
 */
#include "common/qx_common.h"

#include "common/qx_icons.h"
#include "common/qx_overlay.h"
#include "common/qx_plain_text.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// QColor's QRgb constructor ignores the top byte, so both colours are opaque. The light one goes
// with the question icon, the other with the info icon.
const QColor kLightGreen(0xFF8BC34A);
const QColor kGreen(0xFF4CAF50);

// The theme is read at each call, so the colour is the one in force when a widget is built. The
// trailing semicolon lets the result be joined to other declarations.
QString textStyle()
{
    return QStringLiteral("color: %1;").arg(qx_theme::theme().textColor.name());
}

// The title line of the kit's dialogs: an icon, then the title in bold.
void addTitleRow(QX_OverlayDialog *dialog, const QString &iconName, const QColor &iconColor, const QString &title)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new QLabel(dialog->panel());
    icon->setObjectName(QStringLiteral("dialogIcon"));
    icon->setProperty("iconName", iconName);
    icon->setPixmap(qxIcon(iconName, iconColor, 24).pixmap(24, 24));
    auto *titleLabel = qx::plainLabel(title, dialog->panel());
    titleLabel->setObjectName(QStringLiteral("messageTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; ") + textStyle());
    row->addWidget(icon);
    row->addWidget(titleLabel, 1);
    dialog->panelLayout()->addLayout(row);
}

// A flat text button of the kit's dialogs, added to the given row.
QPushButton *addDialogButton(QX_OverlayDialog *dialog, QHBoxLayout *row, const QString &text)
{
    auto *button = new QPushButton(text, dialog->panel());
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #2196F3; padding: 6px 14px; font-size: 14px; }"));
    row->addWidget(button);
    return button;
}

// The stretch comes first, so buttons added later sit at the right edge, in the order they are
// added.
QHBoxLayout *addButtonRow(QX_OverlayDialog *dialog)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    dialog->panelLayout()->addLayout(row);
    return row;
}

// Builds and opens the box, then returns it while it is still open, so that an awaiting caller can
// ask for its result. With yesNo and cancelable both set the buttons are, left to right, Yes (1),
// No (2) and Cancel (0). The callback may be empty.
QX_OverlayDialog *buildMessage(const QString &title, const QString &message, bool cancelable, MessageCallback callback,
                               QWidget *context, bool yesNo)
{
    auto *dialog = new QX_OverlayDialog(context, true);
    dialog->setObjectName(QStringLiteral("ShowMessage"));
    addTitleRow(dialog, cancelable ? QStringLiteral("question") : QStringLiteral("info"),
                cancelable ? kLightGreen : kGreen, title);

    auto *body = qx::plainLabel(message, dialog->panel());
    body->setObjectName(QStringLiteral("messageBody"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->setMinimumWidth(280);
    body->setMaximumWidth(560);
    body->setStyleSheet(textStyle());
    dialog->panelLayout()->addWidget(body);

    QHBoxLayout *buttons = addButtonRow(dialog);
    // The outer lambda may capture by reference because it runs only within this call. The click
    // handler inside it runs after the locals are gone and therefore copies the dialog, the
    // callback and the value.
    auto addButton = [&](const QString &text, MessageResult value) {
        QPushButton *button = addDialogButton(dialog, buttons, text);
        button->setProperty("messageResult", value);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, callback, value]() {
            // close first, so that the callback may open the next dialog
            dialog->closeWithResult(value);
            if (callback)
                callback(value);
        });
        return button;
    };
    QPushButton *first = addButton(yesNo ? zhEn("是", "Yes") : zhEn("确定", "Confirm"), 1);
    if (yesNo)
        addButton(zhEn("否", "No"), 2);
    if (cancelable)
        addButton(zhEn("取消", "Cancel"), 0);
    dialog->open();
    first->setDefault(true);
    // The keyboard starts on the affirmative button, value 1.
    first->setFocus();
    return dialog;
}
} // namespace

void ShowMessage(const QString &title, const QString &message, bool cancelable, MessageCallback callback,
                 QWidget *context, bool yesNo)
{
    buildMessage(title, message, cancelable, std::move(callback), context, yesNo);
}

QCoro::Task<std::optional<MessageResult>> showMessageAsync(const QString &title, const QString &message,
                                                           bool cancelable, QWidget *context, bool yesNo)
{
    QX_OverlayDialog *dialog = buildMessage(title, message, cancelable, nullptr, context, yesNo);
    // The reference parameters are read only before this suspension; afterwards the caller's
    // strings may no longer exist.
    const QVariant value = co_await dialog->result();
    // An invalid variant means the box closed without a button. Cancel is a valid 0, so the
    // optional then holds a value: callers must compare that value and not just test the optional.
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toInt();
}

void ShowToast(const QString &text, QWidget *context)
{
    new QX_Toast(text, context, QX_Toast::Options{});
}

void ShowFailureToast(const QString &text, QWidget *context)
{
    QX_Toast::Options options;
    options.iconName = QStringLiteral("warning");
    options.failure = true;
    new QX_Toast(text, context, options);
}

void ShowResultToast(bool ok, const QString &success, const QString &failure, QWidget *context)
{
    if (ok)
        ShowToast(success, context);
    else
        ShowFailureToast(failure, context);
}

QX_Toast *ShowPersistentToast(const QString &text, QWidget *context, const QString &iconName, bool spinner,
                              bool centered)
{
    QX_Toast::Options options;
    options.kind = QX_Toast::Kind::Persistent;
    options.position = centered ? QX_Toast::Position::Center : QX_Toast::Position::TopRight;
    options.iconName = iconName;
    options.spinner = spinner;
    // Spacing follows the position: 32 in the centre, 12 at the top right.
    options.spacing = centered ? 32 : 12;
    return new QX_Toast(text, context, options);
}

void InputMessage(const QString &title, const QString &initialText, std::function<void(bool, QString)> callback,
                  QWidget *context)
{
    auto *dialog = new QX_OverlayDialog(context, true);
    dialog->setObjectName(QStringLiteral("InputMessage"));
    addTitleRow(dialog, QStringLiteral("question"), kLightGreen, title);
    auto *field = new QLineEdit(initialText, dialog->panel());
    field->setObjectName(QStringLiteral("inputField"));
    field->setMinimumWidth(320);
    dialog->panelLayout()->addWidget(field);

    QHBoxLayout *buttons = addButtonRow(dialog);
    QPushButton *confirm = addDialogButton(dialog, buttons, zhEn("确定", "Confirm"));
    confirm->setProperty("messageResult", 1);
    QPushButton *cancel = addDialogButton(dialog, buttons, zhEn("取消", "Cancel"));
    cancel->setProperty("messageResult", 0);
    // Both buttons and the Return key end here, so they share one order: read, close, report.
    auto finish = [dialog, field, callback](bool confirmed) {
        // The text is copied before closing because the field is a child of the panel and may go
        // away with the dialog. Cancelling reports an empty string whatever was typed.
        const QString text = confirmed ? field->text() : QString();
        dialog->closeWithResult(confirmed);
        if (callback)
            callback(confirmed, text);
    };
    QObject::connect(confirm, &QPushButton::clicked, dialog, [finish]() { finish(true); });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [finish]() { finish(false); });
    // Return counts as Confirm, also on an empty field, which reports true with an empty text.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [finish]() { finish(true); });
    dialog->open();
    field->setFocus();
    // With the initial text selected, the first key typed replaces it.
    field->selectAll();
}

void showOptionsDialog(const QString &title, const QStringList &options, std::function<void(int)> callback,
                       QWidget *context)
{
    auto *dialog = new QX_OverlayDialog(context, true);
    dialog->setObjectName(QStringLiteral("showOptionsDialog"));
    auto *titleLabel = qx::plainLabel(title, dialog->panel());
    titleLabel->setObjectName(QStringLiteral("messageTitle"));
    titleLabel->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px; ") + textStyle());
    dialog->panelLayout()->addWidget(titleLabel);
    for (int i = 0; i < options.size(); ++i) {
        auto *option = new QPushButton(options.at(i), dialog->panel());
        option->setObjectName(QStringLiteral("option"));
        option->setProperty("optionIndex", i);
        option->setFlat(true);
        option->setCursor(Qt::PointingHandCursor);
        option->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 8px 4px; font-size: 14px; %1 }").arg(textStyle()));
        // The click only closes with the index; the finished handler below does the reporting. The
        // first option sends 0, which is still a valid variant, so that handler tests validity and
        // not the number.
        QObject::connect(option, &QPushButton::clicked, dialog, [dialog, i]() { dialog->closeWithResult(i); });
        dialog->panelLayout()->addWidget(option);
    }
    // The choice is reported once the dialog has closed with a result.
    QObject::connect(dialog, &QX_OverlayDialog::finished, dialog, [callback](const QVariant &result, bool dismissed) {
        if (!dismissed && result.isValid() && callback)
            callback(result.toInt());
    });
    dialog->panel()->setMinimumWidth(280);
    dialog->open();
}

QCoro::Task<> editText(QX_TextController *controller, QWidget *context, std::function<void(QString)> callback)
{
    // The controller belongs to the caller and may be destroyed while the dialog is open; the
    // pointer then turns null and typing no longer writes to it. A null controller starts the
    // field empty.
    QPointer<QX_TextController> text(controller);
    auto *dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("editText"));
    dialog->setWindowTitle(QStringLiteral("Edit text"));
    dialog->setModal(true);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(QStringLiteral("Edit text"), dialog);
    heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    layout->addWidget(heading);
    auto *label = new QLabel(QStringLiteral("Text"), dialog);
    layout->addWidget(label);
    auto *field = new QPlainTextEdit(text ? text->text() : QString(), dialog);
    field->setObjectName(QStringLiteral("editField"));
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid #9E9E9E; border-radius: 4px; }"));
    qx_style::applyScrollBars(field); // a long text scrolls by the kit's bar
    const int lineHeight = field->fontMetrics().lineSpacing();
    // Room for at least four lines plus 16 pixels: a line spacing of 17 gives 4 * 17 + 16 = 84.
    field->setMinimumHeight(4 * lineHeight + 16);
    field->setMinimumWidth(420);
    label->setBuddy(field);
    layout->addWidget(field, 1);
    // Each edit goes to the controller at once, which is why Cancel does not undo it. Connecting
    // after the field has its initial text keeps opening the dialog from writing anything. The
    // link is one way: a later setText() on the controller does not change the field.
    QObject::connect(field, &QPlainTextEdit::textChanged, dialog, [field, text]() {
        if (text)
            text->setText(field->toPlainText());
    });
    // "Cancel" then "OK", in this order on every platform (a button box would put them in the platform's order)
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setObjectName(QStringLiteral("okButton"));
    // The callback runs while the dialog is still open, unlike in the message boxes. accept()
    // follows it, so the callback has returned before the awaiting coroutine can complete.
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, field, callback]() {
        if (callback)
            callback(field->toPlainText());
        dialog->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addLayout(buttons);
    dialog->open();
    field->setFocus();
    // QDialog emits finished for OK, Cancel, Escape and the window's close button alike, so each
    // of them ends the wait.
    co_await qCoro(dialog, &QDialog::finished);
    dialog->deleteLater();
}

void copymsg(const QString &text, QWidget *context)
{
    QGuiApplication::clipboard()->setText(text);
    ShowToast(zhEn("复制成功", "Copy successful"), context);
}

QCoro::Task<> copyhtmlmsg(const QString &plainText, const QString &htmlText, QWidget *context)
{
    // Tells a context destroyed in the meantime, which gets no toast, from one that was null from
    // the start, for which the toast is still requested.
    QPointer<QWidget> guard(context);
    auto *item = new QMimeData;
    item->setText(plainText);
    item->setHtml(htmlText);
    QGuiApplication::clipboard()->setMimeData(item);
    // the clipboard owns the item from here on; the write is synchronous
    if (context && !guard)
        co_return;
    ShowToast(zhEn("复制成功", "Copy successful"), guard);
    co_return;
}

QString getcurrenttime()
{
    // HH is the 24-hour clock, MM the month and mm the minute, as in "2024-03-05 14:07:09". The
    // fields run from largest to smallest with fixed widths, so such strings sort by time; they
    // carry no time zone.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QX_OverlayDialog *showBottomSheet(QWidget *content, QWidget *context, double heightFactor)
{
    auto *sheet = new QX_OverlayDialog(context, true);
    sheet->setObjectName(QStringLiteral("bottomSheet"));
    sheet->setPlacement(QX_OverlayDialog::Placement::Bottom, heightFactor);
    // The panel becomes the content's parent and destroys it along with itself, so the caller must
    // not use the content once the sheet is gone.
    content->setParent(sheet->panel());
    sheet->panelLayout()->addWidget(content, 1);
    sheet->open();
    return sheet;
}
