#pragma once
// The device-list import page of one dealer and device type: an upload zone that takes a dropped CSV file or opens
// a file dialog on a click, the table of the dealer's earlier imports with their counts, and a picture of the
// expected file layout. The client uploads the file's bytes unchanged, streamed from disk; the service reads them.
#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <nlohmann/json.hpp>

class Tovik_API;
class QLabel;
class QTableView;
class QX_ProgressRing;
class QX_IconButton;
class TableRowsModel;

// The upload zone: 600 x 100 with a dotted blue border. Idle it shows an upload icon over "拖动文件进来上传" /
// "Drag and drop files here to upload"; busy, the determinate ring of the upload under way.
class QX_Import_DragTarget : public QWidget
{
    Q_OBJECT
public:
    QX_Import_DragTarget(Tovik_API *api, int odmid, const QString &devtype, std::function<void(QString)> onUploaded,
                         QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    bool dragOver() const { return m_dragOver; }
    QX_ProgressRing *ring() const { return m_ring; }

    // A drop of these local files (ignored while busy): each is uploaded in turn; the first that is not a CSV file
    // stops the drop with an error message.
    QCoro::Task<> dropFiles(QStringList paths);
    // A click: the file dialog for one CSV file, then its upload.
    QCoro::Task<> pickAndUpload();

    QSize sizeHint() const override { return QSize(600, 100); }

signals:
    // Busy, progress or drag-over changed.
    void stateChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Uploads the file at `path` under the name, read from disk as it is sent; true when the service took it.
    QCoro::Task<bool> upload(QString name, QString path);
    void setBusy(bool busy);
    void setDragOver(bool over);

    Tovik_API *m_api;
    int m_odmid;
    QString m_devtype;
    std::function<void(QString)> m_onUploaded;
    bool m_busy = false;
    double m_progress = 0;
    bool m_dragOver = false;
    QX_ProgressRing *m_ring;
};

class Tovik_Backend_ImportFile : public QWidget
{
    Q_OBJECT
public:
    Tovik_Backend_ImportFile(Tovik_API *api, int odmid, const QString &devtype, QWidget *parent = nullptr);

    // Loads the dealer's import list and shows it (at creation, by the refresh button, after each upload); the last
    // load asked for is shown. The refresh button sends nothing while a load is on its way.
    QCoro::Task<> init();
    bool isLoading() const { return m_loading; }
    const nlohmann::ordered_json &importList() const { return m_list; }
    QX_Import_DragTarget *dropZone() const { return m_zone; }
    QTableView *importTable() const { return m_table; }
    QX_IconButton *refreshButton() const { return m_refresh; }

signals:
    void listLoaded();

private:
    void restyle();
    // A column as wide as the widest text of its field (or its label), so that none is cut.
    void fitColumn(int column, const char *field);

    Tovik_API *m_api;
    int m_odmid;
    QString m_devtype;
    nlohmann::ordered_json m_list;
    quint64 m_loadSeq = 0;
    bool m_loading = false;
    QX_Import_DragTarget *m_zone;
    TableRowsModel *m_model;
    QTableView *m_table;
    QX_IconButton *m_refresh;
    QList<QLabel *> m_labels;
};
