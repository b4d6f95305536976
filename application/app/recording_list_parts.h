#pragma once
// What the two lists of recorded files share: the recordings tab (Tovik_FileList) and the dictionary pen's study
// history (Tovik_ServerFile). The operator row above the tree (Refresh and Select, or Delete and Cancel in the
// selection mode), a row's check box in the selection mode, and the delete that asks first.
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QCheckBox;
class QObject;
class QWidget;
class QXTreeViewController;
class Tovik_API;
struct TreeNodeData;

// The texts and actions of an operator row.
struct RecordingOperatorRow
{
    QString title;      // at the left, bold 18 ("operatorTitle"); none when empty
    QString selectText; // the button that starts the selection mode
    QString deleteText; // the button that deletes the checked files
    QString cancelIcon; // the Cancel button's icon; none when empty
    std::function<void()> refresh;
    std::function<void(bool)> setSelectMode;
    std::function<void()> deleteChecked;
};

// Fills `row` (a widget with a QHBoxLayout) anew: what it held goes, then the title, a stretch and the buttons of the
// mode: "refreshButton" and "selectButton", or in the selection mode "deleteButton" and "cancelSelectButton". The
// actions run in the context of `page`.
void buildRecordingOperatorRow(QWidget *row, const RecordingOperatorRow &texts, bool selectMode, QObject *page);

// The check box of a row in the selection mode, ticked as the node is; a click flips the node's mark and redraws the
// tree.
QCheckBox *recordingCheck(QWidget *row, TreeNodeData *node, QXTreeViewController *controller, const QString &name);

// "是否确认删除选中文件": the question before the checked files are deleted.
QString deleteCheckedQuestion();

// Asks `question` in a box with Confirm and Cancel and, on Confirm, deletes the files `paths` names (read once the
// answer is in) on the service. The deleted paths; nothing when the page closed meanwhile, the answer was not Confirm
// (a tap outside the box is no answer) or the service refused.
QCoro::Task<std::optional<QStringList>> askAndDeleteFiles(Tovik_API *api, QWidget *page, QString question,
                                                          std::function<QStringList()> paths);
