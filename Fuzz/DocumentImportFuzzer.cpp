// Import files in JSON and CSV with their preview, the export that writes
// them, and the CSV reader and cell writer beneath both.
//
// Input: one byte chooses the format (and whether the CSV reader takes the
// unicode line ends); the rest is the file.
//
// Properties: a file is read or refused with the import's own errors, the
// same way whether an array is read object by object or the file whole; the
// preview has one row per document: invalid when its path has fewer than two
// segments, otherwise new against nothing and a conflict ("No changes")
// against the same documents unless an earlier one shares the path;
// what the exporter writes, in either format, the importer reads back as the
// same paths and fields; cells written by the CSV writer read back as the same
// table.

#include "FuzzSupport.h"

#include "Tools/CSV.h"
#include "Tools/ImportExport.h"
#include "Values/ExtendedJSON.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>

using namespace tamrel;

namespace {

std::vector<FirestoreDocument> decodeFile(std::string_view data, FirestoreExportFormat format, bool& refused) {
    refused = false;
    try {
        return FirestoreImport::decode(data, format);
    } catch (const FirestoreImportError& error) {
        fuzz::require(std::string_view(error.what()).size() > 0, "an import error has a sentence");
    } catch (const ExtendedJSONError&) {
    } catch (const ExtendedJSONValidationError&) {
    } catch (const std::exception& error) {
        fuzz::fail("a file is refused only with the import's own errors", error.what());
    }
    refused = true;
    return {};
}

// A row whose path names no document (one segment: an import file's paths
// never hold an empty one) is refused, whatever is loaded.
bool isRefusedPath(const ImportPreviewItem& item) {
    if (item.id.find('/') != std::string::npos) return false;
    fuzz::require(item.state == ImportPreviewItem::State::invalid &&
                      item.message == std::string(FirestoreImport::invalidNewDocumentPath),
                  "a path of fewer than two segments is refused", item.id);
    return true;
}

void checkPreview(const std::vector<FirestoreDocument>& documents) {
    const auto fresh = FirestoreImport::preview(documents, {});
    fuzz::require(fresh.size() == documents.size(), "one preview row per document");
    for (const auto& item : fresh) {
        if (isRefusedPath(item)) continue;
        fuzz::require(item.state == ImportPreviewItem::State::new_, "against nothing every document is new");
    }

    const auto same = FirestoreImport::preview(documents, documents);
    fuzz::require(same.size() == documents.size(), "one preview row per document");
    std::map<std::string, const FirestoreDocument*> firstWithPath;
    for (const auto& document : documents) firstWithPath.emplace(document.documentPath(), &document);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const auto& item = same[i];
        fuzz::require(item.id == documents[i].documentPath(), "a preview row names its document's path", item.id);
        if (isRefusedPath(item)) continue;
        const bool unchanged = firstWithPath.at(item.id)->fields == documents[i].fields;
        fuzz::require(item.state == (unchanged ? ImportPreviewItem::State::conflict : ImportPreviewItem::State::modified),
                      "a document is a conflict exactly when the first one with its path has its fields", item.id);
    }
}

void checkExportRoundTrip(const std::vector<FirestoreDocument>& documents, FirestoreExportFormat format) {
    std::string file;
    try {
        file = FirestoreExport::documents(documents, format);
    } catch (const std::exception& error) {
        fuzz::fail("imported documents export again", error.what());
    }
    bool refused = false;
    const auto again = decodeFile(file, format, refused);
    fuzz::require(!refused, "the importer reads what the exporter wrote", file);
    fuzz::require(again.size() == documents.size(), "the importer reads every exported document", file);
    for (std::size_t i = 0; i < documents.size(); ++i) {
        fuzz::require(again[i].documentPath() == documents[i].documentPath(), "an exported path reads back unchanged",
                      file);
        fuzz::require(again[i].fields == documents[i].fields, "exported fields read back unchanged", file);
    }
}

void checkCSVCells(std::string_view text, bool unicodeLineEnds) {
    csv::ParseOptions options;
    options.lineEnds = unicodeLineEnds ? csv::LineEnds::unicode : csv::LineEnds::crlf;
    options.maxRows = 200;
    options.maxCellsPerRow = 50;
    const csv::Table table = csv::parse(text, options);
    const auto rows = table.strings();

    std::string written;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) written += ',';
            csv::appendEscaped(written, row[i], false, (row.size() == 1 && row[0].empty()) || (text.size() & 1)
                                                           ? csv::Quoting::always
                                                           : csv::Quoting::whenNeeded);
        }
        written += '\n';
    }
    const auto reread = csv::parse(written, options).strings();
    fuzz::require(reread == rows, "cells the CSV writer wrote read back as the same table", written);
}

// What reading a JSON file gives: its documents or its failure.
std::string outcomeOf(const std::function<std::vector<FirestoreDocument>()>& read) {
    try {
        std::string documents;
        for (const auto& document : read()) documents += json::serialize(document.toJSON()) + "\n";
        return documents;
    } catch (const ExtendedJSONValidationError& error) {
        return std::string(error.what()) + " line " + std::to_string(error.line());
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view file = input.rest();
    const auto format = choice % 2 ? FirestoreExportFormat::csv : FirestoreExportFormat::json;

    if (format == FirestoreExportFormat::csv) {
        checkCSVCells(file, choice & 2);
    } else {
        fuzz::require(outcomeOf([&] { return FirestoreImport::decodeJSON(file); }) ==
                          outcomeOf([&] { return FirestoreImport::decodeJSONWhole(file); }),
                      "an array read object by object reads as the whole file");
    }

    bool refused = false;
    const auto documents = decodeFile(file, format, refused);
    if (refused) return 0;

    std::vector<FirestoreDocument> existing;
    try {
        const auto rows = FirestoreImport::preview(file, format, existing);
        fuzz::require(rows.size() == documents.size(), "the preview of a file reads the documents its decoding reads");
    } catch (const std::exception& error) {
        fuzz::fail("a file that decodes previews", error.what());
    }
    checkPreview(documents);
    checkExportRoundTrip(documents, FirestoreExportFormat::json);
    checkExportRoundTrip(documents, FirestoreExportFormat::csv);
    return 0;
}
