#pragma once
// The dictionary pen's side of the stand-in, as the device routes need it: the pen's study files (listed with the
// device's own files, served by the pen routes) and the flows offered for the pen.
#include "standin.h"

// One study file of a device: `file` as the service lists it for that device ("<folder>/<name>"), `path` the full
// service path ("<device id>/<folder>/<name>") that paging and deletion use.
struct PenStudyEntry
{
    QString path;
    Json entry; // {"file", "url", "size"}
};

// The study files of a device in the service's order (newest first); none for a device without a pen.
QList<PenStudyEntry> penStudyFiles(Standin &standin, const QString &devid);
// Removes the study file with that full path; false when there is none.
bool removePenStudyFile(Standin &standin, const QString &path);
// The flow catalogue offered for the dictionary pen (the "data" of /getdevflow for "SPOTTING").
Json penFlowCatalogue();
