#include "AI-FLOW/af_qa.h"

#include "AI-FLOW/af_qa_detail.h"
#include "AI-FLOW/af_workspace_page.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_plain_text.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kIconButton = 24;
} // namespace

AIFlow_QA::AIFlow_QA(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_QA"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new AIFlowWorkspacePage(zhEn("向量知识库管理", "Vector Knowledge Base Management"), this);
    layout->addWidget(m_frame);
    QPushButton *add = m_frame->addHeaderButton(zhEn("添加知识库", "Add Knowledge Base"), QStringLiteral("addBase"));
    connect(add, &QPushButton::clicked, this, &AIFlow_QA::addBase);
    // the cards take their colours when they are built
    connect(&rootStore(), &RootStore::changed, this, &AIFlow_QA::redraw);
    connect(m_frame, &AIFlowWorkspacePage::retryRequested, this, &AIFlow_QA::reloadRequested);
    redraw();
}

void AIFlow_QA::setListState(bool loading, const QString &failure)
{
    m_loading = loading;
    m_failure = loading ? QString() : failure;
    if (!loading && failure.isEmpty()) {
        m_frame->setBusy(false);
        redraw();
        return;
    }
    if (loading)
        m_frame->setBusy(true);
    else
        m_frame->setFailure(failure);
}

QList<QWidget *> AIFlow_QA::cards() const
{
    return m_frame->cards();
}

void AIFlow_QA::redraw()
{
    // in the order the service listed them; nothing sorts them. A card is built when it comes near the view, from
    // the list as it is then.
    QPointer<AIFlow_QA> self(this);
    const int count = int(m_api->qaList.size());
    m_frame->setCardSource(count, QSize(kCardWidth, kCardHeight), [self](int index) -> QWidget * {
        if (!self || index < 0 || index >= self->m_api->qaList.size())
            return nullptr;
        const KnowledgeBaseRow &record = self->m_api->qaList.at(index);
        QStringList files;
        for (qsizetype i = 0; i < record.documentCount() && files.size() < kNamesOnCard; ++i)
            files << record.documentName(i); // the card shows no more than kNamesOnCard
        return self->buildCard(record.title(), files, record.idNumber(-1));
    });
    // the list could not be loaded: its reason and a retry stay in place of the cards (the cards' source, set above,
    // would show them otherwise) until a load succeeds, whatever draws the cards again (the other look)
    if (!m_loading && !m_failure.isEmpty())
        m_frame->setFailure(m_failure);
}

QWidget *AIFlow_QA::buildCard(const QString &qatitle, const QStringList &files, qint64 id)
{
    const qx_theme_color &c = qx_theme::theme();
    QWidget *card = AIFlowWorkspacePage::makeCard(kCardWidth, kCardHeight, m_frame->scrollArea()->viewport());
    card->setProperty("qatitle", qatitle);
    auto *layout = static_cast<QVBoxLayout *>(card->layout());
    layout->setSpacing(4);
    const int textWidth = kCardWidth - 32;

    auto *title = new QLabel(card);
    title->setObjectName(QStringLiteral("baseTitle"));
    title->setFont(qxPixelFont(16, true));
    title->setText(title->fontMetrics().elidedText(qatitle, Qt::ElideRight, textWidth));
    qx::setPlainToolTip(title, qatitle);
    title->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(c.textColor.name()));
    layout->addWidget(title);

    auto *divider = new QFrame(card);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.borderColor.name()));
    layout->addWidget(divider);

    // at most five document names, one a line; the others are cut off
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    for (int i = 0; i < files.size() && i < kNamesOnCard; ++i) {
        auto *name = new QLabel(card);
        name->setObjectName(QStringLiteral("documentName"));
        name->setFont(qxPixelFont(13));
        name->setText(name->fontMetrics().elidedText(files.at(i), Qt::ElideRight, textWidth));
        qx::setPlainToolTip(name, files.at(i));
        name->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; border: none;").arg(c.textColor.name()));
        names->addWidget(name);
    }
    layout->addLayout(names);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    QPointer<AIFlow_QA> self(this);
    auto *bin = new QX_IconButton(
        kIconButton, kIconButton, AIFlowWorkspacePage::cardIcon(QStringLiteral("bin"), c.textColor, kIconButton),
        [self, qatitle]() {
            if (self)
                self->deleteBase(qatitle);
        },
        card);
    bin->setObjectName(QStringLiteral("deleteBase"));
    bin->setToolTip(zhEn("删除", "Delete"));
    auto *edit = new QX_IconButton(
        kIconButton, kIconButton, AIFlowWorkspacePage::cardIcon(QStringLiteral("pencil"), c.textColor, kIconButton),
        [self, qatitle, id]() {
            if (self)
                self->openBase(qatitle, id);
        },
        card);
    edit->setObjectName(QStringLiteral("editBase"));
    edit->setToolTip(zhEn("编辑", "Edit"));
    buttons->addWidget(bin);
    buttons->addWidget(edit);
    layout->addLayout(buttons);
    return card;
}

void AIFlow_QA::addBase()
{
    QPointer<AIFlow_QA> self(this);
    InputMessage(
        zhEn("输入知识库名称", "Enter Knowledge Base Name"), zhEn("新知识库", "New Knowledge Base"),
        [self](bool ok, QString name) {
            if (!ok || !self)
                return;
            // the name as typed (not trimmed), checked against the cached list only, letter case counting
            if (self->m_api->checkQAExists(name)) {
                ShowMessage(
                    zhEn("信息", "Information"),
                    zhEn("知识库名称已经存在，请重新输入", "Knowledge base name already exists, please re-enter"),
                    false, {}, self);
                return;
            }
            self->openNewBase(name);
        },
        this);
}

QCoro::Task<> AIFlow_QA::openNewBase(QString qatitle)
{
    QPointer<AIFlow_QA> self(this);
    Navigator *nav = Navigator::of(this);
    if (!nav)
        co_return;
    KnowledgeBaseArgs args;
    args.title = qatitle;
    args.isnew = true;
    args.id = -1;
    // the service makes the base with its first document; the page refreshes the client's list then
    QCoro::Task<QVariant> pushed = nav->push(new AIFlowQADetailHomepage(m_api, args));
    co_await pushed;
    if (!self)
        co_return;
    redraw();
    // the list on screen had failed to load: a load of its own now decides whether its line goes (the base just
    // made may be in it)
    if (!m_failure.isEmpty())
        emit reloadRequested();
}

void AIFlow_QA::openBase(const QString &qatitle, qint64 id)
{
    KnowledgeBaseArgs args;
    args.title = qatitle;
    args.isnew = false;
    args.id = id;
    if (Navigator *nav = Navigator::of(this))
        nav->pushDetached(new AIFlowQADetailHomepage(m_api, args));
}

void AIFlow_QA::deleteBase(const QString &qatitle)
{
    QPointer<AIFlow_QA> self(this);
    // the same Chinese text under both languages
    ShowMessage(
        zhEn("确认信息", "Confirm Information"), QStringLiteral("是否确认删除知识库-") + qatitle, true,
        [self, qatitle](MessageResult result) {
            if (self && result == 1)
                self->removeBase(qatitle);
        },
        this);
}

QCoro::Task<> AIFlow_QA::removeBase(QString qatitle)
{
    QPointer<AIFlow_QA> self(this);
    Tovik_API *api = m_api;
    const bool deleted = co_await api->deleteqa(qatitle);
    if (!self)
        co_return;
    if (!deleted) {
        ShowFailureToast(zhEn("删除知识库失败", "Failed to delete knowledge base"), this);
        co_return;
    }
    ShowToast(zhEn("删除知识库成功", "Knowledge base deleted successfully"), this);
    // the list may have been reloaded meanwhile: the record is found again by its name
    for (auto it = api->qaList.begin(); it != api->qaList.end(); ++it)
        if (it->title() == qatitle) {
            api->qaList.erase(it);
            break;
        }
    redraw();
}
