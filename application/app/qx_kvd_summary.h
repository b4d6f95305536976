#pragma once
// The summary tab of the recording-pen page: saved summaries of the recording, new streamed summaries and their
// translation. Not built yet: the calls the page makes do nothing.
#include "qx_widget/qx_tree_model.h"

#include <QString>
#include <QWidget>

class Tovik_API;

class Tovik_KVD_Summary : public QWidget
{
    Q_OBJECT
public:
    // node: the recording's leaf, shared with the recordings tree.
    Tovik_KVD_Summary(Tovik_API *api, TreeNodePtr node, QWidget *parent = nullptr);

    // What the recording-pen page drives from its app bar.
    bool summarizing() const { return m_summarizing; }
    // Marks a summary run as streaming (the run sets it; tests set it to check the page's busy rule).
    void setSummarizing(bool on) { m_summarizing = on; }
    bool haveTranslate() const { return false; }
    void CallSelectSummary() {}
    void CallCopySummary() {}
    void CallTranslate(const QString &language) { Q_UNUSED(language); }
    void ShowTranslate() {}

private:
    Tovik_API *m_api;
    TreeNodePtr m_node;
    bool m_summarizing = false;
};
