/*
 * Supplies the controls and the confirmed delete that lists of recorded files share. The operator
 * row is emptied and refilled for the wanted mode, and its buttons call the functions handed over
 * by the page. Check boxes write their state straight into the tree nodes, while the delete gets
 * its paths from a callback, so the page decides how marks become files.
 */
#include "app/recording_list_parts.h"

#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_operator_button.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "qx_widget/qx_tree_model.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

void buildRecordingOperatorRow(QWidget *row, const RecordingOperatorRow &texts, bool selectMode, QObject *page)
{
    // The cast is unchecked: the row must already carry a QHBoxLayout.
    auto *layout = static_cast<QHBoxLayout *>(row->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        // A click on one of these buttons may be what triggers the rebuild, so the widgets are
        // deleted later; the layout item belongs to the caller after takeAt() and is freed at
        // once.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(6);
    if (!texts.title.isEmpty()) {
        auto *title = new QLabel(texts.title, row);
        title->setObjectName(QStringLiteral("operatorTitle"));
        title->setFont(qxPixelFont(18, true));
        title->setStyleSheet(QStringLiteral("color: %1;").arg(qx_theme::theme().textColor.name()));
        layout->addWidget(title);
    }
    layout->addStretch(1);
    if (!selectMode) {
        auto *refresh =
            qxOperatorButton(zhEn("刷新", "Refresh"), QStringLiteral("refresh"), QStringLiteral("refreshButton"), row);
        // The action is copied because `texts` is only a reference and may be gone by the time of
        // a click. With `page` as context, the connection ends when the page is destroyed.
        QObject::connect(refresh, &QPushButton::clicked, page, [action = texts.refresh]() { action(); });
        auto *select = qxOperatorButton(texts.selectText, {}, QStringLiteral("selectButton"), row);
        QObject::connect(select, &QPushButton::clicked, page, [action = texts.setSelectMode]() { action(true); });
        layout->addWidget(refresh);
        layout->addWidget(select);
    } else {
        auto *del = qxOperatorButton(texts.deleteText, {}, QStringLiteral("deleteButton"), row);
        QObject::connect(del, &QPushButton::clicked, page, [action = texts.deleteChecked]() { action(); });
        auto *cancel =
            qxOperatorButton(zhEn("取消", "Cancel"), texts.cancelIcon, QStringLiteral("cancelSelectButton"), row);
        QObject::connect(cancel, &QPushButton::clicked, page, [action = texts.setSelectMode]() { action(false); });
        layout->addWidget(del);
        layout->addWidget(cancel);
    }
}

QCheckBox *recordingCheck(QWidget *row, TreeNodeData *node, QXTreeViewController *controller, const QString &name)
{
    auto *check = new QCheckBox(row);
    check->setObjectName(name);
    check->setChecked(node->checked);
    qx_style::applyCheckBox(check);
    QPointer<QXTreeViewController> guard(controller);
    // clicked, unlike toggled, does not fire on setChecked(), so ticking the box from code leaves
    // the node alone. The node is a raw pointer and must outlive the connection; the controller
    // may vanish earlier.
    QObject::connect(check, &QCheckBox::clicked, row, [node, guard]() {
        node->checked = !node->checked;
        if (guard)
            guard->notifyListeners();
    });
    return check;
}

QString deleteCheckedQuestion()
{
    return QStringLiteral("是否") + zhEn("确认", "Confirm") + QStringLiteral("删除选中文件");
}

QCoro::Task<std::optional<QStringList>> askAndDeleteFiles(Tovik_API *api, QWidget *page, QString question,
                                                          std::function<QStringList()> paths)
{
    QPointer<QWidget> self(page);
    const QString title = zhEn("确认", "Confirm");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, page);
    // An empty answer also compares unequal to 1, so a box closed without a choice deletes
    // nothing.
    if (!self || answer != 1)
        co_return std::nullopt;
    // Called after the check of `self`, since the callback may read the page; it sees the marks as
    // they are now, not as they were when the question appeared.
    const QStringList files = paths();
    const bool ok = co_await api->delrecordfiles(files);
    // The page may also close during the request, so an empty result does not prove that the files
    // are still there.
    if (!self || !ok)
        co_return std::nullopt;
    co_return files;
}
