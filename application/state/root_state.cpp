/*
 * Keeps the brightness in one process-wide store and derives the colours from it. An event passes
 * through dispatch() and rootReducer() to its own reducer, whose result replaces the state. Then
 * changed() fires, and listeners that call theme() get the matching palette.
 */
#include "state/root_state.h"

ThemeState ThemeState::storeConverter(const RootStore &store)
{
    return store.state().themeState;
}

RootState ChangeThemeEvent::reducer(const RootState &) const
{
    const Brightness current = rootStore().state().themeState.brightness;
    // The brightness comes from the global store, not from the argument. copy() also sets language
    // and route back to "en" and "/readme".
    return rootStore().state().copy(
        ThemeState{current == Brightness::dark ? Brightness::light : Brightness::dark});
}

RootState rootReducer(const RootState &state, const BaseUIEvent &action)
{
    return action.reducer(state);
}

void RootStore::dispatch(const BaseUIEvent &action)
{
    // The state is replaced before the signal, so directly connected slots already read the new
    // one. The signal fires even when nothing differs.
    m_state = rootReducer(m_state, action);
    emit changed();
}

void RootStore::reset()
{
    m_state = RootState::initial();
    emit changed();
}

RootStore &rootStore()
{
    static RootStore *store = new RootStore; // lives for the whole process
    return *store;
}

bool isDark()
{
    return rootStore().state().themeState.brightness == Brightness::dark;
}

static QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}

const qx_theme_color &qx_theme::light()
{
    // Values are positional and must follow the field order of qx_theme_color: the fourth,
    // 0xFF888888, is menuIconColor.
    static const qx_theme_color palette{argb(0xFFFFFFFF), argb(0xFF000000), argb(0xFF000000), argb(0xFF888888),
                                        argb(0xFF555555), argb(0xFFBBBBBB), argb(0xFFCCCCCC), argb(0xFFCCCCCC),
                                        argb(0xFF2196F3), argb(0xFF88888C), argb(0xFFF44336), argb(0xFFA8A8AC),
                                        argb(0xFFFAF9F8)};
    return palette;
}

const qx_theme_color &qx_theme::dark()
{
    static const qx_theme_color palette{argb(0xFF18181C), argb(0xFFFFFFFF), argb(0xFFFFFFFF), argb(0xFF69F0AE),
                                        argb(0xFFF44336), argb(0xFF28282C), argb(0xFF18181C), argb(0xFF555555),
                                        argb(0xFF008800), argb(0xFF48484C), argb(0xFFAAAAAA), argb(0xFF38383C),
                                        argb(0xFF222222)};
    return palette;
}

const qx_theme_color &qx_theme::theme()
{
    // The reference stays valid, but it does not follow a later brightness change, so call again
    // after changed().
    return isDark() ? dark() : light();
}
