/*
 * Holds one pen's page, where a bottom bar swaps between four tab pages, and the settings tab from
 * which the pen is deleted. Each tap goes through _onItemTapped(), which records the index,
 * restyles the bar, discards the old page and builds the new one, so a tab's state does not
 * outlast a switch. The settings tab deletes in a coroutine that waits first for the user and then
 * for the service; it may be destroyed during either wait and checks for that each time. On
 * success it finds the pen page through its parents and has the navigator close it.
 */
#include "app/qx_spotting_pen.h"

#include "app/qx_server_files.h"
#include "app/qx_spotting_pen_chat.h"
#include "app/qx_spotting_pen_location.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_assets.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <iterator>

namespace {
struct PenTab
{
    const char *zh;
    const char *en;
    const char *icon;
};

// The position in this table is the button's id and the index in _onItemTapped(), so the order
// must match the switch there. Index 3 is served by its default branch, as any further entry would
// be until it gets a case.
const PenTab kTabs[] = {{"定位", "Location", "location_city"},
                        {"学习历史", "Study History", "history"},
                        {"聊天", "Chat", "chat"},
                        {"设置", "Settings", "person"}};

// A grey between the look's text and its ground, for what is secondary.
QColor muted(const qx_theme_color &t)
{
    // The weights add up to 1, so each channel stays in range. Black text on white gives 0.45, a
    // grey of about 115 of 255; white on black gives 0.55, about 140.
    return QColor::fromRgbF(0.55 * t.textColor.redF() + 0.45 * t.backgroundColor.redF(),
                            0.55 * t.textColor.greenF() + 0.45 * t.backgroundColor.greenF(),
                            0.55 * t.textColor.blueF() + 0.45 * t.backgroundColor.blueF());
}

// A picture in a circular clip.
QPixmap circular(const QPixmap &source, int size)
{
    // The size is in logical pixels and the pixmap has twice as many each way, so 48 becomes 96 by
    // 96 and stays sharp on dense screens. The ratio is set before the painter starts, so that
    // everything below is drawn in logical units.
    QPixmap out(size * 2, size * 2);
    out.setDevicePixelRatio(2);
    // A new pixmap's content is undefined, and the corners outside the circle are never drawn.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, size, size));
    p.setClipPath(clip);
    // The source is stretched to the square, so a picture that is not square would be distorted.
    p.drawPixmap(QRect(0, 0, size, size), source);
    return out;
}

// A row of the settings list: an icon, a text and, at the right end, an optional trailing text.
QPushButton *settingsRow(const QString &icon, const QString &text, const QString &trailing, const QString &name,
                         QWidget *parent)
{
    const qx_theme_color &t = qx_theme::theme();
    auto *row = new QPushButton(parent);
    row->setObjectName(name);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(56);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; }"
                                      "QPushButton:hover { background: %1; border-radius: 8px; }")
                           .arg(t.panelColor.name()));
    // The row's content is child labels laid out inside the button, whose own text stays empty;
    // look for the wording in "rowText".
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(16);
    auto *iconLabel = new QLabel(row);
    iconLabel->setPixmap(qxIconPixmap(icon, t.textColor, 24, row->devicePixelRatioF()));
    // The labels let the mouse through, so that the button beneath gets the click wherever the row
    // is hit.
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(iconLabel);
    auto *label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("rowText"));
    label->setFont(qxPixelFont(16));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    if (!trailing.isEmpty()) {
        auto *end = new QLabel(trailing, row);
        end->setObjectName(QStringLiteral("rowTrailing"));
        end->setFont(qxPixelFont(14));
        end->setStyleSheet(QStringLiteral("color: %1;").arg(muted(t).name()));
        end->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(end);
    }
    return row;
}
} // namespace

Tovik_Spotting_Pen::Tovik_Spotting_Pen(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_Spotting_Pen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Left empty here; _onItemTapped() puts the current tab page in it.
    m_content = new QVBoxLayout;
    layout->addLayout(m_content, 1);
    m_barWidget = new QWidget(this);
    m_barWidget->setObjectName(QStringLiteral("penTabBar"));
    m_barWidget->setFixedHeight(60);
    m_barWidget->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(m_barWidget);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    m_bar = new QButtonGroup(this);
    for (int i = 0; i < int(std::size(kTabs)); ++i) {
        auto *button = new QToolButton(m_barWidget);
        button->setObjectName(QStringLiteral("penTab"));
        button->setText(zhEn(kTabs[i].zh, kTabs[i].en));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(24, 24));
        button->setFont(qxPixelFont(12));
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The id is the index into kTabs, which styleBar() and _onItemTapped() rely on. The group
        // is exclusive by default, so checking one button unchecks the others.
        m_bar->addButton(button, i);
        row->addWidget(button);
    }
    // idClicked comes from clicks and not from setChecked(), so checking the button inside the
    // handler does not call it again.
    connect(m_bar, &QButtonGroup::idClicked, this, &Tovik_Spotting_Pen::_onItemTapped);
    layout->addWidget(m_barWidget);
    connect(&rootStore(), &RootStore::changed, this, &Tovik_Spotting_Pen::styleBar);
    // Comes last because it uses the layout, the bar and the buttons made above. m_index is still
    // -1 and there is no page, so the early return does not apply.
    _onItemTapped(0);
}

Tovik_Spotting_Pen *Tovik_Spotting_Pen::of(const QWidget *tab)
{
    // The search starts at the parent, so a pen page passed in does not find itself. A tab page
    // already taken off has no parent and gives nullptr.
    for (QWidget *w = tab ? tab->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *pen = qobject_cast<Tovik_Spotting_Pen *>(w))
            return pen;
    return nullptr;
}

void Tovik_Spotting_Pen::styleBar()
{
    const qx_theme_color &t = qx_theme::theme();
    // Icons and style sheets hold fixed colours, so the whole bar is styled anew after each tab
    // change and each change of the root store.
    m_barWidget->setStyleSheet(QStringLiteral("#penTabBar { background: %1; border-top: 1px solid %2; }")
                                   .arg(t.backgroundColor.name(), t.borderColor.name()));
    // the chosen tab in the look's strong colour, the others in a grey between text and ground
    const QColor chosen = isDark() ? t.menuIconColor : t.accentColor;
    const QColor other = muted(t);
    for (QAbstractButton *b : m_bar->buttons()) {
        const int id = m_bar->id(b);
        const QColor color = id == m_index ? chosen : other;
        b->setIcon(qxIcon(QString::fromLatin1(kTabs[id].icon), color, 24));
        b->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; background: transparent; font-weight: %2; }")
                .arg(color.name(), id == m_index ? QStringLiteral("bold") : QStringLiteral("normal")));
    }
}

void Tovik_Spotting_Pen::_onItemTapped(int index)
{
    // Tapping the tab already shown keeps its page with everything in it.
    if (index == m_index && m_page)
        return;
    m_index = index;
    // A click has checked the button already; this is for calls from code, such as the
    // constructor's.
    if (QAbstractButton *button = m_bar->button(index))
        button->setChecked(true);
    styleBar();
    if (m_page) {
        // off the page at once; freed once the tap that got here has returned
        m_content->removeWidget(m_page);
        m_page->hide();
        m_page->setParent(nullptr);
        m_page->deleteLater();
    }
    // a tab page lives only while its tab is shown
    switch (index) {
    case 0:
        m_page = new Tovik_Spotting_pen_Localtion(m_api, m_devid, m_name, this);
        break;
    case 1:
        m_page = new Tovik_ServerFile(m_api, m_devid, QStringLiteral("SPOTTING"), m_name, this);
        break;
    case 2:
        m_page = new Tovik_Spotting_pen_Chat(m_api, m_devid, m_name, this);
        break;
    default:
        m_page = new Tovik_Spotting_pen_Setup(m_api, m_devid, m_name, this);
        break;
    }
    m_content->addWidget(m_page);
    m_page->show();
}

// ---- settings tab ---------------------------------------------------------------------------------------------------

Tovik_Spotting_pen_Setup::Tovik_Spotting_pen_Setup(Tovik_API *api, const QString &devid, const QString &name,
                                                   QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_name(name)
{
    setObjectName(QStringLiteral("Tovik_Spotting_pen_Setup"));
    build();
}

void Tovik_Spotting_pen_Setup::build()
{
    // Call this once: a widget takes a single layout, and a second run would add all the rows
    // again.
    const qx_theme_color &t = qx_theme::theme();
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // selector by object name keeps the colour from the children.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#Tovik_Spotting_pen_Setup { background: %1; }").arg(t.backgroundColor.name()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(4);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("setupHeader"));
    header->setFixedHeight(120);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(16);
    auto *picture = new QLabel(header);
    picture->setObjectName(QStringLiteral("penPicture"));
    picture->setFixedSize(48, 48);
    // Asked for at 96 px because circular() draws 48 logical pixels on a pixmap of that many real
    // ones.
    picture->setPixmap(circular(assetPicture(QStringLiteral("SPOTTING.png"), QSize(96, 96)), 48));
    headerRow->addWidget(picture);
    auto *name = new QLabel(m_name, header);
    name->setObjectName(QStringLiteral("penName"));
    // The pen's name is shown as it is, so that characters looking like markup are not
    // interpreted.
    name->setTextFormat(Qt::PlainText);
    name->setFont(qxPixelFont(22, true));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    headerRow->addWidget(name, 1);
    column->addWidget(header);

    auto *line = new QWidget(this);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(t.borderColor.name()));
    column->addWidget(line);

    auto *remove = settingsRow(QStringLiteral("delete"), zhEn("删除设备", "Delete device"), QString(),
                               QStringLiteral("deleteDeviceRow"), this);
    // The returned task is dropped, yet the coroutine runs on; this is why it has to guard itself
    // against the tab going away.
    connect(remove, &QPushButton::clicked, this, [this]() { deleteDevice(); });
    column->addWidget(remove);
    auto *version = settingsRow(QStringLiteral("verified"), zhEn("版本", "Version"), QStringLiteral("1.0.0"),
                                QStringLiteral("versionRow"), this);
    column->addWidget(version);
    column->addStretch(1);
}

QCoro::Task<> Tovik_Spotting_pen_Setup::deleteDevice()
{
    // Turns null if the tab is destroyed during a wait, for instance by a switch to another tab.
    // No member may be touched after a co_await before this is checked.
    QPointer<Tovik_Spotting_pen_Setup> self(this);
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("确认", "Confirm") + zhEn("删除设备", "Delete device") + QStringLiteral("-") + m_name;
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    // Only the result 1 goes on. A dialog that ends without a result gives an empty optional,
    // which is unequal to 1 and so cancels too.
    if (!self || answer != 1)
        co_return;
    // This copy lives in the coroutine and so stays valid if the tab goes while the request runs.
    const QString devid = m_devid;
    const Json reply = co_await m_api->delDevice(devid);
    // The request has been made by now; with the tab gone, its outcome is simply not reported.
    if (!self)
        co_return;
    // A reply without a code reads as -1 and so counts as a failure.
    if (jInt(reply, "code", -1) == 0) {
        ShowToast(zhEn("删除设备成功", "Device deleted successfully"), this);
        // The pen page is named as the one to close, since this widget is only a tab inside it.
        // Without a navigator just the toast appears.
        if (Navigator *nav = Navigator::of(this))
            nav->pop(true, Tovik_Spotting_Pen::of(this));
        co_return;
    }
    // After a failure the page stays open with the service's message, and the delete row can be
    // used again.
    ShowMessage(zhEn("信息", "Information"), zhEn("删除设备失败:", "Failed to delete device:") + jStr(reply, "msg"),
                false, {}, this);
}
