#pragma once
// A one-line label for text that comes from the service (names, titles, file names): the text is cut with an
// ellipsis to the width the label gets, and however long it is, it never asks for more than a bounded width, so a
// long name cannot widen the window.
#include <QLabel>

class QFontMetrics;

// The text cut with "…" at its end to `width` as `metrics` measures it. Where only "…" would stay, the first character
// and "…" when they fit as horizontalAdvance measures them (QFontMetrics::elidedText adds fractional advances and
// keeps "…" alone in the width a layout made for both): a cut text still shows how it starts. Every one-line text the
// kit cuts at its end goes through here (labels, the designer's choices and spinners).
QString elideKeepingStart(const QFontMetrics &metrics, const QString &text, int width);

class QX_ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit QX_ElidedLabel(const QString &text = {}, QWidget *parent = nullptr,
                            Qt::TextElideMode mode = Qt::ElideRight);

    // The whole text (text() gives what is shown).
    QString fullText() const { return m_full; }
    void setFullText(const QString &text);
    // The widest the label asks to be (default 480 px).
    void setMaximumHintWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What of a text can ever be shown on one line: longer texts are cut here before they are measured.
    static constexpr int kShownCharacters = 1024;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShown();

    QString m_full;
    Qt::TextElideMode m_mode;
    int m_maxHintWidth = 480;
};

#include <QHeaderView>

// A table header whose section labels stay on one line and end with "…" where the section is too narrow. A header
// with a style sheet (padding, borders) is drawn by the style sheet's own code, which clips the label without the
// header's elide mode; this header cuts the label itself, to the room the style gives it.
class QX_ElidedHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit QX_ElidedHeader(Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

protected:
    void initStyleOptionForIndex(QStyleOptionHeader *option, int logicalIndex) const override;
};
