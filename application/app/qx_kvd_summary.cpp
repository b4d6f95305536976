#include "app/qx_kvd_summary.h"

#include "app/qx_select_flow.h"
#include "app/qx_translate_sheet.h"
#include "app/summary_records.h"
#include "app/text_pieces.h"
#include "client/list_reply.h"
#include "client/qx_api.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_frame_clock.h"
#include "common/qx_icons.h"
#include "common/qx_lazy_area.h"
#include "common/qx_load_failure.h"
#include "common/qx_progress.h"
#include "markdown_custom/qx_markdown_view.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace summaries;

namespace {
const QColor kRed(0xF4, 0x43, 0x36);

QFont chipFont()
{
    return qxPixelFont(16);
}

// A record's chip: "#" and the flow's title (red for the record shown), tapped to show it, and a small red close
// mark that deletes it.
class SummaryChip : public QWidget
{
public:
    SummaryChip(const QString &title, bool current, std::function<void()> onShow, std::function<void()> onDelete,
                QWidget *parent)
        : QWidget(parent), m_onShow(std::move(onShow))
    {
        setObjectName(QStringLiteral("summaryChip"));
        setCursor(Qt::PointingHandCursor);
        setProperty("current", current);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        m_label = new QLabel(QStringLiteral("#") + title, this);
        m_label->setObjectName(QStringLiteral("chipTitle"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setFont(chipFont());
        m_label->setStyleSheet(
            QStringLiteral("color: %1;").arg(current ? kRed.name() : qx_theme::theme().textColor.name()));
        row->addWidget(m_label, 0, Qt::AlignVCenter);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("chipDelete"));
        close->setAutoRaise(true);
        close->setIcon(qxIcon(QStringLiteral("cancel"), kRed, 14));
        close->setIconSize(QSize(14, 14));
        close->setFixedSize(18, 18);
        close->setCursor(Qt::PointingHandCursor);
        close->setToolTip(zhEn("删除", "Delete"));
        QObject::connect(close, &QToolButton::clicked, this, [onDelete = std::move(onDelete)]() { onDelete(); });
        row->addWidget(close, 0, Qt::AlignTop);
    }
    QString text() const { return m_label->text(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onShow)
            m_onShow();
        QWidget::mouseReleaseEvent(event);
    }

private:
    QLabel *m_label = nullptr;
    std::function<void()> m_onShow;
};

// The width of a record's chip as its layout makes it: "#" and the title, then the close mark 2 apart. Safe on a
// worker thread.
int chipWidth(const QFontMetrics &metrics, const Json &record)
{
    const QString text = QStringLiteral("#") + flowTitle(jObject(record, "flow"));
    return metrics.boundingRect(QRect(0, 0, 1 << 24, 2000), Qt::AlignLeft | Qt::AlignVCenter, text).width() + 2 + 18;
}

// Reads one line of a summary stream; nullopt for a line that is not a JSON object.
std::optional<Json> readLine(const QString &line)
{
    const Json value = parseJsonText(line.trimmed());
    if (!value.is_object())
        return std::nullopt;
    return value;
}

QString informationTitle()
{
    return zhEn("信息", "Information");
}

QString translatingText()
{
    return zhEn("正在翻译，请先停止！", "Translating, stop first!");
}
} // namespace

// One request of a run and what has come of it.
struct Tovik_KVD_Summary::Request
{
    bool translation = false;
    int run = 0;
    bool ended = false; // a closing line (0, -1, -6, -5) has come: what follows changes nothing
    // a paragraph run: the paragraphs and this request's one
    bool paragraphs = false;
    std::shared_ptr<const Json> list;
    int index = 0;
    // a translation run: the pieces, this request's one and the language
    QStringList pieces;
    QString language;
};

Tovik_KVD_Summary::Tovik_KVD_Summary(Tovik_API *api, TreeNodePtr node, QWidget *parent)
    : QWidget(parent), m_api(api), m_node(std::move(node))
{
    setObjectName(QStringLiteral("Tovik_KVD_Summary"));
    build();
    connect(&rootStore(), &RootStore::changed, this, &Tovik_KVD_Summary::applyTheme);
    getsummary(); // not awaited
}

Tovik_KVD_Summary::~Tovik_KVD_Summary()
{
    // the sheet belongs to the window: it goes with the page
    if (m_translateSheetKey)
        m_translateSheetKey->closeSheet();
}

// ---- build ---------------------------------------------------------------------------------------------------------

void Tovik_KVD_Summary::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 4, 12, 8);
    column->setSpacing(6);

    // the row of chips, or the stop control while a run streams; the chips scroll sideways
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("chipBar"));
    top->setFixedHeight(35);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    m_stop = new QX_RunStopControl(QString(), top);
    m_stop->setObjectName(QStringLiteral("stopSummary"));
    connect(m_stop, &QX_RunStopControl::clicked, this, [this]() { askStop(); }); // not awaited
    topRow->addWidget(m_stop);
    m_chipRow = new QX_LazyRow(top);
    m_chipRow->setObjectName(QStringLiteral("chipRow"));
    m_chipRow->setGaps(0, 14);
    topRow->addWidget(m_chipRow, 1);
    column->addWidget(top);

    // the summary: a spinner while the saved summaries load, else the markdown
    m_area = new QStackedWidget(this);
    auto *spinnerPage = new QWidget(m_area);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new QX_CircularProgress(spinnerPage, 40);
    spinner->setObjectName(QStringLiteral("summaryLoading"));
    spinner->setFixedSize(40, 40);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_area->addWidget(spinnerPage);
    m_scroll = makeMarkdownScroll(QStringLiteral("summaryView"), QMargins(4, 4, 12, 12), &m_view, m_area);
    m_scroll->setObjectName(QStringLiteral("summaryScroll"));
    // a service may stream a summary of any length: the view builds it a slice per frame, and the page follows its
    // end as it grows (after the run too) until the user scrolls
    m_view->setBuildSlice(kMarkdownSliceChars);
    followEnd(m_scroll, &m_followEnd, this);
    m_area->addWidget(m_scroll);
    m_failure = new QX_LoadFailure(m_area);
    connect(m_failure, &QX_LoadFailure::retry, this, [this]() { getsummary(); }); // not awaited
    m_area->addWidget(m_failure);
    column->addWidget(m_area, 1);

    applyTheme();
    rebuildChips();
    setState();
}

void Tovik_KVD_Summary::applyTheme()
{
    rebuildChips();
}

QList<QWidget *> Tovik_KVD_Summary::chips() const
{
    return m_chipRow->isHidden() ? QList<QWidget *>() : m_chipRow->items();
}

void Tovik_KVD_Summary::rebuildChips()
{
    // a chip is made from its record when it comes near the view
    QPointer<Tovik_KVD_Summary> self(this);
    m_chipRow->setItems(m_chipWidths, [self](int index) -> QWidget * {
        if (!self || size_t(index) >= self->m_records.size())
            return nullptr;
        const QString title = flowTitle(jObject(self->m_records[size_t(index)], "flow"));
        return new SummaryChip(
            title, index == self->m_currentIndex,
            [self, index]() {
                if (self)
                    self->ChangeSummary(index);
            },
            [self, index]() {
                if (self)
                    self->askDelete(index); // not awaited
            },
            nullptr);
    });
    setState();
}

void Tovik_KVD_Summary::syncChipWidths(int removedAt)
{
    if (removedAt >= 0 && size_t(removedAt) < m_chipWidths.size())
        m_chipWidths.erase(m_chipWidths.begin() + removedAt);
    const QFontMetrics metrics(chipFont());
    while (m_chipWidths.size() < m_records.size())
        m_chipWidths.push_back(chipWidth(metrics, m_records[m_chipWidths.size()]));
    m_chipWidths.resize(m_records.size());
}

void Tovik_KVD_Summary::setState()
{
    m_stop->setText(zhEn("停止生成", "Stop generating") + flowTitle(m_currentFlow));
    m_stop->setVisible(m_summarizing);
    m_chipRow->setVisible(!m_summarizing);
    if (m_loading)
        m_area->setCurrentIndex(0);
    else if (!m_failed.isEmpty())
        m_area->setCurrentWidget(m_failure);
    else
        m_area->setCurrentIndex(1);
}

void Tovik_KVD_Summary::setSummarizing(bool on)
{
    m_summarizing = on;
    setState();
}

void Tovik_KVD_Summary::setSummaryText(const QString &text)
{
    m_pendingPiece.clear(); // what was waiting for its frame is replaced too
    QX_FrameClock::instance().release(this);
    m_summaryText = text;
    m_followEnd = false;
    m_view->setMarkdown(text);
    m_scroll->verticalScrollBar()->setValue(0);
}

void Tovik_KVD_Summary::appendSummaryText(const QString &piece)
{
    // the text grows at once; the view takes what came in a frame as one piece, so however many pieces arrive and
    // however long the text is, a piece costs its own length and the view lays out at most once a frame
    m_summaryText += piece;
    m_pendingPiece += piece;
    m_followEnd = true;
    QPointer<Tovik_KVD_Summary> self(this);
    QX_FrameClock::instance().hold(this, [self]() {
        if (self)
            self->showPendingPiece();
    });
}

void Tovik_KVD_Summary::showPendingPiece()
{
    QX_FrameClock::instance().release(this);
    if (m_pendingPiece.isEmpty())
        return;
    m_view->appendMarkdown(std::exchange(m_pendingPiece, QString()));
    if (m_summarizing)
        scrollToEndLater(m_scroll);
}

void Tovik_KVD_Summary::setTranslateText(const QString &text)
{
    const bool had = !m_translateText.isEmpty();
    m_translateText = text;
    if (m_translateSheetKey)
        m_translateSheetKey->showText(text);
    if (had != !text.isEmpty())
        emit haveTranslateChanged();
}

// ---- saved summaries -----------------------------------------------------------------------------------------------

QCoro::Task<std::shared_ptr<Tovik_KVD_Summary::SummaryList>> Tovik_KVD_Summary::loadSummaryList(QPointer<Tovik_API> api,
                                                                                                QString audiofilename)
{
    // the client's getsummarylist answers a failure with an empty list, which would read as "no summaries yet"
    Json body = Json::object();
    body["audiofilename"] = toStd(audiofilename);
    // downloaded and read off the GUI thread; rows that are not objects are left out there with a console line
    const RowConversion keep = [](Json &row) -> std::optional<Json> { return std::move(row); };
    QCoro::Task<std::shared_ptr<ListReply>> loading =
        postRows(api, nullptr, QStringLiteral("/getallsummary"), body, "data", RowKind::Objects, keep);
    const std::shared_ptr<ListReply> read = co_await loading;
    if (!api) {
        auto dropped = std::make_shared<SummaryList>();
        dropped->failure = RequestFailure::of(RequestFailure::Kind::NoAnswer);
        co_return dropped;
    }
    api->keepMessage(read->reply);
    if (!read->reply || !Tovik_API::replyOk(*read->reply)) {
        auto failed = std::make_shared<SummaryList>();
        failed->failure = read->failureOf(true);
        co_return failed;
    }
    // a reply without its list: no saved summaries. The chips are measured on a worker thread too.
    auto records = std::make_shared<Json>(read->listFound ? std::move(read->rows) : Json::array());
    const QFont font = chipFont();
    const std::function<std::shared_ptr<SummaryList>()> measure = [records, font]() {
        auto list = std::make_shared<SummaryList>();
        list->records = std::move(*records);
        const QFontMetrics metrics(font);
        list->chipWidths.reserve(list->records.size());
        for (const Json &record : list->records)
            list->chipWidths.push_back(chipWidth(metrics, record));
        return list;
    };
    QCoro::Task<std::shared_ptr<SummaryList>> measuring = runInWorker(measure);
    const std::shared_ptr<SummaryList> list = co_await measuring;
    co_return list;
}

QCoro::Task<> Tovik_KVD_Summary::getsummary()
{
    QPointer<Tovik_KVD_Summary> self(this);
    if (m_loading)
        co_return; // one load at a time
    m_loading = true;
    m_failed.clear();
    setState();
    const QString path = m_node->record().serverFile;
    QCoro::Task<std::shared_ptr<SummaryList>> loading = loadSummaryList(m_api, path);
    const std::shared_ptr<SummaryList> list = co_await loading;
    if (!self)
        co_return;
    if (list->failure.failed()) {
        // the reason and a retry; the flow sheet opens only for a recording that really has no summaries
        m_loading = false;
        m_failed = QX_LoadFailure::reasonOf(list->failure);
        m_failure->setReason(m_failed);
        setState();
        co_return;
    }
    // only records that are objects are kept (the others were left out with a console line); the old list goes on a
    // worker thread
    destroyInWorker(std::exchange(m_records, std::move(list->records)));
    m_chipWidths = std::move(list->chipWidths);
    if (m_records.empty()) {
        m_loading = false;
        rebuildChips();
        CallSelectSummary(); // not awaited: the flow sheet opens by itself
        co_return;
    }
    const Json &first = m_records[0];
    m_currentIndex = 0;
    m_currentFlow = jObject(first, "flow");
    setSummaryText(jStr(first, "summary"));
    setTranslateText(jStr(first, "translate"));
    m_loading = false;
    rebuildChips();
}

bool Tovik_KVD_Summary::refuseWhileTranslating()
{
    if (!m_translating)
        return false;
    // the running translation belongs to the record shown: it stays shown until the run ends
    ShowMessage(informationTitle(), translatingText(), false, {}, this);
    return true;
}

void Tovik_KVD_Summary::ChangeSummary(int index)
{
    if (index < 0 || index >= int(m_records.size()))
        return;
    if (m_translating) {
        if (index != m_currentIndex)
            refuseWhileTranslating();
        return; // the record shown keeps the translation that streams
    }
    m_currentIndex = index;
    const Json &record = m_records[size_t(index)];
    m_currentFlow = jObject(record, "flow");
    setSummaryText(jStr(record, "summary"));
    setTranslateText(jStr(record, "translate"));
    rebuildChips();
}

QCoro::Task<> Tovik_KVD_Summary::askDelete(int index)
{
    QPointer<Tovik_KVD_Summary> self(this);
    if (index < 0 || index >= int(m_records.size()) || refuseWhileTranslating())
        co_return;
    const Json flow = jObject(m_records[size_t(index)], "flow");
    const QString id = flowId(flow);
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("是否确认删除文档", "Are you sure you want to delete the document") +
                             QStringLiteral("《") + flowTitle(flow) + QStringLiteral("》");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    if (!self || answer != 1)
        co_return;
    const QString path = m_node->record().serverFile;
    if (m_translating)
        co_return; // a translation began while the box was open
    const bool deleted = co_await m_api->deletesummary(path, id);
    if (!self || !deleted)
        co_return;
    // the list may have changed while the request ran: the record is found again by its flow
    const int at = findflow(m_records, id);
    if (at >= 0) {
        m_records.erase(m_records.begin() + at);
        syncChipWidths(at);
    }
    if (m_records.empty()) {
        m_currentIndex = 0;
        setSummaryText(QString());
        rebuildChips();
        co_return;
    }
    ChangeSummary(0);
}

void Tovik_KVD_Summary::updatesummarydata()
{
    m_currentIndex = storeSummary(m_records, m_currentFlow, m_summaryText);
    syncChipWidths();
    rebuildChips();
}

void Tovik_KVD_Summary::CallCopySummary()
{
    copyhtmlmsg(m_summaryText, htmlDocument(QX_MarkdownView::markdownToHtml(m_summaryText)), this); // not awaited
}

// ---- summary runs --------------------------------------------------------------------------------------------------

QCoro::Task<> Tovik_KVD_Summary::CallSelectSummary()
{
    QPointer<Tovik_KVD_Summary> self(this);
    if (m_summarizing) {
        ShowMessage(informationTitle(), zhEn("正在文案总结，请先停止！", "Summarying，Stop first!"), false, {}, this);
        co_return;
    }
    // a summary run would take over the connection that the translation streams on
    if (refuseWhileTranslating())
        co_return;
    // while the saved summaries load nothing is chosen: without any, the flow sheet opens by itself
    if (m_loading)
        co_return;
    const Json flow = co_await Tovik_Select_Flow::showSheet(m_api, this);
    if (!self)
        co_return;
    m_currentFlow = flow.is_object() ? flow : Json::object();
    setState();
    const QString text = m_node->record().text;
    if (m_currentFlow.empty())
        co_return;
    if (findflow(m_records, flowId(m_currentFlow)) >= 0) {
        const QString title = zhEn("确认", "Confirm");
        const QString question =
            zhEn("重新", "Restart") + flowTitle(m_currentFlow) +
            zhEn("将会再次消耗AI豆,并且删除以前的分析好的内容，是否继续",
                 "will consume AI beans again and delete the previously analyzed content, continue?");
        const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
        if (!self || answer != 1)
            co_return;
    }
    if (m_summarizing || m_translating)
        co_return; // another run began meanwhile
    summary_text(text);
}

void Tovik_KVD_Summary::summary_text(const QString &text)
{
    m_stopRequested = false;
    const int run = ++m_summaryRun;
    m_summarizing = true;
    if (!m_node->record().textJson.isEmpty()) {
        // one request per paragraph; the translation on screen stays
        setSummaryText(QString());
        setState();
        single_Summary(run, std::make_shared<const Json>(paragraphsOf(m_node->record().textJson)), 0, true);
        return;
    }
    setSummaryText(QString());
    setTranslateText(QString());
    setState();
    auto request = std::make_shared<Request>();
    request->run = run;
    const QString recover = QStringLiteral("true");
    sendRequest(request, text, recover, std::nullopt, std::nullopt); // not awaited
}

void Tovik_KVD_Summary::single_Summary(int run, std::shared_ptr<const Json> paragraphs, int index, bool first)
{
    if (run != m_summaryRun || !m_summarizing)
        return;
    if (m_stopRequested) {
        m_stopRequested = false;
        endSummary(true);
        return;
    }
    // a paragraph without sentences sends nothing: the run goes on with the next one
    const Json &list = *paragraphs;
    auto hasSentences = [&list](int i) {
        const Json *sentences = jFind(list[size_t(i)], "sentences");
        return sentences && sentences->is_array() && !sentences->empty();
    };
    while (index < int(list.size()) && !hasSentences(index))
        ++index;
    if (index >= int(list.size())) {
        endSummary(true);
        return;
    }
    const bool withSpeaker = jBool(m_api->userOptions, "recognitionwithspeaker");
    const QString text = paragraphText(list[size_t(index)], withSpeaker);
    auto request = std::make_shared<Request>();
    request->run = run;
    request->paragraphs = true;
    request->list = std::move(paragraphs);
    request->index = index;
    // the first request of a run replaces the saved summary, the later ones add to it
    const QString recover = first ? QStringLiteral("true") : QStringLiteral("false");
    sendRequest(request, text, recover, std::nullopt, std::nullopt); // not awaited
}

QCoro::Task<> Tovik_KVD_Summary::sendRequest(std::shared_ptr<Request> request, QString text, QString recover,
                                             std::optional<QString> lang, std::optional<QString> summaryname)
{
    QPointer<Tovik_KVD_Summary> self(this);
    Tovik_API *api = m_api;
    StreamLineHandler onLine = [self, request](const QString &line) {
        if (!self)
            return;
        if (request->translation)
            self->onTranslateLine(request, line);
        else
            self->onSummaryLine(request, line);
    };
    const QString path = m_node->record().serverFile;
    const QString flowname = request->translation ? QStringLiteral("translate") : flowId(m_currentFlow);
    co_await api->SummaryText(text, path, flowname, recover, onLine, lang, summaryname);
    if (self)
        requestDone(request);
}

void Tovik_KVD_Summary::onSummaryLine(const std::shared_ptr<Request> &request, const QString &line)
{
    if (request->ended || request->run != m_summaryRun || !m_summarizing || line.trimmed().isEmpty())
        return;
    const std::optional<Json> value = readLine(line);
    if (!value) {
        // an unreadable line: a paragraph run ends before its next request
        qWarning().noquote() << "summary: unreadable line" << line.left(80);
        if (request->paragraphs)
            m_stopRequested = true;
        return;
    }
    const long long code = jInt(*value, "code", -1000);
    switch (code) {
    case 1:
        appendSummaryText(jStr(*value, "data"));
        break;
    case 0:
        request->ended = true;
        if (!request->paragraphs) {
            endSummary(true);
            break;
        }
        appendSummaryText(QStringLiteral("\n"));
        single_Summary(request->run, request->list, request->index + 1, false);
        break;
    case -1: {
        request->ended = true;
        const QString message = errorText(*value, false);
        if (request->paragraphs) {
            endSummary(false);
            ShowMessage(informationTitle(), message, false, {}, this);
        } else {
            showErrorThenEnd(false, request->run, message); // not awaited
        }
        break;
    }
    case -6:
        request->ended = true;
        ShowMessage(informationTitle(), zhEn("用户已经取消", "User Cancel"), false, {}, this);
        endSummary(true);
        break;
    case Tovik_API::kSummaryTooLongCode:
        // stopped at the client's bound: what came stays shown, nothing is stored
        request->ended = true;
        endSummary(false);
        ShowMessage(informationTitle(), summaries::tooLongText(false), false, {}, this);
        break;
    case -5:
        // the client's failure line: the run ends, nothing is kept
        request->ended = true;
        endSummary(false);
        showFailure(false);
        break;
    default:
        break;
    }
}

void Tovik_KVD_Summary::requestDone(const std::shared_ptr<Request> &request)
{
    if (request->ended)
        return;
    request->ended = true;
    const bool current = request->translation ? request->run == m_translateRun && m_translating
                                              : request->run == m_summaryRun && m_summarizing;
    if (!current)
        return;
    // the stream ended without its closing line
    qWarning() << "summary: the stream ended without a closing line";
    if (request->translation)
        endTranslate();
    else
        endSummary(false);
    showFailure(request->translation);
}

QCoro::Task<> Tovik_KVD_Summary::showErrorThenEnd(bool translation, int run, QString message)
{
    // the run ends when the message is closed, by its button or by a tap outside
    QPointer<Tovik_KVD_Summary> self(this);
    const QString title = informationTitle();
    co_await showMessageAsync(title, message, false, this);
    if (!self)
        co_return;
    if (translation && run == m_translateRun && m_translating)
        endTranslate();
    if (!translation && run == m_summaryRun && m_summarizing)
        endSummary(false);
}

QString Tovik_KVD_Summary::interruptedText(bool translation)
{
    return translation ? zhEn("翻译中断，请稍后重试", "Translation was interrupted, please try again")
                       : zhEn("生成中断，请稍后重试", "Generation was interrupted, please try again");
}

QString Tovik_KVD_Summary::errorText(const Json &line, bool translation)
{
    // a service error without words of its own is shown as an interruption, never as an empty box
    const QString msg = jStr(line, "msg").trimmed();
    return msg.isEmpty() ? interruptedText(translation) : msg;
}

void Tovik_KVD_Summary::showFailure(bool translation)
{
    ShowMessage(informationTitle(), interruptedText(translation), false, {}, this);
}

void Tovik_KVD_Summary::endSummary(bool store)
{
    showPendingPiece(); // the whole text is shown when the run ends
    m_summarizing = false;
    if (store && !m_summaryText.isEmpty())
        updatesummarydata();
    setState();
    emit runEnded(false);
}

QCoro::Task<> Tovik_KVD_Summary::askStop()
{
    QPointer<Tovik_KVD_Summary> self(this);
    const int run = m_summaryRun;
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("是否停止生成？", "Stop generation?");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    // a run that ended while the box was open has nothing left to stop
    if (!self || answer != 1 || !m_summarizing || run != m_summaryRun)
        co_return;
    m_api->CancelSummary();
    m_stopRequested = true;
    setState();
}

// ---- translation ---------------------------------------------------------------------------------------------------

QCoro::Task<> Tovik_KVD_Summary::CallTranslate(QString language)
{
    QPointer<Tovik_KVD_Summary> self(this);
    if (m_translating) {
        ShowTranslate(); // the running translation
        co_return;
    }
    if (m_summarizing) {
        ShowMessage(informationTitle(), zhEn("正在文案总结，请先停止！", "Summarying，Stop first!"), false, {}, this);
        co_return;
    }
    if (!m_translateText.isEmpty()) {
        const QString title = zhEn("确认", "Confirm");
        const QString question =
            zhEn("重新翻译将会再次消耗AI豆,并且删除以前的翻译好的内容，是否继续",
                 "Re-translating will consume AI beans again and delete the previously translated content, continue?");
        const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
        if (!self || answer != 1 || m_translating || m_summarizing)
            co_return;
    }
    translate_text(m_summaryText, language);
}

void Tovik_KVD_Summary::translate_text(const QString &text, const QString &language)
{
    if (text.isEmpty())
        return;
    m_translating = true;
    const int run = ++m_translateRun;
    const QStringList pieces = splitStringByLength(text);
    m_stopRequested = false;
    setTranslateText(QString());
    ShowTranslate();
    Single_Translate(run, pieces, 0, language);
}

void Tovik_KVD_Summary::Single_Translate(int run, QStringList pieces, int index, QString language)
{
    if (run != m_translateRun || !m_translating)
        return;
    if (m_stopRequested) {
        m_stopRequested = false;
        endTranslate();
        return;
    }
    if (index >= pieces.size()) {
        endTranslate();
        return;
    }
    auto request = std::make_shared<Request>();
    request->translation = true;
    request->run = run;
    request->index = index;
    request->language = language;
    const QString piece = pieces.at(index);
    request->pieces = std::move(pieces);
    const QString recover = index == 0 ? QStringLiteral("true") : QStringLiteral("false");
    const std::optional<QString> lang = language;
    // the summary the translation belongs to; left out when no flow is chosen
    std::optional<QString> summaryname;
    if (!flowId(m_currentFlow).isEmpty())
        summaryname = flowId(m_currentFlow);
    sendRequest(request, piece, recover, lang, summaryname); // not awaited
}

void Tovik_KVD_Summary::onTranslateLine(const std::shared_ptr<Request> &request, const QString &line)
{
    if (request->ended || request->run != m_translateRun || !m_translating || line.trimmed().isEmpty())
        return;
    const std::optional<Json> value = readLine(line);
    if (!value) {
        qWarning().noquote() << "translation: unreadable line" << line.left(80);
        return;
    }
    switch (jInt(*value, "code", -1000)) {
    case 1:
        setTranslateText(m_translateText + jStr(*value, "data"));
        break;
    case 0:
        request->ended = true;
        Single_Translate(request->run, request->pieces, request->index + 1, request->language);
        break;
    case -1:
        request->ended = true;
        showErrorThenEnd(true, request->run, errorText(*value, true)); // not awaited
        break;
    case -6:
        request->ended = true;
        ShowMessage(informationTitle(), zhEn("用户已经取消", "User Cancel"), false, {}, this);
        endTranslate();
        break;
    case Tovik_API::kSummaryTooLongCode:
        request->ended = true;
        endTranslate();
        ShowMessage(informationTitle(), summaries::tooLongText(true), false, {}, this);
        break;
    case -5:
        request->ended = true;
        endTranslate();
        showFailure(true);
        break;
    default:
        break;
    }
}

void Tovik_KVD_Summary::endTranslate()
{
    m_translating = false;
    // the translation belongs to the record shown
    if (m_currentIndex >= 0 && m_currentIndex < int(m_records.size()) && m_records[size_t(m_currentIndex)].is_object())
        m_records[size_t(m_currentIndex)]["translate"] = toStd(m_translateText);
    if (m_translateSheetKey)
        m_translateSheetKey->setStoptranslate(false);
    setState();
    emit runEnded(true);
}

TranslateBootomSheet *Tovik_KVD_Summary::translateSheet() const
{
    return m_translateSheetKey;
}

void Tovik_KVD_Summary::ShowTranslate()
{
    if (m_translateSheetKey) {
        m_translateSheetKey->setStoptranslate(m_translating);
        m_translateSheetKey->showText(m_translateText);
        return;
    }
    QPointer<Tovik_KVD_Summary> self(this);
    auto onStop = [self]() {
        if (!self)
            return;
        self->m_stopRequested = true;
        self->m_api->CancelSummary();
    };
    auto onCopy = [self]() {
        if (self)
            copyhtmlmsg(self->m_translateText, htmlDocument(QX_MarkdownView::markdownToHtml(self->m_translateText)),
                        self); // not awaited
    };
    m_translateSheetKey = TranslateBootomSheet::showSheet(m_translating, onStop, onCopy, m_translateText, this);
}
