/*
 * Holds the one active set of texts and picks it by language code. Activating a language reduces
 * the code to its language part, replaces the active texts, sets Qt's default locale and then
 * brings Qt's own texts into line; the helpers at the end read the result. English and Chinese are
 * supported, and activation takes English for other codes.
 */
#include "shell/app_localizations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

#include <stdexcept>

namespace {
std::unique_ptr<AppLocalizations> &active()
{
    static std::unique_ptr<AppLocalizations> instance;
    return instance;
}

// For example "zh-Hans_CN" is lowered to "zh-hans_cn", with the dash at 2 and the underscore at 7,
// and is cut at 2 to "zh". A missing separator has index -1, so the smaller index is taken only
// when both are present.
QString canonicalLanguage(QString code)
{
    code = code.toLower();
    const qsizetype dash = code.indexOf(QLatin1Char('-'));
    const qsizetype underscore = code.indexOf(QLatin1Char('_'));
    const qsizetype sep = dash < 0 ? underscore : underscore < 0 ? dash : qMin(dash, underscore);
    if (sep > 0)
        code.truncate(sep);
    // the platform's usual replacement of deprecated codes
    if (code == QLatin1String("iw"))
        return QStringLiteral("he");
    if (code == QLatin1String("in"))
        return QStringLiteral("id");
    if (code == QLatin1String("ji"))
        return QStringLiteral("yi");
    return code;
}

// Qt's own texts (the file dialog's labels and buttons, its type names, the standard buttons) in the language of the
// application: Qt's catalogue for Chinese, installed while Chinese is active; English is Qt's own language. The
// catalogue is read once, from where Qt keeps its translations (Debian: qt6-translations-l10n); a machine without it
// keeps Qt's English texts.
void followWithQtTexts(bool chinese)
{
    // The application owns the translator and deletes it as its child, which sets this pointer to
    // null.
    static QPointer<QTranslator> qtChinese;
    static bool tried = false;
    static bool installed = false;
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object nothing is marked as tried, so a later call can still load the
    // catalogue.
    if (!app || (qtChinese && installed == chinese))
        return;
    if (!chinese) {
        if (qtChinese)
            QCoreApplication::removeTranslator(qtChinese);
        installed = false;
        return;
    }
    if (!qtChinese && !tried) {
        // One attempt only, so a machine without the catalogue logs the warning once, not on each
        // change to Chinese.
        tried = true;
        auto *translator = new QTranslator(app);
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (translator->load(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China),
                             QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            qtChinese = translator;
        } else {
            qWarning().noquote() << "Qt's Chinese texts not found in" << folder;
            delete translator;
        }
    }
    if (qtChinese)
        installed = QCoreApplication::installTranslator(qtChinese);
}
} // namespace

const AppLocalizations *AppLocalizations::of(const QWidget *)
{
    // Null until the first activate. Each activate destroys the previous object, so callers should
    // fetch the pointer anew rather than keep it.
    return active().get();
}

void AppLocalizations::activate(const QString &languageCode)
{
    const QString code = canonicalLanguage(languageCode);
    // The check comes first because lookupAppLocalizations throws for a code it does not support.
    active() = lookupAppLocalizations(_AppLocalizationsDelegate::isSupported(code) ? code : QStringLiteral("en"));
    QLocale::setDefault(QLocale(code == QLatin1String("zh") ? QLocale::Chinese : QLocale::English));
    // Has to follow the assignment above, since isChinese reads the active object.
    followWithQtTexts(isChinese());
}

bool _AppLocalizationsDelegate::isSupported(const QLocale &locale)
{
    return isSupported(QLocale::languageToCode(locale.language()));
}

bool _AppLocalizationsDelegate::isSupported(const QString &languageCode)
{
    const QString code = canonicalLanguage(languageCode);
    return code == QLatin1String("en") || code == QLatin1String("zh");
}

std::unique_ptr<AppLocalizations> _AppLocalizationsDelegate::load(const QString &languageCode)
{
    return lookupAppLocalizations(languageCode);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &languageCode)
{
    const QString code = canonicalLanguage(languageCode);
    if (code == QLatin1String("en"))
        return std::make_unique<AppLocalizationsEn>();
    if (code == QLatin1String("zh"))
        return std::make_unique<AppLocalizationsZh>();
    throw std::invalid_argument(QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\"")
                                    .arg(languageCode)
                                    .toStdString());
}

bool isChinese()
{
    // Before the first activate the cast of a null pointer gives null, so the answer is false and
    // zhEn returns the English text.
    return dynamic_cast<const AppLocalizationsZh *>(AppLocalizations::of()) != nullptr;
}

QString zhEn(const QString &zh, const QString &en)
{
    // Chosen at the time of the call, so a text already shown needs a new call after the language
    // changes.
    return isChinese() ? zh : en;
}
