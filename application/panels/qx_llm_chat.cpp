// The bot chat panel.
#include "panels/qx_llm_chat.h"

#include "client/qx_api.h"
#include "client/qx_api_upload.h"
#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "common/qx_bubble_text.h"
#include "common/qx_common.h"
#include "common/qx_file_picker.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_plain_text.h"
#include "common/qx_progress.h"
#include "common/qx_recorder.h"
#include "common/qx_row_stack.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "markdown_custom/latex.h"
#include "markdown_custom/qx_custom_node.h"
#include "markdown_custom/qx_markdown_view.h"
#include "qx_widget/qx_audio_engine.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

constexpr int kMaxAreaWidth = 1280;
constexpr int kStripHeight = 120;

// ---- small pictures ---------------------------------------------------------------------------------------------

QFont textFont(int pixelSize = 16)
{
    QFont f;
    f.setPixelSize(pixelSize);
    return f;
}

// Fetches a picture (http and https only) and hands it, scaled to `size`, to `done` while `context` lives; a null
// pixmap when it failed. False when nothing was asked for.
bool fetchNetworkImage(Tovik_API *api, const QString &url, QSize size, QObject *context,
                       std::function<void(const QPixmap &)> done)
{
    const QUrl u(url);
    if (!api || !api->dio || !(u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http")))
        return false;
    QNetworkRequest request(u);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = api->dio->get(request);
    QPointer<QObject> target(context);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, target, size, url, done]() {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qInfo().noquote() << "image load failed:" << redactUrl(url) << redactUrl(reply->errorString());
            if (target)
                done(QPixmap());
            return;
        }
        QPixmap pm;
        if (!target)
            return;
        if (pm.loadFromData(reply->readAll()))
            pm = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        done(pm);
    });
    return true;
}

// Loads a picture from the network into the label; the label keeps its picture otherwise.
void loadNetworkImage(Tovik_API *api, QLabel *label, const QString &url, QSize size)
{
    fetchNetworkImage(api, url, size, label, [label](const QPixmap &pm) {
        if (!pm.isNull())
            label->setPixmap(pm);
    });
}

// A determinate ring: the share uploaded so far.
class ProgressRing : public QWidget
{
public:
    ProgressRing(double value, QWidget *parent) : QWidget(parent), m_value(value) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 5));
        p.drawEllipse(r);
        p.setPen(QPen(QColor(0x21, 0x96, 0xf3), 5, Qt::SolidLine, Qt::FlatCap));
        p.drawArc(r, 90 * 16, -int(qBound(0.0, m_value, 1.0) * 360 * 16));
    }

private:
    double m_value;
};

// The microphone: press and release are reported separately (push-to-talk).
class MicButton : public QWidget
{
public:
    MicButton(QWidget *parent, std::function<void()> onPress, std::function<void()> onRelease)
        : QWidget(parent), m_onPress(std::move(onPress)), m_onRelease(std::move(onRelease))
    {
        setObjectName(QStringLiteral("micButton"));
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
    }
    void setActive(bool active)
    {
        // called on every change of the panel's state (each streamed line): only a new look repaints
        if (active == m_active)
            return;
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColor c = m_active ? QColor(0xe5, 0x39, 0x35) : qx_theme::theme().menuIconColor;
        qxIcon(QStringLiteral("mic"), c, 24).paint(&p, rect());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_onPress)
            m_onPress();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_onRelease)
            m_onRelease();
    }

private:
    std::function<void()> m_onPress;
    std::function<void()> m_onRelease;
    bool m_active = false;
};

// The list's scroll bar: a new range or value repaints it only when its look changes (the handle moves or grows, the
// bar turns on or off). A streamed line lengthens a long list by a few pixels, which moves a handle of its least
// length by none.
class ListScrollBar : public QScrollBar
{
public:
    explicit ListScrollBar(QWidget *parent = nullptr) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override
    {
        const Look now = look();
        const bool quiet = (change == SliderRangeChange || change == SliderValueChange) && now == m_look &&
                           !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this);
        m_look = now;
        if (!quiet)
            QScrollBar::sliderChange(change);
    }

private:
    struct Look
    {
        QRect handle;
        bool enabled = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                minimum() < maximum()};
    }
    Look m_look;
};

// A box of a preferred width that stacks its children: the bubble's content.
class BubbleBox : public QWidget
{
public:
    BubbleBox(int width, QWidget *parent = nullptr) : QWidget(parent), m_width(width)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return QSize(m_width, layout() ? layout()->heightForWidth(m_width) : 0); }
    // Another preferred width: the bubble and its row follow (the content stays as it is).
    void setPreferredWidth(int width)
    {
        if (width == m_width)
            return;
        m_width = width;
        updateGeometry();
    }

private:
    int m_width;
};

// Whether `now` is `shown` with a longer text: the same keys and values but for the content, which goes on from the
// shown one.
bool continuesEntry(const Json &shown, const Json &now)
{
    if (!shown.is_object() || !now.is_object() || shown.size() != now.size())
        return false;
    for (auto it = now.begin(); it != now.end(); ++it) {
        const auto was = shown.find(it.key());
        if (was == shown.end())
            return false;
        if (it.key() == "content") {
            if (!was->is_string() || !it->is_string())
                return false;
            const std::string &a = was->get_ref<const std::string &>();
            const std::string &b = it->get_ref<const std::string &>();
            if (b.size() <= a.size() || b.compare(0, a.size(), a) != 0)
                return false;
        } else if (*was != *it) {
            return false;
        }
    }
    return true;
}

QWidget *iconAction(QWidget *button, QWidget *parent)
{
    // an action icon followed by 16 px of space
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(0);
    row->addWidget(button);
    return box;
}

// The markdown of an entry set up as the chat answers are: shrink-wrapped, selectable, light or dark by
// the store (the view follows the store itself), code blocks in CodeWrapperWidget and one LatexSyntax (the view's
// defaults), the audio binding before latexGenerator, and a CustomTextNode for every plain text run.
QWidget *markdownView(const QString &content, QWidget *parent)
{
    auto *view = new QX_MarkdownView(parent);
    view->setObjectName(QStringLiteral("markdown"));
    view->setTagBindings({audeoGeneratorWithTag(), latexGenerator()});
    view->setTextRunHook(customTextRunMaker());
    view->setMarkdown(content);
    return view;
}

} // namespace

// ================================================================================================================

const MdTagBinding &audeoGeneratorWithTag()
{
    // made once, at first use
    static const MdTagBinding binding = audioTagBinding();
    return binding;
}

Tovik_Common_Chat::Tovik_Common_Chat(Tovik_API *api_, Json &bot_, QWidget *parent)
    : QWidget(parent), api(api_), bot(bot_), m_recorder(new QX_HoldToTalkRecorder(this))
{
    setObjectName(QStringLiteral("Tovik_Common_Chat"));
    setProperty(AudioNode::kScopeProperty, true); // the players of the conversation live while the panel lives
    // the players' decoder loads on a worker while the conversation comes
    QX_AudioEngine::prepare();
    initState();
    didChangeDependencies();
    build();
    connect(&rootStore(), &RootStore::changed, this, [this]() {
        didChangeDependencies();
        // colours are taken from the palette when a row is built: build them all again, where the user reads (the
        // rows keep their heights in the other look); only a list that followed its newest end goes on following it
        if (m_scroll && !m_followNewest)
            m_keptPlace = m_scroll->verticalScrollBar()->value();
        m_rebuildingLook = true;
        for (Row &row : m_rows)
            row.bubbleWidth = -1;
        checkAllRows();
        build();
        m_rebuildingLook = false;
    });
}

Tovik_Common_Chat::~Tovik_Common_Chat()
{
    // the recording ends with the panel; its samples go nowhere
    delete m_recorder;
    // an answer still being read is let go: its connection is given back at once
    if (m_stream)
        m_stream->cancel();
    if (m_audioToastShown)
        m_audioToastShown->close();
}

void Tovik_Common_Chat::initState()
{
    init();
}

QCoro::Task<> Tovik_Common_Chat::init()
{
    // the conversation starts empty: nothing is loaded
    co_return;
}

void Tovik_Common_Chat::didChangeDependencies()
{
    _audiotoast = zhEn("录音中........", "Recording........");
}

// ---- layout -------------------------------------------------------------------------------------------------------

void Tovik_Common_Chat::build()
{
    const auto &c = qx_theme::theme();
    if (!m_messageArea) {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);

        m_messageArea = new QFrame(this);
        m_messageArea->setObjectName(QStringLiteral("messageArea"));
        m_messageArea->setMaximumWidth(kMaxAreaWidth);
        auto *areaLayout = new QVBoxLayout(m_messageArea);
        areaLayout->setContentsMargins(16, 16, 16, 16);
        m_scroll = new QScrollArea(m_messageArea);
        m_scroll->setObjectName(QStringLiteral("messageScroll"));
        // the list follows the viewport's width itself and keeps its rows' heights: a streamed line re-lays only
        // the newest row, not the whole history
        m_scroll->setWidgetResizable(false);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBar(new ListScrollBar);
        QScrollBar *bar = m_scroll->verticalScrollBar();
        qx_style::applyScrollBar(bar); // the kit's thin bar in both looks
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
            if (m_followNewest)
                bar->setValue(max);
            else if (m_keptPlace >= 0 && m_keptPlace <= max)
                bar->setValue(m_keptPlace);
        });
        connect(bar, &QScrollBar::actionTriggered, this, [this](int) {
            m_followNewest = false;
            m_keptPlace = -1;
        });
        m_list = new QX_RowStack;
        m_list->setObjectName(QStringLiteral("messageList"));
        m_list->setSpacing(12);
        // The list fills its background with the area's colour (opaque), so a line that moves its rows does not
        // paint the area behind them again; its rows hang from the top (static contents), so growing at the end
        // paints only what is new.
        m_list->setAutoFillBackground(true);
        m_list->setAttribute(Qt::WA_StaticContents);
        m_scroll->setWidget(m_list);
        areaLayout->addWidget(m_scroll);
        column->addWidget(m_messageArea, 1);

        m_strip = new QWidget(m_messageArea);
        m_strip->setObjectName(QStringLiteral("attachStrip"));
        m_stripLayout = new QHBoxLayout(m_strip);
        m_stripLayout->setContentsMargins(8, 8, 8, 8);
        m_stripLayout->setSpacing(8);
        m_strip->hide();

        m_inputArea = new QFrame(this);
        m_inputArea->setObjectName(QStringLiteral("inputArea"));
        m_inputArea->setMaximumWidth(kMaxAreaWidth);
        auto *inputLayout = new QVBoxLayout(m_inputArea);
        inputLayout->setContentsMargins(16, 16, 16, 16);
        QPointer<Tovik_Common_Chat> self(this);
        auto *clear = new QX_IconButton(24, 24, qxIcon(QStringLiteral("clear_all"), c.menuIconColor, 24), [self]() {
            if (self)
                self->clearHistory();
        });
        clear->setObjectName(QStringLiteral("clearButton"));
        auto *attach = new QX_IconButton(24, 24, qxIcon(QStringLiteral("attach_file"), c.menuIconColor, 24), [self]() {
            if (self)
                self->uploadattach();
        });
        attach->setObjectName(QStringLiteral("attachButton"));
        auto *mic = new MicButton(
            nullptr,
            [self]() {
                if (self)
                    self->micPressed();
            },
            [self]() {
                if (self)
                    self->micReleased();
            });
        m_clearButton = clear;
        m_attachButton = attach;
        m_micButton = mic;
        m_bar = new QX_MessageBar({iconAction(clear, nullptr), iconAction(attach, nullptr), iconAction(mic, nullptr)},
                                  zhEn("请输入文字", "Please enter text"), [self](QString text) {
                                      // the bar hands on the trimmed text; a blank one never arrives
                                      if (self && !text.isEmpty())
                                          self->_sendmessage(text);
                                  });
        inputLayout->addWidget(m_bar);
        column->addWidget(m_inputArea, 0);
    }
    // the icons follow the look (the bar itself restyles on its own)
    static_cast<QX_IconButton *>(m_clearButton)->setIcon(qxIcon(QStringLiteral("clear_all"), c.menuIconColor, 24));
    static_cast<QX_IconButton *>(m_attachButton)->setIcon(qxIcon(QStringLiteral("attach_file"), c.menuIconColor, 24));
    const QString areaStyle = QStringLiteral("#%1 { background: %2; border-radius: 16px; }");
    m_messageArea->setStyleSheet(areaStyle.arg(m_messageArea->objectName(), c.panelColor.name(QColor::HexArgb)) +
                                 QStringLiteral(" QScrollArea { background: transparent; }"));
    // the list's fill (a style sheet rule for it would turn the fill off)
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Window, c.panelColor);
    m_list->setPalette(listPalette);
    m_inputArea->setStyleSheet(areaStyle.arg(m_inputArea->objectName(), c.panelColor.name(QColor::HexArgb)));
    m_scroll->viewport()->setAutoFillBackground(false);
    setState();
}

void Tovik_Common_Chat::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // the areas as wide as the panel up to kMaxAreaWidth, centred by the column's side margins beyond it (fixed
    // widths would hold the panel at its widest width)
    const int side = qMax(0, (width() - kMaxAreaWidth) / 2);
    layout()->setContentsMargins(side, 0, side, 0);
    setState();
}

void Tovik_Common_Chat::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), qx_theme::theme().backgroundColor);
}

void Tovik_Common_Chat::setState()
{
    syncRows();
    rebuildStrip();
    updateMicIcon();
}

QList<QWidget *> Tovik_Common_Chat::rowWidgets() const
{
    QList<QWidget *> out;
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
        out << it->widget;
    return out;
}

// ---- message rows ---------------------------------------------------------------------------------------------------

double Tovik_Common_Chat::_getTextWidth(const BotChatMessage &entry) const
{
    const QFontMetricsF fm(textFont());
    return qx_llm_chat::textWidth(entry, [&fm](const QString &text) { return fm.horizontalAdvance(text); });
}

void Tovik_Common_Chat::showAvatar(QLabel *label)
{
    const QString url = api ? api->avatarUrl : QString();
    if (url != m_avatarUrl) {
        m_avatarUrl = url;
        m_avatar = QPixmap();
        m_avatarAsked = false;
    }
    if (!m_avatar.isNull()) {
        label->setPixmap(m_avatar);
        return;
    }
    m_avatarWaiting.removeAll(nullptr);
    m_avatarWaiting.append(label);
    if (m_avatarAsked)
        return; // on its way (or failed: the icon stays)
    QPointer<Tovik_Common_Chat> self(this);
    m_avatarAsked = fetchNetworkImage(api, url, QSize(32, 32), this, [self, url](const QPixmap &pm) {
        if (!self || pm.isNull() || url != self->m_avatarUrl)
            return;
        self->m_avatar = pm;
        for (const QPointer<QLabel> &waiting : std::exchange(self->m_avatarWaiting, {}))
            if (waiting)
                waiting->setPixmap(pm);
    });
}

void Tovik_Common_Chat::syncRows()
{
    if (!m_list)
        return;
    const size_t n = messages.is_array() ? messages.size() : 0;
    bool changed = false;
    const bool cleared = m_rows.size() > n;
    if (cleared) {
        // the history was cleared: start the list again
        m_list->clear();
        m_rows.clear();
        changed = true;
    }
    // new entries only ever arrive at the newest end (index 0)
    const bool grown = m_rows.size() < n;
    while (m_rows.size() < n)
        m_rows.insert(m_rows.begin(), Row{});
    // A stream line writes the newest entry only: unless the list, the width, the sending state (the spinner) or the
    // look changed, the rows of the history are not even compared.
    const bool all = m_checkAllRows || grown || changed || width() != m_syncedWidth || sending != m_syncedSending;
    m_checkAllRows = false;
    m_syncedWidth = width();
    m_syncedSending = sending;
    // from the oldest (top) to the newest (bottom)
    // a row is built again only when its entry or its spinner changed; a new width only gives its bubble the new
    // width (the row, its avatar and its players stay)
    for (size_t k = all ? 0 : (n > 0 ? n - 1 : 0); k < n; ++k) {
        const size_t i = n - 1 - k;
        const Json &entry = messages[i];
        Row &row = m_rows[i];
        const bool spinner = sending && jStr(entry, "content").isEmpty() && !jFind(entry, "function_call");
        const bool sameEntry = row.widget && row.spinner == spinner && row.entry == entry;
        if (!sameEntry)
            row.textWidth = _getTextWidth(entry);
        const double bubbleWidth = qx_llm_chat::bubbleContentWidth(row.textWidth, width());
        if (sameEntry && row.bubbleWidth >= 0) {
            if (bubbleWidth != row.bubbleWidth) {
                if (auto *box = dynamic_cast<BubbleBox *>(row.content))
                    box->setPreferredWidth(int(bubbleWidth));
                row.bubbleWidth = bubbleWidth;
            }
            continue;
        }
        if (!sameEntry && row.markdown && !spinner && !row.spinner && continuesEntry(row.entry, entry)) {
            // a stream line that only lengthens the answer: the text goes on in the row's view, which parses and
            // lays out only its last piece again (the row, its tool line and its players stay)
            const std::string &shown = row.entry.at("content").get_ref<const std::string &>();
            const std::string &now = entry.at("content").get_ref<const std::string &>();
            row.markdown->appendMarkdown(
                QString::fromUtf8(now.data() + shown.size(), qsizetype(now.size() - shown.size())));
            if (auto *box = dynamic_cast<BubbleBox *>(row.content))
                box->setPreferredWidth(int(bubbleWidth));
            row.entry = entry;
            row.bubbleWidth = bubbleWidth;
            changed = true;
            continue;
        }
        QWidget *content = nullptr;
        QWidget *fresh = buildRow(entry, &content);
        if (row.widget)
            m_list->replaceRow(int(k), fresh);
        else
            m_list->insertRow(int(k), fresh);
        row.widget = fresh;
        row.content = content;
        row.markdown =
            content ? content->findChild<QX_MarkdownView *>(QStringLiteral("markdown"), Qt::FindDirectChildrenOnly)
                    : nullptr;
        row.entry = entry;
        row.spinner = spinner;
        row.bubbleWidth = bubbleWidth;
        changed = true;
    }
    if (changed && m_scroll && !m_rebuildingLook) {
        // the list opens at its newest end and goes there with each new entry; a row that only changed (an answer's
        // next line, its spinner gone) keeps the place of a user who moved the bar to read
        if (cleared || grown) {
            m_followNewest = true;
            m_keptPlace = -1;
        }
        if (!m_followNewest)
            return;
        QPointer<QScrollArea> scroll(m_scroll);
        QTimer::singleShot(0, m_scroll, [scroll]() {
            if (scroll)
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        });
    }
}

QWidget *Tovik_Common_Chat::buildRow(const BotChatMessage &entry, QWidget **content)
{
    const auto &c = qx_theme::theme();
    const bool isUser = jStr(entry, "src") == QLatin1String("APP");
    auto *row = new QWidget;
    row->setObjectName(isUser ? QStringLiteral("userRow") : QStringLiteral("botRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QWidget *inside = buildBubbleContent(entry);
    *content = dynamic_cast<BubbleBox *>(inside);
    auto *bubble = new QX_Text_Bubble(isUser, inside, isUser ? c.questionBubbleColor : c.answerBubbleColor, true, row);
    if (isUser) {
        auto *avatar = new QLabel(row);
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setFixedSize(32, 32);
        avatar->setPixmap(qxIcon(QStringLiteral("person"), c.menuIconColor, 32).pixmap(32, 32));
        showAvatar(avatar);
        layout->addStretch(1);
        layout->addWidget(bubble, 0, Qt::AlignBottom);
        layout->addWidget(avatar, 0, Qt::AlignBottom);
    } else {
        auto *logo = new QLabel(row);
        logo->setObjectName(QStringLiteral("logo"));
        logo->setFixedSize(32, 32);
        logo->setPixmap(qxLogoPixmap(32));
        layout->addWidget(logo, 0, Qt::AlignBottom);
        layout->addWidget(bubble, 0, Qt::AlignBottom);
        layout->addStretch(1);
    }
    return row;
}

QWidget *Tovik_Common_Chat::buildBubbleContent(const BotChatMessage &entry)
{
    const auto &c = qx_theme::theme();
    const QString content = jStr(entry, "content");
    const Json *tools = jFind(entry, "function_call");
    if (sending && content.isEmpty() && !tools)
        return new QX_CircularProgress(nullptr, 24);

    const int w = int(qx_llm_chat::bubbleContentWidth(_getTextWidth(entry), width()));
    auto *box = new BubbleBox(w);
    box->setObjectName(QStringLiteral("bubbleContent"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (tools) {
        auto *line = new QWidget(box);
        line->setObjectName(QStringLiteral("toolLine"));
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (const Json &tool : (tools->is_array() ? *tools : Json::array())) {
            auto *label = qx::plainLabel(QStringLiteral("调用") + jStr(tool, "name"), line);
            label->setObjectName(QStringLiteral("toolLabel"));
            label->setStyleSheet(QStringLiteral("QLabel { background: #bbdefb; color: #000000; border: 1px solid %1; "
                                                "border-radius: 8px; padding: 4px; }")
                                     .arg(c.borderColor.name(QColor::HexArgb)));
            row->addWidget(label);
            row->addSpacing(8);
            if (jBool(tool, "finished")) {
                auto *check = new QLabel(line);
                check->setObjectName(QStringLiteral("toolFinished"));
                check->setPixmap(qxIcon(QStringLiteral("check"), QColor(0x43, 0xa0, 0x47), 20).pixmap(20, 20));
                row->addWidget(check);
            } else {
                auto *spin = new QX_CircularProgress(line, 16);
                spin->setObjectName(QStringLiteral("toolRunning"));
                row->addWidget(spin);
            }
        }
        row->addStretch(1);
        column->addWidget(line);
    }
    column->addWidget(markdownView(content, box));
    return box;
}

// ---- sending ------------------------------------------------------------------------------------------------------

void Tovik_Common_Chat::keepUnsent(const QString &text)
{
    // the bar emptied the field when it handed the text on: it goes back, before anything typed since
    if (!m_bar || text.isEmpty())
        return;
    QPlainTextEdit *field = m_bar->textField();
    const QString now = field->toPlainText();
    field->setPlainText(now.isEmpty() ? text : text + QLatin1Char('\n') + now);
    field->moveCursor(QTextCursor::End);
}

QCoro::Task<> Tovik_Common_Chat::_sendmessage(QString text)
{
    // a new bot's map may hold an uploaded logo before its first save: without an id it is not saved yet
    if (!bot.is_object() || bot.empty() || !jFind(bot, "id")) {
        keepUnsent(text);
        ShowMessage(zhEn("信息", "Information"), zhEn("请先保存bot", "Please save the bot first"), false, {}, this);
        co_return;
    }
    if (text.isEmpty())
        co_return;
    // an attachment goes only with its address: one still uploading (or whose upload failed) holds the send back,
    // and the text waits in the field
    for (size_t i = 0; i < m_attachmentLocal.size(); ++i) {
        if (!jStr(attachments[i], "url").isEmpty())
            continue;
        keepUnsent(text);
        if (m_attachmentLocal[i].failed)
            showNotice("附件上传失败，请删除后重新添加", "An attachment failed to upload. Remove it and add it again.");
        else
            showNotice("附件正在上传，请稍候再发送", "An attachment is still uploading. Please send when it is done.");
        co_return;
    }
    const QString content = qx_llm_chat::userContent(text, attachments);
    messages.insert(messages.begin(), qx_llm_chat::makeMessage("APP", content));
    messages.insert(messages.begin(), qx_llm_chat::makeMessage("BOT", QString()));
    Json body = qx_llm_chat::requestBody(text, attachments);
    // the attachments are in the body: the strip is free for the next message at once
    attachments = Json::array();
    m_attachmentLocal.clear();
    sending = true;
    setState();

    QPointer<Tovik_Common_Chat> self(this);
    const StreamLineHandler onLine = [self](const QString &line) {
        if (self)
            self->onBotLine(line);
    };
    const qint64 botid = jInt(bot, "id", -1);
    if (!api) {
        onBotLine(QStringLiteral(R"({"code":-5,"msg":"Call fail"})"));
        co_return;
    }
    m_stream = std::make_shared<StreamHandle>();
    const StreamHandlePtr handle = m_stream;
    co_await api->callbot(botid, std::move(body), onLine, handle);
}

void Tovik_Common_Chat::onBotLine(const QString &line)
{
    qx_llm_chat::applyBotLine(messages, line, sending);
    setState();
}

void Tovik_Common_Chat::showNotice(const QString &zh, const QString &en)
{
    ShowMessage(zhEn("信息", "Information"), zhEn(zh, en), false, {}, this);
}

// ---- clearing ------------------------------------------------------------------------------------------------------

QCoro::Task<> Tovik_Common_Chat::clearHistory()
{
    QPointer<Tovik_Common_Chat> self(this);
    const QString title = zhEn("信息", "Information");
    const QString question = zhEn("是否清除历史消息？", "Are you sure you want to clear the message history?");
    const std::optional<MessageResult> answer = co_await showMessageAsync(title, question, true, this);
    if (!self || !answer || *answer != 1)
        co_return;
    if (!api)
        co_return;
    const bool ok = co_await api->clearbotmessages();
    if (!self)
        co_return;
    if (ok) {
        messages = Json::array();
        setState();
        AudioNode::releaseKeptPlayers(this); // the players of the cleared rows end with them
    } else {
        ShowFailureToast(zhEn("清除历史消息失败", "Failed to clear message history"), this);
    }
}

// ---- attachments ---------------------------------------------------------------------------------------------------

Json *Tovik_Common_Chat::attachmentById(quint64 id)
{
    for (size_t i = 0; i < m_attachmentLocal.size(); ++i)
        if (m_attachmentLocal[i].id == id)
            return &attachments[i];
    return nullptr;
}

quint64 Tovik_Common_Chat::addAttachment(const BotAttachment &attachment)
{
    attachments.push_back(attachment);
    m_attachmentLocal.push_back(AttachmentLocal{m_nextAttachmentId++, false});
    return m_attachmentLocal.back().id;
}

void Tovik_Common_Chat::removeAttachment(quint64 id)
{
    for (size_t i = 0; i < m_attachmentLocal.size(); ++i) {
        if (m_attachmentLocal[i].id == id) {
            attachments.erase(attachments.begin() + long(i));
            m_attachmentLocal.erase(m_attachmentLocal.begin() + long(i));
            break;
        }
    }
    setState();
}

QCoro::Task<> Tovik_Common_Chat::uploadattach()
{
    QPointer<Tovik_Common_Chat> self(this);
    const QString title = zhEn("选择文件", "Select File");
    const QStringList filters = QX_FilePicker::kindFilters(qx_llm_chat::pickerExtensions());
    const QString path = co_await QX_FilePicker::openFile(this, title, filters);
    if (!self || path.isEmpty())
        co_return;
    co_await uploadattachFile(path);
}

QCoro::Task<> Tovik_Common_Chat::uploadattachFile(QString path)
{
    // a FIFO or device would block the window while it is read; a file has a bounded size
    constexpr qint64 kMaxAttachmentBytes = 50LL * 1024 * 1024;
    if (const QString refusal = QX_FilePicker::uploadRefusal(path, kMaxAttachmentBytes); !refusal.isEmpty()) {
        qInfo().noquote() << "uploadattach: not uploaded:" << refusal;
        ShowMessage(zhEn("信息", "Information"), refusal, false, nullptr, this);
        co_return;
    }
    if (!QFileInfo(path).isReadable()) {
        qInfo().noquote() << "uploadattach: cannot read the picked file";
        showNotice("无法读取文件", "The file cannot be read");
        co_return;
    }
    const QString name = QFileInfo(path).fileName();
    const quint64 id = addAttachment(qx_llm_chat::pickedAttachment(name));
    setState();
    co_await uploadAttachment(id, name, path);
}

QCoro::Task<> Tovik_Common_Chat::uploadAttachment(quint64 id, QString filename, QString path, QByteArray bytes)
{
    QPointer<Tovik_Common_Chat> self(this);
    const std::function<void(double)> onProgress = [self, id](double progress) {
        if (!self)
            return;
        if (Json *a = self->attachmentById(id)) {
            (*a)["progress"] = progress;
            self->setState();
        }
    };
    if (!api)
        co_return;
    // a file is streamed from disk: it is never held whole on the GUI thread
    QCoro::Task<Json> uploading = path.isEmpty() ? api->botuploadfiledata(filename, bytes, onProgress)
                                                 : botUploadFromFile(api, filename, path, onProgress);
    const Json files = co_await uploading;
    if (!self)
        co_return;
    Json *a = attachmentById(id);
    if (!a)
        co_return; // removed or sent meanwhile
    const QString url = jStr(files, "ossname");
    if (!files.empty() && !url.isEmpty()) {
        (*a)["url"] = toStd(url);
        (*a)["uploading"] = false;
    } else {
        // the tile keeps its ring and gains a close button, so the attachment can be taken away
        for (AttachmentLocal &local : m_attachmentLocal)
            if (local.id == id)
                local.failed = true;
    }
    setState();
}

QWidget *Tovik_Common_Chat::getAttachfile()
{
    const auto &c = qx_theme::theme();
    auto *tiles = new QWidget;
    auto *row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QColor fill = c.questionBubbleColor;
    fill.setAlpha(191);
    for (size_t i = 0; i < m_attachmentLocal.size(); ++i) {
        const Json &a = attachments[i];
        const AttachmentLocal local = m_attachmentLocal[i];
        auto *tile = new QFrame(tiles);
        tile->setObjectName(QStringLiteral("attachTile"));
        tile->setProperty("attachmentType", jStr(a, "type"));
        tile->setFixedWidth(100);
        tile->setStyleSheet(
            QStringLiteral("#attachTile { background: %1; border-radius: 16px; }").arg(fill.name(QColor::HexArgb)));
        auto *grid = new QGridLayout(tile);
        grid->setContentsMargins(0, 0, 0, 0);
        const bool uploading = jBool(a, "uploading");
        if (uploading) {
            auto *ring = new ProgressRing(jDouble(a, "progress"), tile);
            ring->setObjectName(QStringLiteral("uploadRing"));
            grid->addWidget(ring, 0, 0, Qt::AlignCenter);
        } else {
            auto *picture = new QLabel(tile);
            picture->setObjectName(QStringLiteral("attachPicture"));
            picture->setFixedSize(64, 64);
            picture->setAlignment(Qt::AlignCenter);
            const QString type = jStr(a, "type");
            if (type == QLatin1String("audio"))
                picture->setPixmap(qxIcon(QStringLiteral("audiotrack"), QColor(0x43, 0xa0, 0x47), 64).pixmap(64, 64));
            else if (type == QLatin1String("document"))
                picture->setPixmap(qxIcon(QStringLiteral("pdf"), QColor(0x1e, 0x88, 0xe5), 64).pixmap(64, 64));
            else
                loadNetworkImage(api, picture, jStr(a, "url"), QSize(64, 64));
            grid->addWidget(picture, 0, 0, Qt::AlignCenter);
        }
        if (!uploading || local.failed) {
            QPointer<Tovik_Common_Chat> self(this);
            const quint64 id = local.id;
            auto *close = new QX_IconButton(
                16, 16, qxIcon(QStringLiteral("close"), c.textColor, 12),
                [self, id]() {
                    if (self)
                        // after the tap has been handled: the tile goes with the strip's rebuild
                        QTimer::singleShot(0, self, [self, id]() {
                            if (self)
                                self->removeAttachment(id);
                        });
                },
                tile);
            close->setObjectName(QStringLiteral("attachClose"));
            grid->addWidget(close, 0, 0, Qt::AlignTop | Qt::AlignRight);
        }
        row->addWidget(tile);
    }
    row->addStretch(1);
    return tiles;
}

void Tovik_Common_Chat::rebuildStrip()
{
    if (!m_strip)
        return;
    while (QLayoutItem *item = m_stripLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (attachments.empty()) {
        m_strip->hide();
        return;
    }
    m_stripLayout->addWidget(getAttachfile());
    placeStrip();
    m_strip->show();
    m_strip->raise();
}

void Tovik_Common_Chat::placeStrip()
{
    if (m_strip && m_messageArea)
        m_strip->setGeometry(0, qMax(0, m_messageArea->height() - kStripHeight), m_messageArea->width(), kStripHeight);
}

// ---- push-to-talk --------------------------------------------------------------------------------------------------

void Tovik_Common_Chat::updateMicIcon()
{
    if (auto *mic = dynamic_cast<MicButton *>(m_micButton))
        mic->setActive(recording);
}

void Tovik_Common_Chat::micPressed()
{
    if (recording || m_finishing || m_micHeld)
        return; // the previous recording is still being finished
    m_micHeld = true;
    if (!m_audioToastShown)
        m_audioToastShown = ShowPersistentToast(_audiotoast, this, QStringLiteral("mic"), true, true);
    _start();
    if (!recording) {
        // nothing to record with: the toast goes at once
        m_micHeld = false;
        if (m_audioToastShown)
            m_audioToastShown->close();
    }
}

void Tovik_Common_Chat::micReleased()
{
    if (!m_micHeld)
        return;
    m_micHeld = false;
    if (!recording) {
        if (m_audioToastShown)
            m_audioToastShown->close();
        return;
    }
    QPointer<Tovik_Common_Chat> self(this);
    QCoro::connect(_start(), this, [self]() {
        // the toast stays until the upload has ended
        if (self && self->m_audioToastShown)
            self->m_audioToastShown->close();
    });
}

QCoro::Task<> Tovik_Common_Chat::_start()
{
    if (!recording) {
        if (m_finishing)
            co_return;
        recordBuffer.clear();
        const QX_HoldToTalkRecorder::StartResult started = m_recorder->start();
        if (started == QX_HoldToTalkRecorder::NoDevice)
            showNotice("未找到麦克风，无法录音", "No microphone was found. Cannot record.");
        else if (started == QX_HoldToTalkRecorder::DeviceError)
            showNotice("无法打开麦克风，无法录音", "The microphone could not be opened. Cannot record.");
        recording = started == QX_HoldToTalkRecorder::Started;
        setState();
        co_return;
    }

    // stop: the recorder hands over the whole MP3 once the encoder is done, then it is uploaded
    m_finishing = true;
    recording = false;
    setState();
    QPointer<Tovik_Common_Chat> self(this);
    const QByteArray mp3 = co_await m_recorder->stop();
    if (!self)
        co_return;
    recordBuffer = mp3;
    m_finishing = false;
    if (recordBuffer.isEmpty()) {
        setState();
        co_return;
    }
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp3");
    const quint64 id = addAttachment(qx_llm_chat::recordingAttachment(name));
    setState();
    const QString inMemory;
    co_await uploadAttachment(id, name, inMemory, recordBuffer);
    if (!self)
        co_return;
    setState();
}
