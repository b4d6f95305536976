// The chat page's question and answer: sending the typed question, the answer streaming into its row line by line,
// its end (a new chat takes the name and id the service gave it), an error line, a stream that breaks off, and stop.
#include "app/qx_chat.h"

#include "app/qx_chat_messages.h"
#include "app/qx_chat_tree.h"
#include "client/qx_api.h"
#include "client/qx_json.h"
#include "common/qx_common.h"
#include "shell/app_localizations.h"

#include <QCoroSignal>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <memory>
#include <utility>

using namespace ChatTree;

namespace {

// Fires once the last copy of a stream's line handler is gone, that is, when the reading has ended.
struct StreamEndWatch
{
    std::function<void()> onGone;
    ~StreamEndWatch()
    {
        if (onGone)
            onGone();
    }
};
} // namespace

void Tovik_Chat::beginAnswer(const QString &text)
{
    isSending = true;
    m_stopped = false;
    if (m_stopGrace)
        m_stopGrace->stop();
    m_lineCount = 0;
    Json record = Json::object();
    record["content"] = "";
    record["id"] = -1;
    record["model"] = toStd(model);
    record["prompt_template"] = toStd(zhEn("普通聊天", "Normal Chat"));
    record["request"] = toStd(text);
    record["created_time"] = toStd(getcurrenttime());
    if (!m_api->chatMessages.is_array())
        m_api->chatMessages = Json::array();
    m_api->chatMessages.push_back(std::move(record));
    m_liveRecord = int(m_api->chatMessages.size()) - 1;
    m_sendRecord = m_liveRecord;
    // the old stream is closed; the live row follows the new one
    answerStream->close();
    answerStream->deleteLater();
    answerStream = new ChatAnswerStream(this);
    // the message area may show the failure line of a chat that could not be loaded: the question is shown
    if (auto *stack = qobject_cast<QStackedLayout *>(m_messageArea->layout()); stack && !isLoading)
        stack->setCurrentWidget(messageScroll);
    messageScroll->rowsAdded();
    messageScroll->jumpTo(0);
    updateTools();
    redrawSidebar();
    ++m_sendSerial;
    m_sendTreeId = currentId;
}

void Tovik_Chat::receiveLine(const QString &line)
{
    handleLine(line, m_sendSerial);
}

QCoro::Task<> Tovik_Chat::sendmessage()
{
    QPointer<Tovik_Chat> self(this);
    if (isSending)
        co_return;
    const QString text = inputController->toPlainText();
    if (text.isEmpty()) {
        ShowMessage(zhEn("信息", "Information"), zhEn("发送内容不能为空", "Sent content cannot be empty"), false, {},
                    this);
        inputController->clear();
        co_return;
    }
    inputController->clear();
    // a load under way would replace the list this question goes into: the question waits for it
    while (m_pendingLoads > 0) {
        co_await qCoro(this, &Tovik_Chat::loadsSettled);
        if (!self)
            co_return;
    }
    // a chat that could not be loaded is tried once more, so that the question lands in its whole list; if it
    // fails again, the question still goes and is shown on its own, and a tap on the chat loads it later
    if (m_loadFailed && !isSending) {
        co_await reloadSelected();
        if (!self)
            co_return;
    }
    if (isSending) {
        // another question went first meanwhile: this one goes back into the input, not lost
        if (inputController->toPlainText().isEmpty())
            inputController->setPlainText(text);
        co_return;
    }
    beginAnswer(text);
    const quint64 serial = m_sendSerial;
    auto watch = std::make_shared<StreamEndWatch>();
    watch->onGone = [self, serial]() {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, serial]() {
                    if (self)
                        self->onStreamGone(serial);
                },
                Qt::QueuedConnection);
    };
    auto onLine = [self, serial, watch](const QString &line) {
        if (self)
            self->handleLine(line, serial);
    };
    m_stream = std::make_shared<StreamHandle>();
    const StreamHandlePtr handle = m_stream;
    const qint64 chatId = chatIdOfTree(currentId);
    co_await m_api->sendmessage(text, chatId, model, onLine, handle);
}

void Tovik_Chat::handleLine(const QString &line, quint64 serial)
{
    if (serial != m_sendSerial)
        return;
    // a stopped answer that still sends is alive: its grace counts from its latest line
    if (m_stopped && isSending && m_stopGrace)
        m_stopGrace->start();
    const Json j = parseJsonText(line.toUtf8());
    if (!j.is_object())
        return;
    const Json *codeValue = jFind(j, "code");
    if (!codeValue || !codeValue->is_number())
        return;
    const long long code = jInt(j, "code", 0);
    if (code == 1) {
        if (!isSending)
            return; // the answer has ended: nothing more is appended
        ++m_lineCount;
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        qInfo().noquote() << "start typing ---- " + QString::number(m_lineCount) + " --- " + QString::number(started);
        respid = int(jInt(j, "respid", respid));
        const QString piece = jStr(j, "content");
        if (m_liveRecord >= 0 && m_liveRecord < int(m_api->chatMessages.size())) {
            Json &rec = m_api->chatMessages[size_t(m_liveRecord)];
            const bool first = answerStream->latest().isEmpty();
            std::string &content = rec["content"].is_string()
                                       ? rec["content"].get_ref<std::string &>()
                                       : (rec["content"] = std::string()).get_ref<std::string &>();
            content += piece.toStdString();
            const int row = (int(m_api->chatMessages.size()) - 1 - m_liveRecord) * 2;
            if (first)
                messageScroll->rebuildRow(row); // the spinner gives way to the live view
            // the live view shows it with its next frame; its new height reaches the list through the layout request
            answerStream->append(piece);
        }
        qInfo().noquote() << "end typing ---- " + QString::number(m_lineCount) + " --- " +
                                 QString::number(QDateTime::currentMSecsSinceEpoch());
    } else if (code == 0) {
        qInfo().noquote() << "receive completed!----" + line;
        onAnswerEnd(j, m_stopped);
    } else if (code < 0) {
        if (!isSending)
            return;
        onAnswerError(j);
    }
}

void Tovik_Chat::onAnswerEnd(const Json &line, bool stopped)
{
    QPointer<Tovik_Chat> self(this);
    const bool wasSending = isSending;
    isSending = false;
    const int record = m_sendRecord;
    m_liveRecord = -1;
    m_sendRecord = -1;
    answerStream->close();
    // a chat the service made for this answer takes its name and id
    const qint64 chatId = jInt(line, "id", -1);
    if ((currentId == kNewChatId || m_sendTreeId == kNewChatId) && chatId > 0) {
        if (TreeNodeData *n = getnode(kNewChatId)) {
            const QString name = jStr(line, "chatname");
            n->title = name;
            if (n->item)
                n->item->name = name;
            n->id = treeIdOfChat(chatId);
            if (currentId == kNewChatId)
                currentId = n->id;
            m_sendTreeId = n->id;
            TreeNodeData *parent = n->parent;
            if (parent && parent->id == kUngroupedId)
                parent->expanded = true;
            else if (parent)
                m_api->addchattogroup(chatId, parent->id); // its result is not checked
        }
    }
    // the finished exchange takes its id (a stopped one too, when it is still the shown chat's)
    if (record >= 0 && record < int(m_api->chatMessages.size()) && (!stopped || currentId == m_sendTreeId))
        m_api->chatMessages[size_t(record)]["id"] = jInt(line, "msgid", -1);
    if (!self)
        return;
    if (wasSending || stopped) {
        updateTools();
        redrawSidebar();
    }
}

void Tovik_Chat::onAnswerError(const Json &line)
{
    isSending = false;
    const int record = m_liveRecord;
    m_liveRecord = -1;
    answerStream->close();
    updateTools();
    redrawSidebar();
    const QString msg = jStr(line, "msg");
    QPointer<Tovik_Chat> self(this);
    ShowMessage(
        zhEn("错误", "Error"), zhEn("错误", "Error") + zhEn("信息", "Information") + QStringLiteral(":") + msg, false,
        [self, record, msg](int result) {
            if (!self || result != 1)
                return;
            Json &records = self->m_api->chatMessages;
            if (record < 0 || record >= int(records.size()))
                return;
            // the text received before the error stays; an answer that got nothing shows the error
            if (jStr(records[size_t(record)], "content").isEmpty()) {
                records[size_t(record)]["content"] = toStd(msg);
                self->messageScroll->rebuildRow((int(records.size()) - 1 - record) * 2);
            }
        },
        this);
    // the answer row shows what it holds now, without the live stream
    if (record >= 0 && record < int(m_api->chatMessages.size()))
        messageScroll->rebuildRow((int(m_api->chatMessages.size()) - 1 - record) * 2);
}

void Tovik_Chat::onStreamGone(quint64 serial)
{
    // the reading ended without an end line or an error line (a stopped answer too): never leave the page sending
    if (serial != m_sendSerial || !isSending)
        return;
    onAnswerError(Json::parse(R"({"code":-5,"msg":"Exception"})"));
}

void Tovik_Chat::stop()
{
    if (!isSending)
        return;
    m_api->stopchat(respid); // not awaited; its result is not looked at
    // The page stays in its sending state: the service ends a stopped answer with its end line (the exchange's id)
    // or an error line, and what it sends until then is the answer it keeps, however long that takes (Stop before
    // the first piece names the previous answer, and the service goes on). Only a stream that sends nothing for the
    // grace time is taken as dead and let go, with the failure line of a stream that broke off.
    if (std::exchange(m_stopped, true))
        return;
    if (!m_stopGrace) {
        m_stopGrace = new QTimer(this);
        m_stopGrace->setSingleShot(true);
        connect(m_stopGrace, &QTimer::timeout, this, [this]() {
            if (!m_stopped || !isSending)
                return;
            if (m_stream)
                m_stream->cancel();
            onStreamGone(m_sendSerial);
        });
    }
    m_stopGrace->setInterval(m_stopGraceMs);
    m_stopGrace->start();
}
