#pragma once
#include "client/request_failure.h"

#include <QCoroTask>
#include <QSizeF>
#include <optional>

class AppView;

// Desktop window set-up: asks the window manager for 1920 x 1080, centred, transparent background, shown in the
// task bar and a normal title bar; once the window is ready it is shown, focused and, unless the view was already at
// least 1920 x 1080 before the set-up, maximised. Completes once the options have been handed over.
QCoro::Task<> windows_initialized(AppView *view);

// The maximise rule on its own: a view smaller than 1920 x 1080 in either direction is maximised.
bool windowNeedsMaximise(QSizeF viewSizeBeforeSetup);

// "1600.0px x 1200.0px"
QString formatScreenResolution(QSizeF size);

// ---- downloads and text fetch ----------------------------------------------------------------------------------

// Asks where to save (the save dialog "Save", proposing a safe form of defaultName) and downloads the URL there with
// an HTTP client of its own (no token, no cookies). Only http and https addresses are fetched; the file is written
// through a temporary file and renamed into place when the status is 200. Prints the share received ("42%") while
// the total is known. Gives false when cancelled, on any failure or another status; never throws.
QCoro::Task<bool> downloadFile(QString url, QString defaultName);
// The download step alone, to a chosen path.
QCoro::Task<bool> downloadFileTo(QString url, QString path);
// The proposed file name reduced to a safe base name: no folders, no "..", no control characters ("download" when
// nothing is left).
QString safeDownloadName(const QString &proposed);

// GETs the URL with an HTTP client of its own, with the client's receive time-out and reply bound. A JSON body
// comes back as compact JSON text, any other body unchanged; every failure is printed and gives an empty text.
QCoro::Task<QString> GetTextContent(QString url);
// The same, telling a failure (nullopt, printed) from a text that is really empty.
// maxBytes (> 0) bounds the body below the client's reply bound; *tooLarge (when given) tells a body past it.
QCoro::Task<std::optional<QString>> fetchTextContent(QString url, qint64 maxBytes = 0, bool *tooLarge = nullptr);

// A body as fetchTextContent() received it, before it is read as text.
struct FetchedText
{
    QByteArray body;
    bool json = false; // the reply said its body is JSON
};
// fetchTextContent() in two steps, so that a long text can be read off the GUI thread: the fetch, then
// readFetchedText() (thread-safe; nullopt, printed, for a JSON body that does not parse). *why (when given) tells
// a failure's reason as the client's requests tell theirs.
QCoro::Task<std::optional<FetchedText>> fetchTextBody(QString url, qint64 maxBytes = 0, bool *tooLarge = nullptr,
                                                      RequestFailure *why = nullptr);
std::optional<QString> readFetchedText(const FetchedText &fetched);

// The first bytes of a body that may be huge, for members at its head (a study file's texts).
struct TextHead
{
    QByteArray bytes;   // at most the bytes asked for
    bool whole = false; // the body ended within them
};
// GETs the URL like fetchTextContent() but keeps at most maxBytes of the body and then stops the download, so a
// body of any length costs maxBytes. nullopt (printed) on a failure before those bytes arrived.
QCoro::Task<std::optional<TextHead>> fetchTextHead(QString url, qint64 maxBytes);

// The dictionary pen's location page calls it on opening; prints "not impl".
void InitMapReturn();
