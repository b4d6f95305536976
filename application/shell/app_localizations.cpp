#include "shell/app_localizations.h"

#include <stdexcept>

namespace {
std::unique_ptr<AppLocalizations> &active()
{
    static std::unique_ptr<AppLocalizations> instance;
    return instance;
}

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
} // namespace

const AppLocalizations *AppLocalizations::of(const QWidget *)
{
    return active().get();
}

void AppLocalizations::activate(const QString &languageCode)
{
    const QString code = canonicalLanguage(languageCode);
    active() = lookupAppLocalizations(_AppLocalizationsDelegate::isSupported(code) ? code : QStringLiteral("en"));
    QLocale::setDefault(QLocale(code == QLatin1String("zh") ? QLocale::Chinese : QLocale::English));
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
    return dynamic_cast<const AppLocalizationsZh *>(AppLocalizations::of()) != nullptr;
}

QString zhEn(const QString &zh, const QString &en)
{
    return isChinese() ? zh : en;
}
