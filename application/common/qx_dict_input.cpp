#include "common/qx_dict_input.h"

#include "common/qx_form_parts.h"
#include "common/qx_theme_style.h"

#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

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
    qx_style::applyScrollArea(m_scroll); // the kit's thin bars in either look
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
    m_scroll->setWidget(m_list);
}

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
        if (!m_holders.contains(path))
            m_holders.insert(path, Holder{parameterValueText(it.value()), at, it.key()});
        auto *field = new QX_CaptionedField(path, m_holders.value(path).text, m_list);
        field->field()->setObjectName(QStringLiteral("dictInputField"));
        field->field()->setProperty("path", path);
        connect(field->field(), &QLineEdit::textChanged, this, [this, path](const QString &text) {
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
    if (!records.contains(holder.record))
        return;
    Json &record = records[holder.record];
    if (!record.is_object())
        return;
    const auto entry = record.find(holder.key);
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
