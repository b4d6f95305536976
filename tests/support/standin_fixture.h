#pragma once
// Starts the stand-in service in this test process (same event loop) on a free loopback port, over TLS with a
// private CA made for the test run, and points the app's build settings at it.
#include "standin.h"

#include <QTemporaryDir>
#include <memory>

class StandinFixture
{
public:
    explicit StandinFixture(bool tls = true);
    ~StandinFixture();

    Standin &standin() { return *m_standin; }
    Standin *operator->() { return m_standin.get(); }
    QString host() const { return m_standin->host(); }
    QString scheme() const { return m_standin->scheme(); }
    QString caFile() const { return m_tls.caFile; }
    // Sets LUMORA_PRODUCTION_HOST, LUMORA_DEBUG_HOST, LUMORA_PRIVACY_TERMS_HOST, LUMORA_EXTRA_CA_FILE and the
    // other hosts to the stand-in, and trusts its CA.
    void pointAppAtStandin();
    // A valid session token for a signed-in user.
    QString signIn() { return m_standin->issueToken(); }

private:
    static TlsMaterial sharedTls();
    std::unique_ptr<Standin> m_standin;
    TlsMaterial m_tls;
};
