#pragma once

// Queries the user saved under a name for one account, project and database.

#include "Values/Errors.h"
#include "Storage/JSONFileStore.h"
#include "Values/Query.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tamrel {

struct SavedQuery {
    // Set at creation and never changed; the record's identity.
    Uuid id;
    std::string name;
    FirestoreQuery query;
    // The account the query belongs to.
    std::optional<Uuid> accountID;
    std::string projectID;
    std::string databaseID;
    bool isFavorite = false;
    Instant createdAt;
    // The saved-query file is ordered by it, latest first.
    Instant updatedAt;

    friend bool operator==(const SavedQuery&, const SavedQuery&) = default;

    // Every member always written except "accountID", written only when
    // present; only that one may be missing when read.
    nlohmann::json toJSON() const;
    static SavedQuery fromJSON(const json::Node& node);
};

struct SavedQueryStoreSentences {
    static constexpr const char* readFailed = "Tamrel could not restore saved queries.";
    static constexpr const char* writeFailed = "Tamrel could not save the query.";
    static constexpr bool keepsDescription = true;
};
using SavedQueryStoreError = filestore::StoreFileError<SavedQueryStoreSentences>;

// The saved-query file, for every account and project: a JSON array ordered
// by update time, latest first. A missing file holds no queries; a file that
// does not decode fails every operation until it is replaced or removed, and
// is never overwritten. The store never filters by workspace. Operations on
// one file run one at a time across the process; every one works on the file
// as it is on disk.
class SavedQueryStore {
public:
    // Touches no file.
    explicit SavedQueryStore(std::filesystem::path filePath) : file_(std::move(filePath)) {}

    // "saved-queries.json" in the application's data folder.
    static SavedQueryStore applicationSupport();

    const std::filesystem::path& filePath() const { return file_.file(); }

    // The queries in file order. Fails with readFailed.
    std::vector<SavedQuery> records() const;

    // Replaces the first query with the same ID, or adds it; the file is then
    // saved latest update first (stable). Fails with readFailed (nothing
    // written) or writeFailed.
    void upsert(const SavedQuery& query) const;

    // Takes out the first query with this ID and returns it; nothing, and no
    // write, when there is none. Fails with readFailed or writeFailed.
    std::optional<SavedQuery> remove(const Uuid& id) const;

private:
    filestore::RecordFile<SavedQuery, SavedQueryStoreError> file_;
};

}  // namespace tamrel
