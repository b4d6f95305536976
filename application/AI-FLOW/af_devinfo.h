#pragma once
// The workspace's developer information pane: the user's avatar and name, then a box with the credits available
// and used, the application id (with a copy button) and the secret key, shown only as a mask of bullets; its copy
// button puts the whole key on the clipboard. The key is never printed or shown in a toast.
#include <QString>
#include <QWidget>
#include <nlohmann/json.hpp>

class QLabel;
class QX_IconButton;
class Tovik_API;

class AIFlow_DevInfo : public QWidget
{
    Q_OBJECT
public:
    explicit AIFlow_DevInfo(Tovik_API *api, QWidget *parent = nullptr);

    // The sum of two credit values of the user record as decimal text (a missing or unreadable value counts 0).
    static QString creditSum(const nlohmann::ordered_json &record, const char *a, const char *b);
    // What stands in the secret key's place: a row of bullets of fixed length, whatever the key's length.
    static QString maskedSecret();

private:
    void build();
    QWidget *labelRow(const QString &label, QWidget *value, QWidget *action = nullptr);

    Tovik_API *m_api;
    QWidget *m_content = nullptr;
};
