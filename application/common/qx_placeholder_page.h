#pragma once
// A plain page with a centred title, standing in for pages that are not built yet.
#include <QWidget>

class QX_PlaceholderPage : public QWidget
{
    Q_OBJECT
public:
    explicit QX_PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};
