#pragma once
// The application frame: title, palette of the store's brightness, language, and the navigator whose home is
// TovikHomePage.
#include <QPalette>
#include <QPointer>
#include <QWidget>

class Tovik_API;
class Navigator;

class AppFrame : public QWidget
{
    Q_OBJECT
public:
    explicit AppFrame(Tovik_API *client, QWidget *parent = nullptr);
    ~AppFrame() override;

    Navigator *navigator() const { return m_navigator; }
    // Applies the palette of the store's current brightness to the whole application.
    static void applyTheme();

    // How long a change of the look takes: the old look fades out over the new one.
    static constexpr int kThemeTransitionMs = 200;

private:
    void holdOldLook();
    void fadeOldLook();

    Navigator *m_navigator;
    QPointer<QWidget> m_oldLook;
};
