/*
 * Shows the generated summary of one record and, below it, a translation of that summary, both
 * streamed from the service as markdown. Opening the page loads the saved texts, and a missing
 * summary starts a run at once. Summary and translation runs share runRequest, which appends
 * arriving lines to the text and its view, while setState derives the visible controls from the
 * texts and running flags. Each kind of run has a counter that makes lines of a superseded run
 * void. One stop request serves both kinds and is cleared when a run starts or ends.
 */
#include "app/qx_summary.h"

#include "app/summary_records.h"
#include "app/text_pieces.h"
#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_menu_place.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "markdown_custom/qx_markdown_view.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A box with a thin rounded border in the palette's border colour.
class BorderedBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // A one pixel pen is centred on its path, so the path is inset by half a pixel: in a box 100
    // wide it runs from 0.5 to 99.5 and the line fills whole pixels instead of being cut at the
    // edge.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qx_theme::theme().borderColor, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    }
};

// Reads a line of a summary stream; false for an empty line or one that is not a JSON object.
bool readLine(const QString &line, Json &out)
{
    // Streams may hold blank lines, which are dropped before parsing. The output is written before
    // its type is checked, so a caller may use it only when the result is true.
    if (line.trimmed().isEmpty())
        return false;
    out = parseJsonText(line);
    return out.is_object();
}
} // namespace

// What one streamed request of a run came to.
struct Tovik_Summary::RequestEnd
{
    bool zero = false;  // the service ended it with code 0
    bool error = false; // the service reported an error (code -1)
    QString errorText;
};

// The widgets must exist before getsummary starts, because its continuation writes into the views.
// The constructor returns while the request is still open, so the page first appears with empty
// panes.
Tovik_Summary::Tovik_Summary(Tovik_API *api_, TreeNodePtr node_, const Json &flow_, QWidget *parent)
    : QWidget(parent), node(std::move(node_)), api(api_), flow(flow_)
{
    setObjectName(QStringLiteral("Tovik_Summary"));
    build();
    connect(&rootStore(), &RootStore::changed, this, &Tovik_Summary::applyTheme);
    getsummary(); // not awaited
}

Tovik_Summary::~Tovik_Summary()
{
    // nothing will honour a stop once the page is gone
    if (m_stoptoast)
        m_stoptoast->close();
}

QString Tovik_Summary::flowId() const
{
    return jStr(flow, "flow");
}

QString Tovik_Summary::flowTitle() const
{
    return jStr(flow, "title");
}

// Binds the general splitter to the piece length used for translation; translate_text sends one
// request per piece.
QStringList Tovik_Summary::splitStringByLength(const QString &text)
{
    return ::splitStringByLength(text, kTranslatePieceLength);
}

// These names are more than menu labels: the chosen one travels through chooseLanguage and
// translate_text to the service as the target language. The wording therefore follows the language
// of the interface, and changing an entry changes what is sent.
QStringList Tovik_Summary::languages()
{
    if (isChinese())
        return {QStringLiteral("英语"), QStringLiteral("法语"),     QStringLiteral("日语"), QStringLiteral("俄语"),
                QStringLiteral("德语"), QStringLiteral("阿拉伯语"), QStringLiteral("中文")};
    return {QStringLiteral("English"), QStringLiteral("French"), QStringLiteral("Japanese"), QStringLiteral("Russian"),
            QStringLiteral("German"),  QStringLiteral("Arabic"), QStringLiteral("Chinese")};
}

// ---- build ---------------------------------------------------------------------------------------------------------

void Tovik_Summary::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new QX_AppBar(flowTitle(), true, this));

    m_panel = new BorderedBox(this);
    m_panel->setObjectName(QStringLiteral("summaryPanel"));
    auto *outer = new QVBoxLayout;
    outer->setContentsMargins(16, 8, 16, 16);
    outer->addWidget(m_panel);
    column->addLayout(outer, 1);

    auto *panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(0);

    // top row: the record on the left, the summary action on the right
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    m_heading = new QLabel(m_panel);
    m_heading->setObjectName(QStringLiteral("summaryHeading"));
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(qxPixelFont(22, true));
    texts->addWidget(m_heading);
    auto *timeRow = new QHBoxLayout;
    timeRow->setSpacing(6);
    m_clock = new QLabel(m_panel);
    timeRow->addWidget(m_clock);
    m_timeLine = new QLabel(m_panel);
    m_timeLine->setObjectName(QStringLiteral("summaryTime"));
    m_timeLine->setTextFormat(Qt::PlainText);
    m_timeLine->setFont(qxPixelFont(14));
    timeRow->addWidget(m_timeLine, 1);
    texts->addLayout(timeRow);
    top->addLayout(texts, 1);

    auto *action = new QWidget(m_panel);
    // Page 0 is the restart button and page 1 the progress circle. setState selects them by index,
    // so the order of the two addWidget calls matters.
    m_actionStack = new QStackedLayout(action);
    m_restart = new QPushButton(m_panel);
    m_restart->setObjectName(QStringLiteral("restartButton"));
    m_restart->setCursor(Qt::PointingHandCursor);
    m_restart->setFont(qxPixelFont(14));
    m_restart->setText(zhEn("重新", "Restart") + flowTitle());
    connect(m_restart, &QPushButton::clicked, this, [this]() { askRestart(); });
    m_actionStack->addWidget(m_restart);
    auto *progressBox = new QWidget(action);
    auto *progressLayout = new QHBoxLayout(progressBox);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryProgress = new QX_CircularProgress(progressBox, 30);
    m_summaryProgress->setObjectName(QStringLiteral("summaryProgress"));
    m_summaryProgress->setFixedSize(30, 30);
    m_summaryProgress->setCursor(Qt::PointingHandCursor);
    // The circle is a plain indicator without a click signal; eventFilter turns a mouse release on
    // it into the stop question.
    m_summaryProgress->installEventFilter(this);
    progressLayout->addWidget(m_summaryProgress, 0, Qt::AlignRight | Qt::AlignVCenter);
    m_actionStack->addWidget(progressBox);
    // the button keeps its own width at the right end; the record's texts take the rest of the row
    m_restart->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    action->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    top->addWidget(action, 0, Qt::AlignTop | Qt::AlignRight);
    panel->addLayout(top);
    panel->addSpacing(20);

    m_summaryPane = buildPane(false);
    m_translationPane = buildPane(true);
    // The stretch factors share the height almost evenly: 990 pixels become 500 and 490. While the
    // translation pane is hidden, the summary pane gets the whole height.
    panel->addWidget(m_summaryPane, 50);
    panel->addSpacing(8);
    panel->addWidget(m_translationPane, 49);

    // Both calls use the panes, stacks and labels without null checks, so they must come after
    // everything above has been created.
    applyTheme();
    setState();
}

// Builds either pane from the same parts. Only the summary pane gets the translate control, and
// the scroll area and view are stored in the members that belong to the chosen pane.
QWidget *Tovik_Summary::buildPane(bool translation)
{
    auto *pane = new BorderedBox(m_panel);
    pane->setObjectName(translation ? QStringLiteral("translationPane") : QStringLiteral("summaryPane"));
    auto *layout = new QVBoxLayout(pane);
    // The pane paints its own one pixel border; this margin keeps the scroll area from covering
    // it.
    layout->setContentsMargins(1, 1, 1, 1);
    auto *scroll = new QScrollArea(pane);
    scroll->setObjectName(translation ? QStringLiteral("translationScroll") : QStringLiteral("summaryScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(holder);
    // The wide right margin keeps text from running under the floating controls: the 60 pixel
    // circle plus its 16 pixel distance from the edge takes 76 of the 80.
    holderLayout->setContentsMargins(16, 12, 80, 12);
    auto *view = new QX_MarkdownView(holder);
    view->setObjectName(translation ? QStringLiteral("translationView") : QStringLiteral("summaryView"));
    holderLayout->addWidget(view);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    layout->addWidget(scroll);

    // the controls at the lower right: the translate control (summary pane) above the copy button
    auto *controls = new QWidget(pane);
    controls->setObjectName(QStringLiteral("paneControls"));
    auto *controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    controlColumn->setSpacing(8);
    if (!translation) {
        auto *circle = new QWidget(controls);
        circle->setObjectName(QStringLiteral("translateControl"));
        circle->setFixedSize(60, 60);
        circle->setAttribute(Qt::WA_StyledBackground);
        // Page 0 is the translate button and page 1 its progress circle, switched by index in
        // setState as with the restart action.
        m_translateStack = new QStackedLayout(circle);
        m_translate = new QToolButton(circle);
        m_translate->setObjectName(QStringLiteral("translateButton"));
        m_translate->setIconSize(QSize(24, 24));
        m_translate->setAutoRaise(true);
        m_translate->setCursor(Qt::PointingHandCursor);
        m_translate->setToolTip(zhEn("翻译", "Translate"));
        connect(m_translate, &QToolButton::clicked, this, [this]() {
            // The menu is built anew at each click, so its entries follow the current interface
            // language, and it deletes itself on closing.
            auto *menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("languageMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->setFont(qxPixelFont(14));
            menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px; }"));
            for (const QString &lang : languages())
                menu->addAction(lang);
            QPointer<Tovik_Summary> self(this);
            connect(menu, &QMenu::triggered, this, [self](QAction *item) {
                if (self)
                    self->chooseLanguage(item->text()); // not awaited
            });
            popupInWindow(menu, m_translate, QPoint(0, m_translate->height()));
        });
        m_translateStack->addWidget(m_translate);
        auto *progressBox = new QWidget(circle);
        auto *progressLayout = new QVBoxLayout(progressBox);
        progressLayout->setContentsMargins(0, 0, 0, 0);
        m_translateProgress = new QX_CircularProgress(progressBox, 24);
        m_translateProgress->setObjectName(QStringLiteral("translateProgress"));
        m_translateProgress->setFixedSize(24, 24);
        m_translateProgress->setCursor(Qt::PointingHandCursor);
        m_translateProgress->installEventFilter(this);
        progressLayout->addWidget(m_translateProgress, 0, Qt::AlignCenter);
        m_translateStack->addWidget(progressBox);
        controlColumn->addWidget(circle, 0, Qt::AlignHCenter);
    }
    auto *copy = new QToolButton(controls);
    copy->setObjectName(translation ? QStringLiteral("copyTranslation") : QStringLiteral("copySummary"));
    copy->setAutoRaise(true);
    copy->setIconSize(QSize(24, 24));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setToolTip(zhEn("复制", "Copy"));
    m_copyButtons << copy;
    connect(copy, &QToolButton::clicked, this, [this, translation]() {
        // The text is read at the click, not when the button is built, so a copy made during a run
        // holds what has arrived so far. It is offered both as markdown source and as HTML.
        const QString text = translation ? m_translateText : m_summaryText;
        const QString html =
            QStringLiteral("<body>") + QX_MarkdownView::markdownToHtml(text) + QStringLiteral("</body>");
        copyhtmlmsg(text, html, this); // not awaited
    });
    controlColumn->addWidget(copy, 0, Qt::AlignHCenter);
    // The controls belong to no layout of the pane, so they need a size of their own here. The
    // filter installed next places them whenever the pane is shown or resized.
    controls->adjustSize();
    pane->installEventFilter(this);

    if (translation) {
        m_translationScroll = scroll;
        m_translationView = view;
    } else {
        m_summaryScroll = scroll;
        m_summaryView = view;
    }
    return pane;
}

// Runs at the end of build and again on each change signal of the root store. Icons are rendered
// with a fixed colour, so they have to be made again here and not just restyled.
void Tovik_Summary::applyTheme()
{
    const qx_theme_color &t = qx_theme::theme();
    m_heading->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    m_timeLine->setStyleSheet(QStringLiteral("color: %1;").arg(t.menuIconColor.name()));
    m_clock->setPixmap(qxIconPixmap(QStringLiteral("clock"), t.menuIconColor, 16, devicePixelRatioF()));
    m_restart->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 6px; padding: 6px 14px; "
                       "background: transparent; } QPushButton:disabled { color: %2; border-color: %2; }"
                       "QPushButton:hover:enabled { background: %3; }")
            .arg(t.accentColor.name(), t.menuIconColor.name(), t.panelColor.name()));
    m_translate->setIcon(qxIcon(QStringLiteral("translate"), Qt::white, 24));
    if (auto *circle = findChild<QWidget *>(QStringLiteral("translateControl")))
        circle->setStyleSheet(
            QStringLiteral("#translateControl { background: %1; border-radius: 30px; }").arg(t.accentColor.name()));
    for (QToolButton *copy : m_copyButtons)
        copy->setIcon(qxIcon(QStringLiteral("copy"), QColor(0x1E, 0x88, 0xE5), 24));
    // The scroll area and the widget inside it each have a background; both must be transparent
    // for the panel to show through.
    for (QScrollArea *area : {m_summaryScroll, m_translationScroll}) {
        area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        qx_style::applyScrollBars(area);
        area->widget()->setStyleSheet(QStringLiteral("background: transparent;"));
    }
    update();
}

// Brings the controls in line with the current data and may be called at any time after build. It
// is called for every streamed piece of text too, so it should stay cheap and free of side effects
// on the run.
void Tovik_Summary::setState()
{
    // the heading: the day and the record's clock time with "录音" over its duration; a record that the study
    // history titled with its scanned text shows the day and the text's first words instead (cutting that text at
    // fixed places gave "2024-12-20 The quic Recording" over "brown fox jumps…")
    const QString title = node ? node->title : QString();
    const QString day = node && node->parent ? node->parent->title : QString();
    const summaries::RecordHeading shown = summaries::recordHeading(day, title, zhEn("录音", "Recording"));
    // The label holds only the shortened text, so the whole heading is kept in a property from
    // which resizeEvent can shorten it again.
    m_heading->setProperty("fullText", shown.heading);
    // Line breaks are collapsed because the heading is a single line. 280 pixels of the page width
    // are held back: a page 800 wide leaves 520 for the text, and one narrower than 280 leaves 0
    // instead of a negative width.
    m_heading->setText(
        QFontMetrics(m_heading->font()).elidedText(shown.heading.simplified(), Qt::ElideRight, qMax(0, width() - 280)));
    m_timeLine->setText(shown.timeLine);
    m_clock->setVisible(!shown.timeLine.isEmpty());
    m_timeLine->setVisible(!shown.timeLine.isEmpty());
    m_restart->setText(zhEn("重新", "Restart") + flowTitle());
    // Without a node or a recorded text there is nothing to send for a new summary.
    m_restart->setEnabled(node && !node->record().text.isEmpty());
    m_actionStack->setCurrentIndex(m_summarizing ? 1 : 0);
    m_translateStack->setCurrentIndex(m_translating ? 1 : 0);
    // The pane appears with the first piece of a translation and disappears when a new run clears
    // the text.
    m_translationPane->setVisible(!m_translateText.isEmpty());
}

void Tovik_Summary::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Starts from the stored full heading: shortening the label's own text would lose words for
    // good, and a widened page could not bring them back.
    const QString heading = m_heading->property("fullText").toString().simplified();
    m_heading->setMaximumWidth(qMax(0, width() - 280));
    m_heading->setText(QFontMetrics(m_heading->font()).elidedText(heading, Qt::ElideRight, qMax(0, width() - 280)));
}

bool Tovik_Summary::eventFilter(QObject *watched, QEvent *event)
{
    // Consumes the release, so the circle does not handle the same click as well.
    if ((watched == m_summaryProgress || watched == m_translateProgress) &&
        event->type() == QEvent::MouseButtonRelease) {
        askStop(); // not awaited
        return true;
    }
    if ((watched == m_summaryPane || watched == m_translationPane) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        auto *pane = static_cast<QWidget *>(watched);
        if (auto *controls = pane->findChild<QWidget *>(QStringLiteral("paneControls"))) {
            controls->adjustSize();
            // Pins the controls 16 pixels from the right and 12 from the bottom: in a pane of 600
            // by 300, controls of 60 by 100 go to (524, 188). They are raised because they overlap
            // the scroll area.
            controls->move(pane->width() - controls->width() - 16, pane->height() - controls->height() - 12);
            controls->raise();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The scroll bar's maximum grows only after the new text has been laid out, so the jump waits for
// the next turn of the event loop. The area may be destroyed by then, hence the guard.
void Tovik_Summary::scrollToEnd(QScrollArea *area)
{
    QPointer<QScrollArea> guard(area);
    QTimer::singleShot(0, this, [guard]() {
        if (guard)
            guard->verticalScrollBar()->setValue(guard->verticalScrollBar()->maximum());
    });
}

void Tovik_Summary::showSummary()
{
    // Replaces the view's whole content, as fits a saved text; during a run the pieces are
    // appended instead.
    m_summaryView->setMarkdown(m_summaryText);
    setState();
}

void Tovik_Summary::showTranslation()
{
    m_translationView->setMarkdown(m_translateText);
    setState();
}

// ---- runs ----------------------------------------------------------------------------------------------------------

void Tovik_Summary::honourStop()
{
    // Clears the request and its toast together, so the notice does not outlast the request it
    // stands for.
    m_stopRequested = false;
    if (m_stoptoast)
        m_stoptoast->close();
    m_stoptoast = nullptr;
}

// The common end of a run, reached once per run that was not superseded: from runRequest after an
// error or a broken stream, otherwise from the method that started the run.
void Tovik_Summary::endRun(bool translation)
{
    (translation ? m_translating : m_summarizing) = false;
    if (m_stopRequested)
        honourStop();
    // The flag is already down here, so the progress circle gives way to the button before
    // listeners hear of the end.
    setState();
    emit runEnded(translation);
}

// Fetches the saved summary first and shows it before asking for the translation, so the user need
// not wait for both. The page may be closed during either request, so the pointer is tested after
// each wait before any member is touched.
QCoro::Task<> Tovik_Summary::getsummary()
{
    QPointer<Tovik_Summary> self(this);
    const QString path = node ? node->record().serverFile : QString();
    const QString id = flowId();
    const QString saved = co_await api->getsummary(path, id);
    if (!self)
        co_return;
    if (saved.isEmpty()) {
        const QString text = node && !node->record().text.isNull() ? node->record().text : QStringLiteral("");
        // The new run goes on by itself while the saved translation is being fetched below.
        summary_text(text); // not awaited
    } else {
        m_summaryText = saved;
        showSummary();
    }
    const QString translation = co_await api->gettranslate(path, id);
    // An empty answer means no translation is saved; the pane then stays as it is.
    if (!self || translation.isEmpty())
        co_return;
    m_translateText = translation;
    showTranslation();
}

// Sends one request and feeds its lines into the page. True means the service finished it without
// an error and the run is still current, so the caller goes on or ends the run. False means the
// caller must stop at once: the page is gone, a newer run has taken over, or the failure was
// reported and endRun already called here.
QCoro::Task<bool> Tovik_Summary::runRequest(bool translation, int run, QString text, QString recover,
                                            std::optional<QString> lang, std::optional<QString> summaryname)
{
    QPointer<Tovik_Summary> self(this);
    // Shared with the line handler, so the result stays valid for as long as either of them holds
    // it.
    auto end = std::make_shared<RequestEnd>();
    // each line of this run: code 1 adds to the text, 0 ends the request, -1 reports an error; the rest is ignored
    StreamLineHandler onLine = [self, translation, run, end](const QString &line) {
        Json value;
        // The page pointer must be tested first, since the run counter is read through it. A
        // number that no longer matches belongs to an older run, whose late lines would otherwise
        // mix into the new text.
        if (!self || run != (translation ? self->m_translateRun : self->m_summaryRun) || !readLine(line, value))
            return;
        // A line without a code yields -1000, which matches none of the cases and is ignored.
        const long long code = jInt(value, "code", -1000);
        if (code == 1) {
            const QString data = jStr(value, "data");
            (translation ? self->m_translateText : self->m_summaryText) += data;
            (translation ? self->m_translationView : self->m_summaryView)->appendMarkdown(data);
            // Done before scrolling, since the first piece of a translation is what makes its pane
            // visible.
            self->setState();
            self->scrollToEnd(translation ? self->m_translationScroll : self->m_summaryScroll);
        } else if (code == 0) {
            end->zero = true;
        } else if (code == -1) {
            end->error = true;
            end->errorText = jStr(value, "msg");
        } else if (code == Tovik_API::kSummaryTooLongCode) {
            end->error = true; // stopped at the client's bound: the text that came stays shown
            end->errorText = summaries::tooLongText(translation);
        }
    };
    const QString path = node ? node->record().serverFile : QString();
    // A translation goes out under its own flow name; the flow it was made from is passed
    // separately as the summary name.
    const QString flowname = translation ? QStringLiteral("translate") : flowId();
    co_await api->SummaryText(text, path, flowname, recover, onLine, lang, summaryname);
    if (!self || run != (translation ? m_translateRun : m_summaryRun))
        co_return false;
    // An error outweighs a code 0 seen in the same stream, so such a request still goes to the
    // message below.
    if (end->zero && !end->error)
        co_return true;
    if (end->error) {
        // the run ends once the message is answered
        const QString title = zhEn("信息", "Information");
        // a service error without words of its own is shown as an interruption, never as an empty box
        const QString interrupted = translation
                                        ? zhEn("翻译中断，请稍后重试", "Translation was interrupted, please try again")
                                        : zhEn("生成中断，请稍后重试", "Generation was interrupted, please try again");
        const QString message = end->errorText.trimmed().isEmpty() ? interrupted : end->errorText;
        // The running flag stays set while the box is open, so askRestart and chooseLanguage start
        // no second run of this kind meanwhile. Page and run number are tested again because this
        // is a further wait.
        co_await showMessageAsync(title, message, false, this);
        if (!self || run != (translation ? m_translateRun : m_summaryRun))
            co_return false;
    } else {
        // the stream broke off before its end: what came is kept, the run ends
        qWarning() << "summary: the stream ended before the service finished it";
        ShowMessage(zhEn("信息", "Information"),
                    translation ? zhEn("翻译中断，请稍后重试", "Translation was interrupted, please try again")
                                : zhEn("生成中断，请稍后重试", "Generation was interrupted, please try again"),
                    false, {}, this);
    }
    endRun(translation);
    co_return false;
}

// Starts a summary run and discards the text shown so far. The text is taken by value because the
// coroutine still needs it after the caller has gone on.
QCoro::Task<> Tovik_Summary::summary_text(QString text)
{
    QPointer<Tovik_Summary> self(this);
    if (m_stopRequested)
        honourStop(); // a new run clears the request
    // Raising the counter is what makes an earlier run stale; it must happen before the text is
    // cleared, and the number is carried along for the later comparisons.
    const int run = ++m_summaryRun;
    m_summarizing = true;
    m_summaryText.clear();
    m_summaryView->setMarkdown(QString());
    setState();
    const QString recover = QStringLiteral("true");
    const std::optional<QString> noLang;
    const std::optional<QString> noSummaryName;
    const bool finished = co_await runRequest(false, run, text, recover, noLang, noSummaryName);
    // On false the run was already ended or replaced, so ending it here would report it twice or
    // switch off the flag of a newer one.
    if (self && finished)
        endRun(false);
}

// Translates a long text piece by piece, one request after the other, with all answers joined in
// one view. An empty text returns before anything is cleared, so a translation already shown
// remains.
QCoro::Task<> Tovik_Summary::translate_text(QString text, QString lang)
{
    if (text.isEmpty())
        co_return;
    QPointer<Tovik_Summary> self(this);
    const QStringList pieces = splitStringByLength(text);
    const int run = ++m_translateRun;
    m_translating = true;
    if (m_stopRequested)
        honourStop(); // a new run clears the request
    m_translateText.clear();
    m_translationView->setMarkdown(QString());
    setState();

    // A stop takes effect between requests: confirmed during piece 2 of 5, it lets piece 2 finish
    // and leaves pieces 3 to 5 unsent. The text received up to then stays shown.
    for (int i = 0; i < pieces.size(); ++i) {
        // the boundary before a further piece
        if (m_stopRequested)
            break;
        const QString piece = pieces[i];
        // Only the first piece carries "true": three pieces send "true", "false", "false". All of
        // them share one run number, so they count as one run.
        const QString recover = i == 0 ? QStringLiteral("true") : QStringLiteral("false");
        const std::optional<QString> language = lang;
        const std::optional<QString> summaryname = flowId();
        const bool finished = co_await runRequest(true, run, piece, recover, language, summaryname);
        if (!self || !finished)
            co_return;
    }
    // Reached after the last piece and after a stop alike; a failed piece has returned above, its
    // run already ended.
    endRun(true);
}

// Only records the wish to stop; the open request is not cut off here. A box closed without an
// answer gives an empty result, which differs from 1 and so counts as a refusal.
QCoro::Task<> Tovik_Summary::askStop()
{
    QPointer<Tovik_Summary> self(this);
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("是否停止生成？", "Stop generation?");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    if (!self || answer != 1)
        co_return;
    // a run may have ended while the box was open: then there is nothing left to stop
    if (!m_summarizing && !m_translating)
        co_return;
    m_stopRequested = true;
    // A toast still on screen is reused, so confirming twice does not stack a second one.
    if (!m_stoptoast)
        m_stoptoast = ShowPersistentToast(zhEn("正在停止生成...", "Stopping generation..."), this,
                                          QStringLiteral("stop"), true, true);
}

QCoro::Task<> Tovik_Summary::askRestart()
{
    QPointer<Tovik_Summary> self(this);
    const QString title = zhEn("确认", "Confirm");
    const QString question = zhEn("重新", "Restart") + flowTitle() +
                             zhEn("将会再次消耗AI豆,并且删除以前的分析好的内容，是否继续",
                                  "will consume AI beans again and delete the previously analyzed content, continue?");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    // The state is examined after the answer, not before the question, because a run may have
    // started while the box was open.
    if (!self || answer != 1 || !node || m_summarizing)
        co_return;
    summary_text(node->record().text); // not awaited
}

// Asks for confirmation only when a translation would be replaced; the first one starts straight
// away.
QCoro::Task<> Tovik_Summary::chooseLanguage(QString lang)
{
    QPointer<Tovik_Summary> self(this);
    if (!m_translateText.isEmpty()) {
        const QString title = zhEn("确认", "Confirm");
        const QString question =
            zhEn("重新翻译将会再次消耗AI豆,并且删除以前的翻译好的内容，是否继续",
                 "Re-translating will consume AI beans again and delete the previously translated content, continue?");
        const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
        if (!self || answer != 1)
            co_return;
    }
    // Tested after the box for the same reason as in askRestart; a second run would clear the text
    // of the one in progress.
    if (m_translating)
        co_return;
    // Passes a copy of the summary as it stands now: pieces that a summary run adds later are not
    // part of this translation.
    translate_text(m_summaryText, lang); // not awaited
}
