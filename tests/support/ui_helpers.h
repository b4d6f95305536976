#pragma once
// Helpers for tests that drive whole pages: the open message dialogs and their buttons, a signed-in client at the
// stand-in, and the application started against it.
#include "client/qx_api.h"
#include "common/qx_overlay.h"
#include "common/qx_toast.h"
#include "main/tovik_home_page.h"
#include "shell/app_view.h"
#include "support/standin_fixture.h"
#include "support/test_env.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

// The texts of the message dialogs open right now, oldest first.
inline QStringList openMessageTexts()
{
    QStringList texts;
    for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
        if (auto *body = d->findChild<QLabel *>(QStringLiteral("messageBody")))
            texts << body->text();
    return texts;
}

// The texts of the toasts on screen now, oldest first.
inline QStringList openToastTexts()
{
    QStringList texts;
    for (QX_Toast *t : QX_Toast::openToasts())
        texts << t->text();
    return texts;
}

// The texts of the failure toasts on screen now (the warning sign, the bar in the failure colour), oldest first: a
// failure reported through the success toast is not among them.
inline QStringList openFailureToastTexts()
{
    QStringList texts;
    for (QX_Toast *t : QX_Toast::openToasts())
        if (t->isFailure())
            texts << t->text();
    return texts;
}

// The button with the given text in one of the open dialogs, or nullptr.
inline QPushButton *openDialogButton(const QString &text)
{
    for (QX_OverlayDialog *d : QX_OverlayDialog::openDialogs())
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
    return nullptr;
}

// The dialog on top (the last opened), or nullptr.
inline QX_OverlayDialog *topDialog()
{
    const auto open = QX_OverlayDialog::openDialogs();
    return open.isEmpty() ? nullptr : open.last();
}

// Waits until a dialog is open.
inline bool waitDialog()
{
    return TestEnv::waitUntil([]() { return topDialog() != nullptr; });
}

// The visible texts of the top dialog, joined by "|".
inline QString dialogText()
{
    QStringList texts;
    if (QX_OverlayDialog *d = topDialog())
        for (auto *l : d->findChildren<QLabel *>())
            texts << l->text();
    return texts.join(QLatin1Char('|'));
}

// Presses the top dialog's button that reports `result` (1 Confirm, 0 Cancel, 2 No), after typing `text` into its
// input field when a text is given.
inline void answerDialog(int result, const QString &text = {})
{
    QX_OverlayDialog *d = topDialog();
    QVERIFY(d);
    if (!text.isNull())
        if (auto *field = d->findChild<QLineEdit *>(QStringLiteral("inputField")))
            field->setText(text);
    for (auto *b : d->findChildren<QPushButton *>())
        if (b->property("messageResult").isValid() && b->property("messageResult").toInt() == result) {
            b->click();
            return;
        }
    QFAIL("no such dialog button");
}

// Closes every open dialog without an answer.
inline void dismissDialogs()
{
    for (auto *d : QX_OverlayDialog::openDialogs())
        d->dismiss();
}

// A client at the stand-in, set up as sign-in leaves it (scheme, host and a valid token).
inline std::unique_ptr<Tovik_API> signedInClient(StandinFixture &fx)
{
    auto api = std::make_unique<Tovik_API>(fx.host());
    runTask(api->initialized());
    api->scheme = fx.scheme();
    api->host = fx.host();
    api->accessToken = fx.signIn();
    return api;
}

// Starts the application in `view`; the home page once its start check has answered (nullptr if it never does).
inline TovikHomePage *startApp(std::unique_ptr<AppView> &view)
{
    view = std::make_unique<AppView>();
    view->resize(1000, 700);
    view->show();
    view->run();
    TovikHomePage *home = nullptr;
    TestEnv::waitUntil([&] {
        home = view->findChild<TovikHomePage *>();
        return home && home->ready();
    });
    return home;
}

// The two window widths a look is checked at: the narrowest wide layout (768) and a full-width window (1440), as the
// int column "width".
inline void addWindowWidths()
{
    QTest::addColumn<int>("width");
    QTest::newRow("768") << 768;
    QTest::newRow("1440") << 1440;
}

// Where a shown menu hangs past the window, in words; empty when it lies wholly inside.
inline QString menuOutsideWindow(const QWidget *menu, const QWidget *window)
{
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    if (area.contains(menu->geometry()))
        return {};
    return QStringLiteral("menu at %1,%2 (%3 x %4) in a window at %5,%6 (%7 x %8)")
        .arg(menu->x())
        .arg(menu->y())
        .arg(menu->width())
        .arg(menu->height())
        .arg(area.x())
        .arg(area.y())
        .arg(area.width())
        .arg(area.height());
}
