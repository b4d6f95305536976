// The cards' shadow, drawn from a picture made once per kind of card and size: it must look as Qt's drop shadow of the
// same blur, offset and colour looks, for each kind of card that has it (the workspace's cards in two sizes one after
// the other, the bot cards, the dealer pages' cards), in the light and the dark look, and on a repaint of part of it.
#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_workspace_page.h"
#include "backends/qx_be_odm_card.h"
#include "common/qx_card_shadow.h"
#include "common/qx_network_image.h"
#include "support/client_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"

#include <QGraphicsDropShadowEffect>
#include <QtTest>

namespace {

// How two pictures of one size differ: the largest difference of one colour channel inside the card and outside it
// (the shadow alone), and how many pixels differ at all.
struct Difference
{
    int inside = 0;
    int outside = 0;
    int pixels = 0;
    QString text() const
    {
        return QStringLiteral("%1 pixels differ, by up to %2 inside the card and %3 outside it")
            .arg(pixels)
            .arg(inside)
            .arg(outside);
    }
};

constexpr int kMargin = 12; // round the card in the pictures

// (the pictures are in the screen's pixels: the card lies `margin` of them from the edges)
Difference compare(const QImage &a, const QImage &b, int margin)
{
    Difference d;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    const QRect card = x.rect().adjusted(margin, margin, -margin, -margin);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            const int largest = qMax(qMax(qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q))),
                                     qMax(qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))));
            int &worst = card.contains(col, row) ? d.inside : d.outside;
            worst = qMax(worst, largest);
            d.pixels += largest > 0;
        }
    return d;
}

// Whether two pictures look the same: the shadow exactly as Qt's, the card's own soft outline laid over it directly
// rather than through a picture of the card (a step or two of a colour channel).
bool alike(const Difference &d)
{
    return d.outside == 0 && d.inside <= 3;
}

// The card and a margin round it as its parent shows it, over the window's background (a pane may leave its own
// background out), pixel for pixel of the screen.
QImage around(QWidget *card, int width = 0, int height = 0)
{
    const QRect rect = card->geometry().adjusted(-kMargin, -kMargin, kMargin, kMargin);
    QImage grabbed =
        card->parentWidget()
            ->grab(QRect(rect.topLeft(), QSize(width ? width : rect.width(), height ? height : rect.height())))
            .toImage();
    grabbed.setDevicePixelRatio(1);
    QImage shown(grabbed.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(card->window()->palette().color(QPalette::Window));
    QPainter(&shown).drawImage(0, 0, grabbed);
    return shown;
}

// The same card under Qt's drop shadow of the same blur, offset and colour.
QImage underQtShadow(QWidget *card)
{
    auto *mine = qobject_cast<QX_CardShadow *>(card->graphicsEffect());
    if (!mine)
        return {};
    auto *qt = new QGraphicsDropShadowEffect;
    qt->setBlurRadius(mine->blurRadius());
    qt->setOffset(mine->offset());
    qt->setColor(mine->color());
    card->setGraphicsEffect(qt); // (the cached one goes)
    return around(card);
}

} // namespace

class TestAfWorkspaceCardShadow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TestEnv::init(); }
    void cleanup() { Screenshots::setTheme(false); }

    void looksAsQtsDropShadow_data();
    void looksAsQtsDropShadow();
    void botCardsLookAsQtsDropShadow();
};

void TestAfWorkspaceCardShadow::looksAsQtsDropShadow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    // the same kind in two sizes one after the other: each size has its own shadow
    for (const bool dark : {false, true}) {
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QTest::addRow("workspace 300x220 %s", qPrintable(look)) << "workspace" << QSize(300, 220) << dark;
        QTest::addRow("workspace 196x220 %s", qPrintable(look)) << "workspace" << QSize(196, 220) << dark;
        QTest::addRow("dealer %s", qPrintable(look)) << "dealer" << QSize(OdmCard::kWidth, OdmCard::kHeight) << dark;
    }
}

void TestAfWorkspaceCardShadow::looksAsQtsDropShadow()
{
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    Screenshots::setTheme(dark);
    QWidget host;
    host.resize(size + QSize(80, 80));
    host.setAutoFillBackground(true);
    QWidget *card = kind == QLatin1String("workspace")
                        ? AIFlowWorkspacePage::makeCard(size.width(), size.height(), &host)
                        : new OdmCard(QStringLiteral("Dealer"), QStringLiteral("A body of two lines\nand more"), 2,
                                      {{QStringLiteral("edit"), QStringLiteral("edit"), {}}}, &host);
    card->move(30, 30);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(qobject_cast<QX_CardShadow *>(card->graphicsEffect()));
    const int margin = qRound(kMargin * card->devicePixelRatio());
    const QImage cached = around(card);
    // drawn again from the cache, and only part of it: the picture stays the same
    const QImage again = around(card, 40, 40);
    const QImage qt = underQtShadow(card);
    QCOMPARE(cached.size(), qt.size());
    const Difference whole = compare(cached, qt, margin);
    QVERIFY2(alike(whole), qPrintable(whole.text()));
    // (the part's pixels against the same ones of the whole)
    QImage part = cached;
    QPainter(&part).drawImage(0, 0, again);
    const Difference partly = compare(part, qt, margin);
    QVERIFY2(alike(partly), qPrintable(partly.text()));
    // a shadow is there at all: just below the middle of the card's lower edge the picture is not the plain background
    const QColor plain = cached.pixelColor(2, 2);
    const QColor shadowed = cached.pixelColor(cached.width() / 2, cached.height() - margin + 2);
    QVERIFY2(shadowed != plain, qPrintable(QStringLiteral("%1 vs %2").arg(shadowed.name(), plain.name())));
}

void TestAfWorkspaceCardShadow::botCardsLookAsQtsDropShadow()
{
    // a wider, fainter shadow than the other cards', on the bots page as it shows them
    ClientFixture client;
    AIFlow_Botsmanager list(client.api.get(), QString());
    list.resize(1100, 760);
    list.show();
    QVERIFY(TestEnv::waitUntil([&] { return !list.isLoading() && !list.cards().isEmpty(); }));
    QWidget *card = list.cards().first();
    // (the logo arrives from the service: both pictures are taken with it in place)
    auto *logo = card->findChild<QX_NetworkImage *>(QStringLiteral("botLogo"));
    QVERIFY(logo);
    QVERIFY(TestEnv::waitUntil([&] { return logo->state() != QX_NetworkImage::State::Empty; }));
    QVERIFY(TestEnv::waitUntil([&] { return logo->state() != QX_NetworkImage::State::Loading; }));
    auto *shadow = qobject_cast<QX_CardShadow *>(card->graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->blurRadius(), 6.0);
    const QImage cached = around(card);
    const QImage qt = underQtShadow(card);
    const Difference d = compare(cached, qt, qRound(kMargin * card->devicePixelRatio()));
    QVERIFY2(alike(d), qPrintable(d.text()));
}

QTEST_MAIN(TestAfWorkspaceCardShadow)
#include "tst_af_workspace_card_shadow.moc"
