#include "AI-FLOW/af_flow_element.h"

#include "AI-FLOW/af_flow_component.h"
#include "AI-FLOW/af_flow_design.h"
#include "AI-FLOW/af_flow_links.h"
#include "client/qx_parameter_record.h"
#include "common/qx_common.h"
#include "common/qx_elided_label.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_keyvalue.h"
#include "common/qx_overlay.h"
#include "common/qx_spin_edit.h"
#include "common/qx_theme_style.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Kept on the toolbar and its buttons, for fitting them to a narrow element.
constexpr char kToolbarWidth[] = "toolbarWidth";
constexpr char kToolIcon[] = "toolIcon";
constexpr char kToolColour[] = "toolColour";

int px(double v)
{
    return qMax(0, qRound(v));
}

QFont fontAt(double size)
{
    return qxPixelFont(qMax(1, qRound(size)));
}

// A rounded box in one colour with an optional border and, below and right of it, a grey shadow of the given offset.
class RoundBox : public QWidget
{
public:
    RoundBox(QColor fill, double radius, QWidget *parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}
    void setBorder(QColor colour, double width)
    {
        m_border = colour;
        m_borderWidth = width;
    }
    void setShadow(double offset) { m_shadow = offset; }
    void setRadius(double radius)
    {
        m_radius = radius;
        update();
    }
    double shadowInset() const { return m_shadow > 0.01 ? std::min(m_shadow, 6.0) : 0; }
    // The inner margin at the sides, at most an eighth of the box's width: in a narrow element the margins give way
    // before the editor inside does.
    void setSideMargin(int side)
    {
        m_side = side;
        fitSides();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fitSides();
    }
    void fitSides()
    {
        if (m_side < 0 || !layout())
            return;
        const int side = std::min(m_side, width() / 8);
        const QMargins now = layout()->contentsMargins();
        if (now.left() != side || now.right() != side)
            layout()->setContentsMargins(side, now.top(), side, now.bottom());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double b = std::max(m_borderWidth, 0.0);
        const double inset = shadowInset();
        const QRectF box = QRectF(rect()).adjusted(b / 2, b / 2, -b / 2 - inset, -b / 2 - inset);
        if (inset > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(128, 128, 128, 90));
            p.drawRoundedRect(box.translated(inset, inset), m_radius, m_radius);
        }
        p.setPen(b > 0 ? QPen(m_border, b) : QPen(Qt::NoPen));
        p.setBrush(m_fill);
        p.drawRoundedRect(box, m_radius, m_radius);
    }

private:
    int m_side = -1;
    QColor m_fill;
    double m_radius;
    QColor m_border;
    double m_borderWidth = 0;
    double m_shadow = 0;
};

// The choice editor. A combo box clips its text where it has too little room; this one ends it in "…", so that a
// narrow element shows the choice's start: its first character and "…" at the least, for which the arrow gives way.
class ChoiceBox : public QComboBox
{
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        const QString &text = option.currentText;
        const QString head = text.left(!text.isEmpty() && text.at(0).isHighSurrogate() ? 2 : 1) + QChar(0x2026);
        const int least = qMax(3 * fontMetrics().averageCharWidth(), fontMetrics().horizontalAdvance(head));
        if (field.width() < least) {
            // too narrow for the arrow and the text's start: the text alone, its start and "…" (a tap still opens
            // the list)
            option.subControls &= ~QStyle::SC_ComboBoxArrow;
            painter.drawComplexControl(QStyle::CC_ComboBox, option);
            field = rect().adjusted(2, 0, -2, 0);
            const QString shown = elideKeepingStart(fontMetrics(), text, field.width());
            style()->drawItemText(&painter, field, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), shown,
                                  QPalette::ButtonText);
            return;
        }
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = elideKeepingStart(fontMetrics(), text, field.width());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A box of the field colour around one editor (sized by sizeFieldBox).
RoundBox *fieldBox(const QString &key, QWidget *editor, QWidget *parent)
{
    auto *box = new RoundBox(qx_theme::theme().panelColor, 0, parent);
    box->setObjectName(QStringLiteral("editor:") + key);
    auto *row = new QHBoxLayout(box);
    row->setSpacing(0);
    editor->setParent(box);
    row->addWidget(editor);
    return box;
}

// The editor box at zoom z: its height and inner margins (at the sides, above and below) are given at zoom 1.
void sizeFieldBox(RoundBox *box, double z, double height, double side, double vertical)
{
    box->setRadius(8 * z);
    box->setFixedHeight(px(height * z));
    box->layout()->setContentsMargins(px(side * z), px(vertical * z), px(side * z), px(vertical * z));
    box->setSideMargin(px(side * z));
}

// A gap in a row or a column, its length set by setGap.
QSpacerItem *addGap(QBoxLayout *layout)
{
    auto *gap = new QSpacerItem(0, 0);
    layout->addSpacerItem(gap);
    return gap;
}

void setGap(QBoxLayout *layout, QSpacerItem *gap, double length)
{
    const int l = px(length);
    const bool row = layout->direction() == QBoxLayout::LeftToRight || layout->direction() == QBoxLayout::RightToLeft;
    if (row)
        gap->changeSize(l, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    else
        gap->changeSize(0, l, QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->invalidate();
}

// The kit's thin bar at the zoom (the platform's bar took a fifth of a narrow element); it follows the look by itself.
void zoomBar(QScrollBar *bar, double z)
{
    qx_style::applyScrollBar(bar, qMax(3, px(8 * z)));
}

// Editors draw on their box: no frame, no background of their own.
void plain(QWidget *editor)
{
    editor->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Text, qx_theme::theme().textColor);
    editor->setPalette(pal);
    editor->setAutoFillBackground(false);
}

bool isNumber(const Json *v)
{
    return v && v->is_number();
}

double numberOr(const Json &p, const char *key, double fallback)
{
    const Json *v = jFind(p, key);
    return isNumber(v) ? v->get<double>() : fallback;
}

// Opens the text editor on a long text; its OK stores the text and redraws the page.
QCoro::Task<> editLongText(QPointer<AIFlowDesignHomepage> page, ElementPtr element, std::string key)
{
    if (!page)
        co_return;
    auto *controller =
        new QX_TextController(FlowComponent::parameterText(FlowComponent::properties(element->data)[key]), page.data());
    QPointer<QX_TextController> keep(controller);
    const std::function<void(QString)> done = [page, element, key](QString text) {
        Json &p = FlowComponent::properties(element->data)[key];
        if (!p.is_object())
            p = Json::object();
        p["value"] = toStd(text);
        if (page)
            page->elementEdited(element);
    };
    QWidget *context = page.data();
    QCoro::Task<> editing = editText(controller, context, done);
    co_await editing;
    if (keep)
        keep->deleteLater();
}

} // namespace

FlowElementView::Editor FlowElementView::editorFor(const Json &p)
{
    const QString type = jStr(p, "type");
    if ((type == QLatin1String("integer") || type == QLatin1String("number")) && jFind(p, "maximum"))
        return Editor::Spinner;
    if (jFind(p, "dict"))
        return Editor::Choice;
    if (jFind(p, "maxLength") && type == QLatin1String("string"))
        return Editor::LongText;
    if (type == QLatin1String("object"))
        return Editor::KeyValue;
    return Editor::Line;
}

FlowElementView::FlowElementView(AIFlowDesignHomepage *page, ElementPtr element, QWidget *parent)
    : QWidget(parent), m_page(page), m_element(std::move(element)), m_z(page->dashboard().zoomFactor())
{
    setObjectName(QStringLiteral("flowElementView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_band = new QWidget(this);
    m_band->setObjectName(QStringLiteral("toolbarBand"));
    m_band->installEventFilter(this); // the toolbar follows the element's width
    auto *row = new QHBoxLayout(m_band);
    row->setSpacing(0);
    row->addStretch(1);
    onZoom([band = m_band, row](double z) {
        band->setFixedHeight(px(50 * z));
        row->setContentsMargins(0, 0, 0, px(10 * z));
    });
    column->addWidget(m_band);
    m_body = buildBody();
    column->addWidget(m_body, 1);
    showSelection();
}

void FlowElementView::showSelection()
{
    const bool selected = m_page->dashboard().findElementIndexById(m_element->id) == m_page->selectedIndex();
    const bool wanted = selected && !m_element->resizable && m_page->editable();
    if (wanted && !m_toolbar) {
        m_toolbar = buildToolbar();
        m_toolbar->setParent(m_band);
        static_cast<QHBoxLayout *>(m_band->layout())->insertWidget(0, m_toolbar);
        fitToolbar();
        m_toolbar->show();
    } else if (!wanted && m_toolbar) {
        // a press on one of its buttons may still be running
        m_toolbar->hide();
        m_toolbar->deleteLater();
        m_toolbar = nullptr;
        m_toolbarZoomRules.clear();
    }
    auto *body = static_cast<RoundBox *>(m_body);
    body->setBorder(QColor::fromRgba(m_element->borderColor), m_element->borderThickness);
    body->update();
}

FlowElementView::~FlowElementView() = default;

void FlowElementView::onZoom(ZoomRule rule)
{
    rule(m_z);
    m_zoomRules.push_back(std::move(rule));
}

void FlowElementView::onToolbarZoom(ZoomRule rule)
{
    rule(m_z);
    m_toolbarZoomRules.push_back(std::move(rule));
}

void FlowElementView::rescale(double z)
{
    if (z == m_z)
        return;
    m_z = z;
    for (const ZoomRule &rule : m_zoomRules)
        rule(z);
    for (const ZoomRule &rule : m_toolbarZoomRules)
        rule(z);
    m_layoutStale = true;
    if (isVisible())
        layOutNow();
}

void FlowElementView::fitToolbar()
{
    if (!m_toolbar)
        return;
    // w·z wide where the element has the room; in a narrower element the toolbar takes the element's width and its
    // buttons shrink alike, so that none of them (the mapping button last) is cut off
    const auto *row = static_cast<QHBoxLayout *>(m_toolbar->layout());
    const QList<QToolButton *> buttons = m_toolbar->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
    const int full = px(m_toolbar->property(kToolbarWidth).toDouble());
    const int room = m_band->width() > 0 ? m_band->width() : full;
    const int width = qMax(1, qMin(full, room));
    if (m_toolbar->width() != width || m_toolbar->minimumWidth() != width)
        m_toolbar->setFixedWidth(width);
    const QMargins margins = row->contentsMargins();
    const int n = int(buttons.size());
    const int share = n > 0 ? (width - margins.left() - margins.right() - (n - 1) * row->spacing()) / n : 0;
    const int size = qMax(1, qMin(px(24 * m_z), share));
    for (QToolButton *b : buttons) {
        if (b->width() == size && b->minimumWidth() == size && b->iconSize() == QSize(size, size))
            continue;
        b->setFixedSize(size, size);
        b->setIconSize(QSize(size, size));
        b->setIcon(qxIcon(b->property(kToolIcon).toString(), b->property(kToolColour).value<QColor>(), size));
    }
}

void FlowElementView::layOutNow()
{
    // the parts' layouts, the innermost first: each takes the sizes its parts have now, so the first frame after a
    // rescale is the final one (the posted layout requests would take a turn of the event loop for each level)
    m_layoutStale = false;
    const QList<QWidget *> parts = findChildren<QWidget *>();
    for (auto it = parts.crbegin(); it != parts.crend(); ++it)
        if (QLayout *l = (*it)->layout())
            l->activate();
    layout()->activate();
}

void FlowElementView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // rescaled while hidden (off the canvas)
    if (m_layoutStale)
        layOutNow();
}

QToolButton *FlowElementView::toolButton(const QString &objectName) const
{
    return m_toolbar ? m_toolbar->findChild<QToolButton *>(objectName) : nullptr;
}

QWidget *FlowElementView::editorBox(const QString &key) const
{
    return findChild<QWidget *>(QStringLiteral("editor:") + key);
}

Json &FlowElementView::parameter(const std::string &key)
{
    Json &p = FlowComponent::properties(m_element->data)[key];
    if (!p.is_object())
        p = Json::object();
    return p;
}

QWidget *FlowElementView::buildToolbar()
{
    const qx_theme_color &c = qx_theme::theme();
    const QString type = FlowComponent::dataType(m_element->data);
    const bool input = type == QLatin1String(FlowComponent::flowInputType);
    const bool output = type == QLatin1String(FlowComponent::flowOutputType);
    auto *box = new RoundBox(c.backgroundColor, 0, nullptr);
    box->setObjectName(QStringLiteral("elementToolbar"));
    box->setBorder(c.borderColor, 1);
    auto *row = new QHBoxLayout(box);
    const double width = input ? 100 : output ? 70 : 125;
    onToolbarZoom([this, box, row, width](double z) {
        box->setRadius(10 * z);
        box->setProperty(kToolbarWidth, width * z);
        box->setFixedHeight(px(40 * z));
        const int margin = px(4 * z);
        row->setContentsMargins(margin, margin, margin, margin);
        row->setSpacing(px(4 * z));
        fitToolbar();
    });
    QPointer<AIFlowDesignHomepage> page(m_page);
    const ElementPtr element = m_element;
    const auto add = [&](const char *name, const char *icon, QColor colour, std::function<void()> action) {
        auto *b = new QToolButton(box);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setProperty(kToolIcon, QString::fromLatin1(icon));
        b->setProperty(kToolColour, colour);
        onToolbarZoom([this](double) { fitToolbar(); });
        connect(b, &QToolButton::clicked, box, [action = std::move(action)] { action(); });
        row->addWidget(b);
    };
    if (!input && !output)
        add("elementDelete", "delete", c.deleteIconColor, [page] {
            if (page)
                page->deleteSelected();
        });
    add("elementUnlink", "link_off", c.textColor, [page] {
        if (page)
            page->unlinkSelected();
    });
    add("elementResize", "open_in_full", c.textColor, [page] {
        if (page)
            page->resizeSelected();
    });
    if (!output)
        add("elementMapping", "tune", c.textColor, [page, element] {
            if (page)
                page->editMapping(element);
        });
    row->addStretch(1);
    return box;
}

QWidget *FlowElementView::buildBody()
{
    const qx_theme_color &c = qx_theme::theme();
    const FlowElement &e = *m_element;
    auto *body = new RoundBox(c.backgroundColor, 0, this);
    body->setObjectName(QStringLiteral("elementBody"));
    body->setBorder(QColor::fromRgba(e.borderColor), e.borderThickness);
    body->setShadow(e.elevation);
    auto *outer = new QVBoxLayout(body);
    const int inset = qRound(body->shadowInset());
    onZoom([body, outer, inset](double z) {
        body->setRadius(8 * z);
        const int margin = px(8 * z);
        outer->setContentsMargins(margin, margin, margin + inset, margin + inset);
    });
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("elementScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    onZoom([bar = scroll->verticalScrollBar()](double z) { zoomBar(bar, z); });
    outer->addWidget(scroll);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    // the content is as wide as the element, never wider (there is no sideways scrolling): an element made narrower
    // than its editors cuts its title with "…" and narrows the editors, whose buttons stay in view
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header: an empty place, then the title over the name.
    auto *header = new QWidget(content);
    header->setObjectName(QStringLiteral("elementHeader"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 1);
    headerRow->setSpacing(0);
    QSpacerItem *place = addGap(headerRow);
    QSpacerItem *beside = addGap(headerRow);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    auto *title = new QX_ElidedLabel(FlowComponent::dataTitle(e.data), header);
    title->setObjectName(QStringLiteral("elementTitle"));
    auto *name = new QX_ElidedLabel(jStr(e.data, "name"), header);
    name->setObjectName(QStringLiteral("elementName"));
    m_header = {header, headerRow, place, beside, title};
    header->installEventFilter(this);
    onZoom([this, header, title, name](double z) {
        header->setFixedHeight(px(55 * z));
        title->setFont(fontAt(18 * z));
        name->setFont(fontAt(8 * z));
        fitHeader();
    });
    for (QLabel *l : {static_cast<QLabel *>(title), static_cast<QLabel *>(name)}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, c.textColor);
        l->setPalette(pal);
        l->setMinimumWidth(0);
    }
    names->addStretch(1);
    names->addWidget(title);
    names->addWidget(name);
    names->addStretch(1);
    headerRow->addLayout(names, 1);
    auto *line = new QWidget(content);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette linePal = line->palette();
    linePal.setColor(QPalette::Window, c.borderColor);
    line->setPalette(linePal);
    column->addWidget(header);
    column->addWidget(line);
    const auto gap = [this, column] {
        QSpacerItem *g = addGap(column);
        onZoom([column, g](double z) { setGap(column, g, 8 * z); });
    };
    gap();

    const Json *params = jFind(e.data, "properties");
    if (params && params->is_object()) {
        for (auto it = params->begin(); it != params->end(); ++it) {
            // cut with "…" in an element narrower than the title, never in the middle of a character
            auto *label = new QX_ElidedLabel(jStr(it.value(), "title"), content);
            label->setMinimumWidth(0);
            label->setObjectName(QStringLiteral("parameterTitle"));
            onZoom([label](double z) { label->setFont(fontAt(12 * z)); });
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, c.textColor);
            label->setPalette(pal);
            column->addWidget(label);
            gap();
            column->addWidget(buildEditor(it.key(), content));
            gap();
        }
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return body;
}

QWidget *FlowElementView::buildEditor(const std::string &key, QWidget *parent)
{
    const QString qkey = toQ(key);
    Json &p = parameter(key);
    const ElementPtr element = m_element;
    QPointer<AIFlowDesignHomepage> page(m_page);
    // Each edit finds the parameter again: the data may have been changed in between.
    const auto stored = [element, key]() -> Json & {
        Json &q = FlowComponent::properties(element->data)[key];
        if (!q.is_object())
            q = Json::object();
        return q;
    };
    switch (editorFor(p)) {
    case Editor::Spinner: {
        const bool integer = jStr(p, "type") == QLatin1String("integer");
        const double minimum = numberOr(p, "minimum", 0);
        const double maximum = numberOr(p, "maximum", minimum);
        auto *spin = new SpinEdit(
            numberOr(p, "value", minimum), minimum, maximum, integer ? 0 : 2,
            [stored, integer, page](double v) {
                if (integer)
                    stored()["value"] = static_cast<long long>(std::llround(v));
                else
                    stored()["value"] = v;
                if (page)
                    page->setChanged();
            },
            m_z);
        // the spinner keeps its field 8·z inside its own box above and below: the box's margins are at the sides
        // only, or the two would leave the 24·z field less height than it has and cut its digits
        RoundBox *box = fieldBox(qkey, spin, parent);
        onZoom([box, spin](double z) {
            sizeFieldBox(box, z, 40, 8, 0);
            spin->setScale(z);
        });
        return box;
    }
    case Editor::Choice: {
        auto *combo = new ChoiceBox;
        combo->setObjectName(QStringLiteral("choiceEditor"));
        // as narrow as the element: the chosen text is cut with "…" (see ChoiceBox), never the box at the edge
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->setMinimumContentsLength(1);
        combo->setFrame(false);
        auto *view = new QListView(combo);
        view->setStyleSheet(QStringLiteral("QListView::item { min-height: 48px; }"));
        combo->setView(view);
        QStringList items;
        if (const Json *dict = jFind(p, "dict"); dict && dict->is_array())
            for (const Json &item : *dict)
                items << parameterValueText(item);
        combo->addItems(items);
        const Json *value = jFind(p, "value");
        combo->setCurrentIndex(value ? items.indexOf(parameterValueText(*value)) : -1);
        connect(combo, &QComboBox::activated, combo, [stored, page, element, key, items](int index) {
            if (index < 0 || index >= items.size())
                return;
            stored()["value"] = toStd(items[index]);
            if (!page)
                return;
            if (FlowComponent::dataType(element->data) == QLatin1String(FlowComponent::subflowType) &&
                key == "flowname") {
                const std::optional<Json> flow = page->getflowcallid(items[index]);
                FlowLinks::applySubflow(element->data, flow ? &*flow : nullptr);
            }
            page->elementEdited(element);
        });
        plain(combo);
        qx_style::applyComboBox(combo, true); // on its field box: the arrow and the popup in the kit's colours
        RoundBox *box = fieldBox(qkey, combo, parent);
        onZoom([box, combo](double z) {
            sizeFieldBox(box, z, 40, 8, 8);
            combo->setFont(fontAt(12 * z));
            // the arrow and its area at the zoom too: at 0.33 a 12-px arrow stood three times the text's height
            qx_style::setComboBoxScale(combo, z);
            // a combo box keeps the minimum size of its first font until its style changes: as if it did
            QEvent restyled(QEvent::StyleChange);
            QCoreApplication::sendEvent(combo, &restyled);
        });
        return box;
    }
    case Editor::LongText: {
        const bool long_ = jStr(p, "maxLength").toDouble() > 1024;
        auto *text = new QPlainTextEdit;
        text->setObjectName(QStringLiteral("longTextEditor"));
        text->setFrameShape(QFrame::NoFrame);
        text->setPlainText(FlowComponent::parameterText(p));
        plain(text);
        text->viewport()->setAutoFillBackground(false);
        connect(text, &QPlainTextEdit::textChanged, text, [stored, text, page] {
            stored()["value"] = toStd(text->toPlainText());
            if (page)
                page->setChanged();
        });
        text->viewport()->installEventFilter(this);
        text->viewport()->setProperty("parameterKey", qkey);
        RoundBox *box = fieldBox(qkey, text, parent);
        onZoom([box, text, height = long_ ? 200.0 : 80.0](double z) {
            sizeFieldBox(box, z, height, 8, 8);
            text->setFont(fontAt(12 * z));
            zoomBar(text->verticalScrollBar(), z);
            zoomBar(text->horizontalScrollBar(), z);
        });
        return box;
    }
    case Editor::KeyValue: {
        if (!jFind(p, "value"))
            p["value"] = Json::object();
        const Json &v = p["value"];
        auto controller = std::make_shared<keyValueListController>();
        if (v.is_array())
            controller->value = v;
        else if (v.is_object() && !v.empty())
            controller->value = Json::array({v});
        m_controllers << controller;
        auto *list = new keyValueList(
            controller.get(),
            [stored, page, element](keyValueListController *changed) {
                stored()["value"] = changed->value;
                if (page)
                    page->elementEdited(element);
            },
            m_z);
        list->setObjectName(QStringLiteral("keyValueEditor"));
        RoundBox *box = fieldBox(qkey, list, parent);
        onZoom([box, list, stored](double z) {
            // as tall as the stored value's items
            const Json *value = jFind(stored(), "value");
            const size_t n = value && (value->is_array() || value->is_object()) ? value->size() : 0;
            sizeFieldBox(box, z, 20.0 * double(n) + 30, 5, 5);
            list->setScale(z);
        });
        return box;
    }
    case Editor::Line:
        break;
    }
    auto *line = new QLineEdit;
    line->setObjectName(QStringLiteral("lineEditor"));
    line->setFrame(false);
    line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const Json *value = jFind(p, "value");
    line->setText(value ? parameterValueText(*value) : QString());
    // a long value (a sub-flow's call id) shows its start, as it reads, not its end where the cursor was left
    line->setCursorPosition(0);
    plain(line);
    connect(line, &QLineEdit::textEdited, line, [stored, page](const QString &text) {
        stored()["value"] = toStd(text);
        if (page)
            page->setChanged();
    });
    RoundBox *box = fieldBox(qkey, line, parent);
    onZoom([box, line](double z) {
        sizeFieldBox(box, z, 40, 0, 0);
        line->setFont(fontAt(12 * z));
    });
    return box;
}

void FlowElementView::fitHeader()
{
    const Header &h = m_header;
    if (!h.box)
        return;
    // as the spinner lets its arrows go first, the gaps before and beside the names give way before the title's
    // first character and "…", which an element at its narrowest would otherwise lose altogether
    const double place = 20 * m_z, beside = 10 * m_z;
    const QFontMetrics fm(h.title->font());
    const int least = fm.horizontalAdvance(h.title->fullText().left(1) + QChar(0x2026));
    const double spare = qMax(0, h.box->width() - least);
    const double share = h.box->width() <= 0 || spare >= place + beside ? 1.0 : spare / (place + beside);
    setGap(h.row, h.place, place * share);
    setGap(h.row, h.beside, beside * share);
}

bool FlowElementView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_band && event->type() == QEvent::Resize)
        fitToolbar();
    if (watched == m_header.box && event->type() == QEvent::Resize)
        fitHeader();
    if (event->type() == QEvent::MouseButtonDblClick) {
        const QVariant key = watched->property("parameterKey");
        if (key.isValid()) {
            editLongText(QPointer<AIFlowDesignHomepage>(m_page), m_element, toStd(key.toString()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
