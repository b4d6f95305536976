/*
 * Shows the user's devices as a strip of cards, runs the dialog that adds or edits one, and sends
 * the requests behind both. The strip keeps no list of its own: build reads m_api->devices, and
 * init and readStatuses write status and battery into those same rows. build replaces the whole
 * body and picks spinner, failure notice or cards from m_busy, m_loading and m_failed, so these
 * have to be set before it is called. Loads are numbered by m_generation, which lets an overtaken
 * one stop without touching the rows. The strip can be destroyed during a wait, so its coroutines
 * test a QPointer to it before using members again.
 */
#include "app/qx_devices.h"

#include "app/qx_chat_widgets.h"
#include "app/qx_spotting_pen.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_assets.h"
#include "common/qx_battery_icon.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_form_parts.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "common/qx_overlay.h"
#include "common/qx_plain_text.h"
#include "common/qx_popupwindow.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Serves both as the card's fixed width and as the item width build gives the lazy row, so the
// room reserved for a card matches the card made later.
constexpr int kCardWidth = 80;
constexpr int kCardHeight = 40;

// One device: its picture and name (two lines at most, then an ellipsis). A tap calls onTap.
class DeviceCard : public QWidget
{
public:
    // The picture is looked up by the type code, so "KVD" takes KVD.png. The name is kept whole
    // here and cut only while painting.
    DeviceCard(const QString &devtype, const QString &name, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), m_picture(assetPicture(devtype + QStringLiteral(".png"), QSize(24, 24))), m_name(name),
          m_onTap(std::move(onTap))
    {
        setFixedSize(kCardWidth, kCardHeight);
        setCursor(Qt::PointingHandCursor);
        // With this attribute Qt repaints the card when the pointer enters or leaves; paintEvent
        // depends on that, because its fill changes with underMouse().
        setAttribute(Qt::WA_Hover);
        qx::setPlainToolTip(this, name);
    }
    QString name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qx_theme_color &t = qx_theme::theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = t.panelColor;
        // QColor::darker divides the brightness by factor / 100: 106 darkens slightly in the light
        // theme, while 70, being below 100, makes the colour about 1.4 times brighter in the dark
        // one.
        if (underMouse())
            fill = fill.darker(isDark() ? 70 : 106);
        p.setPen(QPen(t.borderColor, 1));
        p.setBrush(fill);
        // The half-pixel inset centres the 1-pixel outline on whole pixels inside the widget; on
        // the bare rectangle its outer half would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.drawPixmap(4, (height() - m_picture.height()) / 2, m_picture);
        // the name in at most two lines
        const QFont font = qxPixelFont(10);
        p.setFont(font);
        p.setPen(t.textColor);
        const QFontMetrics fm(font);
        // The text starts after a 4-pixel margin, the 24-pixel picture and a 3-pixel gap, so left
        // is 31 and width is 80 - 31 - 3 = 46.
        const int left = 4 + 24 + 3, width = kCardWidth - left - 3;
        QStringList lines;
        QTextLayout layout(m_name, font);
        layout.beginLayout();
        while (lines.size() < 2) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // A line has no text length until its width is set, so this has to come before
            // textLength() is read.
            line.setLineWidth(width);
            // The first line takes what the layout fitted. The second takes the whole rest of the
            // name, because elidedText can add the ellipsis only if it sees the text that
            // overflows.
            lines << m_name.mid(line.textStart(), lines.size() == 1 ? -1 : line.textLength());
        }
        layout.endLayout();
        if (lines.size() == 2)
            lines[1] = fm.elidedText(lines[1], Qt::ElideRight, width);
        const int lineHeight = fm.height();
        // Centres the lines as one block: with a line height of 13, one line starts at (40 - 13) /
        // 2 = 13 and two start at (40 - 26) / 2 = 7.
        int y = (height() - lineHeight * int(lines.size())) / 2;
        for (const QString &line : lines) {
            p.drawText(QRect(left, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }
    // Accepting the press makes this card the receiver of the matching release, and keeps the
    // press from going on to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A release outside the card is no tap, so a press can be cancelled by dragging away
        // before letting go.
        if (rect().contains(event->position().toPoint()) && m_onTap) {
            auto onTap = m_onTap; // the tap may rebuild the strip, which drops this card
            onTap();
        }
    }

private:
    QPixmap m_picture;
    QString m_name;
    std::function<void()> m_onTap;
};

QLabel *popupLine(const QString &text, QWidget *parent, const QColor &color = {})
{
    auto *label = new QLabel(text, parent);
    label->setFont(qxPixelFont(12));
    // The default colour argument is an invalid QColor; such a label gets no style sheet and takes
    // its colour from the palette.
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}
} // namespace

// ---- the add and edit dialog -------------------------------------------------------------------------------------

QString Tovik_Devices::spottingLabel()
{
    // The text doubles as a key: AddDevice compares the label returned by the dialog with it to
    // choose the code SPOTTING, so the combo box has to be filled from this same function.
    return zhEn("Lumora云词典笔", "Lumora Cloud Dictionary Pen");
}

QString Tovik_Devices::kvdLabel()
{
    return zhEn("Lumora云录音笔", "Lumora Cloud Recording Pen");
}

bool Tovik_Devices::isDeviceNumber(const QString &text)
{
    // Compares with the ASCII digits because QChar::isDigit would also accept digits of other
    // scripts. Nothing is trimmed: 15 digits followed by a space have size 16 and are refused.
    return text.size() == 15 && std::all_of(text.begin(), text.end(),
                                            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

double Tovik_Devices::batteryLevel(const QString &battery)
{
    if (battery == QLatin1String("unknown"))
        return 0.0;
    bool ok = false;
    const qint64 value = battery.toLongLong(&ok);
    if (!ok)
        return 0.0;
    // The text is a whole percentage: "85" gives 0.85 and "-5" is raised to 0. There is no upper
    // limit here, so "150" gives 1.5; "85.5" is not an integer and has already returned 0.
    return qMax(0.0, double(value) / 100.0);
}

// The form is a child of the overlay's panel and is destroyed with it. m_presetDescription records
// whether a description was passed in, which later decides if choosing a type may rewrite that
// field.
DeviceInputDialog::DeviceInputDialog(QX_OverlayDialog *overlay, const QString &id, const QString &typeLabel,
                                     const QString &devdesc)
    : QWidget(overlay->panel()), m_overlay(overlay), m_id(id), m_typeLabel(typeLabel),
      m_presetDescription(!devdesc.isEmpty())
{
    setObjectName(QStringLiteral("DeviceInput"));
    setWindowTitle(QStringLiteral("请输入设备") + zhEn("信息", "Information"));
    const qx_theme_color &t = qx_theme::theme();
    const QString text = QStringLiteral("color: %1;").arg(t.textColor.name());
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(8);
    const auto caption = [&](const QString &words) {
        auto *label = new QLabel(words, this);
        label->setStyleSheet(text);
        layout->addWidget(label);
    };

    // m_number, m_numberError and m_type are created only in this branch and stay null in the edit
    // form. Code that uses them has to allow for that, and confirm tells the two forms apart by
    // m_number.
    if (id.isEmpty()) {
        caption(zhEn("设备号码", "Device Number"));
        m_number = new QLineEdit(id, this);
        m_number->setObjectName(QStringLiteral("deviceNumber"));
        // This is only a hint to on-screen keyboards; other characters can still be typed or
        // pasted, which is why confirm checks the text.
        m_number->setInputMethodHints(Qt::ImhDigitsOnly);
        qx_style::applyField(m_number);
        layout->addWidget(m_number);
        m_numberError = new QLabel(QStringLiteral("请输入15位数字的") + zhEn("设备号码", "Device Number"), this);
        m_numberError->setObjectName(QStringLiteral("numberError"));
        m_numberError->setStyleSheet(QStringLiteral("color: %1;").arg(isDark() ? "#EF9A9A" : "#D32F2F"));
        m_numberError->setFont(qxPixelFont(12));
        m_numberError->hide();
        layout->addWidget(m_numberError);
        m_type = new QComboBox(this);
        m_type->setObjectName(QStringLiteral("deviceType"));
        m_type->addItems({Tovik_Devices::spottingLabel(), Tovik_Devices::kvdLabel()});
        // findText returns -1 for a label that is not in the list, and qMax turns that into the
        // first entry.
        m_type->setCurrentIndex(qMax(0, m_type->findText(typeLabel)));
        // activated is emitted for a choice by the user and not for setCurrentIndex, so chooseType
        // cannot run before m_desc, created further down, exists.
        connect(m_type, &QComboBox::activated, this, &DeviceInputDialog::chooseType);
        layout->addWidget(m_type);
    } else {
        auto *idLabel = new QLabel(id, this);
        idLabel->setObjectName(QStringLiteral("deviceId"));
        idLabel->setFont(qxPixelFont(14, true));
        idLabel->setStyleSheet(text);
        layout->addWidget(idLabel);
    }
    caption(zhEn("设备描述", "Device Description"));
    m_desc = new QLineEdit(devdesc.isEmpty() ? QStringLiteral("我的") + typeLabel : devdesc, this);
    m_desc->setObjectName(QStringLiteral("deviceDesc"));
    qx_style::applyField(m_desc);
    layout->addWidget(m_desc);
    overlay->panelLayout()->addWidget(this);

    QHBoxLayout *buttons = addFormButtonRow(overlay);
    QPushButton *cancel = addFormButton(overlay, buttons, zhEn("取消", "Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton *ok = addFormButton(overlay, buttons, zhEn("确认", "Confirm"));
    ok->setObjectName(QStringLiteral("confirmButton"));
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &DeviceInputDialog::reject);
    connect(ok, &QPushButton::clicked, this, &DeviceInputDialog::confirm);
    // Enter in a field confirms, as the default button of a window would
    for (QLineEdit *field : {m_number, m_desc})
        if (field)
            connect(field, &QLineEdit::returnPressed, this, &DeviceInputDialog::confirm);
}

void DeviceInputDialog::chooseType(int index)
{
    // The label is kept rather than the index, since it is what the result carries.
    // m_presetDescription is fixed at construction, so in a form opened without a description each
    // choice writes the default text anew.
    m_typeLabel = m_type->itemText(index);
    if (!m_presetDescription)
        m_desc->setText(QStringLiteral("我的") + m_typeLabel);
}

void DeviceInputDialog::confirm()
{
    // Only the add form has a number to check; the edit form passes its id on unchanged. A refused
    // number leaves the dialog open with the error line showing.
    if (m_number && !Tovik_Devices::isDeviceNumber(m_number->text())) {
        m_numberError->show();
        return;
    }
    // "devtype" holds the displayed label, not the code sent to the server: AddDevice translates
    // it, and editDevice ignores it and uses the code it was given.
    m_result = {{QStringLiteral("devid"), m_number ? m_number->text() : m_id},
                {QStringLiteral("devtype"), m_typeLabel},
                {QStringLiteral("devdesc"), m_desc->text()}};
    // the result travels with the closing: the form goes with the overlay
    if (m_overlay)
        m_overlay->closeWithResult(QVariant::fromValue(m_result));
}

void DeviceInputDialog::reject()
{
    // An invalid QVariant is how DeviceInput recognises a cancel; the cleared m_result makes
    // inputResult() agree with it.
    m_result.clear();
    if (m_overlay)
        m_overlay->closeWithResult(QVariant());
}

void DeviceInputDialog::keyPressEvent(QKeyEvent *event)
{
    // A line edit leaves Escape unhandled, so the key travels up from the focused field to this
    // form.
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The strings are taken by value so that the coroutine owns them across its wait, when references
// to the caller's strings could dangle. The context pointer is used only before the wait.
QCoro::Task<DeviceInputResult> DeviceInput(QWidget *context, QString id, QString typeLabel, QString devdesc)
{
    // not closed by a tap outside: a half-typed number is not lost by a stray click
    QX_OverlayDialog *overlay =
        makeFormDialog(QStringLiteral("DeviceInputOverlay"), QStringLiteral("请输入设备") + zhEn("信息", "Information"),
                       context, false);
    auto *form = new DeviceInputDialog(overlay, id, typeLabel, devdesc);
    overlay->open();
    // numberField() is null in the edit form, where the description is the one thing to change.
    if (form->numberField())
        form->numberField()->setFocus();
    else
        form->descriptionField()->setFocus();
    // The answer is read from the overlay's result and not from the form, which may already be
    // gone when the wait ends. A cancel arrives as an invalid variant and becomes an empty map,
    // which callers test with isEmpty().
    const QVariant answer = co_await overlay->result();
    if (!answer.isValid())
        co_return DeviceInputResult();
    const DeviceInputResult result = answer.value<DeviceInputResult>();
    co_return result;
}

// ---- the strip ---------------------------------------------------------------------------------------------------

Tovik_Devices::Tovik_Devices(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Devices"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Colours and translated texts are fixed in the widgets when build makes them, so a store
    // change is shown by building again. Statuses survive this because they live in the client's
    // rows.
    connect(&rootStore(), &RootStore::changed, this, [this]() { build(); });
    build();
    init(); // not awaited
}

QList<QWidget *> Tovik_Devices::cards() const
{
    // m_row is null while the spinner or the failure notice is up, and the list is then empty.
    return m_row ? m_row->items() : QList<QWidget *>();
}

void Tovik_Devices::build()
{
    // An open popup is anchored to a card that is about to go, and its content was made from older
    // values, so it is closed first.
    hidePopupMenu();
    if (m_body) {
        // build can be reached from a click on a button inside this very body, as refresh does, so
        // deleting it at once would destroy the widget still handling the click. Hiding it keeps
        // it from showing beside the new body until the event loop deletes it.
        m_body->hide();
        m_body->deleteLater();
    }
    // These point into the old body. The spinner and failure branches return without setting them
    // again, so without the reset cards() and tapCard would use widgets due for deletion.
    m_row = nullptr;
    m_refresh = nullptr;
    m_add = nullptr;
    const qx_theme_color &t = qx_theme::theme();
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 6, 0, 4);
    column->setSpacing(6);
    // a reload keeps the cards it has on screen (they are redrawn offline, then with their statuses); only a strip
    // with nothing to show yet waits with the spinner
    const bool nothingShown = m_api->devices.isEmpty();
    // m_busy, set by a status refresh, replaces the cards even when there are some; m_loading does
    // so only while the list is empty.
    if (m_busy || (m_loading && nothingShown)) {
        auto *spinner = new QX_CircularProgress(m_body, 36);
        spinner->setObjectName(QStringLiteral("devicesSpinner"));
        column->addWidget(spinner, 1, Qt::AlignCenter);
        m_body->show();
        return;
    }
    // init fills m_failed only when there are no devices and clears it when a load starts, so a
    // retry swaps this notice for the spinner.
    if (!m_failed.isEmpty()) {
        // the list could not be loaded: the reason and a retry in the strip
        auto *failure = new QX_LoadFailure(m_body);
        failure->layout()->setContentsMargins(8, 0, 8, 0);
        failure->setReason(m_failed);
        connect(failure, &QX_LoadFailure::retry, this, [this]() { init(); }); // not awaited
        column->addWidget(failure, 1);
        m_body->show();
        return;
    }
    auto *title = new QLabel(zhEn("智能设备", "Smart Device"), m_body);
    title->setFont(qxPixelFont(14, true));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    title->setContentsMargins(8, 0, 0, 0);
    column->addWidget(title);

    // the cards, then the refresh and add buttons; only the cards near the view are built
    m_row = new QX_LazyRow(m_body);
    m_row->setObjectName(QStringLiteral("deviceRow"));
    m_row->setGaps(8, 8);
    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(16);
    // The returned task is dropped here: a QCoro coroutine starts when called and runs on without
    // its Task object.
    m_refresh = new QX_IconButton(
        40, 40, qxIcon(QStringLiteral("refresh"), t.textColor, 24), [this]() { refresh_device_status(); }, buttons);
    m_refresh->setObjectName(QStringLiteral("refreshDevices"));
    m_refresh->setToolTip(zhEn("刷新", "Refresh"));
    row->addWidget(m_refresh);
    m_add = new QX_IconButton(
        40, 40, qxIcon(QStringLiteral("add"), t.textColor, 24), [this]() { AddDevice({}); }, buttons);
    m_add->setObjectName(QStringLiteral("addDevice"));
    m_add->setToolTip(zhEn("添加设备", "Add device"));
    row->addWidget(m_add);
    m_row->setTrail(buttons);
    // a card is made from the client's row when it comes near the view (no copy of the list is kept)
    const int count = int(m_api->devices.size());
    QPointer<Tovik_Devices> self(this);
    // Three devices give the widths {80, 80, 80}, so the row can be laid out before its cards
    // exist. The function is called later, when the list may have become shorter or the strip may
    // be gone, hence the checks before the row is read.
    m_row->setItems(std::vector<int>(size_t(count), kCardWidth), [self](int index) -> QWidget * {
        if (!self || index < 0 || index >= self->m_api->devices.size())
            return nullptr;
        const DeviceRow &device = self->m_api->devices.at(index);
        auto *card = new DeviceCard(
            device.devtype(), device.name(),
            [self, index]() {
                if (self)
                    self->tapCard(index);
            },
            nullptr);
        card->setObjectName(QStringLiteral("deviceCard"));
        return card;
    });
    column->addWidget(m_row, 1);
    // shown now, not on the layout's later pass: the strip is already on screen
    m_body->show();
}

QCoro::Task<> Tovik_Devices::init()
{
    QPointer<Tovik_Devices> self(this);
    // the wait shows in the strip; the client's receive time-out ends it. A later load replaces this one.
    const int generation = ++m_generation;
    // The flags change before build because build chooses what to show from them; an old failure
    // would otherwise stay up during the new load.
    m_loading = true;
    m_failed.clear();
    build();
    const Loaded loaded = co_await m_api->getdevices();
    // If load 1 is still waiting when an added device starts load 2, m_generation is 2 and load 1
    // stops here. It leaves m_loading alone, since that now belongs to load 2.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (!loaded) {
        const QString reason = QX_LoadFailure::reasonOf(loaded.failure);
        // a reload that fails keeps the devices shown and says so; a first load shows the reason with a retry
        if (m_api->devices.isEmpty())
            m_failed = reason;
        else
            ShowFailureToast(zhEn("加载失败：", "Loading failed: ") + reason, this);
        build();
        co_return;
    }
    // Each row gets a defined value before the cards appear, so a popup opened ahead of that
    // device's answer shows offline and battery level 0.
    for (DeviceRow &row : m_api->devices) {
        row.status = QStringLiteral("offline");
        row.battery = QStringLiteral("0");
    }
    build();
    co_await readStatuses(generation);
    if (!self || generation != m_generation)
        co_return;
    // The cards draw no status themselves; this build closes a popup still showing earlier values,
    // and the next tap makes one from the new rows.
    build();
    // Reached only by a load that succeeded and was not overtaken; a failed one returns earlier
    // without the signal.
    emit reloaded();
}

// Reads the status of every device of the list, one after another, into the client's rows. A reload that replaces
// the list meanwhile ends the reading (its own reading follows).
QCoro::Task<> Tovik_Devices::readStatuses(int generation)
{
    QPointer<Tovik_Devices> self(this);
    for (size_t i = 0;; ++i) {
        // The list belongs to the client and can change during a wait, so its size is read again
        // on each pass instead of once before the loop.
        if (!self || generation != m_generation || qsizetype(i) >= m_api->devices.size())
            co_return;
        // The id is copied before the wait: it is what shows afterwards whether this index still
        // means the same device.
        const QString id = m_api->devices.at(qsizetype(i)).id();
        const Json info = co_await m_api->getdevinfo(id);
        // The generation covers reloads by this strip; comparing the id also catches a list that
        // changed in another way, so that an answer is not written to the wrong row.
        if (!self || generation != m_generation || qsizetype(i) >= m_api->devices.size() ||
            m_api->devices.at(qsizetype(i)).id() != id)
            co_return;
        // The reference is taken only after the wait, as one taken before could dangle once the
        // list is replaced.
        DeviceRow &device = m_api->devices[qsizetype(i)];
        // An answer without these fields leaves the device offline with the battery "unknown",
        // which batteryLevel turns into 0.
        device.status = jStr(info, "status", QStringLiteral("offline"));
        device.battery = jStr(info, "battery", QStringLiteral("unknown"));
    }
}

QCoro::Task<> Tovik_Devices::refresh_device_status()
{
    QPointer<Tovik_Devices> self(this);
    m_busy = true;
    build();
    // The current generation is passed without being raised: the list is not fetched again, and a
    // load that starts meanwhile ends this reading.
    co_await readStatuses(m_generation);
    if (!self)
        co_return;
    // Cleared even when the reading stopped early, or the spinner would stay up for good.
    m_busy = false;
    build();
}

QCoro::Task<> Tovik_Devices::AddDevice(QString id)
{
    QPointer<Tovik_Devices> self(this);
    const QString preset = spottingLabel();
    const DeviceInputResult result = co_await DeviceInput(this, id, preset);
    if (!self || result.isEmpty())
        co_return;
    // Maps the label back to the code the client expects. Any label other than the dictionary
    // pen's becomes KVD.
    const QString devtype =
        result.value(QStringLiteral("devtype")) == spottingLabel() ? QStringLiteral("SPOTTING") : QStringLiteral("KVD");
    const QString devid = result.value(QStringLiteral("devid"));
    const QString devdesc = result.value(QStringLiteral("devdesc"));
    const Json reply = co_await m_api->addDevice(devid, devdesc, devtype);
    if (!self)
        co_return;
    // A reply without a "code" yields -1 and so counts as a failure. After a success the list is
    // loaded anew instead of a row being added locally.
    if (jInt(reply, "code", -1) == 0) {
        ShowToast(zhEn("添加设备成功", "Device added successfully"), this);
        init();
    } else {
        ShowMessage(zhEn("信息", "Information"), zhEn("添加设备失败:", "Failed to add device:") + jStr(reply, "msg"),
                    false, {}, this);
    }
}

void Tovik_Devices::tapCard(int index)
{
    // m_row is null while the strip shows a spinner or a failure, and its count dates from the
    // last build, so it can differ from the size of the client's list. A type other than the two
    // below is ignored.
    if (index < 0 || index >= int(m_api->devices.size()) || !m_row || index >= m_row->count())
        return;
    const DeviceRow &row = m_api->devices.at(index);
    const QString devtype = row.devtype();
    if (devtype == QLatin1String("SPOTTING")) {
        openSpottingPen(row.id(), row.name());
    } else if (devtype == QLatin1String("KVD")) {
        // the card anchors its popup: it is brought into view (and so built) first
        QWidget *card = m_row->showItem(index);
        if (!card)
            return;
        if (QWidget *content = _kvdinfo(index))
            showPopupMenu(this, card, content);
    }
}

// The id and name are copies because the list may be reloaded while the page is open.
QCoro::Task<> Tovik_Devices::openSpottingPen(QString id, QString name)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<Tovik_Devices> self(this);
    auto *page = new Tovik_Spotting_Pen(m_api, id, name);
    const QVariant result = co_await navigator->push(page);
    // true: the pen was deleted there
    if (self && result.toBool())
        init();
}

// Returns a widget without a parent, which the caller has to take over; tapCard hands it to
// showPopupMenu. It is a snapshot, so later status answers do not change it.
QWidget *Tovik_Devices::_kvdinfo(int index)
{
    if (index < 0 || index >= int(m_api->devices.size()))
        return nullptr;
    const DeviceRow row = m_api->devices.at(index); // built at tap time from what is known then
    const QString id = row.id(), name = row.name(), devtype = row.devtype();
    const qx_theme_color &t = qx_theme::theme();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("kvdInfo"));
    content->setFixedSize(kPopupWidth, 160);
    // A plain QWidget does not fill its own background; with this set Qt paints it in the
    // palette's Window colour chosen below.
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, t.backgroundColor);
    pal.setColor(QPalette::WindowText, t.textColor);
    content->setPalette(pal);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(12, 18, 12, 8);
    column->setSpacing(8);

    auto *nameLine = new ChatElideLabel(zhEn("设备名称", "Device Name") + QStringLiteral(":") + name, content);
    nameLine->setObjectName(QStringLiteral("deviceNameLine"));
    nameLine->setFont(qxPixelFont(12));
    nameLine->setTextColor(t.textColor);
    column->addWidget(nameLine);
    column->addWidget(popupLine(zhEn("设备号:", "Device No.:") + id, content, t.textColor));
    // Only the exact text "online" counts; any other status is shown as offline.
    const bool online = row.status == QLatin1String("online");
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(0);
    statusRow->addWidget(popupLine(zhEn("设备状态", "Status"), content, t.textColor));
    auto *state = popupLine(online ? zhEn("(在线)", "(Online)") : zhEn("(离线)", "(Offline)"), content,
                            online ? (isDark() ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32))
                                   : (isDark() ? QColor(0xEF, 0x9A, 0x9A) : QColor(0xD3, 0x2F, 0x2F)));
    state->setObjectName(QStringLiteral("deviceState"));
    statusRow->addWidget(state);
    statusRow->addStretch(1);
    column->addLayout(statusRow);

    QPointer<Tovik_Devices> self(this);
    auto *link = new QPushButton(zhEn("检查固件更新", "Check Firmware Update"), content);
    link->setObjectName(QStringLiteral("firmwareLink"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setFont(qxPixelFont(12));
    link->setStyleSheet(QStringLiteral("QPushButton { color: #1E88E5; border: none; text-align: left; padding: 0; }"));
    // The lambda holds copies of the id and type, so the action still names the tapped device
    // after a reload of the list.
    connect(link, &QPushButton::clicked, content, [self, id, devtype]() {
        hidePopupMenu();
        if (self)
            self->checkFirmware(id, devtype);
    });
    column->addWidget(link, 0, Qt::AlignLeft);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    auto *edit = new QX_IconButton(
        24, 24, qxIcon(QStringLiteral("edit"), t.textColor, 20),
        [self, id, name, devtype]() {
            hidePopupMenu();
            if (self)
                self->editDevice(id, name, devtype);
        },
        content);
    edit->setObjectName(QStringLiteral("editDevice"));
    auto *del = new QX_IconButton(
        24, 24, qxIcon(QStringLiteral("delete"), t.deleteIconColor, 20),
        [self, id, name]() {
            hidePopupMenu();
            if (self)
                self->deleteDevice(id, name);
        },
        content);
    del->setObjectName(QStringLiteral("deleteDevice"));
    actions->addWidget(edit);
    actions->addWidget(del);
    actions->addStretch(1);
    auto *battery = new Tovik_BatteryIcon(batteryLevel(row.battery), content);
    battery->setObjectName(QStringLiteral("deviceBattery"));
    actions->addWidget(battery);
    column->addLayout(actions);
    return content;
}

// Two requests with a question between them: the path returned by checkFota is what requestFota
// needs, and an empty path is taken to mean there is no update.
QCoro::Task<> Tovik_Devices::checkFirmware(QString id, QString devtype)
{
    QPointer<Tovik_Devices> self(this);
    const QString path = co_await m_api->checkFota(id, devtype);
    if (!self)
        co_return;
    if (path.isEmpty()) {
        ShowToast(zhEn("没有可更新的固件", "No firmware update available"), this);
        co_return;
    }
    const QString question = QStringLiteral("有新固件，是否") + zhEn("确认", "Confirm") + QStringLiteral("更新？");
    const QString title = zhEn("信息", "Information");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    // An empty optional also compares unequal to 1, so a dialog closed without an answer counts as
    // a refusal.
    if (!self || answer != 1)
        co_return;
    const bool requested = co_await m_api->requestFota(id, path);
    if (self && requested)
        ShowToast(zhEn("请求固件更新成功，设备下次开机自动更新固件",
                       "Firmware update request successful, device will automatically update firmware on next boot"),
                  this);
}

QCoro::Task<> Tovik_Devices::editDevice(QString id, QString name, QString devtype)
{
    QPointer<Tovik_Devices> self(this);
    qInfo().noquote() << "edit";
    // The edit form has no type choice, so it gets an empty label; the device's own type code goes
    // from the caller straight to addDevice.
    const QString noType;
    const DeviceInputResult result = co_await DeviceInput(this, id, noType, name);
    if (!self || result.isEmpty())
        co_return;
    const QString devid = result.value(QStringLiteral("devid"));
    const QString devdesc = result.value(QStringLiteral("devdesc"));
    // An edit is sent through the same call as an add, with the id the device already has and the
    // new description.
    const Json reply = co_await m_api->addDevice(devid, devdesc, devtype);
    if (!self)
        co_return;
    if (jInt(reply, "code", -1) == 0) {
        ShowToast(zhEn("修改设备成功", "Device modified successfully"), this);
        init();
    } else {
        ShowMessage(zhEn("信息", "Information"), zhEn("修改设备失败:", "Failed to modify device:") + jStr(reply, "msg"),
                    false, {}, this);
    }
}

QCoro::Task<> Tovik_Devices::deleteDevice(QString id, QString name)
{
    QPointer<Tovik_Devices> self(this);
    qInfo().noquote() << "delete";
    const QString question = zhEn("确认", "Confirm") + zhEn("删除设备", "Delete device") + QStringLiteral("-") + name;
    const QString title = zhEn("确认", "Confirm");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    // Nothing is sent before this point, and a question closed without an answer stops here too.
    if (!self || answer != 1)
        co_return;
    const Json reply = co_await m_api->delDevice(id);
    if (!self)
        co_return;
    if (jInt(reply, "code", -1) == 0) {
        ShowToast(zhEn("删除设备成功", "Device deleted successfully"), this);
        init();
    } else {
        ShowMessage(zhEn("信息", "Information"), zhEn("删除设备失败:", "Failed to delete device:") + jStr(reply, "msg"),
                    false, {}, this);
    }
}
