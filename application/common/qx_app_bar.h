#pragma once
// A page's app bar: a back arrow (when the page sits above another on the navigator), the title and, at the right
// end, the page's own controls.
#include <QWidget>

class QLabel;
class QHBoxLayout;
class QToolButton;

class QX_AppBar : public QWidget
{
    Q_OBJECT
public:
    // withBack: a back arrow that closes the page, shown while the page lies on a navigator above its home.
    explicit QX_AppBar(const QString &title, bool withBack, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // Adds a control at the right end (after those added before).
    void addAction(QWidget *action);
    QToolButton *backButton() const { return m_back; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *routePage() const;

    QLabel *m_title;
    QHBoxLayout *m_actions;
    QToolButton *m_back = nullptr;
};
