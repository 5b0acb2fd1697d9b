/*
 * Turns saved queries into JSON and back, and keeps them in a file ordered by update time. toJSON
 * and fromJSON must agree on the keys, since what one writes the other requires. The store passes
 * its reads and changes to file_, supplying only the ID match and the ordering.
 */
#include "Storage/SavedQueries.h"

#include "Values/JSONReading.h"

#include <nlohmann/json.hpp>

namespace tamrel {

nlohmann::json SavedQuery::toJSON() const {
    nlohmann::json object = {{"id", id.string()},
                             {"name", name},
                             {"query", query.toJSON()},
                             {"projectID", projectID},
                             {"databaseID", databaseID},
                             {"isFavorite", isFavorite},
                             {"createdAt", formatRFC3339(createdAt)},
                             {"updatedAt", formatRFC3339(updatedAt)}};
    // Left out rather than written as null, so fromJSON finds no key and leaves the account empty.
    if (accountID) object["accountID"] = accountID->string();
    return object;
}

SavedQuery SavedQuery::fromJSON(const json::Node& node) {
    auto object = node.object();
    auto id = object.requiredUuid("id");
    auto name = object.requiredString("name");
    auto query = FirestoreQuery::fromJSON(object.required("query"));
    std::optional<Uuid> accountID;
    if (auto account = object.optional("accountID")) accountID = account->uuid();
    auto projectID = object.requiredString("projectID");
    auto databaseID = object.requiredString("databaseID");
    bool isFavorite = object.required("isFavorite").boolean();
    // Filled by position, so the order must follow the struct's members; swapping the neighbouring
    // strings projectID and databaseID would still compile.
    return SavedQuery{id,
                      std::move(name),
                      std::move(query),
                      accountID,
                      std::move(projectID),
                      std::move(databaseID),
                      isFavorite,
                      object.requiredInstant("createdAt"),
                      object.requiredInstant("updatedAt")};
}

namespace {

// Strict comparison: queries with equal times count as equivalent, so a stable sort keeps their
// order.
bool latestFirst(const SavedQuery& a, const SavedQuery& b) { return a.updatedAt > b.updatedAt; }

}  // namespace

SavedQueryStore SavedQueryStore::applicationSupport() {
    return SavedQueryStore(filestore::applicationDataFile("saved-queries.json"));
}

std::vector<SavedQuery> SavedQueryStore::records() const {
    // Held until the result has been built, so the read finishes under the lock.
    auto lock = file_.lock();
    return file_.read();
}

void SavedQueryStore::upsert(const SavedQuery& query) const {
    file_.upsert(
        query, [&](const SavedQuery& q) { return q.id == query.id; }, latestFirst);
}

std::optional<SavedQuery> SavedQueryStore::remove(const Uuid& id) const {
    return file_.removeFirst([&](const SavedQuery& q) { return q.id == id; }, latestFirst);
}

}  // namespace tamrel
