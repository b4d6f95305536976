#pragma once
// The console's dealer list: the dealers of the chosen dealer scope as cards that wrap left to right, with adding a
// dealer (the dealer dialog), deleting one after a confirmation, and the dealer's detail page. The page keeps no data
// of its own: the cards show the client's cached dealer rows.
#include <QCoroTask>
#include <QList>
#include <QWidget>

class OdmCard;
class QScrollArea;
class QX_LazyGrid;
class QVBoxLayout;
class Tovik_API;
struct OdmContact;
struct OdmDetailArgs;

class Tovik_ODMManager : public QWidget
{
    Q_OBJECT
public:
    explicit Tovik_ODMManager(Tovik_API *api, QWidget *parent = nullptr);

    // Loads the dealer rows of the chosen scope, then draws.
    QCoro::Task<> init();
    // Shown in place of the cards when the list could not be loaded (null otherwise).
    class QX_LoadFailure *loadFailure() const;
    // The dealer drop-down's reload (kept in the client's slot while the page is drawn).
    QCoro::Task<> onODMChange();

    QList<OdmCard *> cards() const;
    // "Add Dealer": the dealer dialog with four empty texts.
    void addDealer();
    // The bin icon of card `row`: asks, then deletes.
    QCoro::Task<> deleteDealer(int row);
    // The pencil icon of card `row`: the dealer's detail page over the console.
    void openDetail(int row);
    // The detail page's arguments for card `row`.
    OdmDetailArgs detailArgs(int row) const;

signals:
    // A load has finished and the cards are drawn.
    void loaded();
    // An add or delete has finished (its toast is shown).
    void changeDone();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildInfo();
    // Puts this page's onODMChange into the client's slot.
    void storeSlot();
    QCoro::Task<> addConfirmed(OdmContact contact);

    Tovik_API *m_api;
    QScrollArea *m_scroll;
    QX_LazyGrid *m_cards = nullptr; // the cards near the view
    QString m_failed;               // why the last load failed; empty after a good one
};
