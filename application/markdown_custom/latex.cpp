/*
 * Turns dollar-delimited formulas in Markdown into pictures in the text. LatexSyntax turns a match
 * into a "latex" element, latexGenerator makes a LatexNode from it, and the node's build() asks
 * MathJaxEngine for the SVG. picture() rasterises that SVG for one size, colour and pixel density,
 * and an embed places it inline or on a line of its own. While the SVG is unfinished, or when it
 * fails, the source text is shown instead, so build() has to run again after typesetting for the
 * picture to appear.
 */
#include "markdown_custom/latex.h"

#include "markdown_custom/mathjax_engine.h"
#include "state/root_state.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Group 1 holds the formula of "$$x$$" and group 2 that of "$x$"; onMatch() relies on this
// numbering. The double form has to come first in the alternation to win where both could start.
QRegularExpression latexPattern()
{
    return QRegularExpression(QStringLiteral("\\$\\$([^$]+)\\$\\$|\\$([^$]+)\\$"),
                              QRegularExpression::MultilineOption);
}

LatexSyntax::LatexSyntax(QRegularExpression pattern) : MdInlineRule(std::move(pattern)) { }

bool LatexSyntax::onMatch(MdInlineOutput &output, const QRegularExpressionMatch &match) const
{
    const QString whole = match.captured(0);
    QString formula;
    QString isInline;
    // At least four characters, so that the opening and closing pairs can't share a dollar sign.
    if (whole.size() >= 4 && whole.startsWith(QLatin1String("$$")) && whole.endsWith(QLatin1String("$$"))) {
        formula = match.captured(1);
        isInline = QStringLiteral("false");
    } else if (whole.size() >= 2 && whole.startsWith(QLatin1Char('$')) && whole.endsWith(QLatin1Char('$'))) {
        formula = match.captured(2);
        isInline = QStringLiteral("true");
    }
    output.addElement(QStringLiteral("latex"),
                      {{QStringLiteral("content"), formula.trimmed()}, {QStringLiteral("isInline"), isInline}}, whole);
    return true;
}

namespace {

// A typeset formula as a picture at one text size, colour and pixel density.
struct FormulaPicture
{
    QImage image;
    QSizeF size;       // logical
    qreal descent = 0; // below the baseline
};

// Never below 1, and 1 when there is no GUI application.
qreal screenDpr()
{
    return qGuiApp ? qMax<qreal>(1, qGuiApp->devicePixelRatio()) : 1;
}

using PicturePtr = std::shared_ptr<const FormulaPicture>;

// Returns null when the SVG has no usable viewBox or doesn't load; only successes are cached.
// `key` must identify the SVG, as the cache compares the key and not the bytes. The cache has no
// lock, so calls must stay on one thread.
PicturePtr picture(const QByteArray &svg, const QString &key, qreal px, const QColor &color)
{
    static QHash<QString, PicturePtr> cache;
    const qreal dpr = screenDpr();
    const QString full = key + QLatin1Char('|') + QString::number(px) + QLatin1Char('|') + color.name()
        + QLatin1Char('|') + QString::number(dpr);
    if (auto it = cache.constFind(full); it != cache.constEnd())
        return *it;
    static const QRegularExpression viewBox(
        QStringLiteral("viewBox=\"([-0-9.eE]+) ([-0-9.eE]+) ([-0-9.eE]+) ([-0-9.eE]+)\""));
    const auto m = viewBox.match(QString::fromUtf8(svg.left(600)));
    if (!m.hasMatch())
        return nullptr;
    // The viewBox counts 1000 units to the em with the baseline at y = 0. For "0 -750 2000 1000"
    // at 16 px the picture is 32 by 16 and its descent (-750 + 1000) / 1000 * 16 = 4.
    const qreal vy = m.captured(2).toDouble();
    const qreal vw = m.captured(3).toDouble();
    const qreal vh = m.captured(4).toDouble();
    if (vw <= 0 || vh <= 0)
        return nullptr;
    QByteArray colored = svg;
    // The SVG is rendered on its own, with no surrounding text to take the current colour from, so
    // the colour is written in.
    colored.replace("currentColor", color.name().toLatin1());
    QSvgRenderer renderer(colored);
    if (!renderer.isValid())
        return nullptr;
    FormulaPicture p;
    p.size = QSizeF(vw / 1000 * px, vh / 1000 * px);
    p.descent = qMax<qreal>(0, (vy + vh) / 1000 * px);
    // Rounded up to whole device pixels so that no edge is cut: a width of 32.2 at density 1.5
    // gives 48.3, hence 49.
    p.image = QImage(qCeil(p.size.width() * dpr), qCeil(p.size.height() * dpr), QImage::Format_ARGB32_Premultiplied);
    p.image.fill(Qt::transparent);
    {
        // The scope ends the painter before the image is changed and moved.
        QPainter painter(&p.image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), p.size * dpr));
    }
    // Set only after rendering, which worked in device pixels; set earlier, the painter would
    // apply the density a second time.
    p.image.setDevicePixelRatio(dpr);
    auto shared = std::make_shared<const FormulaPicture>(std::move(p));
    cache.insert(full, shared);
    return shared;
}

// An inline formula: the picture in the text flow, standing on the baseline with its descent below it.
class InlineFormulaEmbed : public MdEmbed
{
public:
    InlineFormulaEmbed(PicturePtr p, QString source) : m_p(p), m_source(std::move(source)) { }
    // Ignores the available width: an inline formula isn't scaled down.
    QSizeF size(qreal) const override { return m_p->size; }
    qreal descent() const override { return m_p->descent; }
    void paint(QPainter *painter, const QRectF &rect) const override
    {
        // whole pixels keep the strokes crisp
        painter->drawImage(QPointF(qRound(rect.left()), qRound(rect.top())), m_p->image);
    }
    QString text() const override { return m_source; }

private:
    PicturePtr m_p;
    QString m_source;
};

// A display formula: a box as wide as the line with the formula (or its source as text) centred, 16 px of space
// above and below.
class DisplayFormulaEmbed : public MdEmbed
{
public:
    DisplayFormulaEmbed(PicturePtr p, QString source, MdTextStyle style)
        : m_p(p), m_source(std::move(source)), m_style(std::move(style))
    {
    }
    // Takes the full line width. A 200 by 40 formula on a 400 px line gives a box of 400 by 72; on
    // a 100 px line it shrinks to 100 by 20 and the box is 52 high.
    QSizeF size(qreal availableWidth) const override
    {
        const QSizeF content = contentSize(availableWidth);
        return QSizeF(qMax<qreal>(availableWidth, 1), content.height() + 2 * kDisplayFormulaSpacing);
    }
    void paint(QPainter *painter, const QRectF &rect) const override
    {
        const QSizeF content = contentSize(rect.width());
        const QRectF target(qRound(rect.left() + (rect.width() - content.width()) / 2),
                            qRound(rect.top() + kDisplayFormulaSpacing), content.width(), content.height());
        if (m_p) {
            painter->save();
            // At its natural size the image is drawn without resampling, which keeps it sharp;
            // only a shrunken one needs smoothing.
            if (content == m_p->size) {
                painter->drawImage(target.topLeft(), m_p->image);
            } else {
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, m_p->image);
            }
            painter->restore();
            return;
        }
        painter->save();
        // Reached both while typesetting is pending and after a failure; build() has already put
        // the matching colour into the style.
        painter->setFont(m_style.font(QFont()));
        painter->setPen(m_style.color.value_or(Qt::red));
        painter->drawText(target, Qt::AlignCenter | Qt::TextWordWrap, m_source);
        painter->restore();
    }
    QString text() const override { return m_source; }

private:
    QSizeF contentSize(qreal availableWidth) const
    {
        if (m_p) {
            QSizeF s = m_p->size;
            if (availableWidth > 0 && s.width() > availableWidth)
                s = QSizeF(availableWidth, s.height() * availableWidth / s.width());
            return s;
        }
        const QFontMetricsF fm(m_style.font(QFont()));
        // The huge height leaves the width as the only limit, so long source text wraps instead of
        // being cut.
        const QRectF r = fm.boundingRect(QRectF(0, 0, qMax<qreal>(availableWidth, 1), 1e6),
                                         Qt::AlignCenter | Qt::TextWordWrap, m_source);
        return r.size();
    }
    PicturePtr m_p;
    QString m_source;
    MdTextStyle m_style;
};

} // namespace

LatexNode::LatexNode(QMap<QString, QString> attrs, QString text, MdConfig cfg)
    : attributes(std::move(attrs)), textContent(std::move(text)), config(std::move(cfg))
{
}

MdInlineSpan LatexNode::build() const
{
    const QString formula = attributes.value(QStringLiteral("content"));
    const bool isInline = attributes.value(QStringLiteral("isInline")) == QLatin1String("true");
    const MdTextStyle style = parentStyle().value_or(config.paragraphStyle());
    MdInlineSpan span;
    // A formula of blanks only, such as "$ $", is empty after trimming and stays as its source
    // text.
    if (formula.isEmpty()) {
        span.text = textContent;
        span.style = style;
        return span;
    }
    const qreal px = style.fontSize.value_or(config.paragraphSize);
    const QColor color = isDark() ? QColor(Qt::white) : QColor(Qt::black);
    // The reference points into the engine's cache, so it is read here before anything can add to
    // or clear that cache.
    const MathJaxEngine::Svg &svg = MathJaxEngine::instance().svg(formula, !isInline);
    PicturePtr p;
    MdTextStyle fallback = style;
    if (!svg.done) {
        MdAsync::markPending();
        fallback.color = config.mutedText; // the source stands in until the formula is typeset
    } else {
        // The prefix keeps the two forms apart, as the same TeX gives different SVGs inline and
        // displayed.
        if (svg.ok)
            p = picture(svg.svg, (isInline ? QStringLiteral("I") : QStringLiteral("D")) + formula, px, color);
        if (!p)
            fallback.color = QColor(Qt::red);
    }
    // A display formula is an embed even without a picture, so the source keeps its centred box;
    // an inline one falls back to ordinary text in the flow.
    if (!isInline) {
        span.embed = std::make_shared<DisplayFormulaEmbed>(p, textContent, fallback);
        return span;
    }
    if (p) {
        span.embed = std::make_shared<InlineFormulaEmbed>(p, textContent);
        return span;
    }
    span.text = textContent;
    span.style = fallback;
    return span;
}

const MdTagBinding &latexGenerator()
{
    static const MdTagBinding binding{
        QStringLiteral("latex"),
        [](const MdElement &e, const MdConfig &config, const MdNodeVisitor &) -> std::unique_ptr<MdSpanNode> {
            return std::make_unique<LatexNode>(e.attributes, e.textContent(), config);
        }};
    return binding;
}
