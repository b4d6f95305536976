#pragma once
// The page of one vector knowledge base: a header with its name and a refresh button, the drop zone that uploads
// files dragged from the desktop, and the table of its documents. A new base has no id until its first document
// is uploaded: the service creates the base then, and the page continues as for an existing one.
#include "client/knowledge_documents.h"

#include <QAbstractTableModel>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

class QLabel;
class QX_ElidedLabel;
class QTableView;
class QX_AppBar;
class QX_ProgressRing;
class Tovik_API;

// The route arguments of the document page: the base's name, whether it is new, its id on the service.
struct KnowledgeBaseArgs
{
    QString title;
    bool isnew = false;
    qint64 id = -1;
};

// The drop zone: a 600 x 100 box with a dashed blue border. Idle it shows an upload icon and "Drag and drop files
// here to upload" (colours swapped while a drag hovers); while a drop's files upload, one after another, it shows a
// ring with the share of the current file sent. A drop during an upload is ignored.
class QX_QADragTarget : public QWidget
{
    Q_OBJECT
public:
    // Receives the base id an upload answered (-1 for a failure) and is awaited before the next file is sent.
    using ResultHandler = std::function<QCoro::Task<>(qint64)>;
    QX_QADragTarget(const QString &qalibrary, Tovik_API *api, ResultHandler onResult, QWidget *parent = nullptr);

    bool isUploading() const { return m_uploading; }
    bool isHovering() const { return m_hovering; }
    double progress() const { return m_progress; }
    QX_ProgressRing *ring() const { return m_ring; }
    // The colours of the idle box now: its fill and the icon's and text's.
    QColor boxColor() const;
    QColor contentColor() const;

    // What a drop does: ignored while uploading; otherwise the files are sent one after another, in order.
    // Returns whether the drop was taken.
    bool dropFiles(const QStringList &paths);

    static constexpr int kWidth = 600;
    static constexpr int kHeight = 100;

signals:
    // The last file of a drop has been handled.
    void dropDone();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setHovering(bool hovering);
    void setUploading(bool uploading);
    QCoro::Task<> uploadAll(QStringList paths);

    QString m_qalibrary;
    Tovik_API *m_api;
    ResultHandler m_onResult;
    bool m_uploading = false;
    double m_progress = 0;
    bool m_hovering = false;
    QX_ProgressRing *m_ring;
};

// The documents of a base as the service lists them: name, status, character count, creation and update time.
class KnowledgeDocumentModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Takes the documents over (the old ones are let go).
    void setDocuments(std::vector<KnowledgeDocument> documents);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The text of a cell.
    QString cell(int row, int column) const;

private:
    std::vector<KnowledgeDocument> m_rows;
};

class AIFlowQADetailHomepage : public QWidget
{
    Q_OBJECT
public:
    AIFlowQADetailHomepage(Tovik_API *api, const KnowledgeBaseArgs &args, QWidget *parent = nullptr);

    QString baseName() const { return m_qalibrary; }
    qint64 currentId() const { return m_currentId; }
    bool isLoaded() const { return m_loaded; }
    QX_AppBar *appBar() const { return m_bar; }
    QX_QADragTarget *dropZone() const { return m_drop; }
    QTableView *table() const { return m_table; }
    KnowledgeDocumentModel *documents() const { return m_model; }

    // The refresh button: the documents again, when the base has an id; nothing while a load is on its way.
    QCoro::Task<> refresh();
    bool isLoadingDocuments() const { return m_loadingDocuments; }
    // What the page does with an upload's answer (the drop zone awaits it).
    QCoro::Task<> onUploadResult(qint64 id);

private:
    // The first load of an existing base's documents.
    QCoro::Task<> init();
    QCoro::Task<> loadDocuments(qint64 id);
    void applyTheme();

    Tovik_API *m_api;
    KnowledgeBaseArgs m_args;
    QString m_qalibrary;
    qint64 m_currentId = -1;
    bool m_loaded = false;
    quint64 m_documentsSeq = 0;      // counts document loads: the last one asked for is shown
    bool m_loadingDocuments = false; // that load is on its way
    QX_AppBar *m_bar;
    QX_ElidedLabel *m_name;
    QWidget *m_rule;
    QX_QADragTarget *m_drop;
    QTableView *m_table;
    KnowledgeDocumentModel *m_model;
};
