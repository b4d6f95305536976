#pragma once
// The study record with flows: one dictionary-pen record's text with the flows offered for the pen, each opening
// the single-flow summary page. Not built yet.
#include "qx_widget/qx_tree_model.h"

#include <QString>
#include <QWidget>

class Tovik_API;

class Tovik_AudioPlayer : public QWidget
{
    Q_OBJECT
public:
    // devtype: the device type whose flows the page offers (and of the record); node: the tapped record leaf.
    Tovik_AudioPlayer(Tovik_API *api, const QString &devtype, TreeNodePtr node, QWidget *parent = nullptr);

    Tovik_API *api;
    QString devtype;

private:
    TreeNodePtr m_node;
};
