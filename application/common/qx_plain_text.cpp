#include "common/qx_plain_text.h"
#include "common/qx_safe_text_document.h"

#include <QApplication>
#include <QByteArray>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QToolTip>
#include <QUrl>
#include <QVariant>

namespace {

const char *const kOwnRich = "qxOwnRichText";   // a label whose rich text is our own
const char *const kPlainTip = "qxPlainToolTip"; // a widget whose tool tip is outside text
const char *const kTipClass = "QTipLabel";      // Qt's own tool tip window (its text is what we hand it)

// Shows a widget's tool tip escaped at the place of the help event.
void showEscaped(QWidget *widget, QHelpEvent *help)
{
    const QString tip = qx::escapedToolTip(widget->toolTip());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, widget, QRect(), widget->toolTipDuration());
}

class PlainTextGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *label = qobject_cast<QLabel *>(watched); label && label->textFormat() == Qt::AutoText &&
                                                               !label->property(kOwnRich).toBool() &&
                                                               !label->inherits(kTipClass))
                label->setTextFormat(Qt::PlainText);
            break;
        case QEvent::ToolTip:
            if (watched->isWidgetType()) {
                auto *widget = static_cast<QWidget *>(watched);
                // a tip set through setPlainToolTip, or one that Qt would render as markup
                if (widget->property(kPlainTip).toBool() || Qt::mightBeRichText(widget->toolTip())) {
                    showEscaped(widget, static_cast<QHelpEvent *>(event));
                    return true;
                }
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<PlainTextGuard> &guard()
{
    static QPointer<PlainTextGuard> instance;
    return instance;
}

void installGuard()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) || guard())
        return;
    guard() = new PlainTextGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(guard());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installGuard)

namespace qx {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void setPlainText(QLabel *label, const QString &text)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void setOwnRichText(QLabel *label, const QString &ownHtml)
{
    if (!label)
        return;
    label->setProperty(kOwnRich, true);
    label->setTextFormat(Qt::RichText);
    label->setText(ownHtml);
}

QString escapedToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    widget->setProperty(kPlainTip, true);
    widget->setToolTip(text);
}

bool plainTextGuardInstalled()
{
    return !guard().isNull();
}

bool namesLocalFile(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc") || url.path().startsWith(QLatin1Char(':')))
        return false; // our resources
    // file: names and names without a scheme are paths on this machine
    return scheme.isEmpty() || scheme == QLatin1String("file");
}

QVariant SafeTextDocument::loadResource(int type, const QUrl &name)
{
    // Qt resources and data: addresses hold their bytes in the program or in the address itself
    const QString scheme = name.scheme().toLower();
    if (scheme == QLatin1String("data") || (!namesLocalFile(name) && scheme == QLatin1String("qrc")) ||
        name.path().startsWith(QLatin1Char(':')))
        return QTextDocument::loadResource(type, name);
    // Anything else is an empty picture (a document fetches nothing from the network either). The answer must be a
    // picture that draws: for no answer, or one that is no picture, Qt's image handler loads the name directly as
    // a file. A style sheet takes only text, so the picture reads as no style sheet.
    static const QImage blank = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        return image;
    }();
    return QVariant(blank);
}

} // namespace qx
