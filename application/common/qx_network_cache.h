#pragma once
// The audio file cache: remote audio files are kept in the application documents folder and fetched once.
#include <QCoroTask>
#include <QString>

class OssFileCache
{
public:
    // The local path of the file at the URL, downloading it unless a copy is there; "" on failure.
    static QCoro::Task<QString> getFile(QString url);
};
