/*
 * Draws a bordered panel with a record's text and puts it on a page with a back bar and a floating
 * copy button. The page takes title and text from its tree node, keeps the text in m_text and
 * hands both to the panel; when the node reports a change it does so again. Copying reads m_text
 * and not the panel. The two labels of the panel are cut to its width on each resize, so their
 * full strings are kept apart from what they show.
 */
#include "app/qx_spotting_files.h"

#include "common/qx_app_bar.h"
#include "common/qx_common.h"
#include "common/qx_font.h"
#include "common/qx_icons.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

StudyRecordPanel::StudyRecordPanel(const QString &smallLine, const QString &text, int headingSize, int headingInset,
                                   QWidget *parent)
    : QWidget(parent), m_headingText(zhEn("学习记录", "Study Record")), m_headingInset(headingInset)
{
    setObjectName(QStringLiteral("studyRecordPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    // Null and empty differ here: a null line leaves the label out for good and setSmallLine()
    // then does nothing, while an empty one makes a label that can be filled later.
    if (!smallLine.isNull()) {
        m_small = new QLabel(this);
        m_small->setObjectName(QStringLiteral("recordTitle"));
        m_small->setTextFormat(Qt::PlainText);
        m_small->setFont(qxPixelFont(12));
        // The label itself stays blank until resizeEvent() knows the width and cuts this full
        // string to it.
        m_small->setProperty("fullText", smallLine);
        column->addWidget(m_small);
    }
    m_heading = new QLabel(m_headingText, this);
    m_heading->setObjectName(QStringLiteral("recordHeading"));
    m_heading->setFont(qxPixelFont(headingSize, true));
    column->addWidget(m_heading);
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("recordText"));
    m_text->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(qxPixelFont(20));
    m_text->setPlainText(text);
    column->addWidget(m_text, 1);
    connect(&rootStore(), &RootStore::changed, this, &StudyRecordPanel::applyTheme);
    applyTheme();
}

void StudyRecordPanel::setText(const QString &text)
{
    // Setting the same text again would drop the reader's selection and scroll position, so an
    // unchanged text is left alone.
    if (m_text->toPlainText() != text)
        m_text->setPlainText(text);
}

void StudyRecordPanel::setSmallLine(const QString &line)
{
    if (!m_small)
        return;
    // Kept uncut for later resizes. The shown line is cut to the width less the two 16 px margins,
    // so a panel 400 px wide leaves 368 px; simplified() turns line breaks into spaces to keep it
    // on one line.
    m_small->setProperty("fullText", line);
    m_small->setText(
        QFontMetrics(m_small->font()).elidedText(line.simplified(), Qt::ElideRight, qMax(0, width() - 32)));
}

void StudyRecordPanel::setRightInset(int inset)
{
    // The inset replaces the 16 px right margin and is not added to it, so callers pass the whole
    // distance.
    layout()->setContentsMargins(16, 12, inset, 12);
}

void StudyRecordPanel::applyTheme()
{
    const qx_theme_color &t = qx_theme::theme();
    // small grey type in both looks (the icon colour is green in the dark one): a mid grey that reads on either
    const QColor grey = qx_style::midGrey();
    if (m_small)
        m_small->setStyleSheet(QStringLiteral("color: %1;").arg(grey.name()));
    m_heading->setStyleSheet(QStringLiteral("color: %1;").arg(t.textColor.name()));
    m_text->setStyleSheet(
        QStringLiteral("QPlainTextEdit { color: %1; background: transparent; }").arg(t.textColor.name()));
    qx_style::applyScrollBars(m_text);
    // The border is painted in paintEvent() and not by a style sheet, so a new border colour needs
    // a repaint.
    update();
}

void StudyRecordPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int headingWidth = qMax(0, width() - m_headingInset);
    m_heading->setMaximumWidth(headingWidth);
    // Cut from m_headingText and not from the label's present text, which may already be
    // shortened; this way a wider panel gets the whole heading back. With an inset of 180, a panel
    // 600 px wide leaves it 420 px.
    m_heading->setText(QFontMetrics(m_heading->font()).elidedText(m_headingText, Qt::ElideRight, headingWidth));
    if (m_small) {
        const QString full = m_small->property("fullText").toString().simplified();
        m_small->setText(QFontMetrics(m_small->font()).elidedText(full, Qt::ElideRight, qMax(0, width() - 32)));
    }
}

void StudyRecordPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(qx_theme::theme().borderColor, 1));
    p.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half pixel inset keeps the line inside the widget
    // and on whole pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

QToolButton *floatingIconButton(const QString &icon, const QString &tooltip, int size, QWidget *parent)
{
    // The colours are read once, when the button is made. The button joins no layout here: the
    // caller places it.
    const qx_theme_color &t = qx_theme::theme();
    auto *button = new QToolButton(parent);
    button->setIcon(qxIcon(icon, Qt::white, 24));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(tooltip);
    button->setFixedSize(size, size);
    button->setCursor(Qt::PointingHandCursor);
    // Half the size as corner radius makes the square a circle: 56 px gives 28.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                                         "QToolButton:hover { background: %3; }")
                              .arg(t.accentColor.name())
                              .arg(size / 2)
                              .arg(t.accentColor.darker(115).name()));
    button->raise();
    return button;
}

Tovik_Spotting_study_history::Tovik_Spotting_study_history(TreeNodePtr node, const QString &devtype, QWidget *parent)
    : QWidget(parent), m_node(std::move(node)), m_devtype(devtype)
{
    setObjectName(QStringLiteral("Tovik_Spotting_study_history"));
    // A missing node and a null text both become "", so the page opens empty until the record's
    // text arrives.
    m_text = m_node && !m_node->record().text.isNull() ? m_node->record().text : QStringLiteral("");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // a transparent bar with only the back arrow
    m_bar = new QX_AppBar(QString(), true, this);
    m_bar->setFixedHeight(40);
    column->addWidget(m_bar);
    // QString("") is empty but not null, so the panel makes its small line even without a node.
    m_panel = new StudyRecordPanel(m_node ? m_node->title : QString(""), m_text, 22, 180, this);
    auto *margins = new QVBoxLayout;
    margins->setContentsMargins(16, 4, 16, 16);
    margins->addWidget(m_panel);
    column->addLayout(margins, 1);
    m_copy = floatingIconButton(QStringLiteral("copy"), zhEn("复制", "Copy"), 56, this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    // m_text is read at the moment of the click, so a text that arrived after opening is the one
    // copied.
    connect(m_copy, &QToolButton::clicked, this, [this]() { copymsg(m_text, this); });
    // the record's text may arrive after the page has opened: the page follows the record
    connect(&TreeNodeEvents::instance(), &TreeNodeEvents::nodeChanged, this, [this](const TreeNodeData *changed) {
        // The signal is shared by the whole tree, so changes of other nodes are dropped by
        // comparing addresses.
        if (!m_node || changed != m_node.get())
            return;
        m_text = !m_node->record().text.isNull() ? m_node->record().text : QStringLiteral("");
        m_panel->setSmallLine(m_node->title);
        m_panel->setText(m_text);
    });
}

void Tovik_Spotting_study_history::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // 32 px is the page's 16 px margin plus 16 px inside the panel's border. On a page of 800 by
    // 600 the 56 px button lands at 712, 512.
    m_copy->move(width() - m_copy->width() - 32, height() - m_copy->height() - 32);
    m_copy->raise();
}
