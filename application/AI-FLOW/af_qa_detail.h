#pragma once
// The page of one vector knowledge base: its documents and the drop zone that uploads files. Not built yet.
#include <QString>
#include <QWidget>

class Tovik_API;

// The route arguments of the document page: the base's name, whether it is new, its id on the service.
struct KnowledgeBaseArgs
{
    QString title;
    bool isnew = false;
    qint64 id = -1;
};

class AIFlowQADetailHomepage : public QWidget
{
    Q_OBJECT
public:
    AIFlowQADetailHomepage(Tovik_API *api, const KnowledgeBaseArgs &args, QWidget *parent = nullptr);

private:
    Tovik_API *m_api;
    KnowledgeBaseArgs m_args;
};
