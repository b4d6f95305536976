#pragma once
// What a page shows where its content would be when loading it failed: one line with the reason, in plain text, and
// a "重试" / "Retry" button. A page keeps one and shows it in place of its list; the button asks the page to load
// again. An empty list that the service really sent is not a failure: the page shows it as it is.
#include "client/request_failure.h"

#include <QString>
#include <QWidget>

class QLabel;
class Tovik_API;
class QPushButton;

class QX_LoadFailure : public QWidget
{
    Q_OBJECT
public:
    explicit QX_LoadFailure(QWidget *parent = nullptr);

    // The line shown: "加载失败：" / "Loading failed: " followed by the reason (plain text, cut to one short line).
    void setReason(const QString &reason);
    QString text() const;
    QPushButton *retryButton() const { return m_retry; }
    // Keeps the line and its button within a content column of the pane: at most maxWidth wide from its left, with
    // sideMargin inside it on each side (a page whose header is such a column sets it, so that the line stands under
    // the header's rule). By default the whole pane with 16 px at each side.
    void setColumn(int maxWidth, int sideMargin);

    // The reason of a failed request from the client's last message: the service's own message when it sent one,
    // else a word for a reply that did not arrive or could not be read.
    static QString reasonFromMessage(const QString &msg);
    // The reason of one failed request in words: no answer, no answer in time, the HTTP status, not JSON, too large,
    // the service's own message on a refusal, a reply without what was asked for.
    static QString reasonOf(const RequestFailure &failure);

signals:
    void retry();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyTheme();
    // Gives the line the width of its text where the pane has room, so that it wraps only when the pane is narrow.
    void fitLine();

    QLabel *m_line;
    QPushButton *m_retry;
    int m_columnWidth = 0; // 0: the whole pane
    int m_sideMargin = 16;
};
