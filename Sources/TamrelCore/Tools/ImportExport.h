#pragma once

// Export of documents to JSON and CSV files, and the preview of an import
// file against the documents loaded.
//
// JSON file: one document object, or an array of them when there are none or
// several. A document object is
//   {"documentID": "oslo", "fields": {<Extended JSON>}, "path": "cities/oslo"}
// pretty-printed with sorted keys; no resource name and no times are written.
//
// CSV file: a header row "documentPath" followed by the top-level field names
// of all documents in code-point order, then one row per document: its path
// and, for each field it has, the compact Extended JSON of {"value": <value>}.
// Every cell is quoted and guarded against formula injection (see CSV.h);
// a path or field name that starts with the guard character itself gets one
// more, since the reader takes one off those cells. Rows end with LF. Nested map members are not columns.
//
// Import files are untrusted input: they are bounded in size and nesting,
// and no document path with an empty, "." or ".." segment is accepted.

#include "Values/Errors.h"
#include "Values/JSON.h"
#include "Values/Models.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

// --- Records -------------------------------------------------------------------

enum class FirestoreExportFormat { json, csv };

inline constexpr std::array<FirestoreExportFormat, 2> allFirestoreExportFormats = {FirestoreExportFormat::json,
                                                                                   FirestoreExportFormat::csv};
// "json" or "csv".
std::string_view toString(FirestoreExportFormat format);
// The format of the raw text "json" or "csv"; nothing for any other text.
std::optional<FirestoreExportFormat> firestoreExportFormatFromRawValue(std::string_view rawValue);

// One row of an import preview: an imported document and how it relates to
// the document loaded at the same path.
struct ImportPreviewItem {
    // `new_` carries a trailing underscore only because `new` is a C++
    // keyword; its stored form is "new". A preview produces new, modified,
    // conflict (the document equals the loaded one: nothing to change) and
    // invalid (a path that names no document, such as a bare document ID:
    // nothing to stage); an unreadable document fails the whole preview.
    enum class State { new_, modified, conflict, invalid };

    std::string id;  // the imported document's documentPath
    std::optional<FirestoreDocument> document;
    State state = State::new_;
    std::optional<std::string> message;  // absent for new rows

    friend bool operator==(const ImportPreviewItem&, const ImportPreviewItem&) = default;

    // {"id", "document" (when present, the document's REST form), "state",
    // "message" (when present)}.
    nlohmann::json toJSON() const;
    static ImportPreviewItem fromJSON(const json::Node& node);
};

// "new", "modified", "conflict" or "invalid".
std::string_view toString(ImportPreviewItem::State state);
// Anything else fails with dataCorrupted.
ImportPreviewItem::State importPreviewStateFromJSON(const json::Node& node);

// A file that cannot be imported. what() is the user sentence.
class FirestoreImportError : public TamrelError {
public:
    enum class Case { invalidDocument, invalidCSV, unsupportedFormat };

    // "Invalid document: <text>"
    static FirestoreImportError invalidDocument(std::string text);
    // "Invalid CSV: <text>"
    static FirestoreImportError invalidCSV(std::string text);
    // "Tamrel could not identify this import format."
    static FirestoreImportError unsupportedFormat();

    Case errorCase() const { return case_; }
    // The text of invalidDocument and invalidCSV; empty for unsupportedFormat.
    const std::string& text() const { return text_; }
    std::string errorDescription() const { return what(); }

    friend bool operator==(const FirestoreImportError& a, const FirestoreImportError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    FirestoreImportError(Case errorCase, std::string text, const std::string& sentence)
        : TamrelError(sentence), case_(errorCase), text_(std::move(text)) {}
    Case case_;
    std::string text_;
};

// --- Export --------------------------------------------------------------------

class FirestoreExport {
public:
    FirestoreExport() = delete;

    // The bytes of the export file (UTF-8, no byte-order mark). Throws
    // json::EncodingError for a field the Extended JSON writer cannot write
    // (a double or geo point coordinate that is not finite), in either format:
    // no file is better than one that silently lost a value.
    static std::string documents(const std::vector<FirestoreDocument>& documents, FirestoreExportFormat format);
    // One document: in JSON the bare document object.
    static std::string document(const FirestoreDocument& document, FirestoreExportFormat format);
};

// --- Import --------------------------------------------------------------------

class FirestoreImport {
public:
    FirestoreImport() = delete;

    // The largest import file read, in either format (25 MiB).
    static constexpr std::size_t maximumFileBytes = 26'214'400;

    // The message of a row whose path has fewer than two segments (a bare
    // document ID): it names no document to create or update.
    static constexpr std::string_view invalidNewDocumentPath = "The new document path is invalid.";

    // One row per imported document, in file order. A document whose path
    // has fewer than two segments is invalid (invalidNewDocumentPath); one
    // whose path no existing document has is new; one whose fields equal
    // those of the first existing document with its path is a conflict with
    // the message "No changes"; any other is modified, "Existing document will
    // be updated". Only fields are compared: imported documents carry a
    // relative name and no times. Throws what reading the file throws;
    // nothing is partial.
    static std::vector<ImportPreviewItem> preview(std::string_view data, FirestoreExportFormat format,
                                                  const std::vector<FirestoreDocument>& existing);

    // The two halves of `preview`, for callers that read the file on another
    // thread than the one holding the loaded documents: the documents of the
    // file (CSVCodec::decode or decodeJSON), and their rows against the
    // existing documents.
    static std::vector<FirestoreDocument> decode(std::string_view data, FirestoreExportFormat format);
    static std::vector<ImportPreviewItem> preview(std::vector<FirestoreDocument> imported,
                                                  const std::vector<FirestoreDocument>& existing);

    // The documents of a JSON file: an array of objects, an object whose
    // "documents" member is an array of objects, or a single object. Throws
    // FirestoreImportError, or ExtendedJSONValidationError for text that is
    // not JSON. The usual file, an array of objects, is read one object at a
    // time; it reads as decodeJSONWhole reads it, with the same failures.
    static std::vector<FirestoreDocument> decodeJSON(std::string_view data);
    // The same, reading the whole file into one tree first.
    static std::vector<FirestoreDocument> decodeJSONWhole(std::string_view data);

    // One document object of a JSON file (see decodeJSON): its "fields" read
    // as Extended JSON, its name the first text among "path", "documentPath"
    // and "documentID". Throws FirestoreImportError.
    static FirestoreDocument decodeExportedObject(const nlohmann::json& object);
};

// The document dialect of CSV: a documentPath column, then one Extended JSON
// cell per field.
class CSVCodec {
public:
    CSVCodec() = delete;

    static constexpr std::size_t maximumRows = 10'000;  // the header included
    static constexpr std::size_t maximumCellsPerRow = 500;
    static constexpr std::size_t maximumCellBytes = 1'048'576;

    // Reads a CSV file. Checks, in this order, each failing with
    // FirestoreImportError::invalidCSV: the file size, UTF-8, the row count,
    // the cells per row, the bytes per cell, and the header's first cell.
    // A leading byte-order mark is dropped. Rows whose cells are all empty are
    // skipped. A file whose lines were all read into cells without giving a
    // single row (a quote never closed) fails as well. Extended JSON errors of
    // a cell are thrown unchanged.
    static std::vector<FirestoreDocument> decode(std::string_view data);

    // Writes the documents. A path or field name that starts with the
    // formula guard gets a second one, so that reading removes exactly the
    // one added. Throws json::EncodingError for a value the Extended JSON
    // writer refuses.
    static std::string encode(const std::vector<FirestoreDocument>& documents);
};

}  // namespace tamrel
