#pragma once
// Long lists on the console. Lists whose rows are lists of cells ([id, user, name, ...]) rather than objects are
// downloaded and read as list_reply.h reads lists of objects (getRows with RowKind::Cells).
#include "client/list_reply.h"

// A long list for the console: its first rows and, when there are more, how many there are in all (a console line
// stays short however long the list).
QString consoleRows(const Json &list);
