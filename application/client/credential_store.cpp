#include "client/credential_store.h"

#include "client/secret_session.h"

#include <QCoroDBusPendingCall>
#include <QCoroSignal>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDebug>
#include <QPointer>
#include <memory>
#include <optional>

// The entries are those QtKeychain kept through libsecret (the store's schema "org.qt.keychain": the key as "user",
// the service name as "server", "type" "plaintext" for text or "base64"), so a token kept by either is found by both.
// Talking to the Secret Service over D-Bus ourselves spares every start GLib's object system, GIO and libsecret
// (about 3 MB of idle memory); the D-Bus library is loaded by Qt anyway.

namespace {

constexpr auto kBusName = "org.freedesktop.secrets";
constexpr auto kServicePath = "/org/freedesktop/secrets";
constexpr auto kServiceInterface = "org.freedesktop.Secret.Service";
constexpr auto kCollectionInterface = "org.freedesktop.Secret.Collection";
constexpr auto kItemInterface = "org.freedesktop.Secret.Item";
constexpr auto kPromptInterface = "org.freedesktop.Secret.Prompt";
constexpr auto kDefaultCollection = "/org/freedesktop/secrets/aliases/default";
constexpr auto kSchema = "org.qt.keychain";
constexpr auto kNoPrompt = "/";

using Attributes = QMap<QString, QString>;

QDBusMessage call(const QString &path, const char *interface, const char *method, const QVariantList &arguments)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBusName, path, QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(arguments);
    return message;
}

// The reply to `message`; an error reply when the bus or the service cannot be reached.
QCoro::Task<QDBusMessage> ask(QDBusMessage message)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return message.createErrorReply(QDBusError::Disconnected, QStringLiteral("no D-Bus session"));
    QDBusPendingCall pending = bus.asyncCall(message);
    const QDBusMessage reply = co_await pending;
    co_return reply;
}

// Told when the service's prompt completes (the user unlocked the store, or dismissed the question).
class PromptWatch : public QObject
{
    Q_OBJECT
public:
    bool dismissed = true;
    QDBusVariant result;
public slots:
    void completed(bool wasDismissed, const QDBusVariant &value)
    {
        dismissed = wasDismissed;
        result = value;
        emit done();
    }
signals:
    void done();
};

// Shows the service's prompt `path` (a locked store asks for its password) and waits for it; the prompt's result, or
// nullopt when it was dismissed or could not be shown.
QCoro::Task<std::optional<QDBusVariant>> runPrompt(QDBusObjectPath path)
{
    if (path.path() == QLatin1String(kNoPrompt))
        co_return QDBusVariant();
    auto watch = std::make_unique<PromptWatch>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kBusName, path.path(), kPromptInterface, QStringLiteral("Completed"), watch.get(),
                SLOT(completed(bool, QDBusVariant)));
    const QDBusMessage request1 = call(path.path(), kPromptInterface, "Prompt", {QString()});
    const QDBusMessage shown = co_await ask(request1);
    if (shown.type() == QDBusMessage::ErrorMessage) {
        qWarning().noquote() << "credential store: the store's prompt failed -" << shown.errorMessage();
        co_return std::nullopt;
    }
    co_await qCoro(watch.get(), &PromptWatch::done);
    bus.disconnect(kBusName, path.path(), kPromptInterface, QStringLiteral("Completed"), watch.get(),
                   SLOT(completed(bool, QDBusVariant)));
    if (watch->dismissed)
        co_return std::nullopt;
    co_return watch->result;
}

QString errorText(const QDBusMessage &reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

QDBusObjectPath pathOf(const QVariant &value)
{
    return qvariant_cast<QDBusObjectPath>(value);
}

QList<QDBusObjectPath> pathsOf(const QVariant &value)
{
    return qdbus_cast<QList<QDBusObjectPath>>(value);
}

// The items whose attributes include `attributes`, locked ones unlocked first (which may prompt); nullopt when the
// store cannot be asked, with `why` set.
QCoro::Task<std::optional<QList<QDBusObjectPath>>> findItems(Attributes attributes, QString *why)
{
    const QDBusMessage search = call(kServicePath, kServiceInterface, "SearchItems", {QVariant::fromValue(attributes)});
    const QDBusMessage found = co_await ask(search);
    if (found.type() == QDBusMessage::ErrorMessage || found.arguments().size() < 2) {
        *why = errorText(found);
        co_return std::nullopt;
    }
    QList<QDBusObjectPath> items = pathsOf(found.arguments().at(0));
    const QList<QDBusObjectPath> locked = pathsOf(found.arguments().at(1));
    if (!locked.isEmpty()) {
        const QDBusMessage unlock = call(kServicePath, kServiceInterface, "Unlock", {QVariant::fromValue(locked)});
        const QDBusMessage unlocked = co_await ask(unlock);
        if (unlocked.type() == QDBusMessage::ErrorMessage || unlocked.arguments().size() < 2) {
            *why = errorText(unlocked);
            co_return std::nullopt;
        }
        items += pathsOf(unlocked.arguments().at(0));
        const QDBusObjectPath prompt = pathOf(unlocked.arguments().at(1));
        if (prompt.path() != QLatin1String(kNoPrompt)) {
            const std::optional<QDBusVariant> result = co_await runPrompt(prompt);
            if (!result) {
                *why = QStringLiteral("the store stayed locked");
                co_return std::nullopt;
            }
            items += pathsOf(result->variant());
        }
    }
    co_return items;
}

Attributes entryAttributes(const QString &key, const QString &type)
{
    Attributes attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), CredentialStore::serviceName()}};
    if (!type.isEmpty())
        attributes.insert(QStringLiteral("type"), type);
    return attributes;
}

enum class Found { Value, None, Failed };
struct ReadResult
{
    Found found = Found::None;
    QString value;
    QString why;
};

// The first entry of `key` kept as `type` ("plaintext" or "base64").
QCoro::Task<ReadResult> readAs(QString key, QString type)
{
    ReadResult out;
    const Attributes attributes = entryAttributes(key, type);
    const std::optional<QList<QDBusObjectPath>> items = co_await findItems(attributes, &out.why);
    if (!items) {
        out.found = Found::Failed;
        co_return out;
    }
    if (items->isEmpty())
        co_return out;
    std::optional<SecretSession> session = co_await SecretSession::open();
    if (!session) {
        out.found = Found::Failed;
        out.why = QStringLiteral("no session with the store");
        co_return out;
    }
    const QDBusMessage getSecret =
        call(items->first().path(), kItemInterface, "GetSecret", {QVariant::fromValue(session->path())});
    const QDBusMessage got = co_await ask(getSecret);
    session->close();
    if (got.type() == QDBusMessage::ErrorMessage || got.arguments().isEmpty()) {
        out.found = Found::Failed;
        out.why = errorText(got);
        co_return out;
    }
    const std::optional<QByteArray> secret = session->open(qdbus_cast<SecretSession::Secret>(got.arguments().first()));
    if (!secret) {
        out.found = Found::Failed;
        out.why = QStringLiteral("the secret could not be read");
        co_return out;
    }
    out.found = Found::Value;
    out.value = type == QLatin1String("base64") ? QString::fromUtf8(QByteArray::fromBase64(*secret))
                                                : QString::fromUtf8(*secret);
    co_return out;
}

// Makes the default collection when the store has none (a fresh store); false when it cannot be made.
QCoro::Task<bool> makeDefaultCollection(QString *why)
{
    QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default")}};
    const QDBusMessage request3 = call(kServicePath, kServiceInterface, "CreateCollection",
                                       {QVariant::fromValue(properties), QStringLiteral("default")});
    const QDBusMessage made = co_await ask(request3);
    if (made.type() == QDBusMessage::ErrorMessage || made.arguments().size() < 2) {
        *why = errorText(made);
        co_return false;
    }
    if (pathOf(made.arguments().at(0)).path() != QLatin1String(kNoPrompt))
        co_return true;
    const QDBusObjectPath prompt = pathOf(made.arguments().at(1));
    const std::optional<QDBusVariant> result = co_await runPrompt(prompt);
    if (!result)
        *why = QStringLiteral("the store was not made");
    co_return result.has_value();
}

// Unlocks the default collection when it is locked (which may prompt).
QCoro::Task<bool> unlockDefaultCollection(QString *why)
{
    const QList<QDBusObjectPath> collection{QDBusObjectPath(QString::fromLatin1(kDefaultCollection))};
    const QDBusMessage unlock = call(kServicePath, kServiceInterface, "Unlock", {QVariant::fromValue(collection)});
    const QDBusMessage unlocked = co_await ask(unlock);
    if (unlocked.type() == QDBusMessage::ErrorMessage || unlocked.arguments().size() < 2) {
        *why = errorText(unlocked);
        co_return false;
    }
    const QDBusObjectPath prompt = pathOf(unlocked.arguments().at(1));
    const std::optional<QDBusVariant> result = co_await runPrompt(prompt);
    if (!result)
        *why = QStringLiteral("the store stayed locked");
    co_return result.has_value();
}

QString errorName(const QDBusMessage &reply)
{
    return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
}

} // namespace

namespace CredentialStore {

QString serviceName()
{
    const QString fromEnv = qEnvironmentVariable("LUMORA_KEYCHAIN_SERVICE");
    return fromEnv.isEmpty() ? QStringLiteral("Lumora") : fromEnv;
}

QCoro::Task<QString> read(QString key)
{
    SecretSession::registerTypes();
    // a text first, then a value kept as base64, as QtKeychain looks
    const QString plain = QStringLiteral("plaintext");
    ReadResult result = co_await readAs(key, plain);
    if (result.found == Found::None) {
        const QString base64 = QStringLiteral("base64");
        result = co_await readAs(key, base64);
    }
    if (result.found == Found::Failed)
        qWarning().noquote() << "credential store: cannot read" << key << "-" << result.why;
    co_return result.found == Found::Value ? result.value : QString();
}

QCoro::Task<bool> write(QString key, QString value)
{
    SecretSession::registerTypes();
    std::optional<SecretSession> session = co_await SecretSession::open();
    if (!session) {
        qWarning().noquote() << "credential store: cannot write" << key << "- no session with the store";
        co_return false;
    }
    Attributes attributes = entryAttributes(key, QStringLiteral("plaintext"));
    attributes.insert(QStringLiteral("xdg:schema"), QString::fromLatin1(kSchema));
    const QVariantMap properties{
        {QStringLiteral("org.freedesktop.Secret.Item.Label"), serviceName() + QLatin1Char('/') + key},
        {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
    const SecretSession::Secret secret = session->seal(value.toUtf8(), QStringLiteral("text/plain"));
    QString why;
    QDBusMessage created;
    // a fresh store may have no default collection yet, or a locked one: make or unlock it once, then again
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusMessage request5 = call(kDefaultCollection, kCollectionInterface, "CreateItem",
                                           {QVariant::fromValue(properties), QVariant::fromValue(secret), true});
        created = co_await ask(request5);
        const QString error = errorName(created);
        if (error.isEmpty() || attempt == 1)
            break;
        bool ready = false;
        if (error == QLatin1String("org.freedesktop.Secret.Error.NoSuchObject") ||
            error == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
            ready = co_await makeDefaultCollection(&why);
        else if (error == QLatin1String("org.freedesktop.Secret.Error.IsLocked"))
            ready = co_await unlockDefaultCollection(&why);
        if (!ready)
            break;
    }
    session->close();
    if (created.type() == QDBusMessage::ErrorMessage || created.arguments().size() < 2) {
        qWarning().noquote() << "credential store: cannot write" << key << "-"
                             << (created.type() == QDBusMessage::ErrorMessage ? errorText(created) : why);
        co_return false;
    }
    const QDBusObjectPath item = pathOf(created.arguments().at(0));
    if (item.path() == QLatin1String(kNoPrompt)) {
        const QDBusObjectPath prompt = pathOf(created.arguments().at(1));
        const std::optional<QDBusVariant> result = co_await runPrompt(prompt);
        if (!result) {
            qWarning().noquote() << "credential store: cannot write" << key << "- the store stayed locked";
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> remove(QString key)
{
    SecretSession::registerTypes();
    QString why;
    // every entry of the key, whatever it was kept as
    const Attributes attributes = entryAttributes(key, {});
    const std::optional<QList<QDBusObjectPath>> items = co_await findItems(attributes, &why);
    if (!items)
        co_return false;
    for (const QDBusObjectPath &item : *items) {
        const QDBusMessage request6 = call(item.path(), kItemInterface, "Delete", {});
        const QDBusMessage deleted = co_await ask(request6);
        if (deleted.type() == QDBusMessage::ErrorMessage || deleted.arguments().isEmpty())
            co_return false;
        const QDBusObjectPath prompt = pathOf(deleted.arguments().first());
        const std::optional<QDBusVariant> result = co_await runPrompt(prompt);
        if (!result)
            co_return false;
    }
    co_return true;
}

} // namespace CredentialStore

#include "credential_store.moc"
