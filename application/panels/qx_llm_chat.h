#pragma once
// Tovik_Common_Chat: the panel in which the user talks to one bot of the service. The user types a message, may
// attach documents, images and audio files or record a voice message while holding the microphone; the panel sends
// it as a streamed bot call and shows the answer as it grows, with one label per tool that the bot calls. The
// conversation lives in the panel only; the clear action asks the service to forget it.
//
// The bot map is kept by reference (the bot designer writes the new bot's id into it at its first save), so it must
// outlive the panel. Recording, the encoder and the players end with the panel.
#include "panels/qx_llm_chat_logic.h"

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class Tovik_API;
class QX_MessageBar;
class QX_Toast;
class QX_HoldToTalkRecorder;
class QScrollArea;
class QLabel;
class QHBoxLayout;
class QX_RowStack;
class QX_MarkdownView;
class QFrame;
struct MdTagBinding;

// The markdown renderer's binding of the tag "audio" (an AudioNode of the element's attributes) that the panel puts
// before latexGenerator. Made once, at first use.
const MdTagBinding &audeoGeneratorWithTag();

class Tovik_Common_Chat : public QWidget
{
    Q_OBJECT
public:
    Tovik_Common_Chat(Tovik_API *api, Json &bot, QWidget *parent = nullptr);
    ~Tovik_Common_Chat() override;

    // ---- what tests and hosts read ---------------------------------------------------------------------------
    const Json &messageList() const { return messages; }
    const Json &attachmentList() const { return attachments; }
    bool isSending() const { return sending; }
    bool isRecording() const { return recording; }
    QByteArray lastRecording() const { return recordBuffer; }
    QX_MessageBar *messageBar() const { return m_bar; }
    QWidget *clearButton() const { return m_clearButton; }
    QWidget *attachButton() const { return m_attachButton; }
    QWidget *micButton() const { return m_micButton; }
    QWidget *attachStrip() const { return m_strip; }
    QX_Toast *audioToast() const { return m_audioToastShown; }
    // The row widgets, oldest first (top to bottom).
    QList<QWidget *> rowWidgets() const;
    // True while a recording's end (encoder flush and upload) is still running.
    bool isFinishingRecording() const { return m_finishing; }
    QX_HoldToTalkRecorder *recorder() const { return m_recorder; }

    // ---- routines ----------------------------------------------------------------------------------------------
    void initState();
    QCoro::Task<> init();
    void didChangeDependencies();
    // Redraws what the state changed ("setState").
    void setState();
    // Sends the text, or refuses it (the bot is not saved, an attachment has no address yet) and keeps it in the
    // field.
    QCoro::Task<> _sendmessage(QString text);
    static int getIndex(const Json &tools, const QString &name) { return qx_llm_chat::getIndex(tools, name); }
    // Lets the user pick one file, then uploads it.
    QCoro::Task<> uploadattach();
    // Adds and uploads the file at path (the picker's second half).
    QCoro::Task<> uploadattachFile(QString path);
    // Toggles recording: starts it when idle; stops it and uploads the recording when recording.
    QCoro::Task<> _start();
    double _getTextWidth(const BotChatMessage &entry) const;
    static QStringList extractAllLinkTextsBetweenBrackets(const QString &text)
    {
        return qx_llm_chat::extractAllLinkTextsBetweenBrackets(text);
    }
    static QString removeImagesAudioAndLinks(const QString &text)
    {
        return qx_llm_chat::removeImagesAudioAndLinks(text);
    }
    // Push-to-talk: the microphone's press and release.
    void micPressed();
    void micReleased();
    // The clear-all icon.
    QCoro::Task<> clearHistory();
    // One line of a bot answer.
    void onBotLine(const QString &line);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Puts a text the panel refused to send back into the field.
    void keepUnsent(const QString &text);
    std::shared_ptr<class StreamHandle> m_stream; // the answer being read
    struct Row
    {
        QWidget *widget = nullptr;
        QWidget *content = nullptr;          // the bubble's content box (none for the spinner), owned by the widget
        QX_MarkdownView *markdown = nullptr; // the content's text, owned by the content box
        Json entry;                          // what the row shows
        bool spinner = false;                // shown as the waiting spinner
        double textWidth = 0;                // the entry's text measured
        double bubbleWidth = -1;             // the bubble's content width it was built for (-1: build it again)
    };
    // The per-attachment state that does not go to the service.
    struct AttachmentLocal
    {
        quint64 id = 0;
        bool failed = false;
    };

    void build();
    void syncRows();
    // The next syncRows compares every row with its entry (not only the newest): the list, the width or the look
    // changed.
    void checkAllRows() { m_checkAllRows = true; }
    // Shows the user's avatar in a row's label: fetched once and kept, not once a row (rows are built again on
    // every resize).
    void showAvatar(QLabel *label);
    // A row for the entry; content is set to its bubble's content box (null for the spinner).
    QWidget *buildRow(const BotChatMessage &entry, QWidget **content);
    QWidget *buildBubbleContent(const BotChatMessage &entry);
    QWidget *getAttachfile();
    void rebuildStrip();
    void placeStrip();
    void updateMicIcon();
    Json *attachmentById(quint64 id);
    void removeAttachment(quint64 id);
    quint64 addAttachment(const BotAttachment &attachment);
    // Uploads the file at `path`, streamed from disk, or without a path the bytes (a recording held in memory).
    QCoro::Task<> uploadAttachment(quint64 id, QString filename, QString path, QByteArray bytes = {});
    void showNotice(const QString &zh, const QString &en);

    QPointer<Tovik_API> api; // shared, not owned
    Json &bot;

    // ---- state -------------------------------------------------------------------------------------------------
    Json messages = Json::array();
    Json attachments = Json::array();
    bool sending = false;
    bool recording = false;
    QByteArray recordBuffer;
    QString _audiotoast; // the recording toast's text in the active language
    QPointer<QX_Toast> m_audioToastShown;

    std::vector<AttachmentLocal> m_attachmentLocal; // parallel to attachments
    quint64 m_nextAttachmentId = 1;

    QX_HoldToTalkRecorder *m_recorder = nullptr; // a child
    bool m_finishing = false;
    bool m_micHeld = false;

    // ---- widgets -----------------------------------------------------------------------------------------------
    QFrame *m_messageArea = nullptr;
    QScrollArea *m_scroll = nullptr;
    QX_RowStack *m_list = nullptr;
    std::vector<Row> m_rows; // parallel to messages: index 0 is the newest
    // What the rows were last compared at: with the same count, width and sending, only the newest entry (the one
    // a stream line writes) can have changed.
    bool m_checkAllRows = true;
    // The list follows its newest end: a change of the rows scrolls to it, also once the list's new height is
    // known (a later turn than the change); moving the scroll bar lets go until the next change.
    bool m_followNewest = false;
    // The scroll position the user had when the look changed, held while the rows are built again (-1: none).
    int m_keptPlace = -1;
    bool m_rebuildingLook = false;
    int m_syncedWidth = -1;
    bool m_syncedSending = false;
    QString m_avatarUrl; // the avatar below is of this address
    QPixmap m_avatar;
    bool m_avatarAsked = false;
    QList<QPointer<QLabel>> m_avatarWaiting;
    QWidget *m_strip = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QFrame *m_inputArea = nullptr;
    QX_MessageBar *m_bar = nullptr;
    QWidget *m_clearButton = nullptr;
    QWidget *m_attachButton = nullptr;
    QWidget *m_micButton = nullptr;
};
