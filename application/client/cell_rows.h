#pragma once
// Long lists whose rows are lists of cells ([id, user, name, ...]) rather than objects: downloaded and read off the
// GUI thread, row by row, as list_reply.h reads lists of objects, so no parse tree of the whole reply is ever held
// beside the records.
#include "client/list_reply.h"

// What a row of cells becomes: the record to keep, or nullopt to leave the row out (the conversion says why on the
// console). It may take the cells' values over.
using CellRowConversion = std::function<std::optional<Json>(Json &cells)>;

// Reads `raw` (transport, content type, nesting bound, as Tovik_API::parseReply does) and the rows of its member
// `listKey`, each row that is a list passed through `convert`; rows that are not lists are left out and counted
// (`skipped`, with one console line). `what` names the request in console lines. Safe on any thread.
ListReply readCellRows(const ApiReply &raw, const QString &what, const char *listKey, const CellRowConversion &convert);

// GET `path` with `params` through the client's list downloads (list_reply.h), its rows of cells read on a worker
// thread by readCellRows.
QCoro::Task<std::shared_ptr<ListReply>> getCellRows(Tovik_API *api, QString path, ApiParams params, const char *listKey,
                                                    CellRowConversion convert);

// A long list for the console: its first rows and, when there are more, how many there are in all (a console line
// stays short however long the list).
QString consoleRows(const Json &list);
