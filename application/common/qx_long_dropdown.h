#pragma once
// A drop-down over a list of any length that the client holds (the console's dealers, the knowledge bases). Its model
// reads the rows where the client keeps them, as the drop-down asks for them: a list of hundreds of thousands costs
// the drop-down nothing of its own. The drop-down measures no item for its width (it is as wide as a number of
// characters) and lays out the rows of its open list as of one height: a combo box that fits its contents measures
// every item when it is first shown, and a list view of rows of their own heights lays out every row, which held the
// window for seconds with a few hundred thousand rows. Its open list keeps inside the drop-down's window (a long
// name would let it hang past a narrow window's edge).
#include <QString>

class QAbstractItemModel;
class QComboBox;

namespace qx {

// Gives `box` the model and the settings above, `chars` characters wide (a wide character counts two, see
// shownLength).
void setLongListModel(QComboBox *box, QAbstractItemModel *model, int chars);
// The width in characters that `name` asks for: a wide (CJK) character counts two, between `least` and `most`, beyond
// which the name is elided.
int shownLength(const QString &name, int least = 8, int most = 24);

} // namespace qx
