#pragma once
// The plugin editor's form: names, description, publication, address, method and the parameter lists of one API
// plugin. Not built yet.
#include "client/qx_json.h"

#include <QWidget>

class Tovik_PluginEdit : public QWidget
{
    Q_OBJECT
public:
    // plugin: the record to edit; the form works on its own copy.
    explicit Tovik_PluginEdit(const Json &plugin, QWidget *parent = nullptr);

private:
    Json m_plugin;
};
