#pragma once

// Field-level differences between two sets of document fields: what the user
// reviews before anything reaches Firestore.

#include "Values/FirestoreValue.h"
#include "Values/JSON.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

// What happened at one path.
enum class DiffKind {
    added,        // the path exists only after
    removed,      // the path exists only before
    changed,      // both sides hold values of the same type, and they differ
    typeChanged,  // both sides hold values of different types
};

// The raw value: "added", "removed", "changed" or "typeChanged".
std::string_view toString(DiffKind kind);
std::optional<DiffKind> diffKindFromRawValue(std::string_view rawValue);
// Any string other than the four raw values fails with dataCorrupted.
DiffKind diffKindFromJSON(const json::Node& node);

// One difference at a dotted field path such as profile.address.city.
//
// `added` carries only `after`, `removed` only `before`; `changed` and
// `typeChanged` carry both. Neither side is a map unless a whole map was
// added or removed, or a map meets a value of another type.
struct DocumentDiffEntry {
    std::string path;
    DiffKind kind = DiffKind::changed;
    std::optional<FirestoreValue> before;
    std::optional<FirestoreValue> after;

    // Entries are identified by their path.
    const std::string& id() const { return path; }

    friend bool operator==(const DocumentDiffEntry&, const DocumentDiffEntry&) = default;

    // {"path", "kind", "before", "after"}; an absent side is left out, values
    // are in the Firestore REST Value form.
    nlohmann::json toJSON() const;
    static DocumentDiffEntry fromJSON(const json::Node& node);
};

// Compares two field maps. No instances; pure and safe from any thread.
class DocumentDiffer {
public:
    DocumentDiffer() = delete;

    // The differences from `before` to `after`, ordered by path the way a file
    // browser orders names (case-insensitive, runs of digits by value), nested
    // paths among top-level ones by their whole text. A missing document is an
    // empty map. Maps are walked into only when both sides hold a map; arrays
    // are compared whole. Never fails.
    static std::vector<DocumentDiffEntry> diff(const FieldMap& before, const FieldMap& after);
    // How many entries `diff(before, after)` returns, without making them
    // (no paths, no copies of values, no sorting).
    static std::size_t count(const FieldMap& before, const FieldMap& after);

private:
    static void diffMaps(const FieldMap& before, const FieldMap& after, const std::string& prefix,
                         std::vector<DocumentDiffEntry>& entries);
};

}  // namespace tamrel
