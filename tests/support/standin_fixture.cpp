#include "support/standin_fixture.h"

#include "client/build_settings.h"

#include <QtTest>

TlsMaterial StandinFixture::sharedTls()
{
    static QTemporaryDir dir;
    // Built once, on the first call, from the folder declared before it; both last until the
    // process ends.
    static TlsMaterial material = ensureTlsMaterial(dir.path());
    return material;
}

StandinFixture::StandinFixture(bool tls) : m_standin(std::make_unique<Standin>())
{
    m_standin->streamDelayMs = 5;
    if (tls) {
        m_tls = sharedTls();
        if (!m_tls.valid())
            qFatal("cannot make TLS material (is openssl installed?)");
    }
    // Port 0 lets the system pick a free port; without TLS both file names are empty.
    if (!m_standin->start(0, m_tls.certFile, m_tls.keyFile))
        qFatal("the stand-in service cannot listen");
}

StandinFixture::~StandinFixture() = default;

void StandinFixture::pointAppAtStandin()
{
    const QByteArray h = host().toUtf8();
    for (const char *name : {"LUMORA_PRODUCTION_HOST", "LUMORA_DEBUG_HOST", "LUMORA_PRIVACY_TERMS_HOST",
                             "LUMORA_INITIAL_SERVER_HOST", "LUMORA_WECHAT_OPEN_HOST", "LUMORA_WECHAT_LONGPOLL_HOST",
                             "LUMORA_WECHAT_REDIRECT_HOST", "LUMORA_PRODUCTION_DOMAIN",
                             "LUMORA_MONITOR_HOST"})
        qputenv(name, h);
    qputenv("LUMORA_AUDIO_SERVER_HOST", "127.0.0.1");
    if (!m_tls.caFile.isEmpty()) {
        qputenv("LUMORA_EXTRA_CA_FILE", m_tls.caFile.toUtf8());
        BuildSettings::installExtraCertificateAuthorities();
    }
}
