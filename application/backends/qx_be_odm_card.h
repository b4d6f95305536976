#pragma once
// The card of the dealer pages (dealers, official accounts, device types): a 300 x 160 box with round corners, an
// outline and a grey drop shadow; a bold title, a divider, a body cut to a number of lines, and 24 x 24 icon buttons
// at the bottom right. Colours come from the active palette when it is drawn.
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;

struct OdmCardAction
{
    QString icon;       // a qxIcon name
    QString objectName; // the button's object name
    std::function<void()> onTap;
};

class OdmCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 160;

    OdmCard(const QString &title, const QString &body, int maxLines, const QList<OdmCardAction> &actions,
            QWidget *parent = nullptr);
    QString title() const;
    // The body as shown: cut after maxLines lines.
    QString shownBody() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyleIcons();

    QLabel *m_title;
    QLabel *m_body;
    QList<QPair<class QX_IconButton *, QString>> m_icons;
};

// The text as it wraps in a box of the given width, cut after maxLines lines; the last kept line ends with "…" when
// text was cut.
QString cutToLines(const QString &text, const QFont &font, int width, int maxLines);

// A horizontal band of cards that scrolls sideways (the detail page's account and device-type bands).
QWidget *makeCardBand(const QList<QWidget *> &cards, int height, QWidget *parent);
