/*
 * Builds two forms that edit JSON in place. Tovik_DictInput walks the controller's records, draws
 * a text field for each leaf and keeps one holder per dotted path; typed text goes from the field
 * to its holder and from there into the record. refresh() replaces the widgets but leaves the
 * holders alone, which is how typed text survives a redraw. Tovik_LinkEdit lays out a combo box
 * per name inside an overlay dialog and stores a pick in the caller's mapping straight away.
 * ShowLinkEdit opens that dialog, waits for it to close and hands over the outcome.
 */
#include "common/qx_param_forms.h"

#include "common/qx_form_parts.h"
#include "common/qx_overlay.h"
#include "main/app_localizations.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// ---- Tovik_DictInput -------------------------------------------------------------------------------------------

Tovik_DictInput::Tovik_DictInput(Tovik_DictInputController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("Tovik_DictInput"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(m_scroll);
    refresh();
}

void Tovik_DictInput::refresh()
{
    // a fresh list widget: the old fields go with it, later (one of them may be the sender of this redraw)
    if (QWidget *old = m_scroll->takeWidget())
        old->deleteLater();
    m_list = new QWidget;
    m_fields = new QVBoxLayout(m_list);
    m_fields->setContentsMargins(4, 4, 4, 4);
    m_fields->setSpacing(8);
    const Json &records = m_controller->value;
    if (records.is_array())
        for (size_t i = 0; i < records.size(); ++i)
            mapToFields(records[i], Json::json_pointer() / i, QString());
    m_fields->addStretch(1);
    // The layout is in place before this call, because QScrollArea does not show a widget whose
    // layout is added after setWidget(). The area owns the list from here until takeWidget() gives
    // it back.
    m_scroll->setWidget(m_list);
}

// Walks one record depth first. With {"a": [{"b": "1"}]} as record 0, the array leads to a second
// call at /0/a/0 with the prefix a; that call makes the field a.b, whose holder keeps the pointer
// /0/a/0 and the key b. Indexes go into the pointer but not into the path. An array element that
// is not an object adds no field.
void Tovik_DictInput::mapToFields(const Json &record, const Json::json_pointer &at, const QString &prefix)
{
    if (!record.is_object())
        return;
    for (auto it = record.begin(); it != record.end(); ++it) {
        if (it.key() == "description" || it.key() == "datatype")
            continue;
        const QString name = QString::fromStdString(it.key());
        const QString path = prefix.isEmpty() ? name : prefix + QLatin1Char('.') + name;
        if (it.value().is_array()) {
            for (size_t i = 0; i < it.value().size(); ++i)
                mapToFields(it.value()[i], at / it.key() / i, path);
            continue;
        }
        // A known path keeps its holder, so the field below shows the held text and not the
        // record's present value.
        if (!m_holders.contains(path))
            m_holders.insert(path, Holder{parameterValueText(it.value()), at, it.key()});
        auto *field = new QX_CaptionedField(path, m_holders.value(path).text, m_list);
        field->field()->setObjectName(QStringLiteral("dictInputField"));
        field->field()->setProperty("path", path);
        // Connected once the field has been built with its text, so that drawing the form writes
        // nothing into the records.
        connect(field->field(), &QLineEdit::textChanged, this, [this, path](const QString &text) {
            // Looked up by path on each change: a later insert may move the entries of a QHash, so
            // a pointer to the holder taken here could go stale.
            auto holder = m_holders.find(path);
            if (holder == m_holders.end())
                return;
            holder->text = text;
            write(*holder);
        });
        m_fields->addWidget(field);
    }
}

void Tovik_DictInput::write(const Holder &holder)
{
    // The holder writes into whatever record now stands at its place in the list, and only while that record still
    // has the key as a leaf: records the owner has reshaped are not given keys they never had.
    Json &records = m_controller->value;
    // This check has to come before the operator[] below, which on a non-const Json would create
    // the missing places, filled with null, instead of failing.
    if (!records.contains(holder.record))
        return;
    Json &record = records[holder.record];
    if (!record.is_object())
        return;
    const auto entry = record.find(holder.key);
    // A leaf is stored as a string whatever type it had: a number 5 edited to 6 becomes "6".
    if (entry == record.end() || entry->is_array())
        return;
    *entry = holder.text.toStdString();
}

QList<QLineEdit *> Tovik_DictInput::fields() const
{
    return m_list ? m_list->findChildren<QLineEdit *>(QStringLiteral("dictInputField")) : QList<QLineEdit *>();
}

QLineEdit *Tovik_DictInput::field(const QString &path) const
{
    for (QLineEdit *f : fields())
        if (f->property("path").toString() == path)
            return f;
    return nullptr;
}

// ---- Tovik_LinkEdit --------------------------------------------------------------------------------------------

Tovik_LinkEdit::Tovik_LinkEdit(const QStringList &names, const QStringList &options, Json *mapping, QWidget *context)
    : QWidget(nullptr), m_selectedOptions(mapping)
{
    setObjectName(QStringLiteral("Tovik_LinkEdit"));
    // choose() uses operator[] with a string key, which throws on an array, a string or a number,
    // so anything but an object is replaced by an empty one. This changes the caller's Json before
    // a choice is made.
    if (!m_selectedOptions->is_object())
        *m_selectedOptions = Json::object();
    m_overlay = makeFormDialog(QStringLiteral("LinkEditOverlay"), zhEn("链接映射编辑", "Link Mapping Edit"), context);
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
        // Adding items to an empty QComboBox selects the first one, which would make an unmapped
        // name look mapped. The index is therefore set in both cases; -1, also what indexOf()
        // gives for an unknown value, leaves the box without a selection.
        choice->setCurrentIndex(mapped ? options.indexOf(current) : -1);
        if (mapped && choice->currentIndex() < 0)
            choice->setPlaceholderText(current); // a mapped value the options do not hold is shown, not changed
        // activated comes from the user's picks and not from the setCurrentIndex() above, so
        // opening the dialog adds no entry to the mapping.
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
    // Both buttons close the overlay; ShowLinkEdit tells them apart by whether the result is a
    // valid QVariant.
    connect(cancel, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() { overlay->dismiss(); });
    connect(ok, &QPushButton::clicked, m_overlay, [overlay = m_overlay]() { overlay->closeWithResult(true); });
}

void Tovik_LinkEdit::choose(const QString &name, const QString &option)
{
    (*m_selectedOptions)[name.toStdString()] = option.toStdString();
}

QCoro::Task<> ShowLinkEdit(QStringList names, QStringList options, Json *mapping, std::function<void(Json)> onResult,
                           QWidget *context)
{
    // The context may be destroyed while the routine is suspended, so after an await this pointer
    // is asked and not the raw parameter.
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
    // The empty object only reports that nothing was confirmed; picks made before a cancel are
    // still in *mapping.
    const Json chosen = result.isValid() ? *mapping : Json::object();
    if (onResult)
        onResult(chosen);
}
