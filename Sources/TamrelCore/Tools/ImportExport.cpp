#include "Tools/ImportExport.h"

#include "Tools/CSV.h"
#include "Values/ExtendedJSON.h"
#include "Values/JSONReading.h"
#include "Values/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tamrel {

// --- Records -------------------------------------------------------------------

std::string_view toString(FirestoreExportFormat format) {
    switch (format) {
        case FirestoreExportFormat::json: return "json";
        case FirestoreExportFormat::csv: return "csv";
    }
    return "json";
}

std::optional<FirestoreExportFormat> firestoreExportFormatFromRawValue(std::string_view rawValue) {
    for (FirestoreExportFormat format : allFirestoreExportFormats) {
        if (toString(format) == rawValue) return format;
    }
    return std::nullopt;
}

std::string_view toString(ImportPreviewItem::State state) {
    switch (state) {
        case ImportPreviewItem::State::new_: return "new";
        case ImportPreviewItem::State::modified: return "modified";
        case ImportPreviewItem::State::conflict: return "conflict";
        case ImportPreviewItem::State::invalid: return "invalid";
    }
    return "invalid";
}

ImportPreviewItem::State importPreviewStateFromJSON(const json::Node& node) {
    std::string_view text = node.stringView();
    for (auto state : {ImportPreviewItem::State::new_, ImportPreviewItem::State::modified,
                       ImportPreviewItem::State::conflict, ImportPreviewItem::State::invalid}) {
        if (toString(state) == text) return state;
    }
    node.fail(json::DecodingErrorKind::dataCorrupted,
              "Cannot initialize State from invalid String value " + std::string(text));
}

nlohmann::json ImportPreviewItem::toJSON() const {
    nlohmann::json object = {{"id", id}, {"state", toString(state)}};
    if (document) object["document"] = document->toJSON();
    if (message) object["message"] = *message;
    return object;
}

ImportPreviewItem ImportPreviewItem::fromJSON(const json::Node& node) {
    json::Object object = node.object();
    ImportPreviewItem item;
    item.id = object.requiredString("id");
    if (auto document = object.optional("document")) item.document = FirestoreDocument::fromJSON(*document);
    item.state = importPreviewStateFromJSON(object.required("state"));
    item.message = object.optionalString("message");
    return item;
}

FirestoreImportError FirestoreImportError::invalidDocument(std::string text) {
    std::string sentence = "Invalid document: " + text;
    return FirestoreImportError(Case::invalidDocument, std::move(text), sentence);
}

FirestoreImportError FirestoreImportError::invalidCSV(std::string text) {
    std::string sentence = "Invalid CSV: " + text;
    return FirestoreImportError(Case::invalidCSV, std::move(text), sentence);
}

FirestoreImportError FirestoreImportError::unsupportedFormat() {
    return FirestoreImportError(Case::unsupportedFormat, {}, "Tamrel could not identify this import format.");
}

namespace {

const char* const fileTooLarge = "The file exceeds the 25 MB limit.";

// An imported path becomes the name of a staged write. A path that is empty,
// or has an empty, "." or ".." segment, could be resolved against another
// collection, database or project once it is put into a request address, so
// it is refused.
void requireSafeDocumentPath(std::string_view path) {
    bool safe = !path.empty();
    for (std::size_t start = 0; safe && start <= path.size();) {
        std::size_t slash = path.find('/', start);
        std::string_view segment = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
        safe = !segment.empty() && segment != "." && segment != "..";
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (safe) return;
    // A status line names the path, but not a megabyte of it.
    constexpr std::size_t shownCharacters = 200;
    std::string shown = unicode::prefixGraphemes(path, shownCharacters);
    if (shown.size() < path.size()) shown += "\u2026";
    throw FirestoreImportError::invalidDocument(
        "\u201C" + shown +
        "\u201D is not a valid document path. A path must not be empty or contain an empty, \u201C.\u201D or "
        "\u201C..\u201D segment.");
}

}  // namespace

// --- Export --------------------------------------------------------------------

std::string FirestoreExport::documents(const std::vector<FirestoreDocument>& documents, FirestoreExportFormat format) {
    if (format == FirestoreExportFormat::csv) return CSVCodec::encode(documents);
    auto object = [](const FirestoreDocument& document) {
        // The writer's own compact text, read back so that the file holds the
        // fields exactly as Extended JSON writes them.
        return nlohmann::json{{"documentID", document.id()},
                              {"fields", nlohmann::json::parse(ExtendedJSON::encode(document.fields, false))},
                              {"path", document.documentPath()}};
    };
    if (documents.size() == 1) return json::serialize(object(documents.front()), json::Style::pretty);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& document : documents) list.push_back(object(document));
    return json::serialize(list, json::Style::pretty);
}

std::string FirestoreExport::document(const FirestoreDocument& document, FirestoreExportFormat format) {
    return documents({document}, format);
}

namespace {

// Writes a path or field name: guarded against formula injection, and given a
// second guard when it already starts with one, since the reader removes one
// leading guard from these cells. So every name reads back as it was.
void appendName(std::string& out, std::string_view name) {
    if (name.starts_with(csv::formulaGuard)) {
        csv::appendEscaped(out, std::string(csv::formulaGuard) + std::string(name), true);
    } else {
        csv::appendEscaped(out, name, true);
    }
}

bool holdsLineEnd(std::string_view cell) { return cell.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string CSVCodec::encode(const std::vector<FirestoreDocument>& documents) {
    std::vector<std::string> columns;
    for (const auto& document : documents) {
        for (const auto& [name, value] : document.fields) columns.push_back(name);
    }
    // Byte order of UTF-8 is code-point order.
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());

    std::string out;
    csv::appendEscaped(out, "documentPath", true);
    for (const auto& column : columns) {
        out += ',';
        appendName(out, column);
    }
    out += '\n';
    for (const auto& document : documents) {
        appendName(out, document.documentPath());
        for (const auto& column : columns) {
            out += ',';
            const FirestoreValue* value = document.fields.get(column);
            csv::appendEscaped(out, value ? ExtendedJSON::encode(FieldMap{{"value", *value}}, false) : "", true);
        }
        out += '\n';
    }
    return out;
}

// --- Import --------------------------------------------------------------------

std::vector<FirestoreDocument> CSVCodec::decode(std::string_view data) {
    if (data.size() > FirestoreImport::maximumFileBytes) throw FirestoreImportError::invalidCSV(fileTooLarge);
    if (!unicode::isValidUTF8(data)) throw FirestoreImportError::invalidCSV("The file is not UTF-8.");
    // Spreadsheets often start their CSV with a byte-order mark.
    if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);

    csv::ParseOptions options;
    options.maxRows = maximumRows;
    options.maxCellsPerRow = maximumCellsPerRow;
    const csv::Table table = csv::parse(data, options);
    if (table.rowLimitExceeded()) throw FirestoreImportError::invalidCSV("The file exceeds the 10,000-row limit.");
    if (table.cellLimitExceeded()) throw FirestoreImportError::invalidCSV("The file exceeds the 500-column limit.");
    for (std::size_t index = 0; index < table.size(); ++index) {
        for (std::string_view cell : table[index]) {
            if (cell.size() > maximumCellBytes) {
                throw FirestoreImportError::invalidCSV("A CSV cell exceeds the 1 MB limit.");
            }
        }
    }
    if (table.empty() || table[0][0] != "documentPath") {
        throw FirestoreImportError::invalidCSV("The first column must be documentPath.");
    }

    const csv::Table::Row header = table[0];
    std::vector<FirestoreDocument> documents;
    for (std::size_t index = 1; index < table.size(); ++index) {
        const csv::Table::Row row = table[index];
        if (std::all_of(row.begin(), row.end(), [](std::string_view cell) { return cell.empty(); })) continue;
        if (row[0].empty()) throw FirestoreImportError::invalidCSV("A row is missing its document path.");
        std::string path(csv::removeFormulaGuard(row[0]));
        requireSafeDocumentPath(path);

        std::vector<FieldMap::Entry> fields;
        const std::size_t columns = std::min(header.size(), row.size());
        for (std::size_t column = 1; column < columns; ++column) {
            if (row[column].empty()) continue;
            FieldMap cell = ExtendedJSON::decode(row[column]);
            const FirestoreValue* value = cell.get("value");
            fields.emplace_back(std::string(csv::removeFormulaGuard(header[column])),
                                value ? *value : FirestoreValue::null());
        }
        // Where two columns share a name, the later cell wins.
        documents.push_back(
            FirestoreDocument{std::move(path), FieldMap::fromEntries(std::move(fields)), std::nullopt, std::nullopt});
    }
    // Lines read into cells, and no row out of them: a quote left open (or
    // one the file never closes) took the rows into one cell. That is a file
    // this reader cannot read, not an empty one.
    if (documents.empty()) {
        for (std::size_t index = 0; index < table.size(); ++index) {
            const csv::Table::Row row = table[index];
            if (std::any_of(row.begin(), row.end(), holdsLineEnd)) {
                throw FirestoreImportError::invalidCSV(
                    "The file has lines after the header, but no rows could be read from them. Check it for a "
                    "double quote that is never closed.");
            }
        }
    }
    return documents;
}

FirestoreDocument FirestoreImport::decodeExportedObject(const nlohmann::json& object) {
    auto fields = object.find("fields");
    if (fields == object.end()) throw FirestoreImportError::invalidDocument("Missing fields.");
    if (!fields->is_object()) throw FirestoreImportError::invalidDocument(ExtendedJSONError::invalidTopLevel().what());
    FieldMap values;
    try {
        // Read as the user's own Extended JSON text would be, limits included.
        values = ExtendedJSON::decode(json::serialize(*fields, json::Style::compact));
    } catch (const ExtendedJSONError& error) {
        throw FirestoreImportError::invalidDocument(error.what());
    } catch (const ExtendedJSONValidationError& error) {
        throw FirestoreImportError::invalidDocument(error.what());
    } catch (const json::EncodingError& error) {
        // A number beyond the range of a double.
        throw FirestoreImportError::invalidDocument(error.what());
    }

    const std::string* path = nullptr;
    for (const char* key : {"path", "documentPath", "documentID"}) {
        auto member = object.find(key);
        if (member != object.end() && member->is_string()) {
            path = &member->get_ref<const std::string&>();
            break;
        }
    }
    if (path == nullptr || path->empty()) throw FirestoreImportError::invalidDocument("Missing path or document ID.");
    requireSafeDocumentPath(*path);
    return FirestoreDocument{*path, std::move(values), std::nullopt, std::nullopt};
}

namespace {

// How deep the reading of a whole file keeps containers: a document's fields
// sit at most three levels down ({"documents": [{"fields": ...}]}), so
// anything the tree cuts off lies beyond the Extended JSON depth limit of the
// fields and fails there.
std::int64_t importTreeDepth() { return ExtendedJSONLimits::defaultLimits().maxDepth + 3; }

bool isJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where the elements of a top-level array of objects lie, found by their
// brackets without reading them: the usual export file. Nothing for any
// other text, or where the text between the objects is not plainly well
// formed; the whole file is then read as one tree, which words any failure.
std::optional<std::vector<std::string_view>> topLevelObjects(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t at = 0;
    const auto skipSpace = [&] {
        while (at < size && isJSONSpace(text[at])) ++at;
    };
    std::vector<std::string_view> objects;
    skipSpace();
    if (at == size || text[at] != '[') return std::nullopt;
    ++at;
    skipSpace();
    if (at < size && text[at] == ']') {
        ++at;
        skipSpace();
        return at == size ? std::optional(std::move(objects)) : std::nullopt;
    }
    for (;;) {
        if (at == size || text[at] != '{') return std::nullopt;
        const std::size_t start = at;
        std::size_t depth = 0;
        bool inString = false;
        for (; at < size; ++at) {
            const char c = text[at];
            if (inString) {
                if (c == '\\') {
                    ++at;
                } else if (c == '"') {
                    inString = false;
                }
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                ++at;
                break;
            }
        }
        if (depth != 0 || at > size) return std::nullopt;
        objects.push_back(text.substr(start, at - start));
        skipSpace();
        if (at == size) return std::nullopt;
        if (text[at] == ']') {
            ++at;
            skipSpace();
            return at == size ? std::optional(std::move(objects)) : std::nullopt;
        }
        if (text[at] != ',') return std::nullopt;
        ++at;
        skipSpace();
    }
}

// One element of a top-level array, read as the whole file's tree would
// hold it: one level below the top.
FirestoreDocument decodeArrayElement(std::string_view object) {
    return FirestoreImport::decodeExportedObject(ExtendedJSON::parseTree(object, importTreeDepth() - 1));
}

// A document path has a collection and a document ID at least: two
// non-empty segments.
bool namesADocument(std::string_view path) {
    std::size_t segments = 0;
    for (std::size_t start = 0; start <= path.size() && segments < 2;) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) ++segments;
        start = end + 1;
    }
    return segments >= 2;
}

// The preview row of one imported document.
ImportPreviewItem previewItem(FirestoreDocument document,
                              const std::unordered_map<std::string, const FirestoreDocument*>& loaded) {
    ImportPreviewItem item;
    item.id = document.documentPath();
    auto match = loaded.find(item.id);
    if (!namesADocument(item.id)) {
        // A bare ID would be written as a collection of that name; refused
        // here, as the write would be.
        item.state = ImportPreviewItem::State::invalid;
        item.message = std::string(FirestoreImport::invalidNewDocumentPath);
    } else if (match == loaded.end()) {
        item.state = ImportPreviewItem::State::new_;
    } else if (match->second->fields == document.fields) {
        item.state = ImportPreviewItem::State::conflict;
        item.message = "No changes";
    } else {
        item.state = ImportPreviewItem::State::modified;
        item.message = "Existing document will be updated";
    }
    item.document = std::move(document);
    return item;
}

// The loaded documents by path; the first of a path wins.
std::unordered_map<std::string, const FirestoreDocument*> loadedByPath(const std::vector<FirestoreDocument>& existing) {
    std::unordered_map<std::string, const FirestoreDocument*> loaded;
    loaded.reserve(existing.size());
    for (const auto& document : existing) loaded.try_emplace(document.documentPath(), &document);
    return loaded;
}

// Reads a top-level array of objects one object at a time into `out` (made
// by `make`), so that no tree of the whole file is ever held. False when the
// file is not such an array or any object fails: the whole reading then
// decides what the file holds and which failure comes first.
template <typename Row, typename Make>
bool readObjectByObject(std::string_view data, std::vector<Row>& out, Make make) {
    const auto objects = topLevelObjects(data);
    if (!objects) return false;
    out.reserve(objects->size());
    try {
        for (const std::string_view object : *objects) out.push_back(make(decodeArrayElement(object)));
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

std::vector<FirestoreDocument> FirestoreImport::decodeJSON(std::string_view data) {
    if (data.size() > maximumFileBytes) throw FirestoreImportError::invalidDocument(fileTooLarge);
    std::vector<FirestoreDocument> documents;
    if (readObjectByObject(data, documents, [](FirestoreDocument document) { return document; })) return documents;
    return decodeJSONWhole(data);
}

std::vector<FirestoreDocument> FirestoreImport::decodeJSONWhole(std::string_view data) {
    if (data.size() > maximumFileBytes) throw FirestoreImportError::invalidDocument(fileTooLarge);
    const nlohmann::json root = ExtendedJSON::parseTree(data, importTreeDepth());

    auto isListOfObjects = [](const nlohmann::json& value) {
        return value.is_array() && std::all_of(value.begin(), value.end(), [](const auto& e) { return e.is_object(); });
    };
    std::vector<const nlohmann::json*> objects;
    if (isListOfObjects(root)) {
        for (const auto& element : root) objects.push_back(&element);
    } else if (root.is_object()) {
        auto list = root.find("documents");
        if (list != root.end() && isListOfObjects(*list)) {
            for (const auto& element : *list) objects.push_back(&element);
        } else {
            objects.push_back(&root);
        }
    } else {
        throw FirestoreImportError::invalidDocument("Expected an object or array.");
    }

    std::vector<FirestoreDocument> documents;
    documents.reserve(objects.size());
    for (const nlohmann::json* object : objects) documents.push_back(decodeExportedObject(*object));
    return documents;
}

std::vector<ImportPreviewItem> FirestoreImport::preview(std::string_view data, FirestoreExportFormat format,
                                                        const std::vector<FirestoreDocument>& existing) {
    if (format == FirestoreExportFormat::json && data.size() <= maximumFileBytes) {
        // Straight to rows: no list of documents beside them.
        const auto loaded = loadedByPath(existing);
        std::vector<ImportPreviewItem> items;
        if (readObjectByObject(data, items, [&](FirestoreDocument document) {
                return previewItem(std::move(document), loaded);
            })) {
            return items;
        }
        return preview(decodeJSONWhole(data), existing);
    }
    return preview(decode(data, format), existing);
}

std::vector<FirestoreDocument> FirestoreImport::decode(std::string_view data, FirestoreExportFormat format) {
    return format == FirestoreExportFormat::csv ? CSVCodec::decode(data) : decodeJSON(data);
}

std::vector<ImportPreviewItem> FirestoreImport::preview(std::vector<FirestoreDocument> imported,
                                                        const std::vector<FirestoreDocument>& existing) {
    const auto loaded = loadedByPath(existing);
    std::vector<ImportPreviewItem> items;
    items.reserve(imported.size());
    for (auto& document : imported) items.push_back(previewItem(std::move(document), loaded));
    return items;
}

}  // namespace tamrel
