#pragma once
// The dictionary pen's chat tab: the conversation between the app and one pen, kept by the service. Text, picture
// and voice messages (the app's at the right with the user's avatar, the pen's at the left with the pen's picture),
// newest at the bottom. The tab sends typed text, and a voice message recorded while the microphone button is held
// down (MP3, sent when it is released). A send that fails shows a failure toast: a text goes back into the field, a
// voice message is kept and can be sent again.
#include "client/qx_json.h"
#include "common/qx_toast.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class QX_AppBar;
class QX_AudioPlayer;
class QX_HoldToTalkRecorder;
class QX_MessageBar;
class Tovik_API;

class Tovik_Spotting_pen_Chat : public QWidget
{
    Q_OBJECT
public:
    Tovik_Spotting_pen_Chat(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent = nullptr);
    ~Tovik_Spotting_pen_Chat() override;

    // Loads the messages: all of them (last false, with the progress indicator), or the newest ones to add at the
    // bottom (last true).
    QCoro::Task<> init(bool last);
    // Starts a recording when none runs; stops and sends it when one does.
    QCoro::Task<> _start();
    // The microphone button's press and release.
    void onMicPressed();
    QCoro::Task<> onMicReleased();
    // The message bar's send handler.
    QCoro::Task<> sendText(QString text);
    // Sends the voice message kept after a failed send.
    QCoro::Task<> resendVoice();
    // The back action: a recording in progress is stopped and sent, then the page may close.
    QCoro::Task<bool> leave();

    const Json &messages() const { return m_messages; }
    bool loading() const { return m_loading; }
    bool recording() const { return m_recording; }
    bool hasPendingVoice() const { return !m_pendingVoice.isNull(); }
    QX_MessageBar *messageBar() const { return m_bar; }
    QToolButton *micButton() const { return m_mic; }
    QX_AppBar *appBar() const { return m_appBar; }
    QX_HoldToTalkRecorder *recorder() const { return m_recorder; }
    QX_Toast *recordingToast() const { return m_toast; }
    // The list's rows, bottom first (one per message).
    QList<QWidget *> rows() const;

signals:
    // A load has filled the list.
    void loaded(bool last);
    // A send has been answered (ok: the service took it).
    void sent(const QString &type, bool ok);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void setState();
    // Keep: the rows of messages shown before stay (same width and look); New: every row is built anew, the players
    // of the old rows going on in the new ones.
    enum class Rows { Keep, New };
    void rebuildList(Rows rows);
    QWidget *buildMessage(const Json &message, int contentWidth);
    QCoro::Task<QByteArray> stopRecording();
    static QCoro::Task<bool> leaveHook(QPointer<Tovik_Spotting_pen_Chat> self);
    QCoro::Task<> stopAndSend();
    // Sends a voice message; on failure the tab (while it exists) keeps it for a further try.
    static QCoro::Task<bool> sendVoice(QPointer<Tovik_Spotting_pen_Chat> self, Tovik_API *api, QString devid,
                                       QByteArray mp3);
    void showFailure(const QString &text);
    void applyTheme();

    Tovik_API *m_api;
    QString m_devid;
    QString m_name;
    Json m_messages = Json::array();
    bool m_loading = false;
    bool m_recording = false;
    QByteArray m_pendingVoice; // a voice message whose send failed (null: none)
    QX_HoldToTalkRecorder *m_recorder;
    QPointer<QX_Toast> m_toast;
    QX_AppBar *m_appBar = nullptr;
    QStackedLayout *m_listStack = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QX_MessageBar *m_bar = nullptr;
    QToolButton *m_mic = nullptr;
    QToolButton *m_resend = nullptr;
    QHash<QString, QList<QPointer<QX_AudioPlayer>>> m_sparePlayers; // by message, while the rows are built anew
    int m_builtWidth = -1;
    bool m_stickToBottom = true; // the list follows its end until the user scrolls
};
