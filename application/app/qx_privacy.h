#pragma once
// The privacy terms page: the terms the client fetched at start, in a selectable markdown view, and, when an answer
// callback is given, "同意"/"Agree" and "拒绝"/"Reject" buttons that report to it. The page never closes itself.
#include <QWidget>
#include <functional>

class Tovik_API;
class QTextBrowser;
class QPushButton;

class QX_ChatPrivacy : public QWidget
{
    Q_OBJECT
public:
    QX_ChatPrivacy(Tovik_API *api, std::function<void(bool agree)> onAnswer = {}, QWidget *parent = nullptr);

    QTextBrowser *textView() const { return m_view; }
    QPushButton *agreeButton() const { return m_agreeButton; }
    QPushButton *rejectButton() const { return m_rejectButton; }

private:
    Tovik_API *m_api;
    std::function<void(bool)> m_onAnswer;
    QTextBrowser *m_view;
    QPushButton *m_agreeButton = nullptr;
    QPushButton *m_rejectButton = nullptr;
};
