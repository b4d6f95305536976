/*
 * Takes the user through deleting the account: warnings, a confirmation, two delete requests one
 * after the other, then a return to the root page and a logout. apply asks, deleteAccount runs the
 * requests, and build redraws the progress rows and the button. They share m_deleting,
 * m_historyStep and m_cloudStep, where a step of 1 means running, 2 done and 3 failed. build only
 * reads these, so a change to them shows only after another build call.
 */
#include "app/qx_unregister_user.h"

#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_icons.h"
#include "common/qx_progress.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Tovik_Unregister_User::Tovik_Unregister_User(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Tovik_Unregister_User"));
    const auto &c = qx_theme::theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new QX_AppBar(zhEn("注销账户", "Cancel Account"), true, this));
    auto *col = new QVBoxLayout;
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(10);
    outer->addLayout(col, 1);
    auto *icon = new QLabel(this);
    icon->setPixmap(qxIcon(QStringLiteral("warning"), QColor(0xF4, 0x43, 0x36), 64).pixmap(64, 64));
    col->addWidget(icon, 0, Qt::AlignHCenter);
    auto *warn = new QLabel(
        zhEn("注销账户后，数据将无法恢复", "After canceling the account, the data cannot be recovered"), this);
    warn->setStyleSheet(QStringLiteral("color: red; font-size: 16px;"));
    col->addWidget(warn, 0, Qt::AlignHCenter);
    // Each row holds the Chinese text and then the English one, the order in which zhEn takes
    // them.
    const QString texts[][2] = {
        {QStringLiteral("账户注销是不可恢复的操作，且一旦注销会给您的售后维权及信息查询带来诸多不便，请谨慎操作"),
         QStringLiteral("Account cancellation is an irreversible operation, and once canceled, it will bring many "
                        "inconveniences to your after-sales rights protection and information query, please operate "
                        "with caution")},
        {QStringLiteral("若您仍要注销，请您确保已经备份相关数据，并已充分阅读、理解并同意一下事项"),
         QStringLiteral("If you still want to cancel, please make sure you have backed up relevant data and have fully "
                        "read, understood and agreed to the following")},
        {QStringLiteral("注销账户将会删除和此账户关联的所有内容"),
         QStringLiteral("Canceling the account will delete all content associated with this account")},
        {QStringLiteral("* 您的个人资料、历史信息、包括购买订单记录等都将被清空，并且无法恢复"),
         QStringLiteral("* Your personal data, historical information, including purchase order records, etc. will be "
                        "cleared and cannot be recovered")},
        {QStringLiteral("* 您的云端存储的所有数据都将会被删除，并且无法恢复"),
         QStringLiteral("* All your cloud-stored data will be deleted and cannot be recovered")},
        {QStringLiteral("* 若您存在未使用完毕的增值服务如流量、云存储等服务，则视为主动放弃改增值服务，不予退款"),
         QStringLiteral("* If you have unfinished value-added services such as data traffic, cloud storage, etc., it "
                        "will be deemed as voluntarily giving up the value-added services and no refund will be "
                        "given")},
    };
    for (const auto &t : texts) {
        auto *label = new QLabel(zhEn(t[0], t[1]), this);
        label->setWordWrap(true);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(c.textColor.name()));
        col->addWidget(label);
    }
    m_steps = new QWidget(this);
    m_stepsLayout = new QVBoxLayout(m_steps);
    m_stepsLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_steps);
    col->addStretch(1);
    m_button = new QPushButton(zhEn("申请注销", "Apply for Cancellation"), this);
    m_button->setObjectName(QStringLiteral("applyCancellation"));
    m_button->setFixedSize(300, 40);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 10px; color: %2; }")
                                .arg(c.borderColor.name(), c.textColor.name()));
    connect(m_button, &QPushButton::clicked, this, &Tovik_Unregister_User::apply);
    col->addWidget(m_button, 0, Qt::AlignHCenter);
    // This comes last because build uses m_stepsLayout and m_button; with no deletion running it
    // adds no rows.
    build();
}

// The mark box is 20 by 20 whatever the step, so the texts of the rows line up. Step 1 puts a
// spinner in it and step 2 a check mark; any other value leaves it empty.
QWidget *Tovik_Unregister_User::stepRow(int step, const QString &text)
{
    auto *row = new QWidget(m_steps);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *mark = new QWidget(row);
    mark->setFixedSize(20, 20);
    if (step == 1) {
        auto *grid = new QHBoxLayout(mark);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->addWidget(new QX_CircularProgress(mark, 20));
        mark->setObjectName(QStringLiteral("stepRunning"));
    } else if (step == 2) {
        auto *check = new QLabel(mark);
        check->setText(QStringLiteral("✔"));
        check->setStyleSheet(QStringLiteral("color: green; font-size: 16px;"));
        mark->setObjectName(QStringLiteral("stepDone"));
    }
    h->addWidget(mark);
    auto *label = new QLabel(text, row);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(qx_theme::theme().textColor.name()));
    h->addWidget(label, 1);
    return row;
}

void Tovik_Unregister_User::build()
{
    // takeAt hands over the layout item but leaves its widget alive, so both are disposed of here:
    // the item at once, the row by deleteLater when control is back in the event loop. Without
    // this, each redraw would add its rows below the old ones.
    while (QLayoutItem *item = m_stepsLayout->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (m_deleting) {
        m_stepsLayout->addWidget(
            stepRow(m_historyStep, zhEn("正在删除用户历史数据.....", "Deleting user historical data.....")));
        m_stepsLayout->addWidget(
            stepRow(m_cloudStep, zhEn("正在删除用户运存数据.....", "Deleting user cloud storage data.....")));
    }
    // while deleting the button shows a spinner and does not react
    m_button->setEnabled(!m_deleting);
    // A successful deletion calls build with the history and cloud steps at (1,1), (2,1) and
    // (2,2); the lookup keeps the later calls from adding another spinner.
    if (m_deleting && !m_button->findChild<QX_CircularProgress *>()) {
        auto *spin = new QX_CircularProgress(m_button, 20);
        // The button has no layout, so the spinner is placed by hand: 10 above, 20 of spinner and
        // 10 below make up the button's height of 40. A child added to a visible parent starts
        // hidden, hence the show call.
        spin->setGeometry(20, 10, 20, 20);
        spin->show();
    }
}

void Tovik_Unregister_User::apply()
{
    if (m_deleting)
        return;
    // The answer comes through a callback, and the page may be gone by then; the guarded pointer
    // is null in that case and no deletion starts. Only a result of 1 counts as consent.
    QPointer<Tovik_Unregister_User> self(this);
    ShowMessage(
        zhEn("确认", "Confirm"),
        zhEn("确认", "Confirm") + zhEn("是否确认注销账户，注销后所有数据将无法恢复！",
                                       "Are you sure you want to cancel the account? All data cannot be "
                                       "recovered after cancellation!"),
        true,
        [self](int result) {
            if (self && result == 1)
                self->deleteAccount();
        },
        this);
}

QCoro::Task<> Tovik_Unregister_User::deleteAccount()
{
    QPointer<Tovik_Unregister_User> self(this);
    m_deleting = true;
    m_historyStep = 1;
    m_cloudStep = 1;
    // Drawn before the first wait, so the page shows the progress while the request is out.
    build();
    const bool history = co_await m_api->deleteuserdbdata();
    // The page can be destroyed during a wait, so self is checked before any member is touched
    // again.
    if (!self)
        co_return;
    // The cloud request goes out only after the history request has returned true; a failure here
    // ends the run without a logout.
    if (!history) {
        m_historyStep = 3;
        build();
        ShowMessage(
            zhEn("信息", "Information"), zhEn("删除用户历史数据失败", "Failed to delete user historical data"), false,
            [](int) {}, this);
        co_return;
    }
    m_historyStep = 2;
    build();
    const bool cloud = co_await m_api->deleteuserclouddata();
    if (!self)
        co_return;
    // The history data is already deleted at this point, and a failure of the cloud request does
    // not bring it back.
    if (!cloud) {
        m_cloudStep = 3;
        build();
        ShowMessage(
            zhEn("信息", "Information"), zhEn("删除用户云存储数据失败", "Failed to delete user cloud storage data"),
            false, [](int) {}, this);
        co_return;
    }
    m_cloudStep = 2;
    build();
    // popUntilRoot may destroy this page, so the pointer is copied to a local first; reading m_api
    // afterwards could touch a deleted object. The logout callback is optional and is called even
    // when no navigator is found.
    Tovik_API *api = m_api;
    if (Navigator *nav = Navigator::of(this))
        nav->popUntilRoot();
    if (api->onLogout)
        api->onLogout(false);
}
