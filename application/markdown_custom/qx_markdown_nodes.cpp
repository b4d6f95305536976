/*
 * Turns inline markdown elements into a tree of styled nodes, from which build() makes nested
 * spans, and supplies the colours and styles of the light and dark themes. MdNodeVisitor finds a
 * node for each child element and attaches it before going deeper, so a node can ask its ancestors
 * for the inherited style. Picture nodes read a shared cache that loads in the background;
 * building one that is not finished sets a pending flag. When a load ends, MdAsync emits ready(),
 * and a new build can then find the finished entry.
 */
#include "markdown_custom/qx_markdown_nodes.h"

#include "client/app_globals.h"
#include "client/build_settings.h"
#include "client/session_cookies.h"
#include "state/root_state.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>

// ---- style ------------------------------------------------------------------------------------------------------

bool MdTextStyle::isEmpty() const
{
    return *this == MdTextStyle{};
}

MdTextStyle MdTextStyle::merge(const MdTextStyle &o) const
{
    // A field counts when it is set, whatever its value: a false in the argument overrides a true
    // here. That is how the link style's underline = false takes away an inherited underline.
    MdTextStyle r = *this;
    if (o.fontSize)
        r.fontSize = o.fontSize;
    if (o.weight)
        r.weight = o.weight;
    if (o.italic)
        r.italic = o.italic;
    if (o.strike)
        r.strike = o.strike;
    if (o.underline)
        r.underline = o.underline;
    if (o.monospace)
        r.monospace = o.monospace;
    if (o.color)
        r.color = o.color;
    if (o.background)
        r.background = o.background;
    if (o.href)
        r.href = o.href;
    return r;
}

QFont MdTextStyle::font(const QFont &base) const
{
    QFont f = base;
    if (monospace.value_or(false)) {
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setFamilies(fixed.families().isEmpty() ? QStringList{fixed.family()} : fixed.families());
        f.setStyleHint(QFont::Monospace);
    }
    // Pixel sizes in Qt are whole numbers above zero: 14.5 becomes 15, and 0.3, which rounds to 0,
    // becomes 1.
    if (fontSize)
        f.setPixelSize(qMax(1, qRound(*fontSize)));
    if (weight)
        f.setWeight(QFont::Weight(*weight));
    if (italic)
        f.setItalic(*italic);
    if (strike)
        f.setStrikeOut(*strike);
    if (underline)
        f.setUnderline(*underline);
    return f;
}

QString MdInlineSpan::plainText() const
{
    if (embed)
        return embed->text();
    QString out = text;
    for (const auto &child : children)
        out += child.plainText();
    return out;
}

// ---- configuration ----------------------------------------------------------------------------------------------

MdConfig MdConfig::light()
{
    MdConfig c;
    c.dark = false;
    c.textColor = QColor(0x1f, 0x23, 0x28);
    // at least 4.5:1 on white and on both chat bubbles (0xFFBBBBBB, 0xFFCCCCCC)
    c.linkColor = QColor(0x0b, 0x3d, 0x91);
    c.codeSpanBackground = QColor(0xef, 0xf1, 0xf3);
    c.codeBlockBackground = QColor(0xf6, 0xf8, 0xfa);
    c.codeBlockText = QColor(0x1f, 0x23, 0x28);
    c.quoteBar = QColor(0xd0, 0xd7, 0xde);
    c.quoteText = QColor(0x59, 0x63, 0x6e);
    c.tableBorder = QColor(0xd0, 0xd7, 0xde);
    c.tableHeaderBackground = QColor(0xf6, 0xf8, 0xfa);
    c.tableBackground = QColor(0xff, 0xff, 0xff);
    c.ruleColor = QColor(0xd8, 0xde, 0xe4);
    c.mutedText = QColor(0x65, 0x6d, 0x76);
    return c;
}

MdConfig MdConfig::dark_()
{
    // The underscore in the function's name is needed because the class already has a data member
    // called dark.
    MdConfig c;
    c.dark = true;
    c.textColor = QColor(0xe6, 0xed, 0xf3);
    // at least 4.5:1 on the page and on both chat bubbles (0xFF28282C, 0xFF18181C)
    c.linkColor = QColor(0x44, 0x93, 0xf8);
    c.codeSpanBackground = QColor(0x34, 0x39, 0x42);
    c.codeBlockBackground = QColor(0x16, 0x1b, 0x22);
    c.codeBlockText = QColor(0xe6, 0xed, 0xf3);
    c.quoteBar = QColor(0x3d, 0x44, 0x4d);
    c.quoteText = QColor(0x91, 0x98, 0xa1);
    c.tableBorder = QColor(0x3d, 0x44, 0x4d);
    c.tableHeaderBackground = QColor(0x16, 0x1b, 0x22);
    c.tableBackground = QColor(0x0d, 0x11, 0x17);
    c.ruleColor = QColor(0x3d, 0x44, 0x4d);
    c.mutedText = QColor(0x91, 0x98, 0xa1);
    return c;
}

MdConfig MdConfig::forStore()
{
    return isDark() ? dark_() : light();
}

MdTextStyle MdConfig::paragraphStyle() const
{
    MdTextStyle s;
    s.fontSize = paragraphSize;
    s.color = textColor;
    return s;
}

MdTextStyle MdConfig::styleOf(const QString &tag) const
{
    // Holds just what the tag changes; merging with the enclosing style supplies the rest. An em
    // inside h1 sets italic alone and gets 28 pixels and bold from the heading. Tags without a
    // branch, such as ul or table, return an empty style.
    MdTextStyle s;
    static const QHash<QString, qreal> headingSizes = {
        {QStringLiteral("h1"), 28}, {QStringLiteral("h2"), 24}, {QStringLiteral("h3"), 20},
        {QStringLiteral("h4"), 18}, {QStringLiteral("h5"), 16}, {QStringLiteral("h6"), 15},
    };
    if (const auto it = headingSizes.constFind(tag); it != headingSizes.constEnd()) {
        s.fontSize = *it;
        s.weight = QFont::Bold;
        s.color = tag == QLatin1String("h6") ? mutedText : textColor;
    } else if (tag == QLatin1String("p") || tag == QLatin1String("li") || tag == QLatin1String("td")) {
        s = paragraphStyle();
    } else if (tag == QLatin1String("th")) {
        s = paragraphStyle();
        s.weight = QFont::Bold;
    } else if (tag == QLatin1String("strong")) {
        s.weight = QFont::Bold;
    } else if (tag == QLatin1String("em")) {
        s.italic = true;
    } else if (tag == QLatin1String("del")) {
        s.strike = true;
    } else if (tag == QLatin1String("a")) {
        s.color = linkColor;
        s.underline = false;
    } else if (tag == QLatin1String("code")) {
        s.monospace = true;
        s.background = codeSpanBackground;
    } else if (tag == QLatin1String("blockquote")) {
        s.color = quoteText;
    }
    return s;
}

// ---- nodes ------------------------------------------------------------------------------------------------------

std::optional<MdTextStyle> MdSpanNode::parentStyle() const
{
    if (!m_parent)
        return std::nullopt;
    return m_parent->effectiveStyle();
}

MdInlineSpan MdTextNode::build() const
{
    MdInlineSpan span;
    span.text = text;
    span.style = style;
    return span;
}

void MdElementNode::addChild(std::unique_ptr<MdSpanNode> child)
{
    // The pointer is taken before the move empties child, which must not be null. The child is
    // told of its parent after it is stored.
    MdSpanNode *raw = child.get();
    m_children.push_back(std::move(child));
    raw->onAttached(this);
}

MdTextStyle MdElementNode::effectiveStyle() const
{
    // Climbs to the root through parentStyle() and applies the styles on the way back down, so the
    // nearest node wins.
    const auto ps = parentStyle();
    return ps ? ps->merge(style) : style;
}

MdInlineSpan MdElementNode::build() const
{
    MdInlineSpan span;
    span.style = style;
    span.children.reserve(m_children.size());
    for (const auto &child : m_children)
        span.children.push_back(child->build());
    return span;
}

// ---- asynchronous resources -------------------------------------------------------------------------------------

namespace {
thread_local bool t_pending = false;
}

MdAsync &MdAsync::instance()
{
    static MdAsync *async = new MdAsync;
    return *async;
}

void MdAsync::markPending()
{
    t_pending = true;
}

bool MdAsync::takePending()
{
    // Reading clears the flag, so the answer covers what was built on this thread since the last
    // call; a caller that wants to know about one build must empty it first.
    const bool p = t_pending;
    t_pending = false;
    return p;
}

void MdAsync::notifyReady()
{
    // Several pictures that finish before the event loop gets to the timer lead to one ready()
    // signal.
    if (m_queued)
        return;
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal, so a slot that calls notifyReady() again queues another round
        // instead of being ignored.
        m_queued = false;
        emit ready();
    });
}

// ---- pictures ---------------------------------------------------------------------------------------------------

namespace {

// Three states: not done is still loading, done with an image is ready, done with a null image has
// failed or was not read.
struct Picture
{
    bool done = false;
    QImage image; // null when it could not be loaded
};

// Pictures load by themselves only from the service's own hosts: an answer (which a prompt can steer) must not be
// able to send anything to another host through a picture address. Other pictures show as links.
bool isServicePicture(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data"))
        return true;
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    const int port = url.port();
    // An own host may be written with or without a port: "host:8443" matches just that authority,
    // while plain "host" matches an address without a port or with the scheme's default one, so
    // not "host:8080".
    const QString authority = port >= 0 ? host + QLatin1Char(':') + QString::number(port) : host;
    // a host named without a port serves on the scheme's own port only
    const bool defaultPort = port < 0 || port == (scheme == QLatin1String("https") ? 443 : 80);
    const QString domain = BuildSettings::productionDomain().toLower();
    for (const QString &own : {serverHost, BuildSettings::productionHost(), BuildSettings::debugHost()}) {
        const QString o = own.toLower();
        if (!o.isEmpty() && (o == authority || (defaultPort && o == host)))
            return true;
    }
    // The dot keeps the match on a label boundary: with the domain "b.c", the host "a.b.c" fits
    // and "ab.c" does not.
    return !domain.isEmpty() && (host == domain || host.endsWith(QLatin1Char('.') + domain));
}

// Maps a picture's source text to its image for all picture embeds. Both get() and the reply
// handler change the entries without a lock, so they must run on the same thread.
class PictureCache
{
public:
    static PictureCache &instance()
    {
        static PictureCache cache;
        return cache;
    }
    // The picture of a source; starts loading it the first time.
    const Picture &get(const QString &src)
    {
        auto it = m_pictures.find(src);
        if (it != m_pictures.end())
            return *it;
        // Runs before the new entry is added, so the entry cannot be thrown out by its own
        // insertion. The reference returned below is good only until a later call changes the
        // hash.
        evict();
        m_order.append(src);
        Picture &p = m_pictures[src];
        const QUrl url(src);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("data")) {
            // For "data:image/png;base64,AAAA" the part before the comma ends in ";base64", so the
            // rest is decoded as base64; otherwise the rest is read as percent-encoded bytes.
            const qsizetype comma = src.indexOf(QLatin1Char(','));
            const bool base64 = comma > 0 && src.left(comma).endsWith(QLatin1String(";base64"));
            const QByteArray payload = src.mid(comma + 1).toLatin1();
            p.image.loadFromData(base64 ? QByteArray::fromBase64(payload) : QByteArray::fromPercentEncoding(payload));
            p.done = true;
            m_bytes += p.image.sizeInBytes();
        } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            if (!m_network) {
                m_network = new QNetworkAccessManager(&MdAsync::instance());
                // the session's cookies, which the log-out empties
                m_network->setCookieJar(new SessionCookieJar(m_network));
            }
            QNetworkRequest request(url);
            // A transfer with no progress for 30 seconds is aborted and still ends in finished(),
            // so the entry does not stay unfinished, a state that evict() passes over.
            request.setTransferTimeout(30000);
            QNetworkReply *reply = m_network->get(request);
            // Captures the source by value and looks the entry up again, as the hash may have
            // moved or dropped it by the time the reply ends.
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, src, reply] {
                reply->deleteLater();
                auto found = m_pictures.find(src);
                if (found == m_pictures.end())
                    return;
                Picture &picture = *found;
                if (reply->error() == QNetworkReply::NoError)
                    picture.image.loadFromData(reply->readAll());
                // Set after a failure too, and before notifyReady(), so that a rebuild sees a
                // finished entry and does not wait again.
                picture.done = true;
                m_bytes += picture.image.sizeInBytes();
                MdAsync::instance().notifyReady();
            });
        } else {
            p.done = true; // local files and other schemes are not read
        }
        return p;
    }

    qsizetype count() const { return m_pictures.size(); }
    qint64 bytes() const { return m_bytes; }

private:
    // Keeps the cache bounded: the oldest finished pictures go first (a picture still shown loads again).
    void evict()
    {
        // Stops with room for one more: at 256 pictures one goes, and get() brings the count back
        // to 256. The index moves only past entries still loading, because a removal shifts the
        // next one into its place. Entries still loading can therefore keep the cache above its
        // limits.
        for (qsizetype i = 0; i < m_order.size() && (m_pictures.size() >= kMaxPictures || m_bytes > kMaxBytes);) {
            auto it = m_pictures.find(m_order[i]);
            if (it != m_pictures.end() && !it->done) {
                ++i; // still loading
                continue;
            }
            if (it != m_pictures.end()) {
                m_bytes -= it->image.sizeInBytes();
                m_pictures.erase(it);
            }
            m_order.removeAt(i);
        }
    }

    static constexpr qsizetype kMaxPictures = 256;
    // Counts decoded pixels, not the download. A picture's size is known only after loading, so
    // the total can pass this limit until the next eviction.
    static constexpr qint64 kMaxBytes = 128LL * 1024 * 1024;
    QHash<QString, Picture> m_pictures;
    QList<QString> m_order; // insertion order
    qint64 m_bytes = 0;
    QNetworkAccessManager *m_network = nullptr;
};

// Holds the source and not the image, so the same embed shows its label first and the picture once
// the cache has it.
class MdImageEmbed : public MdEmbed
{
public:
    MdImageEmbed(QString src, QString alt, MdTextStyle style)
        : m_src(std::move(src)), m_alt(std::move(alt)), m_style(std::move(style))
    {
    }
    QSizeF size(qreal availableWidth) const override
    {
        const Picture &p = PictureCache::instance().get(m_src);
        if (!p.image.isNull()) {
            QSizeF s = p.image.deviceIndependentSize();
            // Shrinks and never enlarges, keeping the proportions: 1200 by 600 in a width of 400
            // gives 400 by 200. A width of zero or less means no limit.
            if (availableWidth > 0 && s.width() > availableWidth)
                s = QSizeF(availableWidth, s.height() * availableWidth / s.width());
            return s;
        }
        const QFontMetricsF fm(m_style.font(QFont()));
        return QSizeF(fm.horizontalAdvance(altLabel()) + 8, fm.height() + 4);
    }
    void paint(QPainter *painter, const QRectF &rect) const override
    {
        const Picture &p = PictureCache::instance().get(m_src);
        if (!p.image.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(rect, p.image);
            return;
        }
        painter->save();
        painter->setPen(m_style.color.value_or(Qt::gray));
        painter->setFont(m_style.font(QFont()));
        painter->drawText(rect, Qt::AlignCenter, altLabel());
        painter->restore();
    }
    QString text() const override { return m_alt; }

private:
    // An empty alt text would leave nothing to see, so a picture symbol takes its place on screen;
    // text() still returns the empty string.
    QString altLabel() const { return m_alt.isEmpty() ? QStringLiteral("\U0001F5BC") : m_alt; }
    QString m_src;
    QString m_alt;
    MdTextStyle m_style;
};

// Decides at build time whether a source becomes an embed or a link. It must be attached before
// that, or parentStyle() finds no surrounding style.
class MdImageNode : public MdSpanNode
{
public:
    MdImageNode(QString src, QString alt, MdTextStyle linkStyle)
        : m_src(std::move(src)), m_alt(std::move(alt)), m_linkStyle(std::move(linkStyle))
    {
    }
    MdInlineSpan build() const override
    {
        if (!isServicePicture(QUrl(m_src))) {
            // a picture from elsewhere: a link with its address, which loads only when the user follows it
            MdInlineSpan span;
            MdTextStyle style = parentStyle().value_or(MdTextStyle{}).merge(m_linkStyle);
            style.href = m_src;
            span.style = style;
            span.text = m_alt.isEmpty() ? m_src : m_alt + QStringLiteral(" (") + m_src + QLatin1Char(')');
            return span;
        }
        // Asking the cache starts the load; the flag tells the caller that this result holds a
        // picture whose size may still change.
        if (!PictureCache::instance().get(m_src).done)
            MdAsync::markPending();
        MdInlineSpan span;
        span.embed = std::make_shared<MdImageEmbed>(m_src, m_alt, parentStyle().value_or(MdTextStyle{}));
        return span;
    }

private:
    QString m_src;
    QString m_alt;
    MdTextStyle m_linkStyle;
};

} // namespace

qsizetype markdownPictureCacheCount()
{
    return PictureCache::instance().count();
}

bool markdownPictureLoadsItself(const QString &src)
{
    return isServicePicture(QUrl(src));
}

// ---- visitor ----------------------------------------------------------------------------------------------------

MdNodeVisitor::MdNodeVisitor(MdConfig config, std::vector<MdTagBinding> bindings, MdTextRunMaker textHook)
    : m_config(std::move(config)), m_bindings(std::move(bindings)), m_textHook(std::move(textHook))
{
}

// Makes the standard node for a tag, or null for one it does not know, which sends lookup() to its
// fallback. The element nodes it returns are still empty; visitChildren() fills them.
std::unique_ptr<MdSpanNode> MdNodeVisitor::builtinNode(const MdElement &element, const MdConfig &config,
                                                       const MdNodeVisitor &)
{
    static const QSet<QString> styled = {
        QStringLiteral("h1"),    QStringLiteral("h2"),    QStringLiteral("h3"),         QStringLiteral("h4"),
        QStringLiteral("h5"),    QStringLiteral("h6"),    QStringLiteral("li"),         QStringLiteral("ol"),
        QStringLiteral("ul"),    QStringLiteral("pre"),   QStringLiteral("blockquote"), QStringLiteral("table"),
        QStringLiteral("thead"), QStringLiteral("tbody"), QStringLiteral("tr"),         QStringLiteral("th"),
        QStringLiteral("td"),    QStringLiteral("p"),     QStringLiteral("del"),        QStringLiteral("strong"),
        QStringLiteral("em"),    QStringLiteral("code"),
    };
    const QString &tag = element.tag;
    if (tag == QLatin1String("a")) {
        MdTextStyle s = config.styleOf(tag);
        s.href = element.attributes.value(QStringLiteral("href"));
        return std::make_unique<MdElementNode>(s);
    }
    if (tag == QLatin1String("br"))
        return std::make_unique<MdTextNode>(QString(QChar(QChar::LineSeparator)));
    if (tag == QLatin1String("hr"))
        return std::make_unique<MdTextNode>(QString(QChar(QChar::LineSeparator)));
    if (tag == QLatin1String("img"))
        return std::make_unique<MdImageNode>(element.attributes.value(QStringLiteral("src")),
                                             element.attributes.value(QStringLiteral("alt")),
                                             config.styleOf(QStringLiteral("a")));
    if (tag == QLatin1String("input")) {
        const bool checked = element.attributes.contains(QStringLiteral("checked"));
        return std::make_unique<MdTextNode>(QString(checked ? QChar(0x2611) : QChar(0x2610)) + QLatin1Char(' '));
    }
    if (styled.contains(tag))
        return std::make_unique<MdElementNode>(config.styleOf(tag));
    return nullptr;
}

std::unique_ptr<MdSpanNode> MdNodeVisitor::lookup(const MdElement &element, bool *fallback) const
{
    if (fallback)
        *fallback = false;
    // Bindings are tried in their order and before the built-in nodes, so they can replace one. A
    // maker that returns null passes the element on to the next binding or the built-in.
    for (const auto &binding : m_bindings)
        if (binding.tag == element.tag && binding.maker)
            if (auto node = binding.maker(element, m_config, *this))
                return node;
    if (auto node = builtinNode(element, m_config, *this))
        return node;
    // From here the node takes the element's whole text, children included, and the flag tells
    // visitChildren() not to go into them, which would show the text twice.
    if (fallback)
        *fallback = true;
    if (m_textHook)
        return m_textHook(element.textContent(), m_config, *this);
    return std::make_unique<MdTextNode>(element.textContent());
}

std::unique_ptr<MdSpanNode> MdNodeVisitor::textRun(const QString &text) const
{
    // The hook gets the text with its line breaks; without a hook a soft break becomes a space, so
    // the lines "a" and "b" read "a b".
    if (m_textHook)
        return m_textHook(text, m_config, *this);
    QString t = text;
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return std::make_unique<MdTextNode>(t);
}

void MdNodeVisitor::visitChildren(const MdElement &element, MdElementNode &parent) const
{
    // Text directly in a code element skips the hook and keeps its line breaks.
    const bool literal = element.tag == QLatin1String("code");
    for (const auto &child : element.children) {
        if (!child->isElement()) {
            const QString &text = static_cast<const MdText &>(*child).text;
            parent.addChild(literal ? std::make_unique<MdTextNode>(text) : textRun(text));
            continue;
        }
        const auto &e = static_cast<const MdElement &>(*child);
        bool fallback = false;
        std::unique_ptr<MdSpanNode> node = lookup(e, &fallback);
        MdSpanNode *raw = node.get();
        parent.addChild(std::move(node));
        // Goes down only after the node is attached, so descendants can reach the styles up to the
        // root. An element node from a binding is filled here as well, so its maker must not add
        // the children itself.
        if (!fallback && raw->isElementNode())
            visitChildren(e, static_cast<MdElementNode &>(*raw));
    }
}
