#pragma once
// An image loaded from an address with the one HTTP client that all images share (no token, no cookies). While it
// loads it shows nothing; when the address does not load it shows its failure icon, and a tap on the failed image
// reports tappedOnFailure().
#include <QIcon>
#include <QLabel>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// An HTTP client with default settings that keeps no cookies and sets no time-out (the sign-in panes and images).
QNetworkAccessManager *makePlainHttpClient(QObject *parent = nullptr);

class QX_NetworkImage : public QLabel
{
    Q_OBJECT
public:
    enum class State { Empty, Loading, Loaded, Failed };

    QX_NetworkImage(QSize size, QWidget *parent = nullptr);
    ~QX_NetworkImage() override;

    // Loads the address (an address that is not http or https fails at once). The same address is not reloaded.
    void setUrl(const QString &url);
    QString url() const { return m_url; }
    State state() const { return m_state; }
    // Shown when the address does not load (none: empty).
    void setFailureIcon(const QIcon &icon, int size);
    // Round clip (avatars).
    void setCircular(bool circular) { m_circular = circular; }

signals:
    void loaded();
    void failed();
    void tappedOnFailure();
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showFailure();
    void showImage(const QImage &image);

    QSize m_size;
    QString m_url;
    State m_state = State::Empty;
    QIcon m_failureIcon;
    int m_failureIconSize = 0;
    bool m_circular = false;
    QNetworkAccessManager *m_http; // shared, not owned
    QPointer<QNetworkReply> m_reply;
    class QTimer *m_pressTimer;
};
