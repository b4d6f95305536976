#pragma once
// Stand-ins for pages that are not built yet: a plain page with a centred title, the parts of a stub page (app bar,
// "not yet built" note, buttons for the pages it opens) and a menu frame that shows one stub pane at a time.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
class QX_AppBar;

class QX_PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit QX_PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

// One page that a stub page opens, offered as a button under its note.
struct QX_StubLink
{
    QString text;
    std::function<void()> open;
};

// A link that pushes the page `make` builds onto the navigator of `from`, not waiting for its result.
QX_StubLink stubPushLink(QWidget *from, const QString &text, std::function<QWidget *()> make);

// The centred "not yet built" note of a stub page.
QLabel *makeStubNote(QWidget *parent);

// Lays out `page` as a stub: an app bar with the title (none when the title is null), the note and one button per
// link. withBack: the bar's back arrow (shown while the page lies on the navigator above its home). Returns the bar.
QX_AppBar *buildStubPage(QWidget *page, const QString &title, bool withBack = true,
                         const QList<QX_StubLink> &links = {});

// A frame with a column of menu entries at the left and a pane at the right that shows the page of the chosen
// entry, made afresh on every choice. Nothing is chosen at first unless select() is called.
class QX_StubMenuFrame : public QWidget
{
    Q_OBJECT
public:
    using PaneFactory = std::function<QWidget *()>;
    explicit QX_StubMenuFrame(QWidget *parent = nullptr);

    // A factory of panes constructed with the client alone.
    template <typename Page, typename Client> static PaneFactory paneOf(Client *api)
    {
        return [api]() -> QWidget * { return new Page(api); };
    }

    // An entry; a null factory gives an empty pane.
    void addEntry(int id, const QString &text, PaneFactory make);
    void addHeading(const QString &text);
    void addDivider();
    // Chooses the entry with the id and builds its pane.
    void select(int id);
    int selectedId() const { return m_selected; }
    QWidget *pane() const { return m_pane; }

signals:
    void paneChanged(QWidget *pane);

private:
    struct Entry
    {
        int id;
        QWidget *button;
        PaneFactory make;
    };
    static void paintEntry(QWidget *button, bool chosen);

    QVBoxLayout *m_menu;
    QVBoxLayout *m_paneBox;
    QList<Entry> m_entries;
    QWidget *m_pane = nullptr;
    int m_selected = 0;
};
