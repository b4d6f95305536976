#pragma once
// The stored form of a diagram: a JSON document with the elements, their connections, arrow parameters and bend
// points, written by Dashboard::prettyJson and read back by the Dashboard loaders.
#include "flow_element.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <exception>
#include <optional>

// Why a document could not be read or written.
class DocumentError : public std::exception
{
public:
    enum class Kind {
        Format, // a value that does not read as a real number ("Invalid double"), text that is not JSON
        Type,   // a missing required member or a member of another JSON type
        Range,  // an enumeration index outside its values
        File,   // a file that does not exist or cannot be read or written
    };

    DocumentError(Kind kind, QString message, QString source = {});

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // The offending text (format errors) or member name (type and range errors); may be empty.
    QString source() const { return m_source; }
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QString m_source;
    QByteArray m_what;
};

// The outcome of a load or save; ok() when there is no error.
struct DocumentResult
{
    std::optional<DocumentError> error;
    bool ok() const { return !error.has_value(); }
};

// The elements of a document, read completely before anything is returned: on any failure `elements` is empty and
// `error` says why. Elements keep their stored ids and positions and are not scaled.
struct DocumentRead
{
    QList<ElementPtr> elements;
    std::optional<DocumentError> error;
};
DocumentRead readDocumentElements(const QByteArray &utf8Text);

// Deeper nesting than this (in the document or in an element's "data" text) is refused as a format error, so that
// hostile input cannot exhaust the stack of the recursive JSON writer.
inline constexpr int maxDocumentNesting = 512;
