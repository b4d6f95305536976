#pragma once
// The back-office console window: its menu of console pages and the pane of the chosen one. Until the console
// frame is built this is a plain menu that opens each page afresh.
#include <QWidget>

class Tovik_API;
class QX_StubMenuFrame;

class Tovik_BackendAdmin : public QWidget
{
    Q_OBJECT
public:
    Tovik_BackendAdmin(Tovik_API *api, const QString &title, QWidget *parent = nullptr);

    // The menu with the pane of the chosen entry.
    QX_StubMenuFrame *frame() const { return m_frame; }

private:
    Tovik_API *m_api;
    QX_StubMenuFrame *m_frame;
};
