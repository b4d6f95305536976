/*
 * Shows flows as cards in two lists, the user's own (empty flow type) and the templates
 * ("SHARED"), and runs the commands on them. The rows live in the client; the pane holds the
 * chosen list, a busy flag and one failure text per list, and redraw() hands that state to the
 * frame. Commands are coroutines: they ask for a name or a confirmation, store, delete or open the
 * designer, then call reload() for the chosen list. The pane can be destroyed during a wait, so a
 * coroutine that uses it afterwards holds a QPointer and tests it first.
 */
#include "AI-FLOW/af_flow.h"

#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_workspace_page.h"
#include "AI-FLOW/qx_diagram/src/diagram_document.h"
#include "client/qx_api.h"
#include "client/qx_redact.h"
#include "client/qx_regular_file.h"
#include "common/qx_common.h"
#include "common/qx_file_picker.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_network_image.h"
#include "common/qx_overlay.h"
#include "common/qx_plain_text.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QCoroFuture>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringDecoder>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr int kCardHeight = 220;

// Other types give an empty text. makeCard() then adds no badge label, and sizeCard() leaves the
// name the whole width.
QString badgeOf(const QString &type)
{
    if (type == QLatin1String("SHARED"))
        return zhEn("已公开", "Made Public");
    if (type == QLatin1String("PUBLISHED"))
        return zhEn("已发布", "Published");
    return {};
}

// A flow's name as text: a name that is not text is shown in its JSON form.
QString nameOf(const FlowRow &flow)
{
    return flow.shown(FlowRow::Name);
}

// A fresh random id for each import or copy, so storing makes a new flow instead of writing over
// the source.
QString newCallId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Opens a dialog through `open`, which hands the dialog's answer to the reporter it is given, and completes with
// the first answer; with an invalid value when the dialog closes without one (a tap outside).
QCoro::Task<QVariant> dialogAnswer(std::function<void(std::function<void(QVariant)>)> open)
{
    // Shared between this coroutine and the callbacks left with the dialog, since either side may
    // be the last to use it.
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    // One dialog can report several times: its answer, then its closing, then its destruction. The
    // flag lets the first through, so a confirmed text is not followed by an invalid value on a
    // finished promise.
    auto done = std::make_shared<bool>(false);
    const std::function<void(QVariant)> report = [promise, done](QVariant answer) {
        if (*done)
            return;
        *done = true;
        promise->addResult(answer);
        promise->finish();
    };
    open(report);
    // The dialog is taken to be the topmost one, so `open` must show it before returning. With no
    // dialog open, the invalid report ends the wait, or is ignored if the answer has already come.
    const QList<QX_OverlayDialog *> dialogs = QX_OverlayDialog::openDialogs();
    if (dialogs.isEmpty()) {
        report(QVariant());
    } else {
        QX_OverlayDialog *dialog = dialogs.last();
        // Only a dismissal is reported here; a dialog closed by a choice has already reported
        // through its own callback.
        QObject::connect(dialog, &QX_OverlayDialog::finished, dialog, [report](const QVariant &, bool dismissed) {
            if (dismissed)
                report(QVariant());
        });
        // The last way out: a dialog destroyed without finishing, for example along with its
        // parent, would otherwise leave the caller waiting forever.
        QObject::connect(dialog, &QObject::destroyed, [report]() { report(QVariant()); });
    }
    QFuture<QVariant> future = promise->future();
    // An answer given before this point is kept in the future, and the wait then ends at once.
    co_await future;
    co_return future.result();
}

constexpr int kThumbHeight = 130;
constexpr int kCardPadding = 32;   // 16 on either side
constexpr int kBadgeGap = 12;      // between a flow's name and its badge
constexpr int kMinCardWidth = 190; // a name of some ten characters beside a badge
} // namespace

AIFlow_Flowmanager::AIFlow_Flowmanager(Tovik_API *api, QWidget *parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_Flowmanager"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_frame = new AIFlowWorkspacePage(zhEn("FLOW 管理", "Flow Management"), this);
    layout->addWidget(m_frame);
    connect(m_frame, &AIFlowWorkspacePage::retryRequested, this, [this]() {
        // The failure is cleared and the busy flag set before the redraw, so the old failure goes
        // away at the click. reloadShown() takes the flag back when the answer is in.
        m_failure.clear();
        m_busy = true;
        redraw();
        reloadShown(); // not awaited
    });
    QPushButton *fromTemplate = m_frame->addHeaderButton(zhEn("从模板添加FLOW", "Add FLOW from Template"),
                                                         QStringLiteral("addFlowFromTemplate"));
    QPushButton *add = m_frame->addHeaderButton(zhEn("添加FLOW", "Add FLOW"), QStringLiteral("addFlow"));
    QPushButton *import = m_frame->addHeaderButton(zhEn("导入FLOW", "Import FLOW"), QStringLiteral("importFlow"));
    // Kept together because redraw() hides all three on the template list.
    m_headerButtons = {fromTemplate, add, import};
    // A QCoro task starts at the call and runs on after its handle is dropped, so the click
    // handlers need not keep it.
    connect(fromTemplate, &QPushButton::clicked, this, [this]() { addFlowFromTemplate(); });
    connect(add, &QPushButton::clicked, this, [this]() { addFlow(); });
    connect(import, &QPushButton::clicked, this, [this]() { importFlow(); });
    m_ownTab = m_frame->addTab(zhEn("我的FLOW", "My FLOW"), QStringLiteral("ownFlowsTab"));
    m_templateTab = m_frame->addTab(zhEn("FLOW模板", "FLOW Template"), QStringLiteral("templateFlowsTab"));
    connect(m_ownTab, &QPushButton::clicked, this, [this]() { chooseList(QString()); });
    connect(m_templateTab, &QPushButton::clicked, this, [this]() { chooseList(QStringLiteral("SHARED")); });
    connect(&rootStore(), &RootStore::changed, this, &AIFlow_Flowmanager::redraw);
    // The first draw uses the header buttons and both tabs, so it must come after they are made.
    redraw();
    loadThumbnail();
    init(); // not awaited
}

void AIFlow_Flowmanager::loadThumbnail()
{
    // one picture for every flow: loaded once for the pane, without the token
    QNetworkAccessManager *http = makePlainHttpClient(this);
    const QUrl url(m_api->scheme + QStringLiteral("://") + m_api->host + QStringLiteral("/tmp/flowthumb.png"));
    QNetworkReply *reply = http->get(QNetworkRequest(url));
    // With the pane as context, the handler is not called after the pane is gone.
    connect(reply, &QNetworkReply::finished, this, [this, reply]() {
        reply->deleteLater();
        QImage image;
        // An answer that arrives without a network error may still not be a picture, so the
        // decoding is tested too. On failure the cards simply stay without one.
        if (reply->error() != QNetworkReply::NoError || !image.loadFromData(reply->readAll())) {
            qWarning().noquote() << "flow picture not loaded:" << redactUrl(reply->errorString());
            return;
        }
        m_thumbnail = image;
        // The scaled copy is looked up by size alone, so one made from an earlier picture has to
        // be dropped here.
        m_scaledThumbnail = {};
        // Cards built before the picture came are sized again at their present width, which puts
        // the picture in.
        for (QWidget *card : m_frame->cards())
            sizeCard(card, card->width());
    });
}

// Picks the widest layout whose cards still reach kMinCardWidth: four in a row, then three, two
// and one. Each result is a width in pixels for one card.
int AIFlow_Flowmanager::cardWidth(int paneWidth)
{
    // The width steps up here: a pane of 1280 gives 288 by the quarter rule, one of 1281 gives
    // 312.
    if (paneWidth > 1280)
        return 312;
    // four to a row, a quarter of the pane less 32, while that leaves a card room for a name beside its badge
    const int quarter = paneWidth / 4 - 32;
    // Holds from a pane of 888 upwards, where 888 / 4 - 32 is exactly 190.
    if (quarter >= kMinCardWidth)
        return quarter;
    // a narrower pane: fewer, wider cards, which fit in a row with their gaps and the room a scroll bar takes
    for (int columns = 3; columns > 1; --columns) {
        // Each row has one gap of 16 more than it has cards. A pane of 800 gives (800 - 48 - 64) /
        // 3 = 229 in three columns; one of 600 gives only 162 there, so it takes two columns of
        // 252.
        const int width = (paneWidth - 48 - (columns + 1) * 16) / columns;
        if (width >= kMinCardWidth)
            return width;
    }
    // One card to a row, even below the minimum: a pane of 400 gives 320. Panes under 80 would
    // come out negative and give 0.
    return qMax(0, paneWidth - 48 - 2 * 16);
}

// Switches lists without loading anything. Each list has its own failure text, so a failed list
// shows its failure again when the user comes back to it.
void AIFlow_Flowmanager::chooseList(const QString &flowtype)
{
    m_flowtype = flowtype;
    m_failure = flowtype.isEmpty() ? m_loadFailed.first : m_loadFailed.second;
    redraw();
}

// The first load: own flows, then templates, one after the other, with the pane busy until both
// have answered. A failure of the first does not stop the second.
QCoro::Task<> AIFlow_Flowmanager::init()
{
    QPointer<AIFlow_Flowmanager> self(this);
    Tovik_API *api = m_api;
    m_busy = true;
    m_failure.clear();
    redraw();
    // A named local lives in the coroutine's frame across the wait, while a temporary would end
    // with the statement that starts the task.
    const QString own;
    QCoro::Task<Loaded> flows = api->getflowlist(own);
    const Loaded ownLoaded = co_await flows;
    if (ownLoaded)
        qInfo().noquote() << "get flowlist successfully";
    if (!self)
        co_return;
    // A null text means no failure. redraw() tests with isNull(), so an empty but non-null text
    // would count as a failure.
    const QString failedOwn = ownLoaded ? QString() : QX_LoadFailure::reasonOf(ownLoaded.failure);
    const QString shared = QStringLiteral("SHARED");
    QCoro::Task<Loaded> templates = api->getflowlist(shared);
    const Loaded sharedLoaded = co_await templates;
    if (sharedLoaded)
        qInfo().noquote() << "get flow template successfully";
    if (!self)
        co_return;
    // the lists show as soon as they are here; the model list follows on its own
    m_busy = false;
    m_loadFailed = {failedOwn, sharedLoaded ? QString() : QX_LoadFailure::reasonOf(sharedLoaded.failure)};
    // The user may have changed tabs during the waits, so the text is chosen by the list shown
    // now.
    m_failure = m_flowtype.isEmpty() ? m_loadFailed.first : m_loadFailed.second;
    redraw();
    QCoro::Task<> models = api->getmodels();
    co_await models;
}

// The retry's version of reload(), which itself leaves the busy flag alone.
QCoro::Task<> AIFlow_Flowmanager::reloadShown()
{
    QPointer<AIFlow_Flowmanager> self(this);
    QCoro::Task<> loading = reload();
    co_await loading;
    if (!self)
        co_return;
    // The redraw inside reload() still ran as busy and held any failure back; this second one
    // shows the outcome.
    m_busy = false;
    redraw();
}

// Loads the chosen list again after a change and records how that went. A failed load also counts
// in m_reloads and is drawn.
QCoro::Task<> AIFlow_Flowmanager::reload()
{
    QPointer<AIFlow_Flowmanager> self(this);
    // Taken before the wait, because the user can switch tabs while the list loads. The result is
    // filed under the list that was asked for.
    const QString flowtype = m_flowtype;
    QCoro::Task<Loaded> loading = m_api->getflowlist(flowtype);
    const Loaded loaded = co_await loading;
    if (!self)
        co_return;
    const QString reason = loaded ? QString() : QX_LoadFailure::reasonOf(loaded.failure);
    (flowtype.isEmpty() ? m_loadFailed.first : m_loadFailed.second) = reason;
    // Only a failure of the list still on screen is shown; otherwise a failed template load could
    // appear over the user's own flows.
    if (flowtype == m_flowtype)
        m_failure = reason;
    ++m_reloads;
    redraw();
}

void AIFlow_Flowmanager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int width = cardWidth(this->width());
    // Many resizes leave the card width as it was, for example any between two panes wider than
    // 1280, and then need no work.
    if (width == m_lastCardWidth)
        return;
    // The card source reads this member when it builds a card, so cards made after the resize get
    // the new width too.
    m_lastCardWidth = width;
    for (QWidget *card : m_frame->cards())
        sizeCard(card, width);
    m_frame->setCardSize(QSize(width, kCardHeight));
}

// Fits a card's name and picture to a width and can be repeated on the same card. It finds the
// parts by the object names makeCard() gives them, so both places must use the same names.
void AIFlow_Flowmanager::sizeCard(QWidget *card, int width)
{
    card->setFixedWidth(width);
    if (auto *name = card->findChild<QLabel *>(QStringLiteral("flowName"))) {
        // The label's own text may already be cut; starting from the tooltip lets the name grow
        // back when the card widens.
        const QString title = name->toolTip();
        // room for the badge only on a card that shows one, and only as wide as it is
        const auto *badge = card->findChild<QLabel *>(QStringLiteral("flowBadge"));
        // On a card 218 wide with a badge text of 50 pixels, the name gets 218 - 32 - 62 = 124;
        // without a badge it gets 186.
        const int badgeRoom = badge ? badge->fontMetrics().horizontalAdvance(badge->text()) + kBadgeGap : 0;
        name->setText(name->fontMetrics().elidedText(title, Qt::ElideRight, qMax(0, width - kCardPadding - badgeRoom)));
    }
    if (auto *picture = card->findChild<QLabel *>(QStringLiteral("flowThumb"))) {
        // At least one pixel wide, so that even a card of width 0 asks for a picture of a valid
        // size.
        const QSize room(qMax(1, width - kCardPadding), kThumbHeight);
        picture->setFixedSize(room);
        // Until the picture has loaded, the label keeps its place but stays empty; loadThumbnail()
        // sizes the cards again afterwards.
        if (!m_thumbnail.isNull()) {
            // scaled once for all the cards of a size
            if (m_scaledThumbnail.first != room)
                m_scaledThumbnail = {
                    room, QPixmap::fromImage(m_thumbnail.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation))};
            picture->setPixmap(m_scaledThumbnail.second);
        }
    }
}

// Brings the frame in line with the pane's state: tabs, header buttons, busy flag, cards and
// failure. Code that changes one of these members calls it afterwards, since nothing else draws
// the change.
void AIFlow_Flowmanager::redraw()
{
    const bool own = m_flowtype.isEmpty();
    for (QPushButton *b : m_headerButtons)
        b->setVisible(own);
    m_templateTab->setVisible(m_api->isBackendUser);
    m_frame->setChosenTab(own ? m_ownTab : m_templateTab);
    m_frame->setBusy(m_busy);
    m_lastCardWidth = cardWidth(width());
    // a card is built when it comes near the view, from the list as it is then
    const QString flowtype = m_flowtype;
    const int count = int(m_api->flowlist(flowtype).size());
    QPointer<AIFlow_Flowmanager> self(this);
    m_frame->setCardSource(count, QSize(m_lastCardWidth, kCardHeight), [self, flowtype, own](int index) -> QWidget * {
        if (!self)
            return nullptr;
        const FlowList &rows = self->m_api->flowlist(flowtype);
        // The count was given to the frame earlier, and the list may have become shorter since. If
        // 10 cards were announced and 8 rows are left, index 8 gives no card instead of a read
        // past the end.
        if (index < 0 || index >= rows.size())
            return nullptr;
        return self->makeCard(rows.at(index), own, self->m_lastCardWidth);
    });
    // Held back while a load is running; the redraw after the load shows it if it still applies.
    if (!m_busy && !m_failure.isNull())
        m_frame->setFailure(m_failure); // in place of the cards, with a retry
    emit redrawn();
}

// Builds the card for one row. The user's own flows get delete, edit and copy buttons, templates
// only a view button.
QWidget *AIFlow_Flowmanager::makeCard(const FlowRow &flow, bool own, int width)
{
    const qx_theme_color &c = qx_theme::theme();
    QWidget *card = AIFlowWorkspacePage::makeCard(width, kCardHeight, m_frame->scrollArea()->viewport());
    card->setProperty("callid", flow.text(FlowRow::CallId));
    // The cast is unchecked and relies on AIFlowWorkspacePage::makeCard() giving the card a
    // QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(card->layout());
    auto *top = new QHBoxLayout;
    auto *name = qx::plainLabel(QString(), card);
    name->setObjectName(QStringLiteral("flowName"));
    QFont nameFont = name->font();
    nameFont.setPixelSize(18);
    nameFont.setBold(true);
    name->setFont(nameFont);
    qx::setPlainToolTip(name, nameOf(flow)); // the whole name; sizeCard shows what fits
    name->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(c.textColor.name()));
    top->addWidget(name);
    top->addStretch(1);
    // Only own flows carry a badge; on the template list the type is not shown.
    const QString badge = own ? badgeOf(flow.text(FlowRow::Type)) : QString();
    if (!badge.isEmpty()) {
        auto *label = qx::plainLabel(badge, card);
        label->setObjectName(QStringLiteral("flowBadge"));
        label->setStyleSheet(
            QStringLiteral("color: %1; border: none; background: transparent;").arg(c.progressColor.name()));
        top->addWidget(label);
    }
    layout->addLayout(top);
    auto *rule = new QFrame(card);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(c.borderColor.name()));
    layout->addWidget(rule);
    auto *picture = new QLabel(card);
    picture->setObjectName(QStringLiteral("flowThumb"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    layout->addWidget(picture);
    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    buttons->addStretch(1);
    QPointer<AIFlow_Flowmanager> self(this);
    // Captures by reference, which holds because it is called only within this function. The tap
    // handlers themselves outlive it and take copies.
    const auto addButton = [&](const QString &icon, const QColor &color, const QString &objectName,
                               std::function<void()> onTap) {
        auto *button =
            new QX_IconButton(24, 24, AIFlowWorkspacePage::cardIcon(icon, color, 24), std::move(onTap), card);
        button->setObjectName(objectName);
        buttons->addWidget(button);
    };
    // Each handler copies the row: `flow` refers into the client's list, which a reload can
    // replace while the card is still on screen.
    if (own) {
        addButton(QStringLiteral("delete"), c.deleteIconColor, QStringLiteral("flowDelete"), [self, flow]() {
            if (self)
                self->deleteFlow(flow);
        });
        addButton(QStringLiteral("edit"), c.menuIconColor, QStringLiteral("flowEdit"), [self, flow]() {
            if (self)
                self->openFlow(flow);
        });
        addButton(QStringLiteral("copy"), c.menuIconColor, QStringLiteral("flowCopy"), [self, flow]() {
            if (self)
                self->copyFlow(flow);
        });
    } else {
        addButton(QStringLiteral("eye"), c.menuIconColor, QStringLiteral("flowView"), [self, flow]() {
            if (self)
                self->openFlow(flow);
        });
    }
    layout->addLayout(buttons);
    // Comes last, because it measures with the fonts set above, reads the name from the tooltip
    // and looks up the badge and picture labels.
    sizeCard(card, width);
    return card;
}

// Shows the designer and waits until its page is left, then loads the list again if the page
// reports a change.
QCoro::Task<> AIFlow_Flowmanager::openDesigner(FlowDesignerArgs args, bool editable)
{
    QPointer<AIFlow_Flowmanager> self(this);
    Navigator *nav = Navigator::of(this);
    // Tested before the page is created, so no page is left without an owner when there is no
    // navigator.
    if (!nav)
        co_return;
    auto *page = new AIFlowDesignHomepage(m_api, editable, args);
    QCoro::Task<QVariant> pushed = nav->push(page);
    const QVariant changed = co_await pushed;
    if (!self)
        co_return;
    // A page left without a result gives an invalid value, which reads as false, so the list is
    // not loaded again.
    if (changed.toBool()) {
        QCoro::Task<> reloading = reload();
        co_await reloading;
    }
}

// Takes the row by value, since the coroutine goes on while the designer is open and the card it
// came from may be gone by then.
QCoro::Task<> AIFlow_Flowmanager::openFlow(FlowRow flow)
{
    FlowDesignerArgs args;
    args.isnew = false;
    args.name = nameOf(flow);
    args.callid = flow.text(FlowRow::CallId);
    args.content = flow.text(FlowRow::Content);
    args.flowtype = flow.text(FlowRow::Type);
    args.flowalias = flow.text(FlowRow::Alias);
    args.description = flow.text(FlowRow::Description);
    // The chosen list decides: own flows open for editing, templates only for viewing.
    const bool editable = m_flowtype.isEmpty();
    QCoro::Task<> designing = openDesigner(args, editable);
    co_await designing;
}

// Gives a name that the chosen list does not hold yet. The result is empty when the dialog is
// cancelled or dismissed, the name is taken or the pane is gone, and callers stop alike in each
// case.
QCoro::Task<std::optional<QString>> AIFlow_Flowmanager::askName(QString title, QString start)
{
    QPointer<AIFlow_Flowmanager> self(this);
    // The plain `this` is enough here: dialogAnswer() calls `open` before its first wait, while
    // the pane still exists.
    const std::function<void(std::function<void(QVariant)>)> open = [title, start, this](auto report) {
        InputMessage(
            title, start, [report](bool confirmed, QString text) { report(confirmed ? QVariant(text) : QVariant()); },
            this);
    };
    QCoro::Task<QVariant> asking = dialogAnswer(open);
    const QVariant entered = co_await asking;
    if (!self || !entered.isValid())
        co_return std::nullopt;
    const QString name = entered.toString();
    // names are compared exactly: a name differing only in letter case is another name
    if (m_api->checkFlowExists(name, m_flowtype)) {
        ShowMessage(zhEn("信息", "Information"),
                    zhEn("FLOW名称已经存在，请重新输入", "FLOW name already exists, please re-enter"), false, nullptr,
                    this);
        // The command ends with the message instead of asking again; the user starts it anew.
        co_return std::nullopt;
    }
    co_return name;
}

// Stores nothing itself. The designer opens with a name and no content or call id, and the list is
// loaded again only if the designer reports a change.
QCoro::Task<> AIFlow_Flowmanager::addFlow()
{
    QPointer<AIFlow_Flowmanager> self(this);
    const QString title = zhEn("输入FLOW名称", "Enter FLOW Name");
    const QString start = QStringLiteral("FLOW");
    QCoro::Task<std::optional<QString>> asking = askName(title, start);
    const std::optional<QString> name = co_await asking;
    if (!self || !name)
        co_return;
    FlowDesignerArgs args;
    args.isnew = true;
    args.name = *name;
    args.flowtype = m_flowtype;
    QCoro::Task<> designing = openDesigner(args, true);
    co_await designing;
}

QCoro::Task<> AIFlow_Flowmanager::addFlowFromTemplate()
{
    QPointer<AIFlow_Flowmanager> self(this);
    // the templates are loaded for every user, so this works where the template tab is hidden
    const FlowList templates = m_api->sharedFlowList;
    // Names and rows share one order, so the index the dialog returns picks the row. The list is a
    // copy, which keeps that true if the client reloads its templates while the dialog is open.
    QStringList names;
    for (const FlowRow &flow : templates)
        names << nameOf(flow);
    const QString title = zhEn("选择Flow模板", "Select Flow Template");
    const std::function<void(std::function<void(QVariant)>)> open = [title, names, this](auto report) {
        showOptionsDialog(
            title, names, [report](int index) { report(index); }, this);
    };
    QCoro::Task<QVariant> choosing = dialogAnswer(open);
    const QVariant answer = co_await choosing;
    // An invalid answer has to become -1 explicitly: toInt() would turn it into 0, the first
    // template.
    const int chosen = answer.isValid() ? answer.toInt() : -1;
    if (!self || chosen < 0 || chosen >= int(templates.size()))
        co_return;
    const FlowRow chosenTemplate = templates.at(chosen);
    const QString nameTitle = zhEn("输入FLOW名称", "Enter FLOW Name");
    // A template named "Chat" suggests "Chat1", which the user can change.
    const QString start = nameOf(chosenTemplate) + QStringLiteral("1");
    QCoro::Task<std::optional<QString>> asking = askName(nameTitle, start);
    const std::optional<QString> name = co_await asking;
    if (!self || !name)
        co_return;
    FlowDesignerArgs args;
    args.isnew = true;
    args.name = *name;
    // Only the content is taken from the template; alias and description start empty.
    args.content = chosenTemplate.text(FlowRow::Content);
    QCoro::Task<> designing = openDesigner(args, true);
    co_await designing;
    if (self)
        redraw();
}

// Words a reader's error for the user. The error's kind chooses the sentence, and its source,
// where that helps, names the member or value concerned.
QString AIFlow_Flowmanager::importErrorText(const DocumentError &error)
{
    // Cut to 40 characters, because the source can be a piece of the file and would otherwise fill
    // the message.
    const QString source = error.source().left(40);
    const QString quoted =
        zhEn(QStringLiteral("“") + source + QStringLiteral("”"), QLatin1Char('"') + source + QLatin1Char('"'));
    QString reason;
    switch (error.kind()) {
    case DocumentError::Kind::Format:
        // Compared with the reader's exact wording. If a message is reworded there, its case falls
        // through to the general text about JSON.
        if (error.message() == QLatin1String("Invalid double"))
            reason = zhEn("数值无效：", "a number is not valid: ") + source;
        else if (error.message() == QLatin1String("Nested too deeply"))
            reason = zhEn("内容嵌套太深", "the content is nested too deeply");
        else
            reason = zhEn("内容不是JSON文本", "the content is not JSON text");
        break;
    case DocumentError::Kind::Type:
        // An empty source or "document" means the content as a whole, so no member is named. A
        // source of "nodes" gives: the member "nodes" is missing or of the wrong type.
        reason =
            source.isEmpty() || source == QLatin1String("document")
                ? zhEn("内容的结构不对", "the content has the wrong structure")
                : zhEn("成员", "the member ") + quoted + zhEn("缺失或类型不对", " is missing or of the wrong type");
        break;
    case DocumentError::Kind::Range:
        reason = zhEn("成员", "the member ") + quoted + zhEn("的取值超出范围", " has a value out of range");
        break;
    case DocumentError::Kind::File:
        reason = zhEn("文件无法读取", "the file cannot be read");
        break;
    }
    return zhEn("文件不是有效的FLOW文件：", "The file is not a valid FLOW file: ") + reason;
}

namespace {

// What the worker makes of an imported file: its text, or why it is refused.
struct ImportedFile
{
    enum class Failure { None, TooLarge, Unreadable, NotUtf8, NotAFlow };
    Failure failure = Failure::None;
    QString content;
    // Set only together with NotAFlow, the one case in which importFlow() reads it.
    std::optional<DocumentError> error;
};

// A flow document is some kilobytes; far more is not one (and would only be refused by the service).
constexpr qint64 kMaxImportBytes = 16 << 20;

// Runs on a worker: reads at most the bound, decodes UTF-8 and reads the document with the diagram reader (what
// reads is sent as it is, byte for byte).
ImportedFile readImportedFile(QFile &file)
{
    ImportedFile out;
    // Refuses a large file before reading it. The bound is tested again after the read, since the
    // reported size need not match what the read delivers.
    if (file.size() > kMaxImportBytes) {
        out.failure = ImportedFile::Failure::TooLarge;
        return out;
    }
    // The one extra byte tells a full file from a longer one: 16777216 bytes are accepted,
    // 16777217 are refused.
    const QByteArray bytes = file.read(kMaxImportBytes + 1);
    if (bytes.size() > kMaxImportBytes) {
        out.failure = ImportedFile::Failure::TooLarge;
        return out;
    }
    // Tested after the read, because a failed read can still return a part, which must not pass
    // for the whole file.
    if (file.error() != QFileDevice::NoError) {
        out.failure = ImportedFile::Failure::Unreadable;
        return out;
    }
    // a byte order mark stays in the text: the content is sent as the file holds it
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The text is decoded in this assignment, so hasError() has an answer only after it.
    out.content = utf8(bytes);
    if (utf8.hasError()) {
        out.failure = ImportedFile::Failure::NotUtf8;
        out.content.clear();
        return out;
    }
    // The reader gets the raw bytes and serves as a check only; its elements are dropped and the
    // decoded text is what gets stored.
    const DocumentRead read = readDocumentElements(bytes);
    if (read.error) {
        out.failure = ImportedFile::Failure::NotAFlow;
        out.error = read.error;
        out.content.clear();
    }
    return out;
}

} // namespace

// Asks for the name first, then the file, checks the file on a worker and stores it under a new
// id. A step that fails or is cancelled ends the command with nothing stored.
QCoro::Task<> AIFlow_Flowmanager::importFlow()
{
    QPointer<AIFlow_Flowmanager> self(this);
    const QString title = QStringLiteral("输入") + zhEn("导入FLOW", "Import FLOW") + QStringLiteral("名称");
    const QString start = QStringLiteral("FLOW");
    QCoro::Task<std::optional<QString>> asking = askName(title, start);
    const std::optional<QString> name = co_await asking;
    if (!self || !name)
        co_return;
    const QString prompt = zhEn("选择文件导入", "Select File to Import");
    const QStringList filters = QX_FilePicker::kindFilters({QStringLiteral("flow")});
    QCoro::Task<QString> picking = QX_FilePicker::openFile(this, prompt, filters);
    const QString path = co_await picking;
    // An empty path means that no file was picked.
    if (!self || path.isEmpty())
        co_return;
    // only a regular file: a FIFO (or a device) under the picked name would hold the window until a writer came
    auto file = std::make_unique<QFile>();
    if (!openRegularFile(file.get(), path, "import flow")) {
        ShowMessage(zhEn("信息", "Information"),
                    importErrorText(DocumentError(DocumentError::Kind::File, QStringLiteral("Cannot read file"), path)),
                    false, nullptr, this);
        co_return;
    }
    // read, decoded and checked on a worker: a large file never holds the window
    // (the file stays the page's: the worker only reads it while the page waits)
    QFile *opened = file.get();
    // The file belongs to this coroutine's frame, not to the pane, so it stays open for the worker
    // even if the pane is destroyed meanwhile.
    QFuture<ImportedFile> reading = QtConcurrent::run([opened]() { return readImportedFile(*opened); });
    const ImportedFile read = co_await reading;
    if (!self)
        co_return;
    if (read.failure != ImportedFile::Failure::None) {
        const QString notAFlow = zhEn("文件不是有效的FLOW文件：", "The file is not a valid FLOW file: ");
        QString text;
        switch (read.failure) {
        case ImportedFile::Failure::TooLarge:
            qWarning().noquote() << "import flow: the file is larger than" << kMaxImportBytes << "bytes";
            // The shift turns the bound back into megabytes: 16777216 >> 20 is 16.
            text = notAFlow + zhEn("文件超过 %1 MB", "the file is larger than %1 MB").arg(kMaxImportBytes >> 20);
            break;
        case ImportedFile::Failure::Unreadable:
            text = importErrorText(DocumentError(DocumentError::Kind::File, QStringLiteral("Cannot read file"), path));
            break;
        case ImportedFile::Failure::NotUtf8:
            qWarning().noquote() << "import flow: the file is not UTF-8 text";
            text = notAFlow + zhEn("不是UTF-8文本", "not UTF-8 text");
            break;
        case ImportedFile::Failure::NotAFlow:
            qWarning().noquote() << "import flow: the file is not a flow document:" << read.error->toString().left(300);
            text = importErrorText(*read.error);
            break;
        // Excluded by the test above; listed so that the switch names each value.
        case ImportedFile::Failure::None:
            break;
        }
        ShowMessage(zhEn("信息", "Information"), text, false, nullptr, this);
        co_return;
    }
    // the file's size, never its content: a flow may hold keys and prompts, and a long one would flood the console
    qInfo().noquote() << "import flow:" << read.content.size() << "characters read";
    const QString content = read.content;
    const QString callid = newCallId();
    const QString none;
    const QString flowtype = m_flowtype;
    QCoro::Task<bool> storing = m_api->updateflow(callid, *name, content, none, none, flowtype);
    const bool stored = co_await storing;
    // When nothing was stored the list has not changed, so it is not loaded again.
    if (!self || !stored)
        co_return;
    QCoro::Task<> reloading = reload();
    co_await reloading;
}

// Stores the copy at once, without opening the designer. Only the content comes from the source
// row; its alias and description are not carried over.
QCoro::Task<> AIFlow_Flowmanager::copyFlow(FlowRow flow)
{
    QPointer<AIFlow_Flowmanager> self(this);
    const QString title = QStringLiteral("输入复制FLOW名称");
    // A flow named "Chat" suggests "Chat_1".
    const QString start = nameOf(flow) + QStringLiteral("_1");
    QCoro::Task<std::optional<QString>> asking = askName(title, start);
    const std::optional<QString> name = co_await asking;
    if (!self || !name)
        co_return;
    const QString callid = newCallId();
    const QString content = flow.text(FlowRow::Content);
    const QString none;
    const QString flowtype = m_flowtype;
    QCoro::Task<bool> storing = m_api->updateflow(callid, *name, content, none, none, flowtype);
    const bool stored = co_await storing;
    if (!self || !stored)
        co_return;
    QCoro::Task<> reloading = reload();
    co_await reloading;
}

QCoro::Task<> AIFlow_Flowmanager::deleteFlow(FlowRow flow)
{
    QPointer<AIFlow_Flowmanager> self(this);
    const QString title = zhEn("信息", "Information");
    const QString question = QStringLiteral("是否确认删除FLOW-") + nameOf(flow);
    QCoro::Task<std::optional<MessageResult>> asked = showMessageAsync(title, question, true, this);
    const std::optional<MessageResult> answer = co_await asked;
    // Only the answer 1 deletes; another button, or closing the dialog without an answer, leaves
    // the flow alone.
    if (!self || !answer || *answer != 1)
        co_return;
    const QString callid = flow.text(FlowRow::CallId);
    QCoro::Task<bool> removing = m_api->deleteflow(callid);
    const bool deleted = co_await removing;
    if (!self)
        co_return;
    // The list is not loaded again after a failure, so the card stays and the user can try once
    // more.
    if (!deleted) {
        ShowFailureToast(QStringLiteral("删除flow失败"), this);
        co_return;
    }
    QCoro::Task<> reloading = reload();
    co_await reloading;
    // Shown after the reload, whose redraw has run by then. It reports the deletion, whether or
    // not the reload itself succeeded.
    if (self)
        ShowToast(QStringLiteral("删除flow成功"), this);
}
