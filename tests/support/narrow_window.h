#pragma once
// What a narrow window (768 px) must never show: a button past an edge that nothing scrolls to (cut off by a widget
// around it, or by a scroll area whose sideways bar is off), and a one-line text cut without "…". Only the sideways
// direction is judged: the checks run in windows tall enough for what they show, and lists scroll downwards.
#include "common/qx_elided_label.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>

namespace narrow {

inline QString describe(const QWidget *w)
{
    QString text;
    if (auto *b = qobject_cast<const QAbstractButton *>(w))
        text = b->text();
    else if (auto *l = qobject_cast<const QLabel *>(w))
        text = l->text();
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName() +
           QStringLiteral(" \"") + text + QLatin1Char('"');
}

// Why the user cannot bring `w` wholly into view sideways inside `window`; empty when they can.
inline QString unreachable(const QWidget *w, const QWidget *window)
{
    const QWidget *item = w;
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        const QRect shown(item->mapTo(p, QPoint(0, 0)), item->size());
        auto *area = p->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(p->parentWidget()) : nullptr;
        if (area && area->viewport() == p) {
            // a viewport: what lies past its side is reached by scrolling, unless the sideways bar is off
            if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff &&
                (shown.left() < -1 || shown.right() > p->width()))
                return QStringLiteral("past the side of ") + describe(area) + QStringLiteral(", which does not scroll");
            item = area;
            p = area;
            if (p == window)
                break;
            continue;
        }
        if (shown.left() < -1 || shown.right() > p->width())
            return QStringLiteral("cut off by ") + describe(p);
        item = p;
        if (p == window)
            break;
    }
    return {};
}

// Every fault of the window, one line each.
inline QStringList faults(const QWidget *window)
{
    QStringList out;
    for (const QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisibleTo(window) || b->width() <= 0)
            continue;
        if (const QString why = unreachable(b, window); !why.isEmpty())
            out << describe(b) + QStringLiteral(": ") + why;
    }
    for (const QLabel *l : window->findChildren<QLabel *>()) {
        if (!l->isVisibleTo(window) || l->wordWrap() || qobject_cast<const QX_ElidedLabel *>(l) ||
            l->text().isEmpty() || l->textFormat() == Qt::RichText ||
            (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
            continue;
        int widest = 0;
        for (const QString &line : l->text().split(QLatin1Char('\n')))
            widest = std::max(widest, l->fontMetrics().horizontalAdvance(line));
        if (widest > l->contentsRect().width() + 1 && !l->text().contains(QChar(0x2026)))
            out << describe(l) +
                       QStringLiteral(": cut without \u2026 (%1 of %2 px)").arg(l->contentsRect().width()).arg(widest);
    }
    return out;
}

} // namespace narrow
