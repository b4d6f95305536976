#include "markdown_custom/qx_custom_node.h"

#include "common/qx_audio_player.h"

#include "markdown_custom/qx_html_support.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>

CustomTextNode::CustomTextNode(QString t, MdConfig cfg, const MdNodeVisitor &visitor)
    : text(std::move(t)), config(std::move(cfg)), m_visitorConfig(visitor.config()), m_bindings(visitor.bindings())
{
}

void CustomTextNode::onAttached(MdElementNode *parent)
{
    MdElementNode::onAttached(parent);
    style = config.paragraphStyle().merge(parentStyle().value_or(MdTextStyle{}));
    clearChildren();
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
    const double value = attributes.value(name).trimmed().toDouble(&ok);
    // not a number, or no sensible size: the default
    if (!ok || !(value >= 1) || value > 4096)
        return fallback;
    return qRound(value);
}

AudioNode::WidgetFactory &factorySlot()
{
    // the audio element plays through the kit's player, fetched through the audio cache
    static AudioNode::WidgetFactory factory = [](const QString &url, int width, int height) -> QWidget * {
        return new QX_AudioPlayer(url, width, height, Qt::AlignCenter);
    };
    return factory;
}

class AudioEmbed : public MdEmbed
{
public:
    AudioEmbed(QString src, int w, int h) : m_src(std::move(src)), m_w(w), m_h(h) { }
    QSizeF size(qreal) const override { return QSizeF(m_w, m_h); }
    QWidget *createWidget(QWidget *parent) const override
    {
        auto *box = new QWidget(parent);
        box->setFixedSize(m_w, m_h);
        box->setObjectName(QStringLiteral("audioBox"));
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        if (const auto &factory = AudioNode::widgetFactory())
            if (QWidget *player = factory(m_src, m_w, m_h))
                layout->addWidget(player, 0, Qt::AlignCenter);
        return box;
    }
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

MdTagBinding audioTagBinding()
{
    return {QStringLiteral("audio"),
            [](const MdElement &e, const MdConfig &, const MdNodeVisitor &) -> std::unique_ptr<MdSpanNode> {
                return std::make_unique<AudioNode>(e.attributes);
            }};
}
