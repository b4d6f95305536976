#pragma once
// The single-flow summary page: the summary of one study record by one flow, and its translation. Not built yet.
#include "client/qx_json.h"
#include "qx_widget/qx_tree_model.h"

#include <QWidget>

class Tovik_API;

class Tovik_Summary : public QWidget
{
    Q_OBJECT
public:
    // node: the record leaf; flow: the chosen flow {"flow": its id, "title": its name}.
    Tovik_Summary(Tovik_API *api, TreeNodePtr node, const Json &flow, QWidget *parent = nullptr);

    TreeNodePtr node;
    Tovik_API *api;
    Json flow;
};
