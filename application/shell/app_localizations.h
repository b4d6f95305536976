#pragma once
// The two localizations. They carry no message texts: screens tell the language by the class of the active object
// and pick the Chinese or English text of a pair with zhEn().
#include <QLocale>
#include <QString>
#include <memory>

class QWidget;

class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;
    virtual QString localeName() const = 0;
    // The active localization, or nullptr where none is in scope.
    static const AppLocalizations *of(const QWidget *context = nullptr);
    // Makes the localization of the given language code active (codes other than "en" and "zh" give English,
    // the first supported language).
    static void activate(const QString &languageCode);
};

class AppLocalizationsEn : public AppLocalizations
{
public:
    QString localeName() const override { return QStringLiteral("en"); }
};

class AppLocalizationsZh : public AppLocalizations
{
public:
    QString localeName() const override { return QStringLiteral("zh"); }
};

// The delegate that the application frame consults.
class _AppLocalizationsDelegate
{
public:
    static bool isSupported(const QLocale &locale);
    static bool isSupported(const QString &languageCode);
    // Throws std::invalid_argument naming the locale for languages other than "en" and "zh".
    static std::unique_ptr<AppLocalizations> load(const QString &languageCode);
    static bool shouldReload() { return false; }
};

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString &languageCode);

// True when the active localization is the Chinese one.
bool isChinese();
// The Chinese text when the active localization is the Chinese one, else the English text.
QString zhEn(const QString &zh, const QString &en);
inline QString zhEn(const char *zh, const char *en)
{
    return zhEn(QString::fromUtf8(zh), QString::fromUtf8(en));
}
