/*
 * Supplies two nodes for the markdown renderer: one reads a text run again as HTML, the other
 * places a player widget for an audio tag. For audio, the tag binding makes an AudioNode, its
 * build() wraps source and size in an embed, and the embed creates a box that gets its player
 * later, from the event loop or on being shown. A shared table, keyed by scope widget, carries
 * players from one box to the next: a dying box puts its player in, and a new box of the same size
 * and source takes it out. All of this handles widgets and must run on the GUI thread.
 */
#include "markdown_custom/qx_custom_node.h"

#include "qx_widget/qx_audio_player.h"

#include "markdown_custom/qx_html_support.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <utility>
#include <vector>

// The visitor's configuration and bindings are copied, so onAttached() can build a visitor later
// without relying on this one still being alive.
CustomTextNode::CustomTextNode(QString t, MdConfig cfg, const MdNodeVisitor &visitor)
    : text(std::move(t)), config(std::move(cfg)), m_visitorConfig(visitor.config()), m_bindings(visitor.bindings())
{
}

void CustomTextNode::onAttached(MdElementNode *parent)
{
    MdElementNode::onAttached(parent);
    style = config.paragraphStyle().merge(parentStyle().value_or(MdTextStyle{}));
    // A node can be attached more than once; without this the children of the earlier attachment
    // would stay and the text would appear twice.
    clearChildren();
    // "a < b" has no closing bracket, does not match and stays one text node.
    if (!htmlRep().match(text).hasMatch()) {
        addChild(std::make_unique<MdTextNode>(text, style));
        return;
    }
    // the fresh visitor has the page's configuration and bindings but no text-run hook
    const MdNodeVisitor visitor(m_visitorConfig, m_bindings);
    for (auto &node : parseHtml(MdText(text), parentStyle(), visitor))
        addChild(std::move(node));
}

MdTextRunMaker customTextRunMaker()
{
    return [](const QString &text, const MdConfig &config, const MdNodeVisitor &visitor) -> std::unique_ptr<MdSpanNode> {
        return std::make_unique<CustomTextNode>(text, config, visitor);
    };
}

namespace {

int dimension(const QMap<QString, QString> &attributes, const QString &name, int fallback)
{
    if (!attributes.contains(name))
        return fallback;
    bool ok = false;
    // "200.6" gives 201, while "50%" and "200px" are not numbers and give the fallback, as does
    // "0.5". Written as !(value >= 1), the test below also turns away NaN, which value < 1 would
    // let through.
    const double value = attributes.value(name).trimmed().toDouble(&ok);
    // not a number, or no sensible size: the default
    if (!ok || !(value >= 1) || value > 4096)
        return fallback;
    return qRound(value);
}

// Gives a reference, so that setWidgetFactory() replaces the stored function in place. Boxes that
// already have a player keep it.
AudioNode::WidgetFactory &factorySlot()
{
    // the audio element plays through the kit's player, fetched through the audio cache
    static AudioNode::WidgetFactory factory = [](const QString &url, int width, int height) -> QWidget * {
        return new QX_AudioPlayer(url, width, height, Qt::AlignCenter);
    };
    return factory;
}

// ---- players kept across rebuilds ----

struct KeptPlayer
{
    QString key;
    // Becomes null when the player is deleted elsewhere, for example together with its scope;
    // readers of the table must expect that.
    QPointer<QWidget> player;
};

QHash<QObject *, std::vector<KeptPlayer>> &keptPlayers()
{
    static QHash<QObject *, std::vector<KeptPlayer>> kept;
    return kept;
}

// Looks from the widget itself upwards, so the nearest marked ancestor wins over one further out.
// Box and successor have to reach the same scope, or the waiting player is not found.
QWidget *playerScope(QWidget *w)
{
    for (QWidget *p = w; p; p = p->parentWidget())
        if (p->property(AudioNode::kScopeProperty).toBool())
            return p;
    return w->window();
}

void keepPlayer(QWidget *scope, const QString &key, QWidget *player)
{
    auto &kept = keptPlayers();
    // The scope's address is the key, so the entry has to go when the scope is destroyed;
    // otherwise a later object at the same address would find it.
    if (!kept.contains(scope))
        QObject::connect(scope, &QObject::destroyed, [scope]() { keptPlayers().remove(scope); });
    // a hidden child of the scope while it waits: it ends with the scope at the latest (also when the scope is
    // being destroyed right now and its children go one by one)
    player->hide();
    player->setParent(scope);
    kept[scope].push_back({key, player});
}

// Hands out the first living player with this key and forgets it, so two boxes of the same source
// cannot get the same player. Entries whose player has died are dropped on the way. The player
// remains a child of the scope until the caller moves it.
QWidget *takeKeptPlayer(QObject *scope, const QString &key)
{
    auto &kept = keptPlayers();
    const auto it = kept.find(scope);
    if (it == kept.end())
        return nullptr;
    std::vector<KeptPlayer> &players = it.value();
    for (auto p = players.begin(); p != players.end();) {
        if (!p->player) {
            p = players.erase(p);
            continue;
        }
        if (p->key == key) {
            QWidget *player = p->player;
            players.erase(p);
            return player;
        }
        ++p;
    }
    return nullptr;
}

// The box of an audio element. Its player comes once the box stands in its view (on the next turn of the event
// loop, or when it is first shown): a player that waits in the scope for this source, else a new one.
class AudioBox : public QWidget
{
public:
    AudioBox(QString src, int w, int h, QWidget *parent) : QWidget(parent), m_src(std::move(src)), m_w(w), m_h(h)
    {
        setFixedSize(w, h);
        setObjectName(QStringLiteral("audioBox"));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Deferred because the box may not yet stand under its final ancestors here, and
        // playerScope() depends on them. Deleting the box first cancels the call.
        QTimer::singleShot(0, this, [this]() { attach(); });
    }
    // Runs before the QWidget destructor deletes the children, which is the last moment to move
    // the player out to the scope.
    ~AudioBox() override
    {
        if (m_player)
            keepPlayer(playerScope(this), key(), m_player);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        attach();
    }

private:
    // 160 by 80 with source a.mp3 gives "160x80 a.mp3". The size is part of the key because a
    // player is made for one size.
    QString key() const { return QStringLiteral("%1x%2 %3").arg(m_w).arg(m_h).arg(m_src); }
    void attach()
    {
        // exchange returns the old value, so the first call passes and later ones return, whether
        // it came from the timer or from showEvent(). This holds even if the first call got no
        // player.
        if (std::exchange(m_attached, true))
            return;
        QWidget *player = takeKeptPlayer(playerScope(this), key());
        if (!player)
            if (const auto &factory = AudioNode::widgetFactory())
                player = factory(m_src, m_w, m_h);
        if (!player)
            return;
        m_player = player;
        // Adding it to the layout moves a kept player from the scope into this box. It was hidden
        // while waiting, hence the show() below.
        layout()->addWidget(player);
        layout()->setAlignment(player, Qt::AlignCenter);
        player->show();
    }

    QString m_src;
    int m_w;
    int m_h;
    bool m_attached = false;
    QPointer<QWidget> m_player;
};

class AudioEmbed : public MdEmbed
{
public:
    AudioEmbed(QString src, int w, int h) : m_src(std::move(src)), m_w(w), m_h(h) {}
    QSizeF size(qreal) const override { return QSizeF(m_w, m_h); }
    QWidget *createWidget(QWidget *parent) const override { return new AudioBox(m_src, m_w, m_h, parent); }
    QString text() const override { return m_src; }

private:
    QString m_src;
    int m_w;
    int m_h;
};

} // namespace

AudioNode::AudioNode(QMap<QString, QString> attrs) : attributes(std::move(attrs)) { }

int AudioNode::width() const
{
    return dimension(attributes, QStringLiteral("width"), 160);
}

int AudioNode::height() const
{
    return dimension(attributes, QStringLiteral("height"), 80);
}

QString AudioNode::source() const
{
    return attributes.value(QStringLiteral("src"));
}

MdInlineSpan AudioNode::build() const
{
    MdInlineSpan span;
    // The embed gets copies of source and size, so it does not refer back to this node.
    span.embed = std::make_shared<AudioEmbed>(source(), width(), height());
    return span;
}

void AudioNode::setWidgetFactory(WidgetFactory factory)
{
    factorySlot() = std::move(factory);
}

const AudioNode::WidgetFactory &AudioNode::widgetFactory()
{
    return factorySlot();
}

void AudioNode::releaseKeptPlayers(QObject *scope)
{
    // take() empties the table entry before anything is deleted, so the loop runs over a local
    // list. Only waiting players end here; those shown in a box are not in the table.
    const std::vector<KeptPlayer> players = keptPlayers().take(scope);
    for (const KeptPlayer &p : players)
        delete p.player.data();
}

int AudioNode::keptPlayerCount(QObject *scope)
{
    int count = 0;
    // value() works on a copy and, unlike operator[], adds no entry for an unknown scope.
    for (const KeptPlayer &p : keptPlayers().value(scope))
        count += p.player ? 1 : 0;
    return count;
}

MdTagBinding audioTagBinding()
{
    return {QStringLiteral("audio"),
            [](const MdElement &e, const MdConfig &, const MdNodeVisitor &) -> std::unique_ptr<MdSpanNode> {
                return std::make_unique<AudioNode>(e.attributes);
            }};
}
