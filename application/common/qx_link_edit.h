#pragma once
// Tovik_LinkEdit, the link-mapping dialog that picks, for each name of one list, one option of another.
#include "client/qx_parameter_record.h"
#include "common/qx_overlay.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

// The link-mapping dialog over the context's window. Each choice is written into *mapping at once.
class Tovik_LinkEdit : public QWidget
{
    Q_OBJECT
public:
    Tovik_LinkEdit(const QStringList &names, const QStringList &options, Json *mapping, QWidget *context);
    QX_OverlayDialog *overlay() const { return m_overlay; }

private:
    void choose(const QString &name, const QString &option);

    QPointer<QX_OverlayDialog> m_overlay;
    Json *m_selectedOptions;
};

// Opens Tovik_LinkEdit and, once it has closed, calls onResult with the mapping (OK) or an empty object (CANCEL, a
// tap outside). mapping is an object from name to option that the dialog edits in place (a caller that may drop the
// changes passes a copy); the caller keeps it alive until the task completes. When the context is destroyed while
// the dialog is open, the dialog closes and onResult is not called.
QCoro::Task<> ShowLinkEdit(QStringList names, QStringList options, Json *mapping, std::function<void(Json)> onResult,
                           QWidget *context);
