/*
 * Shows one recording: it plays the audio, highlights the sentence being spoken and offers the
 * actions of the current tab. Playback positions come from the player bar into onPositionChanged,
 * which hands them to checksentence, and that moves the highlight and scrolls the pane. The node
 * is the shared state: coroutines write text and titles into its record, then refreshTranscript
 * and refreshTitle derive the view from it. Those coroutines hold a QPointer to the page and a
 * shared pointer to the node, because the page can be deleted while they wait; after a co_await
 * the pointer is tested before a member is touched.
 */
#include "app/qx_kvd_audio.h"

#include "app/qx_kvd_summary.h"
#include "app/recording_tree.h"
#include "app/transcript_fetch.h"
#include "app/transcript_text.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "client/qx_network_cache.h"
#include "client/qx_redact.h"
#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_load_failure.h"
#include "common/qx_menu_place.h"
#include "common/qx_other.h"
#include "common/qx_progress.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_source.h"
#include "qx_widget/qx_player_widget.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace transcript;

namespace {
// A paragraph list longer than this (UTF-16 units, about 64 KB of JSON) has its blocks built off the GUI thread.
constexpr qsizetype kBlocksInPlaceChars = 64 * 1024;

QFont pixelFont(int size, bool bold = false)
{
    QFont f;
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

// One line of text cut with an ellipsis to the width it gets.
class ElideLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Set by applyTheme. paintEvent draws with this colour and not with the palette's, so a change
    // shows only after update().
    QColor color;
    // A QLabel normally asks for at least the width of its text. A small fixed minimum lets the
    // layout squeeze the label, and paintEvent then cuts the text to the width that is left.
    QSize minimumSizeHint() const override { return QSize(20, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // QLabel's own painting is left out entirely, so only this one elided line is drawn.
        // text() keeps the full string, and a wider label shows more of it without being set
        // again.
        QPainter p(this);
        p.setPen(color);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

// A 24-px icon in a 40 x 40 box of the app bar.
QX_IconButton *barIcon(const QString &icon, const QString &name, std::function<void()> onTap, QWidget *parent)
{
    // The icon is drawn in the theme colour of this moment and does not follow a later theme
    // change; buildActions makes new buttons for that.
    auto *b = new QX_IconButton(40, 40, qxIcon(icon, qx_theme::theme().textColor, 24), std::move(onTap), parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("iconName", icon);
    return b;
}
} // namespace

Tovik_KVD_AudioPlayer::Tovik_KVD_AudioPlayer(Tovik_API *api, const QString &devtype, TreeNodePtr node_, QWidget *parent)
    : QWidget(parent), node(std::move(node_)), m_api(api), m_devtype(devtype)
{
    setObjectName(QStringLiteral("Tovik_KVD_AudioPlayer"));
    // The rest of the page dereferences node without a check, so this has to come before build().
    if (!node)
        node = std::make_shared<TreeNodeData>(); // a page without a recording shows an empty one
    // Both must exist before build(): BuildPlayer hands m_player to the player bar. They are
    // children of the page, which deletes them.
    m_player = new QX_AudioEngine(this);
    m_source = new QX_AudioSource(m_player, this);
    // Only the first failure is reported. The source and the player can both complain about the
    // same file, and m_audioFailed, set by audioFailedWith, drops the second message.
    connect(m_source, &QX_AudioSource::failed, this, [this](const QString &error) {
        if (!m_audioFailed)
            audioFailedWith(error.isEmpty() ? QStringLiteral("the file could not be fetched: ") +
                                                  redactUrl(OssFileCache::withoutQuery(node->record().audioUrl))
                                            : error);
    });
    connect(m_source, &QX_AudioSource::playable, this, [this]() {
        if (!m_audioLoading)
            return; // the move from the stream to the complete file
        // Cleared before the signal, so a listener that reads audioLoading() already sees false.
        m_audioLoading = false;
        emit audioReady(true);
    });
    // a file the player cannot read (a failing output only stops playback, with its console line)
    connect(m_player, &QX_AudioEngine::errorOccurred, this, [this](const QString &text) {
        if (!m_audioFailed && !m_player->isReady())
            audioFailedWith(text);
    });
    build();
    connect(&rootStore(), &RootStore::changed, this, &Tovik_KVD_AudioPlayer::applyTheme);
    // the recordings tab may read the transcript after the page has opened
    connect(&TreeNodeEvents::instance(), &TreeNodeEvents::nodeChanged, this, [this](const TreeNodeData *changed) {
        // Nodes are compared by address, so this reacts to the very node the tree shares with the
        // page. With blocks on show nothing is refreshed, and during a fetch loadTranscript does
        // the refresh itself when it ends.
        if (changed == node.get() && m_blocks.isEmpty() && !m_transcriptLoading) {
            refreshTranscript();
            refreshTitle();
        }
    });
    // Comes last because the call runs at once up to its first suspension and later rebuilds the
    // app bar's buttons, which needs the app bar from build().
    init(); // not awaited
}

Tovik_KVD_AudioPlayer::~Tovik_KVD_AudioPlayer()
{
    // Playback ends here, while the page's members still exist. The player itself, a child object,
    // is deleted later by the base class.
    m_player->stop();
}

Tovik_KVD_Summary *Tovik_KVD_AudioPlayer::summary() const
{
    return m_summaryKey;
}

QCoro::Task<> Tovik_KVD_AudioPlayer::init()
{
    // the flow catalogue that the summary tab's picker shows
    const QString kvd = QStringLiteral("KVD");
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    co_await m_api->getDeviceFlow(kvd);
    if (!self)
        co_return;
    // The answer is not used here; the app bar's buttons are simply rebuilt once the request is
    // over.
    refreshActions();
}

void Tovik_KVD_AudioPlayer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again when a hidden page returns, so the flag lets the audio be loaded on
    // the first one only.
    if (!m_audioStarted) {
        m_audioStarted = true;
        _playaudio(node->record().audioUrl, node->record().size); // not awaited
    }
}

// ---- audio -----------------------------------------------------------------------------------------------------

void Tovik_KVD_AudioPlayer::_playaudio(const QString &url, qint64 size)
{
    // A second call during a load is ignored. The flag falls again on success, on failure or with
    // the first position reported.
    if (m_audioLoading)
        return;
    m_audioLoading = true;
    m_bar->update();
    // The desktop has no audio session to set up for spoken audio.
    if (url.isEmpty()) {
        // Goes through the same path as a failed load, so the flags, the message and
        // audioReady(false) come out alike.
        audioFailedWith(QStringLiteral("the recording has no audio address"));
        return;
    }
    // playable from the first bytes; the file lands in the cache meanwhile
    m_source->load(url, size);
}

void Tovik_KVD_AudioPlayer::audioFailedWith(const QString &error)
{
    qWarning().noquote() << "Error loading audio source: " + error;
    m_audioLoading = false;
    m_audioFailed = true;
    // The bar got m_audioFailed when it was built, before a load could fail, so it has to be told
    // now.
    m_bar->setOutdated(true);
    // say why there is no player rather than failing silently (an HLS playlist this system cannot play, say)
    const bool playlist = OssFileCache::withoutQuery(node->record().audioUrl).endsWith(QLatin1String(".m3u8"));
    m_audioMessage->setText(
        playlist ? zhEn("无法播放此录音（播放列表格式）", "This recording (a playlist) cannot be played here")
                 : zhEn("无法播放此录音", "This recording cannot be played"));
    m_audioMessage->show();
    emit audioReady(false);
}

// ---- following playback ----------------------------------------------------------------------------------------

void Tovik_KVD_AudioPlayer::onPositionChanged(qint64 position)
{
    m_audioLoading = false;
    // the check runs after the frame that this position redraws; positions that arrive meanwhile replace it
    const bool scheduled = m_pendingPosition.has_value();
    // Positions are merged. If 1200, 1250 and 1300 arrive before the timer fires, the first one
    // starts the timer, the others only overwrite the value, and checksentence runs once with
    // 1300.
    m_pendingPosition = position;
    if (scheduled)
        return;
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (!self || !self->m_pendingPosition)
            return;
        const qint64 p = *self->m_pendingPosition;
        // Emptied before the check, so that a position arriving during checksentence starts a
        // timer of its own instead of being taken for one already scheduled.
        self->m_pendingPosition.reset();
        self->checksentence(p);
    });
}

void Tovik_KVD_AudioPlayer::onSliderClick(qint64 position)
{
    // A click on the slider turns following back on after a manual scroll. The check runs at once,
    // not through the timer. If the sentence is the one already highlighted, checksentence returns
    // before it scrolls, and following shows from the next change of sentence.
    m_autoScroll = true;
    checksentence(position);
}

void Tovik_KVD_AudioPlayer::checksentence(qint64 position)
{
    if (m_blocks.isEmpty())
        return;
    // Where the index finds no sentence for the position, the previous highlight stays. The
    // comparison with m_selected ends most calls early, since many positions fall within one
    // sentence.
    const std::optional<SentenceRef> found = m_index.find(m_blocks, position);
    if (!found || found == m_selected)
        return;
    m_selected = found;
    m_pane->setHighlight(found);
    // The highlight moves even when following is off; only the scrolling depends on m_autoScroll.
    if (!m_autoScroll)
        return;
    const double e = m_pane->sentenceOffset(*found);
    const double h = m_pane->viewport()->height();
    // No target means the view can stay where it is. m_lastScrollOffset holds the content offset
    // of the sentence last followed or tapped, not the scroll bar's value.
    if (const auto target = followScrollTarget(e, m_pane->scrollOffset(), m_lastScrollOffset, h)) {
        // jumpTo calls onScrolled just as a scroll by the user does. Without this flag around it,
        // the page's own scrolling would switch m_autoScroll off and following would stop after
        // one jump.
        m_programScroll = true;
        m_pane->jumpTo(*target);
        m_lastScrollOffset = e;
        m_programScroll = false;
    }
}

void Tovik_KVD_AudioPlayer::tapSentence(SentenceRef ref)
{
    // Checked in this order because the sentence bound can be read only once the block index is
    // known to be valid. A reference outside the blocks is ignored.
    if (ref.block < 0 || ref.block >= m_blocks.size() || ref.sentence < 0 ||
        ref.sentence >= m_blocks[ref.block].sentences.size())
        return;
    const BlockSentence &s = m_blocks[ref.block].sentences[ref.sentence];
    // Lands just inside the sentence and not on its border with the one before: a start of 5000 ms
    // seeks to 5010.
    m_player->setPosition(s.begin_time + 10);
    // Set here so that the positions following the seek find the sentence already selected, and
    // checksentence leaves the view alone under the user's pointer.
    m_selected = ref;
    m_pane->setHighlight(ref);
    m_lastScrollOffset = m_pane->sentenceOffset(ref);
    m_autoScroll = true;
}

// ---- transcript ------------------------------------------------------------------------------------------------

void Tovik_KVD_AudioPlayer::refreshTranscript()
{
    // A null text means "not read yet", while an empty one counts as read. Code that stores an
    // empty transcript must therefore store a non-null string, or the page fetches textUrl again.
    if (node->record().text.isNull() && node->record().textJson.isEmpty() && !node->record().textUrl.isEmpty()) {
        // not read yet: the wait, or the failure with its retry
        if (!m_transcriptLoading && !m_transcriptFailed)
            loadTranscript(); // not awaited
        // loadTranscript runs at once up to its first suspension, so m_transcriptLoading is
        // already set when it is read here. After a failure no new fetch starts by itself; only
        // the retry button calls loadTranscript again.
        m_transcriptStack->setCurrentWidget(m_transcriptLoading ? m_transcriptWait
                                                                : static_cast<QWidget *>(m_transcriptFailure));
        return;
    }
    // isSharedWith compares buffers, not characters, so it costs the same for hours of speech. It
    // keeps a paragraph list that gave no blocks from being built again at each refresh, which for
    // a long list would never end, as buildBlocksAside itself finishes with a refresh.
    if (m_blocks.isEmpty() && !node->record().textJson.isEmpty() &&
        !node->record().textJson.isSharedWith(m_blocksSource)) {
        // a short transcript at once; a long one (hours of speech) off the GUI thread, the wait shown meanwhile
        if (node->record().textJson.size() > kBlocksInPlaceChars || m_blocksBuilding) {
            // While a worker runs, even a short new list waits: the refresh at the end of
            // buildBlocksAside picks it up. A list of 65536 units is still built in place, one of
            // 65537 goes to the worker.
            if (!m_blocksBuilding)
                buildBlocksAside(); // not awaited
            m_transcriptStack->setCurrentWidget(m_transcriptWait);
            return;
        }
        // Keeping this copy also keeps the buffer alive, so its address cannot be reused by
        // another string and mistaken for the same source.
        m_blocksSource = node->record().textJson;
        applyBlocks(buildBlocks(node->record().textJson));
    }
    if (m_blocks.isEmpty()) {
        // The pane holds a pointer to m_blocks and is told to let go of it before the plain text
        // takes its place.
        m_pane->setBlocks(nullptr, {});
        // Setting the text resets the cursor, the selection and the scroll position, so an
        // unchanged text is left as it is.
        if (m_plain->toPlainText() != node->record().text)
            m_plain->setPlainText(node->record().text);
        m_transcriptStack->setCurrentWidget(m_plain);
    } else {
        m_transcriptStack->setCurrentWidget(m_pane);
    }
}

void Tovik_KVD_AudioPlayer::applyBlocks(Blocks built)
{
    // Assign first, then index: the index is built from m_blocks and is used with it in
    // checksentence. The old selection is dropped because its block and sentence numbers belong to
    // the former list.
    m_blocks = std::move(built.blocks);
    m_fullText = std::move(built.fullText);
    m_index = SentenceIndex(m_blocks);
    m_selected.reset();
    // The pane borrows the list, so m_blocks must not change without another setBlocks. The first
    // eight characters of the node's title are the start time: "14:03:25" and what follows gives
    // "14:03:25".
    m_pane->setBlocks(&m_blocks, node->title.left(8));
}

QCoro::Task<> Tovik_KVD_AudioPlayer::buildBlocksAside()
{
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    const TreeNodePtr leaf = node;
    // This copy lives across the wait. If the record gets another transcript meanwhile, the
    // buffers differ and the test below discards the result.
    const QString json = leaf->record().textJson;
    m_blocksBuilding = true;
    Blocks built = co_await buildBlocksInWorker(json);
    if (!self)
        co_return;
    // Cleared before the final refresh; otherwise refreshTranscript would see a build still
    // running and leave the wait on screen.
    m_blocksBuilding = false;
    // a transcript replaced meanwhile is built anew by the refresh
    if (m_blocks.isEmpty() && leaf->record().textJson.isSharedWith(json)) {
        m_blocksSource = json;
        applyBlocks(std::move(built));
    }
    refreshTranscript();
}

QCoro::Task<> Tovik_KVD_AudioPlayer::loadTranscript()
{
    // The retry button calls this directly, without the checks of refreshTranscript, so the guard
    // against a second fetch is here.
    if (m_transcriptLoading)
        co_return;
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    const TreeNodePtr leaf = node;
    m_transcriptLoading = true;
    m_transcriptFailed = false;
    m_transcriptStack->setCurrentWidget(m_transcriptWait);
    const QString url = leaf->record().textUrl;
    transcript::Fetched fetched = co_await transcript::fetchTranscript(url, isChinese());
    if (!self)
        co_return;
    m_transcriptLoading = false;
    // The recordings tab may have filled in the text during the wait. Its result then stands and
    // the fetched one is dropped.
    if (leaf->record().text.isNull() && fetched.reading) {
        // The contents are moved out, but fetched.reading still counts as set, so the test for
        // failure below stays correct.
        RecordingTree::applyTranscript(leaf.get(), std::move(*fetched.reading));
        notifyNodeChanged(leaf.get());
    }
    // A fetch that failed is no failure for the page if the text has come from elsewhere in the
    // meantime.
    m_transcriptFailed = !fetched.reading && leaf->record().text.isNull();
    if (m_transcriptFailed)
        m_transcriptFailure->setReason(fetched.tooLarge
                                           ? zhEn("转写文本超过 %1 MB", "the transcript is larger than %1 MB")
                                                 .arg(transcript::kMaxTranscriptBytes / (1024 * 1024))
                                           : QX_LoadFailure::reasonOf(fetched.failure));
    // Called on failure too: with m_transcriptFailed set, it shows the failure line and starts no
    // new fetch.
    refreshTranscript();
    refreshTitle();
}

QString Tovik_KVD_AudioPlayer::titleLine() const
{
    // Without a title the line shows the start of the transcript, at most 20 UTF-16 units: a text
    // of 30 is cut to its first 20, one of 12 is shown whole.
    if (!node->record().titleText.isEmpty())
        return node->record().titleText;
    const QString text = node->record().text;
    return text.size() > 20 ? text.left(20) : text;
}

void Tovik_KVD_AudioPlayer::refreshTitle()
{
    // the app bar names the recording as the title line does: its title, else its time and duration
    if (m_appBar)
        m_appBar->setTitle(!node->record().titleText.isEmpty() ? node->record().titleText : node->title);
    // A node without a parent has no day, and the line then begins with the two spaces.
    const QString day = node->parent ? node->parent->title : QString();
    m_dayLine->setText(day + QStringLiteral("  ") + node->title);
    // simplified() turns line breaks and runs of spaces into single spaces, since a title taken
    // from the transcript may span several lines and the label draws one.
    m_titleLabel->setText(titleLine().simplified());
}

// ---- page ------------------------------------------------------------------------------------------------------

void Tovik_KVD_AudioPlayer::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString title = !node->record().titleText.isEmpty() ? node->record().titleText : node->title;
    m_appBar = new QX_AppBar(title, true, this);
    m_appBar->setFixedHeight(40);
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    // The hook gets a QPointer and not this, so the app bar can ask even when the page is already
    // gone; leaveHook then answers true.
    m_appBar->setLeaveHook([self]() { return leaveHook(self); });
    column->addWidget(m_appBar);
    buildActions();

    m_box = new QWidget(this);
    m_box->setObjectName(QStringLiteral("kvdBox"));
    m_box->setAttribute(Qt::WA_StyledBackground, true);
    auto *box = new QVBoxLayout(m_box);
    box->setContentsMargins(12, 8, 12, 4);
    box->setSpacing(4);
    m_dayLine = new ElideLabel(m_box);
    m_dayLine->setObjectName(QStringLiteral("dayLine"));
    m_dayLine->setFont(pixelFont(12));
    box->addWidget(m_dayLine);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_titleLabel = new ElideLabel(m_box);
    m_titleLabel->setObjectName(QStringLiteral("titleLine"));
    m_titleLabel->setFont(pixelFont(16, true));
    titleRow->addWidget(m_titleLabel, 1);
    m_editButton = new QX_IconButton(
        28, 28, QIcon(),
        [self]() {
            if (self)
                self->editTitle();
        },
        m_box);
    m_editButton->setObjectName(QStringLiteral("editTitle"));
    m_editButton->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(m_editButton);
    box->addLayout(titleRow);

    m_tabs = new QTabBar(m_box);
    m_tabs->setObjectName(QStringLiteral("kvdTabs"));
    m_tabs->setFont(pixelFont(12));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->addTab(zhEn("音频转写", "Audio Transcription"));
    m_tabs->addTab(zhEn("文案总结", "Document Summary"));
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setFixedHeight(40);
    m_tabs->setMinimumWidth(200); // wider when the English labels need it
    box->addWidget(m_tabs, 0, Qt::AlignLeft);

    m_views = new QStackedWidget(m_box);
    m_transcriptStack = new QStackedWidget(m_views);
    m_transcriptStack->setObjectName(QStringLiteral("transcriptTab"));
    m_plain = new QPlainTextEdit(m_transcriptStack);
    m_plain->setObjectName(QStringLiteral("plainTranscript"));
    m_plain->setReadOnly(true);
    m_plain->setFrameShape(QFrame::NoFrame);
    m_plain->setFont(pixelFont(20));
    m_plain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_pane = new KVD_TranscriptPane(m_transcriptStack);
    m_pane->onSentenceTap = [this](SentenceRef ref) { tapSentence(ref); };
    m_pane->onScrolled = [this](int) {
        if (!m_programScroll)
            m_autoScroll = false; // a manual scroll stops following playback
    };
    m_transcriptStack->addWidget(m_plain);
    m_transcriptStack->addWidget(m_pane);
    m_transcriptWait = new QWidget(m_transcriptStack);
    m_transcriptWait->setObjectName(QStringLiteral("transcriptWait"));
    auto *waitBox = new QVBoxLayout(m_transcriptWait);
    waitBox->addWidget(new QX_CircularProgress(m_transcriptWait, 48), 0, Qt::AlignCenter);
    m_transcriptStack->addWidget(m_transcriptWait);
    m_transcriptFailure = new QX_LoadFailure(m_transcriptStack);
    connect(m_transcriptFailure, &QX_LoadFailure::retry, this, [this]() { loadTranscript(); }); // not awaited
    m_transcriptStack->addWidget(m_transcriptFailure);
    // Must be the first widget in m_views: showTab selects the transcript by index 0, and the
    // summary is appended later.
    m_views->addWidget(m_transcriptStack);
    box->addWidget(m_views, 1);
    auto *boxArea = new QHBoxLayout;
    boxArea->setContentsMargins(10, 0, 10, 0);
    boxArea->addWidget(m_box);
    column->addLayout(boxArea, 1);
    column->addWidget(BuildPlayer());

    // Connected only now because adding the first tab already emits currentChanged, at a time when
    // m_views does not exist and showTab would use it.
    connect(m_tabs, &QTabBar::currentChanged, this, &Tovik_KVD_AudioPlayer::onTabChanged);
    refreshTitle();
    refreshTranscript();
    // Comes after the widgets are made, as it styles them without null checks. It also replaces
    // the buttons built above.
    applyTheme();
}

QWidget *Tovik_KVD_AudioPlayer::BuildPlayer()
{
    auto *area = new QWidget(this);
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    m_audioMessage = new QLabel(area);
    m_audioMessage->setObjectName(QStringLiteral("audioMessage"));
    m_audioMessage->setFont(pixelFont(12));
    m_audioMessage->setAlignment(Qt::AlignCenter);
    // Stays hidden, and so takes no height above the bar, until audioFailedWith fills it in.
    m_audioMessage->hide();
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    // The bar is the source of positions: playback reaches the page through the first callback, a
    // click on the slider through the second.
    m_bar = new Tovik_PlayerWidget(
        m_player,
        [self](qint64 p) {
            if (self)
                self->onPositionChanged(p);
        },
        [self](qint64 p) {
            if (self)
                self->onSliderClick(p);
        },
        m_audioFailed, area);
    m_bar->setFixedHeight(90);
    layout->addWidget(m_audioMessage);
    layout->addWidget(m_bar);
    return area;
}

void Tovik_KVD_AudioPlayer::buildActions()
{
    // The whole set is thrown away and built again for the current tab. deleteLater matters
    // because a rebuild can be set off from within a click on one of these very buttons, which
    // must outlive its own handler.
    for (QWidget *w : std::as_const(m_actions)) {
        w->hide();
        w->setParent(nullptr); // out of the app bar at once
        w->deleteLater();
    }
    m_actions.clear();
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    auto add = [this](QWidget *w) {
        m_appBar->addAction(w);
        m_actions << w;
    };
    if (m_tabIndex == 0) {
        add(barIcon(
            QStringLiteral("transcribe"), QStringLiteral("transcribeAction"),
            [self]() {
                if (self)
                    self->transcribe();
            },
            this));
        add(barIcon(
            QStringLiteral("download"), QStringLiteral("downloadAction"),
            [self]() {
                if (self)
                    self->download();
            },
            this));
    } else {
        add(barIcon(
            QStringLiteral("summarize"), QStringLiteral("summarizeAction"),
            [self]() {
                if (self)
                    self->summarize();
            },
            this));
    }
    add(barIcon(
        QStringLiteral("copy"), QStringLiteral("copyAction"),
        [self]() {
            if (self)
                self->copy();
        },
        this));
    if (m_tabIndex == 1) {
        QX_IconButton *translate = barIcon(QStringLiteral("translate"), QStringLiteral("translateAction"), {}, this);
        // The tap handler needs the button to place the menu, so it is set after the button
        // exists. The guarded pointer covers a rebuild of the bar that deletes the button.
        QPointer<QX_IconButton> anchor(translate);
        translate->onTap = [self, anchor]() {
            if (!self || !anchor)
                return;
            auto *menu = new QMenu(self);
            menu->setObjectName(QStringLiteral("translateMenu"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0 24px; }"));
            for (const QString &language : translateLanguages())
                menu->addAction(language, self, [self, language]() {
                    if (self)
                        self->chooseTranslation(language);
                });
            popupInWindow(menu, anchor, QPoint(0, 60));
        };
        add(translate);
        auto *summaryTab = m_summaryKey.data();
        // The chip depends on the summary tab's state, so its haveTranslateChanged signal leads
        // back here through refreshActions.
        if (summaryTab && summaryTab->haveTranslate()) {
            auto *chip = new QPushButton(zhEn("译文", "Translation:"), this);
            chip->setObjectName(QStringLiteral("translationChip"));
            chip->setFont(pixelFont(12));
            chip->setCursor(Qt::PointingHandCursor);
            chip->setStyleSheet(
                QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                               " padding: 4px 10px; }")
                    .arg(qx_theme::theme().panelColor.name(), qx_theme::theme().textColor.name()));
            connect(chip, &QPushButton::clicked, this, [self]() {
                if (self && self->m_summaryKey)
                    self->m_summaryKey->ShowTranslate();
            });
            add(chip);
        }
    }
}

void Tovik_KVD_AudioPlayer::refreshActions()
{
    buildActions();
}

QStringList Tovik_KVD_AudioPlayer::translateLanguages()
{
    // The label is also the value: chooseTranslation passes the shown text on to the summary tab,
    // "French" with an English interface and "法语" with a Chinese one.
    return {zhEn("英语", "English"), zhEn("法语", "French"),     zhEn("日语", "Japanese"), zhEn("俄语", "Russian"),
            zhEn("德语", "German"),  zhEn("阿拉伯语", "Arabic"), zhEn("中文", "Chinese")};
}

void Tovik_KVD_AudioPlayer::applyTheme()
{
    const qx_theme_color &t = qx_theme::theme();
    m_box->setStyleSheet(
        QStringLiteral("#kvdBox { border: 1px solid %1; border-radius: 10px; }").arg(t.borderColor.name()));
    // The members are declared as QLabel because ElideLabel is local to this source. The casts
    // hold as long as build() creates both as ElideLabel.
    static_cast<ElideLabel *>(m_dayLine)->color = QColor(0x9E, 0x9E, 0x9E);
    static_cast<ElideLabel *>(m_titleLabel)->color = t.textColor;
    m_dayLine->update();
    m_titleLabel->update();
    m_editButton->setIcon(qxIcon(QStringLiteral("edit"), t.textColor, 18));
    m_tabs->setStyleSheet(
        QStringLiteral("QTabBar::tab { color: %1; background: transparent; border: none; padding: 0 8px;"
                       " height: 36px; }"
                       "QTabBar::tab:selected { color: #F44336; border-bottom: 2px solid #F44336; }")
            .arg(t.textColor.name()));
    m_plain->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(t.textColor.name()));
    qx_style::applyScrollBars(m_plain);
    m_audioMessage->setStyleSheet(QStringLiteral("color: %1;").arg(t.deleteIconColor.name()));
    // Icons and the chip's style sheet carry fixed colours, so the buttons are made anew instead
    // of recoloured.
    buildActions();
    m_pane->viewport()->update();
}

// ---- tabs and leaving ------------------------------------------------------------------------------------------

void Tovik_KVD_AudioPlayer::onTabChanged(int index)
{
    // setCurrentIndex below emits currentChanged before it returns, which enters this method
    // again; the flag makes that inner call do nothing.
    if (m_revertingTab)
        return;
    if (index == 0 && m_summaryKey && m_summaryKey->summarizing()) {
        // a summary is streaming: stay on the summary tab
        m_revertingTab = true;
        // m_tabIndex has not been touched yet and still says 1, so the tab bar, the view and the
        // buttons agree again after this.
        m_tabs->setCurrentIndex(1);
        m_revertingTab = false;
        showBusy();
        return;
    }
    m_tabIndex = index;
    // Has to run before buildActions, which asks the summary tab for its translation; on the first
    // visit showTab creates that tab.
    showTab(index);
    buildActions();
}

void Tovik_KVD_AudioPlayer::showTab(int index)
{
    if (index == 1 && !m_summaryKey) {
        // the summary tab exists only once it has been shown
        m_summaryKey = new Tovik_KVD_Summary(m_api, node, m_views);
        connect(m_summaryKey, &Tovik_KVD_Summary::haveTranslateChanged, this, &Tovik_KVD_AudioPlayer::refreshActions);
        m_views->addWidget(m_summaryKey);
    }
    m_views->setCurrentIndex(index == 1 ? m_views->indexOf(m_summaryKey) : 0);
}

void Tovik_KVD_AudioPlayer::showBusy()
{
    ShowMessage(zhEn("信息", "Information"), zhEn("正在文案总结，请先停止！", "Summarying，Stop first!"), false, {},
                this);
}

QCoro::Task<bool> Tovik_KVD_AudioPlayer::mayLeave()
{
    // Both ways out of a running summary, changing the tab and leaving the page, end in the same
    // busy message. Playback is stopped only once leaving is allowed.
    if (m_tabIndex == 1 && m_summaryKey && m_summaryKey->summarizing()) {
        showBusy();
        co_return false;
    }
    m_player->stop();
    co_return true;
}

QCoro::Task<bool> Tovik_KVD_AudioPlayer::leaveHook(QPointer<Tovik_KVD_AudioPlayer> self)
{
    // A static coroutine with the pointer passed by value: the copy lives in the coroutine's own
    // frame and needs no living page. A page that is gone has nothing to object to.
    if (!self)
        co_return true;
    const bool ok = co_await self->mayLeave();
    co_return ok;
}

// ---- actions ---------------------------------------------------------------------------------------------------

QCoro::Task<> Tovik_KVD_AudioPlayer::transcribe()
{
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    const TreeNodePtr leaf = node;
    const QString file = leaf->record().serverFile;
    // No text address means there is no finished transcript yet, so the task is submitted without
    // asking. With an address the user must first confirm the repeat, because it costs tokens.
    if (leaf->record().textUrl.isEmpty()) {
        const int code = co_await m_api->recognition_audio(file);
        if (!self)
            co_return;
        if (code == 0) {
            ShowToast(zhEn("转写任务已经提交", "Transcription task submitted"), this);
        } else if (code == 1) {
            // Copied straight after the wait, since msg is a member of the shared API object and
            // another request could replace it.
            const QString msg = m_api->msg;
            const Reading reading = readTranscript(msg, isChinese());
            if (reading.form == Form::ParagraphList) {
                // kept whole: a transcript handed back at once is not split
                const Json list = parseJsonText(msg);
                const QString first = list.is_array() && !list.empty() ? jStr(list[0], "text") : QString();
                // Must not be null, even when the first paragraph has no text, as
                // refreshTranscript would take a null text for one not read.
                leaf->record().text = first.isNull() ? QString(QLatin1String("")) : first;
                leaf->record().textJson = msg;
            } else {
                leaf->record().text = msg.trimmed();
            }
            // refreshTranscript builds blocks only when there are none, so the old ones have to go
            // first.
            m_blocks.clear();
            refreshTranscript();
            refreshTitle();
        } else if (code < 0) {
            ShowFailureToast(zhEn("转写任务提交失败", "Failed to submit transcription task"), this);
        }
        co_return;
    }
    const std::optional<MessageResult> answer = co_await showMessageAsync(
        zhEn("信息", "Information"),
        zhEn("音频文件已经转写好了，重新撰写会消耗AI豆，是否需要重新转写？",
             "The audio file has already been transcribed. Rewriting it will consume AI tokens. Do you need to "
             "transcribe it again?"),
        true, this);
    // Closing the box without an answer gives an empty optional, which also differs from 1 and
    // ends the action.
    if (!self || answer != 1)
        co_return;
    const int code = co_await m_api->recognition_audio(file, true);
    if (!self)
        co_return;
    if (code == 0) {
        ShowToast(zhEn("转写任务已经提交", "Transcription task submitted"), this);
        // textUrl is still set at this point. A null text would make refreshTranscript fetch from
        // it again, so the text is emptied but not null.
        leaf->record().text = QString(QLatin1String(""));
        leaf->record().textJson = QString();
        m_blocks.clear();
        // The index and the selection refer to the blocks just cleared and are reset along with
        // them.
        m_index = SentenceIndex();
        m_selected.reset();
        refreshTranscript();
        if (Navigator *nav = Navigator::of(this))
            nav->pop(QVariant(), this);
    } else if (code < 0) {
        ShowFailureToast(zhEn("转写任务提交失败", "Failed to submit transcription task"), this);
    }
}

QCoro::Task<> Tovik_KVD_AudioPlayer::download()
{
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    // Takes the part after the last slash as the file name: "a/b/rec.opus" gives "rec.opus", and a
    // name without a slash is kept whole.
    const QString name = node->record().serverFile.section(QLatin1Char('/'), -1);
    const QString url = node->record().audioUrl;
    const bool ok = co_await downloadFile(url, name);
    if (!self)
        co_return;
    ShowResultToast(ok, zhEn("下载成功", "Download successful"), zhEn("下载失败", "Download failed"), this);
}

void Tovik_KVD_AudioPlayer::editTitle()
{
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    // The box starts with titleLine(), so for a recording without a title the start of its
    // transcript is offered for editing.
    InputMessage(
        zhEn("编辑", "Edit"), titleLine(),
        [self](bool confirmed, QString text) {
            if (self && confirmed)
                self->saveTitle(text); // not awaited
        },
        this);
}

QCoro::Task<> Tovik_KVD_AudioPlayer::saveTitle(QString title)
{
    // title is a parameter by value on purpose: the dialog's callback returns while this waits,
    // and a reference to its string would dangle.
    QPointer<Tovik_KVD_AudioPlayer> self(this);
    const TreeNodePtr leaf = node;
    const QString file = leaf->record().serverFile;
    const bool ok = co_await m_api->setaudiotitle(file, title);
    if (!self)
        co_return;
    if (!ok) {
        // a failure says so (the toast had no text at all)
        ShowMessage(zhEn("信息", "Information"), zhEn("修改失败", "Modification failed"), false, nullptr, this);
        co_return;
    }
    // The record changes only after the server has accepted the title, so a failure leaves the old
    // one on show.
    leaf->record().titleText = title;
    // Tells the recordings tree. The page's own handler ignores the signal while blocks are shown,
    // hence the direct refreshTitle after it.
    notifyNodeChanged(leaf.get());
    refreshTitle();
}

void Tovik_KVD_AudioPlayer::copy()
{
    if (m_tabIndex == 1) {
        if (m_summaryKey)
            m_summaryKey->CallCopySummary();
        return;
    }
    // without blocks (plain or dictionary-pen text) the shown text is copied
    copymsg(m_fullText.isEmpty() ? node->record().text : m_fullText, this);
}

void Tovik_KVD_AudioPlayer::summarize()
{
    if (!m_summaryKey)
        return;
    // Asked before a new summary is chosen, so that a running one is not started over; the user
    // has to stop it first.
    if (m_summaryKey->summarizing()) {
        showBusy();
        return;
    }
    m_summaryKey->CallSelectSummary();
}

void Tovik_KVD_AudioPlayer::chooseTranslation(const QString &language)
{
    // The menu can still be open when the tab has changed, so the tab is checked again at the time
    // of the choice.
    if (m_tabIndex == 1 && m_summaryKey)
        m_summaryKey->CallTranslate(language);
}
