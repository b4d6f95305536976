/*
 * Sends a file from disk as a one-field multipart form and turns the JSON reply into an id or a
 * map of files. The three endpoint coroutines at the end each build a URL and hand it to
 * uploadFileFromDisk, which opens the file, makes the form and passes it to postUploadForm. The
 * optional reply then comes back up to createdQaId or uploadedFiles, where a failed request and a
 * refusal become the same -1 or empty object.
 */
#include "client/qx_api_upload.h"

#include "client/qx_json.h"
#include "client/qx_redact.h"
#include "client/qx_regular_file.h"

#include <QDebug>
#include <QFile>
#include <QHttpMultiPart>

namespace {

// The file name as it may stand in a quoted Content-Disposition parameter: no line breaks, quotes escaped.
QByteArray dispositionFileName(const QString &filename)
{
    QByteArray out = filename.toUtf8();
    // A bare quote would end the parameter early and a line break would end the header line, so
    // a"b.txt goes out as a%22b.txt.
    out.replace('\r', "").replace('\n', "").replace('"', "%22");
    return out;
}

// The "files" map of an upload's reply; empty for a failure or a refusal.
Json uploadedFiles(const std::optional<Json> &reply)
{
    if (!reply || !Tovik_API::replyOk(*reply))
        return Json::object();
    return jObject(*reply, "files");
}

} // namespace

QHttpPart uploadFilePart(const QString &filename)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"file\"; filename=\"") + dispositionFileName(filename) + '"');
    return part;
}

// The parameters are taken by value because a coroutine's frame keeps copies; a reference could
// dangle once the coroutine is suspended.
QCoro::Task<std::optional<Json>> postUploadForm(Tovik_API *api, QString url, QHttpMultiPart *multipart,
                                                Tovik_API::UploadProgress onProgress)
{
    // (named values only: GCC 12 mishandles temporaries made inside a co_await expression; a closure made there,
    // holding a copy of onProgress, would be destroyed twice)
    const std::function<void(qint64, qint64)> progress = [onProgress](qint64 sent, qint64 total) {
        Tovik_API::reportUploadProgress(sent, total, onProgress);
    };
    const ApiReply raw = co_await api->httpPostMultipart(url, multipart, progress);
    auto parsed = Tovik_API::parseReply(raw, redactUrl(url));
    // Valid JSON of another shape, such as [1,2], counts as a failure too, so callers may look up
    // keys without checking the type.
    if (parsed && !parsed->is_object())
        parsed.reset();
    co_return parsed;
}

QCoro::Task<std::optional<Json>> uploadFileFromDisk(Tovik_API *api, QString url, QString filename, QString path,
                                                    Tovik_API::UploadProgress onProgress)
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // the form owns the file, which is read as the request goes out
    auto *file = new QFile(multipart);
    if (!openRegularFile(file, path, "upload")) {
        // The form has not been handed to postUploadForm yet, so it is freed here, and its child
        // file goes with it.
        delete multipart;
        co_return std::nullopt;
    }
    QHttpPart part = uploadFilePart(filename);
    part.setBodyDevice(file);
    // The form keeps its own copy of the part, so headers and body device must be set before this.
    multipart->append(part);
    co_return co_await postUploadForm(api, url, multipart, std::move(onProgress));
}

qint64 createdQaId(const std::optional<Json> &reply)
{
    if (!reply || !Tovik_API::replyOk(*reply))
        return -1;
    const Json *id = jFind(*reply, "qaid");
    // Only a JSON integer passes: 12 is taken, while "12" and 12.0 give -1.
    if (!id || !id->is_number_integer()) {
        qWarning() << "createqa: the reply carries no knowledge-base id";
        return -1;
    }
    return id->get<qint64>();
}

QCoro::Task<qint64> createqaFromFile(Tovik_API *api, QString qalibrary, QString filename,
                                     Tovik_API::UploadProgress onProgress, QString path)
{
    const QString url = api->buildUrl(QStringLiteral("/newcreateqa"), {{QStringLiteral("qalibrary"), qalibrary}});
    const auto reply = co_await uploadFileFromDisk(api, url, filename, path, std::move(onProgress));
    co_return createdQaId(reply);
}

QCoro::Task<Json> botUploadFromFile(Tovik_API *api, QString filename, QString path,
                                    Tovik_API::UploadProgress onProgress)
{
    const QString url =
        api->buildUrl(QStringLiteral("/botuploadfile"), {{QStringLiteral("oss"), QStringLiteral("true")}});
    const auto reply = co_await uploadFileFromDisk(api, url, filename, path, std::move(onProgress));
    co_return uploadedFiles(reply);
}

QCoro::Task<Json> importUploadFromFile(Tovik_API *api, QString filename, QString path, qint64 odmid, QString devtype,
                                       Tovik_API::UploadProgress onProgress)
{
    // These two values go into the URL; the form itself holds nothing but the file.
    const ApiParams params{{QStringLiteral("odmid"), QString::number(odmid)}, {QStringLiteral("devtype"), devtype}};
    const QString url = api->buildUrl(QStringLiteral("/backend/importuploadfile"), params);
    const auto reply = co_await uploadFileFromDisk(api, url, filename, path, std::move(onProgress));
    co_return uploadedFiles(reply);
}
