#pragma once
// The page of one dictionary pen: location, study history, chat and settings tabs above a bottom navigation bar.
// The tabs are not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;
class QButtonGroup;
class QVBoxLayout;

class Tovik_Spotting_Pen : public QWidget
{
    Q_OBJECT
public:
    Tovik_Spotting_Pen(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent = nullptr);

    int tabIndex() const { return m_index; }
    QWidget *tabPage() const { return m_page; }
    // The bottom navigation bar's tap handler: shows the tab (a fresh page unless it is already shown).
    void _onItemTapped(int index);

private:
    Tovik_API *m_api;
    QString m_devid;
    QString m_name;
    int m_index = -1;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_content;
    QButtonGroup *m_bar;
};

// The dictionary pen's settings tab: the pen's picture and name, delete, version. Not built yet.
class Tovik_Spotting_pen_Setup : public QWidget
{
    Q_OBJECT
public:
    Tovik_Spotting_pen_Setup(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    QString m_devid;
    QString m_name;
};
