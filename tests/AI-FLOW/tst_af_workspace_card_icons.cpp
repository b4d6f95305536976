// The workspace's cards (bots, plugins, flows, knowledge bases) draw each of their icons once per name, colour and
// size: every card of a list shows the same icon image, and a list drawn anew (in the other look and back again)
// draws none of them again.
#include "AI-FLOW/af_bots.h"
#include "AI-FLOW/af_flow.h"
#include "AI-FLOW/af_plugins.h"
#include "AI-FLOW/af_qa.h"
#include "common/qx_icon_button.h"
#include "shell/app_localizations.h"
#include "shell/navigator.h"
#include "state/root_state.h"
#include "support/client_fixture.h"
#include "support/screenshots.h"
#include "support/test_env.h"
#include "support/ui_helpers.h"

#include <QtTest>

namespace {

constexpr int kCards = 6;

// `count` copies of the table's first row that `keep` accepts, each with its own id and name (and `unique`, when
// given, made unique too).
Json copiesOf(const Json &table, const char *name, const char *unique, const std::function<bool(const Json &)> &keep)
{
    Json first;
    for (const Json &row : table)
        if (keep(row)) {
            first = row;
            break;
        }
    Json out = Json::array();
    for (int i = 0; i < kCards; ++i) {
        Json row = first;
        row["id"] = i + 1;
        row[name] = "Card " + std::to_string(i);
        if (unique)
            row[unique] = "0000000" + std::to_string(i) + "-0000-4000-8000-000000000000";
        out.push_back(row);
    }
    return out;
}

bool notShared(const Json &row)
{
    return row.value("type", std::string()) != "SHARED";
}

// The cache key of each card button's icon, by the button's name.
QHash<QString, QSet<qint64>> iconKeys(QWidget *page, const QStringList &names, QHash<QString, int> *counts = nullptr)
{
    QHash<QString, QSet<qint64>> keys;
    for (QX_IconButton *b : page->findChildren<QX_IconButton *>())
        if (names.contains(b->objectName())) {
            keys[b->objectName()].insert(b->icon().cacheKey());
            if (counts)
                ++(*counts)[b->objectName()];
        }
    return keys;
}

} // namespace

class TestAfWorkspaceCardIcons : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        TestEnv::init();
        AppLocalizations::activate(QStringLiteral("en"));
        client = std::make_unique<ClientFixture>();
        Standin &s = client->standin();
        s.table("bots") = copiesOf(s.table("bots"), "name", nullptr, notShared);
        s.table("plugins") = copiesOf(s.table("plugins"), "name_of_human", nullptr, notShared);
        s.table("flows") = copiesOf(s.table("flows"), "name", "callid", notShared);
        s.table("qa") = copiesOf(s.table("qa"), "qatitle", nullptr, [](const Json &) { return true; });
    }
    void cleanup()
    {
        nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Screenshots::setTheme(false);
    }
    void cleanupTestCase() { client.reset(); }

    void eachIconIsDrawnOnce_data();
    void eachIconIsDrawnOnce();

private:
    // The list page of that kind on screen with its cards built.
    QWidget *openPage(const QString &kind, const QStringList &buttons)
    {
        Tovik_API *api = client->api.get();
        QWidget *page = nullptr;
        if (kind == QLatin1String("bots"))
            page = new AIFlow_Botsmanager(api, QString());
        else if (kind == QLatin1String("plugins"))
            page = new AIFlow_Pluginmanager(api);
        else if (kind == QLatin1String("flows"))
            page = new AIFlow_Flowmanager(api);
        else {
            api->qaList = KnowledgeBaseRow::listOf(client->standin().table("qa"));
            page = new AIFlow_QA(api);
        }
        nav = std::make_unique<Navigator>(page);
        nav->resize(1280, 900);
        nav->show();
        TestEnv::waitUntil([&] {
            QHash<QString, int> counts;
            iconKeys(page, buttons, &counts);
            return counts.value(buttons.first()) == kCards;
        });
        return page;
    }

    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<Navigator> nav;
};

void TestAfWorkspaceCardIcons::eachIconIsDrawnOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("bots") << "bots" << QStringList{"botDelete", "botEdit"};
    QTest::newRow("plugins") << "plugins" << QStringList{"pluginDelete", "pluginEdit"};
    QTest::newRow("flows") << "flows" << QStringList{"flowDelete", "flowEdit", "flowCopy"};
    QTest::newRow("knowledge bases") << "knowledge bases" << QStringList{"deleteBase", "editBase"};
}

void TestAfWorkspaceCardIcons::eachIconIsDrawnOnce()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, buttons);
    QHash<QString, QSet<qint64>> first;
    for (const bool dark : {false, true, false}) {
        Screenshots::setTheme(dark);
        QHash<QString, int> counts;
        QWidget *page = openPage(kind, buttons);
        const QHash<QString, QSet<qint64>> keys = iconKeys(page, buttons, &counts);
        for (const QString &name : buttons) {
            QCOMPARE(counts.value(name), kCards);
            // one image for all the cards
            QVERIFY2(
                keys.value(name).size() == 1,
                qPrintable(
                    QStringLiteral("%1: %2 images on %3 cards").arg(name).arg(keys.value(name).size()).arg(kCards)));
        }
        if (first.isEmpty())
            first = keys;
        else if (!dark)
            QCOMPARE(keys, first); // drawn anew in the same look: the same images, none drawn again
        nav.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QTEST_MAIN(TestAfWorkspaceCardIcons)
#include "tst_af_workspace_card_icons.moc"
