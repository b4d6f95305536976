#include "main/app_frame.h"

#include "shell/app_localizations.h"
#include "main/main.h"
#include "shell/navigator.h"
#include "shell/theme_palette.h"
#include "main/tovik_home_page.h"
#include "state/root_state.h"

#include "common/qx_frame_clock.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// A picture of the window in its old look, laid over it while the new look is built beneath, then faded out on the
// frame clock.
class OldLookOverlay : public QWidget
{
public:
    OldLookOverlay(QWidget *window, const QPixmap &picture) : QWidget(window), m_picture(picture)
    {
        setObjectName(QStringLiteral("themeTransition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window->rect());
        raise();
        show();
    }
    void fade()
    {
        m_since.start();
        QX_FrameClock::instance().hold(this, [this]() {
            m_opacity = 1.0 - double(m_since.elapsed()) / AppFrame::kThemeTransitionMs;
            if (m_opacity <= 0.0) {
                QX_FrameClock::instance().release(this);
                hide();
                deleteLater();
                return;
            }
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(rect(), m_picture);
    }

private:
    QPixmap m_picture;
    QElapsedTimer m_since;
    double m_opacity = 1.0;
};

} // namespace

AppFrame::AppFrame(Tovik_API *client, QWidget *parent) : QWidget(parent)
{
    // The frame hears of a new look before the pages do (it listens first): it keeps a picture of the old look,
    // which then fades out over the new one.
    connect(&rootStore(), &RootStore::changed, this, &AppFrame::holdOldLook);
    AppLocalizations::activate(localeCode);
    applyTheme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(new TovikHomePage(client));
    layout->addWidget(m_navigator);
    connect(&rootStore(), &RootStore::changed, this, &AppFrame::applyTheme);
    connect(&rootStore(), &RootStore::changed, this, &AppFrame::fadeOldLook);
    if (QWidget *w = window(); w && w != this)
        w->setWindowTitle(QStringLiteral("Lumora云"));
    setWindowTitle(QStringLiteral("Lumora云"));
}

AppFrame::~AppFrame() = default;

void AppFrame::holdOldLook()
{
    QWidget *w = window();
    if (!w->isVisible() || m_oldLook)
        return;
    m_oldLook = new OldLookOverlay(w, w->grab());
}

void AppFrame::fadeOldLook()
{
    // the pages take the new look on the same signal (after the frame); it shows through as the old one fades
    if (auto *overlay = static_cast<OldLookOverlay *>(m_oldLook.data()))
        overlay->fade();
    m_oldLook = nullptr;
}

void AppFrame::applyTheme()
{
    applyAppThemePalette();
}
