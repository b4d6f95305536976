// The app-bar user menu of Tovik_API: dealer drop-down (console), avatar with its menu, light/dark button.
#include "client/list_replaced.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_elided_label.h"
#include "common/qx_icons.h"
#include "common/qx_long_dropdown.h"
#include "state/root_state.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kAvatarSize = 32;

// The packaged user picture, used while the avatar loads and when it cannot be loaded.
QPixmap packagedUserImage()
{
    return QPixmap(QStringLiteral(":/assets/images/user.png"));
}

// The picture scaled to fill a circle of kAvatarSize.
QPixmap circular(const QPixmap &source)
{
    const qreal dpr = 2.0;
    QPixmap out(QSize(kAvatarSize, kAvatarSize) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    if (source.isNull())
        return out;
    const QPixmap filled = source.scaled(out.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, kAvatarSize, kAvatarSize));
    p.setClipPath(clip);
    const QPointF offset((out.width() - filled.width()) / (2 * dpr), (out.height() - filled.height()) / (2 * dpr));
    p.drawPixmap(QRectF(offset, QSizeF(filled.size()) / dpr), filled, QRectF(filled.rect()));
    return out;
}

// The open dealer list draws its entries itself: white names on the look's accent colour, a deeper shade under the
// pointer and a deeper one still, with a bold name, for the chosen dealer. (A combo box's popup ignores the colours
// of a style sheet and, depending on the style, those of the view's palette.)
// The dealer drop-down's items read from the client's list where it stands (id and name of each item), rather than
// one item object per dealer copied into the drop-down: a dealer list of any length costs the drop-down nothing of its
// own. The chosen dealer's row answers true for Qt::UserRole + 1 (drawn bold). When the client's list is another one
// (loaded anew, emptied at the end of the session) the model resets with it, and finds the chosen dealer again.
class DealerListModel : public QAbstractListModel
{
public:
    DealerListModel(Tovik_API *api, QObject *parent) : QAbstractListModel(parent), m_api(api) { findChosen(); }

    void reload()
    {
        beginResetModel();
        findChosen();
        endResetModel();
    }
    int chosen() const { return m_chosen; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !m_api ? 0 : int(m_api->topOdmList.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Json &item = m_api->topOdmList[size_t(index.row())];
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return jStr(item, "name");
        if (role == Qt::UserRole)
            return QVariant::fromValue<qlonglong>(jInt(item, "id", -1));
        if (role == Qt::UserRole + 1)
            return index.row() == m_chosen;
        return {};
    }

private:
    // the row of the dealer the client has chosen, -1 when the list lacks it
    void findChosen()
    {
        m_chosen = -1;
        const Json *selectedId = m_api ? jFind(m_api->selectedOdm, "id") : nullptr;
        for (int i = 0; selectedId && i < rowCount(); ++i) {
            const Json *id = jFind(m_api->topOdmList[size_t(i)], "id");
            if (id && *id == *selectedId) {
                m_chosen = i;
                return;
            }
        }
    }

    QPointer<Tovik_API> m_api; // reads the client's list where it stands
    int m_chosen = -1;
};

class DealerListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QColor accent = qx_theme::theme().accentColor;
        const bool chosen = index.data(Qt::UserRole + 1).toBool();
        const bool hovered = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
        QColor background = accent;
        if (chosen)
            background = accent.darker(160);
        else if (hovered)
            background = accent.darker(130);
        painter->save();
        painter->fillRect(option.rect, background);
        QFont font = option.font;
        font.setBold(chosen);
        painter->setFont(font);
        painter->setPen(Qt::white);
        const QRect textRect = option.rect.adjusted(kPadding, 0, -kPadding, 0);
        const QString text =
            QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QFont font = option.font;
        font.setBold(true);
        const QFontMetrics metrics(font);
        const int width = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * kPadding;
        return {width, qMax(32, metrics.height() + 12)};
    }

private:
    static constexpr int kPadding = 8;
};

// One menu entry: a 16-pixel icon, an 8-pixel gap (the menu's style) and the text (the menu's font, size 14).
QAction *addMenuEntry(QMenu *menu, const QString &iconName, const QColor &iconColor, const QString &text)
{
    QAction *action = menu->addAction(qxIcon(iconName, iconColor, 16), text);
    return action;
}

} // namespace

QWidget *Tovik_API::getUserMenu(std::function<void()> onDarkLight, bool showUser, QWidget *parent)
{
    const qx_theme_color &palette = qx_theme::theme();
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("userMenuRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QPointer<Tovik_API> self(this);

    // 1. the dealer drop-down, in the console for a back-office user
    if (isBackendUser && isBackendMode) {
        auto *dropDown = new QComboBox(row);
        dropDown->setObjectName(QStringLiteral("odmDropDown"));
        dropDown->setFrame(false);
        dropDown->setFocusPolicy(Qt::NoFocus);
        // the text in the bar's text colour (white text vanished on the light bar)
        dropDown->setStyleSheet(
            QStringLiteral("QComboBox { color: %3; background: transparent; border: none; "
                           "padding: 2px 6px; }"
                           "QComboBox QAbstractItemView { color: white; background: %1; "
                           "border: none; outline: none; selection-background-color: %2; }")
                .arg(palette.accentColor.name(), palette.accentColor.darker(130).name(), palette.textColor.name()));
        // Sized by the chosen dealer's name, not by the widest of all names (see qx_long_dropdown.h).
        auto *model = new DealerListModel(this, dropDown);
        qx::setLongListModel(dropDown, model, 8);
        const auto showChosen = [dropDown, model]() {
            dropDown->setCurrentIndex(model->chosen());
            dropDown->setMinimumContentsLength(qx::shownLength(dropDown->currentText()));
        };
        showChosen();
        listReplaced::listen(dropDown, &topOdmList, [model, showChosen]() {
            model->reload();
            showChosen();
        });
        // the open list: white names on the accent colour, the chosen dealer bold on a deeper shade
        dropDown->setItemDelegate(new DealerListDelegate(dropDown));
        connect(dropDown, &QComboBox::activated, this, [this, self](int index) {
            if (!self || index < 0 || index >= int(topOdmList.size()))
                return;
            selectedOdm = topOdmList[size_t(index)];
            selectedOdmId = jInt(selectedOdm, "id", -1);
            // The refresh routines rebuild the page that holds this drop-down: run them once the drop-down has
            // finished handling its signal, dealer page first, then the console frame.
            QTimer::singleShot(0, this, [this]() {
                const auto change = onODMChange;
                const auto refresh = onOdmRefresh;
                if (change)
                    change();
                if (refresh)
                    refresh();
            });
        });
        layout->addWidget(dropDown);
    }

    // 2. the avatar and the user's name with the small menu
    if (showUser) {
        auto *button = new QToolButton(row);
        button->setObjectName(QStringLiteral("userMenuButton"));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        auto *inner = new QHBoxLayout(button);
        inner->setContentsMargins(4, 2, 4, 2);
        inner->setSpacing(10);
        auto *avatar = new QLabel(button);
        avatar->setObjectName(QStringLiteral("userAvatar"));
        avatar->setFixedSize(kAvatarSize, kAvatarSize);
        avatar->setPixmap(circular(packagedUserImage()));
        avatar->setProperty("avatarSource", QStringLiteral("packaged")); // "loading", "packaged" or "network"
        auto *name = new QX_ElidedLabel(jStr(userRecord, "username"), button);
        name->setObjectName(QStringLiteral("userName"));
        name->setMaximumHintWidth(160);
        name->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textColor.name()));
        inner->addWidget(avatar);
        inner->addWidget(name);
        button->setMinimumSize(inner->sizeHint());

        auto *menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("userMenu"));
        QFont menuFont = menu->font();
        menuFont.setPixelSize(14);
        menu->setFont(menuFont);
        menu->setStyleSheet(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; icon-size: 16px; }"
                                           "QMenu::item { padding: 6px 16px 6px 8px; }"
                                           "QMenu::icon { padding-left: 8px; }"
                                           "QMenu::item:selected { background: %4; }")
                                .arg(palette.backgroundColor.name(), palette.textColor.name(),
                                     palette.borderColor.name(), palette.selectorColor.name()));
        if (isBackendMode) {
            addMenuEntry(menu, QStringLiteral("settings"), palette.menuIconColor, QStringLiteral("绑定微信"));
            addMenuEntry(menu, QStringLiteral("settings"), palette.menuIconColor, QStringLiteral("修改密码"));
        }
        QAction *logoutEntry =
            addMenuEntry(menu, QStringLiteral("logout"), palette.deleteIconColor, QStringLiteral("退出登录"));
        connect(menu, &QMenu::triggered, this, [this, self, logoutEntry](QAction *action) {
            if (!self || action != logoutEntry)
                return;
            if (onLogout)
                onLogout(true);
        });
        connect(button, &QToolButton::clicked, menu,
                [button, menu]() { menu->popup(button->mapToGlobal(QPoint(0, 40))); });

        // the avatar picture, replaced once it has loaded
        if (!avatarUrl.isEmpty() && dio) {
            QNetworkReply *reply = dio->get(QNetworkRequest(QUrl(avatarUrl)));
            avatar->setProperty("avatarSource", QStringLiteral("loading"));
            QPointer<QLabel> target(avatar);
            connect(reply, &QNetworkReply::finished, reply, [reply, target]() {
                reply->deleteLater();
                if (!target)
                    return;
                const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                QPixmap picture;
                if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300)
                    picture.loadFromData(reply->readAll());
                if (picture.isNull()) {
                    target->setProperty("avatarSource", QStringLiteral("packaged"));
                    return;
                }
                target->setPixmap(circular(picture));
                target->setProperty("avatarSource", QStringLiteral("network"));
            });
        }
        layout->addWidget(button);
    }

    // 3. the light/dark button, at the right
    layout->addStretch(1);
    auto *darkLight = new QToolButton(row);
    darkLight->setObjectName(QStringLiteral("darkLightButton"));
    darkLight->setAutoRaise(true);
    darkLight->setIconSize(QSize(24, 24));
    darkLight->setIcon(qxIcon(isDark() ? QStringLiteral("light") : QStringLiteral("dark"), palette.textColor, 24));
    darkLight->setProperty("iconName", isDark() ? QStringLiteral("light") : QStringLiteral("dark"));
    connect(darkLight, &QToolButton::clicked, row, [onDarkLight]() {
        if (onDarkLight)
            onDarkLight();
    });
    layout->addWidget(darkLight);
    return row;
}
