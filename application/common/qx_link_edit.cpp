/*
 * Shows a dialog with one drop-down per name and writes each pick straight into the caller's Json
 * object. ShowLinkEdit is the coroutine around it: it builds the form, opens the overlay, waits
 * for its result and reports back if the context still lives. The overlay's result says only how
 * the dialog closed; the choices travel through the shared mapping pointer, which must outlive the
 * dialog.
 */
#include "common/qx_link_edit.h"

#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "shell/app_localizations.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Tovik_LinkEdit::Tovik_LinkEdit(const QStringList &names, const QStringList &options, Json *mapping, QWidget *context)
    : QWidget(nullptr), m_selectedOptions(mapping)
{
    setObjectName(QStringLiteral("Tovik_LinkEdit"));
    // The keyed lookups and writes below need an object, so null, an array or a plain value is
    // replaced here, before the user has chosen anything; a cancel does not bring it back.
    if (!m_selectedOptions->is_object())
        *m_selectedOptions = Json::object();
    m_overlay = makeFormDialog(QStringLiteral("LinkEditOverlay"), zhEn("链接映射编辑", "Link Mapping Edit"), context);
    // The form is made without a parent because its overlay comes first; from here the panel owns
    // it and deletes it.
    setParent(m_overlay->panel());
    m_overlay->panelLayout()->addWidget(this);
    setFixedWidth(400);

    const qx_theme_color &c = qx_theme::theme();
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    for (const QString &name : names) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("linkEditRow"));
        auto *cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(name, row);
        label->setObjectName(QStringLiteral("linkEditName"));
        label->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(c.textColor.name()));
        auto *choice = new QComboBox(row);
        choice->setObjectName(QStringLiteral("linkEditChoice"));
        choice->setProperty("name", name);
        choice->addItems(options);
        choice->setMinimumWidth(160);
        const auto found = m_selectedOptions->find(name.toStdString());
        const Json *mapped = found == m_selectedOptions->end() ? nullptr : &*found;
        const QString current = mapped ? parameterValueText(*mapped) : QString();
        // indexOf gives -1 for a text the options lack, the same as for an unmapped name. With
        // options a and b, a mapped b selects index 1, while a mapped x selects nothing.
        choice->setCurrentIndex(mapped ? options.indexOf(current) : -1);
        if (mapped && choice->currentIndex() < 0)
            choice->setPlaceholderText(current); // a mapped value the options do not hold is shown, not changed
        // activated comes only from a pick by the user, so filling the box never writes to the
        // mapping.
        connect(choice, &QComboBox::activated, this, [this, name, choice](int index) {
            if (index >= 0)
                choose(name, choice->itemText(index));
        });
        cells->addWidget(label, 1);
        cells->addWidget(choice, 0, Qt::AlignRight);
        rows->addWidget(row);
    }

    QHBoxLayout *buttons = addFormButtonRow(m_overlay);
    QPushButton *cancel = addFormButton(m_overlay, buttons, QStringLiteral("CANCEL"));
    cancel->setObjectName(QStringLiteral("linkEditCancel"));
    QPushButton *ok = addFormButton(m_overlay, buttons, QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("linkEditOk"));
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() { overlay->dismiss(); });
    connect(ok, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() { overlay->closeWithResult(true); });
}

void Tovik_LinkEdit::choose(const QString &name, const QString &option)
{
    (*m_selectedOptions)[name.toStdString()] = option.toStdString();
}

// The lists and the callback are taken by value: the coroutine keeps its own copies across each
// co_await, where references could dangle.
QCoro::Task<> ShowLinkEdit(QStringList names, QStringList options, Json *mapping, std::function<void(Json)> onResult,
                           QWidget *context)
{
    QPointer<QWidget> guard(context);
    auto *dialog = new Tovik_LinkEdit(names, options, mapping, context);
    QPointer<QX_OverlayDialog> overlay = dialog->overlay();
    if (context)
        QObject::connect(context, &QObject::destroyed, overlay, [overlay]() {
            if (overlay)
                overlay->dismiss();
        });
    overlay->open();
    QCoro::Task<QVariant> closed = overlay->result();
    const QVariant result = co_await closed;
    // One turn of the event loop first: a dialog that closes because its window is going away resumes this routine
    // while that window is still being torn down, and the context's guard only clears once it has gone.
    const std::chrono::milliseconds noDelay(0);
    QCoro::Task<> turn = QCoro::sleepFor(noDelay);
    co_await turn;
    if (!guard)
        co_return;
    // A cancel reports an empty object but does not undo the picks already written into *mapping.
    const Json chosen = result.isValid() ? *mapping : Json::object();
    if (onResult)
        onResult(chosen);
}
