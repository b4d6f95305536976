#pragma once
// The application's single store. It holds the one piece of shared view state that lives outside the pages:
// whether the look is light or dark. It starts light on every run and is never saved.
#include <QColor>
#include <QObject>
#include <QString>

enum class Brightness { light, dark };

struct ThemeState
{
    Brightness brightness = Brightness::light;
    static ThemeState initial() { return {}; }
    static ThemeState storeConverter(const class RootStore &store);
    bool operator==(const ThemeState &) const = default;
};

struct RootState
{
    ThemeState themeState;
    QString language = QStringLiteral("en");
    QString route = QStringLiteral("/readme");

    static RootState initial() { return {}; }
    RootState copy(ThemeState theme) const { return RootState{theme, QStringLiteral("en"), QStringLiteral("/readme")}; }
};

class BaseUIEvent
{
public:
    virtual ~BaseUIEvent() = default;
    virtual RootState reducer(const RootState &state) const = 0;
};

class ChangeThemeEvent : public BaseUIEvent
{
public:
    RootState reducer(const RootState &state) const override;
};

RootState rootReducer(const RootState &state, const BaseUIEvent &action);

class RootStore : public QObject
{
    Q_OBJECT
public:
    const RootState &state() const { return m_state; }
    // Runs the reducer synchronously, replaces the state and notifies the listeners.
    void dispatch(const BaseUIEvent &action);
    // For tests: back to the start state.
    void reset();

signals:
    void changed();

private:
    RootState m_state = RootState::initial();
};

RootStore &rootStore();
bool isDark();

// The thirteen named palette slots.
struct qx_theme_color
{
    QColor backgroundColor;
    QColor textColor;
    QColor foregroundColor;
    QColor menuIconColor;
    QColor deleteIconColor;
    QColor questionBubbleColor;
    QColor answerBubbleColor;
    QColor borderColor;
    QColor accentColor;
    QColor splitterColor;
    QColor progressColor;
    QColor selectorColor;
    QColor panelColor;
};

struct qx_theme
{
    static const qx_theme_color &light();
    static const qx_theme_color &dark();
    // The palette of the store's current brightness.
    static const qx_theme_color &theme();
};
