#include "app/qx_spotting_pen_chat.h"

#include "common/qx_close_guard.h"

#include "client/qx_api.h"
#include "common/qx_app_bar.h"
#include "common/qx_assets.h"
#include "common/qx_bubble_text.h"
#include "common/qx_close_guard.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icon_button.h"
#include "common/qx_icons.h"
#include "common/qx_message_sendbar.h"
#include "common/qx_network_image.h"
#include "common/qx_progress.h"
#include "common/qx_recorder.h"
#include "common/qx_theme_style.h"
#include "common/qx_toast.h"
#include "qx_widget/qx_audio_engine.h"
#include "qx_widget/qx_audio_player.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace {
constexpr int kColumnWidth = 1280;

// A message's key: the rows of messages with the same key are interchangeable.
QString messageKey(const Json &message)
{
    return jStr(message, "src_dev") + QLatin1Char('\x1f') + jStr(message, "content_type") + QLatin1Char('\x1f') +
           jStr(message, "content");
}

} // namespace

Tovik_Spotting_pen_Chat::Tovik_Spotting_pen_Chat(Tovik_API *api, const QString &devid, const QString &name,
                                                 QWidget *parent)
    : QWidget(parent), m_api(api), m_devid(devid), m_name(name), m_recorder(new QX_HoldToTalkRecorder(this))
{
    setObjectName(QStringLiteral("Tovik_Spotting_pen_Chat"));
    QX_AudioEngine::prepare(); // the voice messages' decoder loads on a worker while the messages come
    build();
    connect(&rootStore(), &RootStore::changed, this, &Tovik_Spotting_pen_Chat::applyTheme);
    init(false); // not awaited
}

Tovik_Spotting_pen_Chat::~Tovik_Spotting_pen_Chat()
{
    // a recording in progress goes with the tab (the back action sends it before the page closes)
    if (m_toast)
        m_toast->close();
}

void Tovik_Spotting_pen_Chat::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_appBar = new QX_AppBar(m_name + zhEn("-聊天", "-Chat"), true, this);
    auto *refresh = new QX_IconButton(
        40, 40, qxIcon(QStringLiteral("refresh"), qx_theme::theme().textColor, 24),
        [this]() {
            // one request in flight: a second press before the answer sends nothing
            if (!m_loading)
                init(false); // not awaited
        },
        m_appBar);
    refresh->setObjectName(QStringLiteral("refreshButton"));
    m_appBar->addAction(refresh);
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    m_appBar->setLeaveHook([self]() { return leaveHook(self); });
    column->addWidget(m_appBar);

    // a centred column at most 1280 wide: the list above the message bar
    auto *centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(1);
    auto *inner = new QWidget(this);
    inner->setObjectName(QStringLiteral("chatColumn"));
    inner->setMaximumWidth(kColumnWidth);
    inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    centre->addWidget(inner, 100);
    centre->addStretch(1);
    column->addLayout(centre, 1);

    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(0);
    auto *listArea = new QWidget(inner);
    m_listStack = new QStackedLayout(listArea);
    m_scroll = new QScrollArea(listArea);
    m_scroll->setObjectName(QStringLiteral("messageList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("messageRows"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 12, 12, 0);
    m_listLayout->setSpacing(12);
    m_scroll->setWidget(m_list);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    qx_style::applyScrollBar(bar); // the kit's thin bar: the platform's stays light in dark
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
        if (m_stickToBottom)
            bar->setValue(max);
    });
    // the user's own scrolling ends the following of the newest message
    connect(bar, &QScrollBar::actionTriggered, this, [this]() { m_stickToBottom = false; });
    m_listStack->addWidget(m_scroll);
    auto *waiting = new QWidget(listArea);
    auto *waitingLayout = new QVBoxLayout(waiting);
    auto *spinner = new QX_CircularProgress(waiting, 40);
    spinner->setObjectName(QStringLiteral("chatLoading"));
    spinner->setFixedSize(40, 40);
    waitingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_listStack->addWidget(waiting);
    innerColumn->addWidget(listArea, 1);

    m_mic = new QToolButton;
    m_mic->setObjectName(QStringLiteral("micButton"));
    m_mic->setAutoRaise(true);
    m_mic->setIconSize(QSize(26, 26));
    m_mic->setFixedSize(40, 40);
    m_mic->setCursor(Qt::PointingHandCursor);
    m_mic->setToolTip(zhEn("按住说话", "Hold to talk"));
    connect(m_mic, &QToolButton::pressed, this, &Tovik_Spotting_pen_Chat::onMicPressed);
    connect(m_mic, &QToolButton::released, this, [this]() { onMicReleased(); });
    m_resend = new QToolButton;
    m_resend->setObjectName(QStringLiteral("resendVoiceButton"));
    m_resend->setAutoRaise(true);
    m_resend->setIconSize(QSize(24, 24));
    m_resend->setFixedSize(40, 40);
    m_resend->setCursor(Qt::PointingHandCursor);
    m_resend->setToolTip(zhEn("重新发送语音", "Send the voice message again"));
    m_resend->setVisible(false);
    connect(m_resend, &QToolButton::clicked, this, [this]() { resendVoice(); });
    m_bar = new QX_MessageBar(
        {m_mic, m_resend}, zhEn("请输入文字", "Please enter text"), [this](QString text) { sendText(text); }, inner);
    innerColumn->addWidget(m_bar);
    applyTheme();
    setState();
}

void Tovik_Spotting_pen_Chat::applyTheme()
{
    const qx_theme_color &t = qx_theme::theme();
    // the palette's icon colour, which stands out on the message bar in both looks (as the bot panel's microphone)
    m_mic->setIcon(qxIcon(QStringLiteral("mic"), t.menuIconColor, 26));
    m_resend->setIcon(qxIcon(QStringLiteral("upload"), QColor(0xE5, 0x39, 0x35), 24));
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list->setStyleSheet(QStringLiteral("#messageRows { background: transparent; }"));
    m_builtWidth = -1;
    rebuildList(Rows::New); // colours are taken when a row is built
}

void Tovik_Spotting_pen_Chat::setState()
{
    m_listStack->setCurrentIndex(m_loading ? 1 : 0);
    m_resend->setVisible(hasPendingVoice());
}

QList<QWidget *> Tovik_Spotting_pen_Chat::rows() const
{
    QList<QWidget *> out;
    for (int i = m_listLayout->count() - 1; i >= 0; --i)
        if (QWidget *w = m_listLayout->itemAt(i)->widget())
            out << w;
    return out;
}

void Tovik_Spotting_pen_Chat::rebuildList(Rows rows)
{
    // The rows of the messages shown before are kept for the same messages (a sent text, a reload), so that a player
    // plays on and the pictures stay; rows built anew for another width or look take the players of the old ones.
    // Rows of one key are listed top to bottom, the order in which the messages are walked below, so that the n-th
    // row of a key finds the n-th old row (or its player) of that key: a player stays with its own message, also
    // where two messages carry one address.
    QHash<QString, QList<QWidget *>> oldRows;
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            const QString key = w->property("messageKey").toString();
            oldRows[key].append(w);
            if (rows == Rows::New) {
                for (QX_AudioPlayer *player : w->findChildren<QX_AudioPlayer *>()) {
                    player->hide();
                    player->setParent(m_list);
                    m_sparePlayers[key].append(player);
                }
            }
        }
        delete item;
    }
    const int columnWidth = qMin(width(), kColumnWidth);
    m_builtWidth = width();
    // the oldest at the top, index 0 (the newest) at the bottom; few messages sit at the bottom
    m_listLayout->addStretch(1);
    for (int i = int(m_messages.size()) - 1; i >= 0; --i) {
        const Json &message = m_messages[size_t(i)];
        const QString key = messageKey(message);
        QWidget *row = nullptr;
        if (rows == Rows::Keep) {
            auto found = oldRows.find(key);
            if (found != oldRows.end() && !found->isEmpty())
                row = found->takeFirst();
        }
        if (!row) {
            row = buildMessage(message, columnWidth);
            row->setProperty("messageKey", key);
        }
        m_listLayout->addWidget(row);
    }
    // the rows and players of messages no longer listed go
    for (const QList<QWidget *> &list : std::as_const(oldRows))
        for (QWidget *row : list) {
            row->hide();
            row->deleteLater();
        }
    for (const QList<QPointer<QX_AudioPlayer>> &list : std::as_const(m_sparePlayers))
        for (const QPointer<QX_AudioPlayer> &player : list)
            if (player)
                player->deleteLater();
    m_sparePlayers.clear();
    // the newest message in view once the rows are laid out
    m_stickToBottom = true;
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
}

QWidget *Tovik_Spotting_pen_Chat::buildMessage(const Json &message, int columnWidth)
{
    const qx_theme_color &t = qx_theme::theme();
    const bool mine = jStr(message, "src_dev") == QLatin1String("APP");
    const QString type = jStr(message, "content_type");
    const QString content = jStr(message, "content");
    const int half = qMax(120, width() / 2);

    auto *row = new QWidget(m_list);
    row->setObjectName(QStringLiteral("messageRow"));
    row->setProperty("mine", mine);
    row->setProperty("contentType", type);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (mine) {
        layout->addStretch(1);
    } else {
        auto *picture = new QLabel(row);
        picture->setObjectName(QStringLiteral("penPicture"));
        picture->setFixedSize(32, 32);
        picture->setPixmap(assetPicture(QStringLiteral("SPOTTING.png"), QSize(32, 32)));
        layout->addWidget(picture, 0, Qt::AlignTop);
        layout->addSpacing(8);
    }

    if (type == QLatin1String("TEXT")) {
        auto *text = new QLabel(content);
        text->setObjectName(QStringLiteral("messageText"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setFont(qxPixelFont(15));
        text->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(t.textColor.name()));
        // the pen's bubbles stand out from the ground also where the answer colour is the ground's
        const QColor penColor = t.answerBubbleColor == t.backgroundColor ? t.selectorColor : t.answerBubbleColor;
        auto *bubble = new QX_Text_Bubble(mine, text, mine ? t.questionBubbleColor : penColor, true, row);
        bubble->setObjectName(QStringLiteral("textBubble"));
        bubble->setMaximumWidth(qMax(160, columnWidth - 90));
        layout->addWidget(bubble, 0, Qt::AlignTop);
    } else if (type == QLatin1String("IMAGE")) {
        // half the tab wide whatever the picture's shape: the box is that wide and tall enough for any picture short
        // of a strip, and stands at 3:4 of its width until the picture has come
        auto *image = new QX_NetworkImage(QSize(half, half * 16), row);
        image->setFixedHeight(half * 3 / 4);
        image->setObjectName(QStringLiteral("messageImage"));
        image->setFailureIcon(QIcon(assetPicture(QStringLiteral("outdate.png"), QSize(64, 64))), 64);
        QPointer<QX_NetworkImage> guard(image);
        connect(image, &QX_NetworkImage::failed, row, [guard]() {
            if (guard)
                guard->setFixedSize(64, 64);
        });
        connect(image, &QX_NetworkImage::loaded, row, [guard]() {
            // as high as the picture drawn at that width
            if (guard && !guard->pixmap().isNull())
                guard->setFixedHeight(guard->pixmap().height());
        });
        image->setUrl(content);
        layout->addWidget(image, 0, Qt::AlignTop);
    } else if (type == QLatin1String("AUDIO")) {
        const int playerWidth = width() > 2560 ? 1000 : half;
        // the player of this message in a row built before goes on playing here
        QX_AudioPlayer *player = nullptr;
        const QString key = messageKey(message);
        while (!player && !m_sparePlayers.value(key).isEmpty())
            player = m_sparePlayers[key].takeFirst();
        if (player) {
            player->setParent(row);
            player->setFixedSize(playerWidth, 80);
            player->show();
        } else {
            player = new QX_AudioPlayer(content, playerWidth, 80, mine ? Qt::AlignRight : Qt::AlignLeft, row);
        }
        layout->addWidget(player, 0, Qt::AlignTop);
        layout->addSpacing(8);
    }

    if (mine) {
        auto *avatar = new QX_NetworkImage(QSize(32, 32), row);
        avatar->setObjectName(QStringLiteral("userAvatar"));
        avatar->setCircular(true);
        avatar->setFailureIcon(qxIcon(QStringLiteral("person"), t.menuIconColor, 32), 32);
        avatar->setUrl(m_api->avatarUrl);
        layout->addWidget(avatar, 0, Qt::AlignTop);
    } else {
        layout->addStretch(1);
    }
    return row;
}

void Tovik_Spotting_pen_Chat::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // the pictures and players are sized by the tab's width
    if (m_builtWidth < 0 || qAbs(width() - m_builtWidth) > 40)
        rebuildList(Rows::New);
}

// ---- loading and sending -------------------------------------------------------------------------------------------

QCoro::Task<> Tovik_Spotting_pen_Chat::init(bool last)
{
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    if (!last) {
        m_loading = true;
        setState();
    }
    const QString devid = m_devid;
    const Json received = co_await m_api->getMicroChatMessage(devid, last);
    if (!self)
        co_return;
    const Json list = received.is_array() ? received : Json::array();
    if (!last) {
        m_messages = list;
    } else {
        // each at the bottom in turn: the last received ends up lowest
        for (const Json &message : list)
            m_messages.insert(m_messages.begin(), message);
    }
    m_loading = false;
    setState();
    rebuildList(Rows::Keep);
    emit loaded(last);
}

QCoro::Task<> Tovik_Spotting_pen_Chat::sendText(QString text)
{
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    const QString devid = m_devid;
    const QString type = QStringLiteral("TEXT");
    const QByteArray noFile;
    const bool ok = co_await m_api->sendMicroChatMessage(devid, text, type, noFile);
    if (!self)
        co_return;
    if (ok) {
        Json message = Json::object();
        message["src_dev"] = "APP";
        message["content"] = toStd(text);
        message["content_type"] = "TEXT";
        m_messages.insert(m_messages.begin(), message);
        rebuildList(Rows::Keep);
    } else {
        // the text goes back into the field, before anything typed since
        QPlainTextEdit *field = m_bar->textField();
        const QString now = field->toPlainText();
        field->setPlainText(now.isEmpty() ? text : text + QLatin1Char('\n') + now);
        field->moveCursor(QTextCursor::End);
        showFailure(zhEn("发送失败，文字已保留", "Failed to send; the text was kept"));
    }
    emit sent(type, ok);
}

void Tovik_Spotting_pen_Chat::showFailure(const QString &text)
{
    ShowFailureToast(text, this);
}

void Tovik_Spotting_pen_Chat::onMicPressed()
{
    _start(); // not awaited
}

QCoro::Task<> Tovik_Spotting_pen_Chat::onMicReleased()
{
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    co_await _start();
    if (!self)
        co_return;
    // a voice message shows once the service lists it
    co_await init(true);
}

QCoro::Task<> Tovik_Spotting_pen_Chat::_start()
{
    if (m_recording) {
        co_await stopAndSend();
        co_return;
    }
    if (m_recorder->isFinishing())
        co_return;
    const QX_HoldToTalkRecorder::StartResult started = m_recorder->start();
    if (started != QX_HoldToTalkRecorder::Started) {
        qInfo() << "pen chat: the microphone cannot be used";
        co_return;
    }
    m_toast = ShowPersistentToast(zhEn("录音中........", "Recording........"), this, QStringLiteral("mic"), true, true);
    m_recording = true;
    setState();
}

QCoro::Task<QByteArray> Tovik_Spotting_pen_Chat::stopRecording()
{
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    m_recording = false;
    if (m_toast)
        m_toast->close();
    m_toast = nullptr;
    setState();
    const QByteArray mp3 = co_await m_recorder->stop();
    qInfo() << "End of stream";
    qInfo().noquote() << "_mp3Data length:" << mp3.size();
    co_return mp3;
}

QCoro::Task<> Tovik_Spotting_pen_Chat::stopAndSend()
{
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    const QByteArray mp3 = co_await stopRecording();
    if (!self)
        co_return;
    co_await sendVoice(self, m_api, m_devid, mp3);
}

QCoro::Task<bool> Tovik_Spotting_pen_Chat::leave()
{
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    if (!m_recording)
        co_return true;
    const QByteArray mp3 = co_await stopRecording();
    if (!self)
        co_return true;
    // sent while the page closes: the send does not need the tab
    sendVoice(self, m_api, m_devid, mp3); // not awaited
    co_return true;
}

QCoro::Task<bool> Tovik_Spotting_pen_Chat::leaveHook(QPointer<Tovik_Spotting_pen_Chat> self)
{
    if (!self)
        co_return true;
    const bool go = co_await self->leave();
    co_return go;
}

QCoro::Task<> Tovik_Spotting_pen_Chat::resendVoice()
{
    QPointer<Tovik_Spotting_pen_Chat> self(this);
    if (m_pendingVoice.isNull())
        co_return;
    const QByteArray mp3 = m_pendingVoice;
    co_await sendVoice(self, m_api, m_devid, mp3);
}

QCoro::Task<bool> Tovik_Spotting_pen_Chat::sendVoice(QPointer<Tovik_Spotting_pen_Chat> self, Tovik_API *api,
                                                     QString devid, QByteArray mp3)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp3");
    const QString type = QStringLiteral("AUDIO");
    // the window's close waits for the message (the page sends it as it is left): it is lost with the process
    QX_CloseGuard::Work sending(
        self,
        zhEn("正在发送语音消息，发送完成后关闭窗口", "Sending the voice message; the window closes when it is sent"),
        zhEn("语音消息没有发送成功，窗口没有关闭，可重新发送",
             "The voice message was not sent, so the window stayed open; it can be sent again"));
    const bool ok = co_await api->sendMicroChatMessage(devid, name, type, mp3);
    sending.finish(ok);
    if (!self)
        co_return ok;
    if (ok) {
        self->m_pendingVoice = QByteArray();
    } else {
        // the recording is kept until it is sent
        self->m_pendingVoice = mp3.isNull() ? QByteArray("") : mp3;
        self->showFailure(zhEn("语音发送失败，可重新发送", "Failed to send the voice message; it can be sent again"));
    }
    self->setState();
    emit self->sent(type, ok);
    co_return ok;
}
