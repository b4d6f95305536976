#pragma once
// The study record page of a dictionary pen: the text of one record in full, with a copy button. Not built yet.
#include "qx_widget/qx_tree_model.h"

#include <QString>
#include <QWidget>

class Tovik_Spotting_study_history : public QWidget
{
    Q_OBJECT
public:
    // The route arguments: the tapped record leaf and the tree's device type.
    Tovik_Spotting_study_history(TreeNodePtr node, const QString &devtype, QWidget *parent = nullptr);

private:
    TreeNodePtr m_node;
    QString m_devtype;
};
