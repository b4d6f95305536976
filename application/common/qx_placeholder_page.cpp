#include "common/qx_placeholder_page.h"

#include "common/qx_app_bar.h"
#include "common/qx_theme_style.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QX_PlaceholderPage::QX_PlaceholderPage(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPixelSize(22);
    label->setFont(f);
    layout->addWidget(label);
}

QX_StubLink stubPushLink(QWidget *from, const QString &text, std::function<QWidget *()> make)
{
    // The link may outlive the widget it was made for, so the widget is held weakly and a late
    // call does nothing.
    QPointer<QWidget> context(from);
    return {text, [context, make]() {
                if (!context)
                    return;
                // make() runs only once a navigator is found, so no page is built that nothing
                // would take over.
                if (Navigator *nav = Navigator::of(context))
                    nav->pushDetached(make());
            }};
}

QLabel *makeStubNote(QWidget *parent)
{
    auto *note = new QLabel(zhEn("尚未构建", "Not yet built"), parent);
    note->setObjectName(QStringLiteral("stubNote"));
    note->setAlignment(Qt::AlignCenter);
    QFont f = note->font();
    f.setPixelSize(18);
    note->setFont(f);
    QPalette pal = note->palette();
    pal.setColor(QPalette::WindowText, qx_theme::theme().menuIconColor);
    note->setPalette(pal);
    return note;
}

QX_AppBar *buildStubPage(QWidget *page, const QString &title, bool withBack, const QList<QX_StubLink> &links)
{
    // The page must come without a layout, since Qt does not replace one that is already set.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QX_AppBar *bar = nullptr;
    // Null and empty differ here: QString() leaves the bar out and the function returns nullptr,
    // while an empty but non-null title still gets a bar.
    if (!title.isNull()) {
        bar = new QX_AppBar(title, withBack, page);
        layout->addWidget(bar);
    }
    // This stretch and the equal one after the buttons share the spare height, which keeps the
    // note and its buttons in the middle.
    layout->addStretch(1);
    layout->addWidget(makeStubNote(page));
    for (const QX_StubLink &link : links) {
        auto *button = new QPushButton(link.text, page);
        button->setObjectName(QStringLiteral("stubLink"));
        button->setCursor(Qt::PointingHandCursor);
        // The connection holds its own copy of link.open, so the list may be a temporary; with the
        // page as context object it ends when the page is destroyed.
        QObject::connect(button, &QPushButton::clicked, page, link.open);
        layout->addSpacing(12);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return bar;
}

QX_StubMenuFrame::QX_StubMenuFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stubMenuFrame"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setFixedWidth(260);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    qx_style::applyScrollBars(scroll); // the kit's thin bar in both looks
    auto *column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("stubMenu"));
    m_menu = new QVBoxLayout(column);
    m_menu->setContentsMargins(8, 8, 8, 8);
    m_menu->setSpacing(0);
    // This stretch stays the last item and pushes the entries to the top. The add methods insert
    // at count() - 1, just before it: the first entry goes to 0 while the count is 1, the second
    // to 1 while it is 2.
    m_menu->addStretch(1);
    scroll->setWidget(column);
    row->addWidget(scroll);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(5);
    row->addWidget(line);
    auto *paneHolder = new QWidget(this);
    m_paneBox = new QVBoxLayout(paneHolder);
    m_paneBox->setContentsMargins(0, 0, 0, 0);
    row->addWidget(paneHolder, 1);
}

void QX_StubMenuFrame::addEntry(int id, const QString &text, PaneFactory make)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("menuEntry"));
    button->setFlat(true);
    button->setFixedHeight(50);
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, id]() { select(id); });
    m_menu->insertWidget(m_menu->count() - 1, button);
    m_entries.append({id, button, std::move(make)});
    paintEntry(button, false);
}

void QX_StubMenuFrame::addHeading(const QString &text)
{
    auto *label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("menuHeading"));
    label->setFixedHeight(50);
    label->setStyleSheet(QStringLiteral("font-size: 19px; padding-left: 8px;"));
    m_menu->insertWidget(m_menu->count() - 1, label);
}

void QX_StubMenuFrame::addDivider()
{
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("menuDivider"));
    line->setFrameShape(QFrame::HLine);
    m_menu->insertWidget(m_menu->count() - 1, line);
    // The count is read again because the line has just raised it. With two entries the count is
    // 3, the line goes to 2, the count becomes 4 and the gap goes to 3, below the line.
    m_menu->insertSpacing(m_menu->count() - 1, 8);
}

void QX_StubMenuFrame::paintEntry(QWidget *button, bool chosen)
{
    // the label's colour is the only mark of the chosen entry
    const qx_theme_color &c = qx_theme::theme();
    button->setStyleSheet(
        QStringLiteral("text-align: left; font-size: 19px; padding-left: 8px; border: none; color: %1;")
            .arg((chosen ? c.accentColor : c.textColor).name()));
}

// Choosing the current entry again also rebuilds its pane. An id that no entry has clears all
// marks, is still stored and gives an empty pane.
void QX_StubMenuFrame::select(int id)
{
    PaneFactory make;
    for (const Entry &e : m_entries) {
        const bool chosen = e.id == id;
        // Ids are not checked for duplicates: each matching entry is marked, and the last one's
        // factory is used.
        if (chosen)
            make = e.make;
        paintEntry(e.button, chosen);
    }
    // Set before the factory runs, so the factory and the receivers of paneChanged already read
    // the new id from selectedId().
    m_selected = id;
    if (m_pane) {
        // off the frame at once; freed once the tap that got here has returned
        m_paneBox->removeWidget(m_pane);
        m_pane->hide();
        m_pane->setParent(nullptr);
        m_pane->deleteLater();
    }
    // The factory must return a widget, as the result is used at once. Until it returns, pane()
    // still gives the old page.
    m_pane = make ? make() : new QWidget;
    m_pane->setParent(this);
    m_paneBox->addWidget(m_pane);
    // Needed because setParent() leaves a widget hidden, even one that was visible before.
    m_pane->show();
    emit paneChanged(m_pane);
}
