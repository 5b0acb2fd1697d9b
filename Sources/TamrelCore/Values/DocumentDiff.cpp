/*
 * Compares two sets of document fields, giving one entry per differing path, and turns such
 * entries into JSON and back. diff starts diffMaps with an empty prefix; diffMaps calls itself
 * where both sides hold a map and appends to one shared vector, which diff then sorts. count takes
 * the same walk but only adds up, so a change to the rules of one belongs in the other too.
 */
#include "Values/DocumentDiff.h"

#include "Values/JSONReading.h"
#include "Values/Presentation.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamrel {

std::string_view toString(DiffKind kind) {
    switch (kind) {
        case DiffKind::added: return "added";
        case DiffKind::removed: return "removed";
        case DiffKind::changed: return "changed";
        case DiffKind::typeChanged: return "typeChanged";
    }
    // Reached only when kind holds a number outside the four enumerators.
    return "changed";
}

std::optional<DiffKind> diffKindFromRawValue(std::string_view rawValue) {
    // Matching against toString keeps each spelling in one place, but a new kind must also join
    // this list to be readable.
    for (DiffKind kind : {DiffKind::added, DiffKind::removed, DiffKind::changed, DiffKind::typeChanged}) {
        if (toString(kind) == rawValue) return kind;
    }
    return std::nullopt;
}

DiffKind diffKindFromJSON(const json::Node& node) {
    auto text = node.stringView();
    if (auto kind = diffKindFromRawValue(text)) return *kind;
    node.fail(json::DecodingErrorKind::dataCorrupted,
              "Cannot initialize DiffKind from invalid String value " + std::string(text));
}

nlohmann::json DocumentDiffEntry::toJSON() const {
    nlohmann::json object = {{"path", path}, {"kind", toString(kind)}};
    // Tests whether the side is present, not what it holds, so a stored null value is still
    // written.
    if (before) object["before"] = before->toJSON();
    if (after) object["after"] = after->toJSON();
    return object;
}

DocumentDiffEntry DocumentDiffEntry::fromJSON(const json::Node& node) {
    auto object = node.object();
    DocumentDiffEntry entry;
    entry.path = object.requiredString("path");
    entry.kind = diffKindFromJSON(object.required("kind"));
    if (auto before = object.optional("before")) entry.before = FirestoreValue::fromJSON(*before);
    if (auto after = object.optional("after")) entry.after = FirestoreValue::fromJSON(*after);
    return entry;
}

void DocumentDiffer::diffMaps(const FieldMap& before, const FieldMap& after, const std::string& prefix,
                              std::vector<DocumentDiffEntry>& entries) {
    auto pathOf = [&prefix](const std::string& key) { return prefix.empty() ? key : prefix + "." + key; };

    // Both maps are sorted by key, so one merge walk visits every key of
    // either side exactly once and looks it up on each side only once.
    auto left = before.begin();
    auto right = after.begin();
    while (left != before.end() || right != after.end()) {
        // The end checks come first so that neither iterator is read past its map. With keys a, c
        // before and b, c after, a is removed, b is added, and c falls through both tests to the
        // comparison below.
        if (right == after.end() || (left != before.end() && left->first < right->first)) {
            entries.push_back({pathOf(left->first), DiffKind::removed, left->second, std::nullopt});
            ++left;
            continue;
        }
        if (left == before.end() || right->first < left->first) {
            entries.push_back({pathOf(right->first), DiffKind::added, std::nullopt, right->second});
            ++right;
            continue;
        }
        const FirestoreValue& old = left->second;
        const FirestoreValue& now = right->second;
        const FirestoreMap* oldMap = old.asMap();
        const FirestoreMap* newMap = now.asMap();
        if (oldMap && newMap) {
            // Two maps never give an entry of their own; only their members do.
            diffMaps(*oldMap, *newMap, pathOf(left->first), entries);
        } else if (!(old == now)) {
            // The integer 1 becoming 2 is changed; becoming the text "1" is typeChanged, as is a
            // map replaced by a text.
            DiffKind kind = old.kind() == now.kind() ? DiffKind::changed : DiffKind::typeChanged;
            entries.push_back({pathOf(left->first), kind, old, now});
        }
        ++left;
        ++right;
    }
}

std::size_t DocumentDiffer::count(const FieldMap& before, const FieldMap& after) {
    // The same merge walk as diffMaps, counting instead of recording.
    std::size_t entries = 0;
    auto left = before.begin();
    auto right = after.begin();
    while (left != before.end() || right != after.end()) {
        if (right == after.end() || (left != before.end() && left->first < right->first)) {
            // A key on one side only counts once, even when its value is a map with many members.
            ++entries;
            ++left;
            continue;
        }
        if (left == before.end() || right->first < left->first) {
            ++entries;
            ++right;
            continue;
        }
        const FirestoreMap* oldMap = left->second.asMap();
        const FirestoreMap* newMap = right->second.asMap();
        if (oldMap && newMap) {
            // Adds zero when the nested maps are equal, just as diffMaps then appends nothing.
            entries += count(*oldMap, *newMap);
        } else if (!(left->second == right->second)) {
            ++entries;
        }
        ++left;
        ++right;
    }
    return entries;
}

std::vector<DocumentDiffEntry> DocumentDiffer::diff(const FieldMap& before, const FieldMap& after) {
    std::vector<DocumentDiffEntry> entries;
    diffMaps(before, after, std::string(), entries);
    // The walk yields key order, with item10 before item2; this puts item2 first. Being stable, it
    // leaves paths that the comparison ranks equal in walk order.
    std::stable_sort(entries.begin(), entries.end(), [](const DocumentDiffEntry& a, const DocumentDiffEntry& b) {
        return presentation::lessLikeFileBrowser(a.path, b.path);
    });
    return entries;
}

}  // namespace tamrel
