#pragma once
// The root: opens the preferences, chooses the service host, keeps the one service client and builds the application
// frame over the store. The object is made once by the entry and survives every restart; so does its client, unless
// the debug flag changed since the client was made.
#include <QObject>
#include <QPointer>

#include "client/qx_api.h"

class QWidget;

class Tovik : public QObject
{
    Q_OBJECT
public:
    explicit Tovik(QObject *parent = nullptr);
    ~Tovik() override;

    // Builds a fresh tree: one frame of progress while the preferences open, then the application frame.
    QWidget *build();
    Tovik_API *client() const { return m_client; }

    // The builder step once the preferences are open (steps 3-9); returns the application frame.
    QWidget *buildWithPreferences();

private:
    QPointer<Tovik_API> m_client;
};
