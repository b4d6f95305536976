#pragma once
// The page of one dictionary pen: location, study history, chat and settings tabs above a bottom navigation bar. The
// page has no app bar of its own: the location, study history and chat tabs bring theirs, whose back arrow closes
// the page; the settings tab has none. A tab page lives only while its tab is shown. The page closes with true once
// the pen has been deleted in the settings tab.
#include <QCoroTask>
#include <QString>
#include <QWidget>

class Tovik_API;
class QButtonGroup;
class QLabel;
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
    // The pen page that holds a tab page (nullptr when there is none).
    static Tovik_Spotting_Pen *of(const QWidget *tab);

private:
    void styleBar();

    Tovik_API *m_api;
    QString m_devid;
    QString m_name;
    int m_index = -1;
    QWidget *m_page = nullptr;
    QVBoxLayout *m_content;
    QWidget *m_barWidget;
    QButtonGroup *m_bar;
};

// The dictionary pen's settings tab: the pen's picture and name, delete, version.
class Tovik_Spotting_pen_Setup : public QWidget
{
    Q_OBJECT
public:
    Tovik_Spotting_pen_Setup(Tovik_API *api, const QString &devid, const QString &name, QWidget *parent = nullptr);

    // The delete row: asks, deletes the pen on the service and closes the pen page with true.
    QCoro::Task<> deleteDevice();

private:
    void build();

    Tovik_API *m_api;
    QString m_devid;
    QString m_name;
};
