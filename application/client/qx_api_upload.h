#pragma once
// The multipart forms of uploads: one form field "file" carrying the document, either as bytes held in memory or
// read from a file on disk while it is sent (a multipart part with a body device), so that a large document never
// sits in memory whole.
#include "client/qx_api.h"

#include <QHttpPart>
#include <optional>

class QHttpMultiPart;

// The form field "file" with its headers (the file name quoted safely); the caller gives the body.
QHttpPart uploadFilePart(const QString &filename);

// Posts the form (taking it over), reports the share sent to onProgress and the console, and parses the reply to an
// object; nullopt on any failure.
QCoro::Task<std::optional<Json>> postUploadForm(Tovik_API *api, QString url, QHttpMultiPart *multipart,
                                                Tovik_API::UploadProgress onProgress);

// The form of Tovik_API::uploadFile with the file at `path` as the part's body device, read as it is sent; nullopt
// (nothing sent) when it cannot be opened or is no regular file (a FIFO or a device is never opened for a wait).
QCoro::Task<std::optional<Json>> uploadFileFromDisk(Tovik_API *api, QString url, QString filename, QString path,
                                                    Tovik_API::UploadProgress onProgress);

// The bot panel's attachment upload ("/botuploadfile" with oss=true) with the file at `path` streamed from disk: the
// reply's "files" map, empty on any failure.
QCoro::Task<Json> botUploadFromFile(Tovik_API *api, QString filename, QString path,
                                    Tovik_API::UploadProgress onProgress);
// The console's device-list import ("/backend/importuploadfile") with the file at `path` streamed from disk: the
// reply's "files" map, empty on any failure.
QCoro::Task<Json> importUploadFromFile(Tovik_API *api, QString filename, QString path, qint64 odmid, QString devtype,
                                       Tovik_API::UploadProgress onProgress);

// Tovik_API::createqa with the file at `path` as the document, streamed from disk: the id of the base ("/newcreateqa"
// makes it when the name is new), -1 for a failure or when the file cannot be read.
QCoro::Task<qint64> createqaFromFile(Tovik_API *api, QString qalibrary, QString filename,
                                     Tovik_API::UploadProgress onProgress, QString path);
// The base id of a "/newcreateqa" reply; -1 for a failed request, a refusal or a reply without it.
qint64 createdQaId(const std::optional<Json> &reply);
