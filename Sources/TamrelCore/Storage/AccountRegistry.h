#pragma once

// The saved list of connected accounts. The accounts' secrets are not here:
// they live in the credential store under each record's
// `credentialReference()`.

#include "Values/Errors.h"
#include "Storage/JSONFileStore.h"
#include "Values/Models.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tamrel {

// One saved account with what the application remembers about it.
struct AccountRecord {
    TamrelAccount account;
    // The account's projects, in the order they were listed.
    std::vector<GoogleCloudProject> projects;
    std::set<std::string> favoriteProjectIDs;
    std::optional<std::string> lastOpenedProjectID;
    // Environment labels by project; carried through reads and writes.
    std::map<std::string, EnvironmentKind> environmentOverrides;
    // Set when the account is first saved; the registry orders by it.
    Instant createdAt;

    // The record's identity: its account's ID.
    const Uuid& id() const { return account.id; }

    // "tamrel.account." followed by the account ID in lower case: the name of
    // the account's item in the credential store.
    std::string credentialReference() const;

    friend bool operator==(const AccountRecord&, const AccountRecord&) = default;

    // Every member always written ("projects" and "favoriteProjectIDs" as
    // arrays, "environmentOverrides" as an object, also when empty) except
    // "lastOpenedProjectID", written only when present. Only that one may be
    // missing when read.
    nlohmann::json toJSON() const;
    static AccountRecord fromJSON(const json::Node& node);
};

struct AccountRegistrySentences {
    static constexpr const char* readFailed = "Tamrel could not restore the saved account list.";
    static constexpr const char* writeFailed = "Tamrel could not save the account list.";
    static constexpr bool keepsDescription = true;
};
using AccountRegistryError = filestore::StoreFileError<AccountRegistrySentences>;

// The accounts file: a JSON array of records ordered by creation time. A
// missing file is an empty list; a file that does not decode fails every
// operation but `upsert` until it is replaced or removed, and is never
// overwritten.
// Operations on one file run one at a time across the process; every one
// works on the file as it is on disk.
class AccountRegistry {
public:
    // Touches no file.
    explicit AccountRegistry(std::filesystem::path filePath) : file_(std::move(filePath)) {}

    // "accounts.json" in the application's data folder.
    static AccountRegistry applicationSupport();

    const std::filesystem::path& filePath() const { return file_.file(); }

    // The records in file order. Fails with readFailed.
    std::vector<AccountRecord> records() const;

    // Replaces the first record with the same ID, or adds the record at the
    // end; the file is then saved sorted by creation time (stable). A file
    // that cannot be read is first moved aside, as it is, to
    // `unreadableFileCopy()` (never overwritten nor deleted), and the new
    // list holds the one record; otherwise a connected account could never
    // be saved again. Fails with readFailed when even moving the file aside
    // fails (nothing written), or writeFailed.
    void upsert(const AccountRecord& record) const;

    // Where `upsert` keeps a file it cannot read.
    std::filesystem::path unreadableFileCopy() const { return file_.asideName(); }

    // Replaces the first record with the same ID and saves the file as upsert
    // does; returns false, writing nothing, when the file holds no such
    // record, so a record removed meanwhile is not written back. Fails with
    // readFailed (nothing written) or writeFailed.
    bool update(const AccountRecord& record) const;

    // Takes out the first record with this ID and returns it; nothing, and
    // no write, when there is none. Fails with readFailed or writeFailed.
    std::optional<AccountRecord> remove(const Uuid& id) const;

private:
    filestore::RecordFile<AccountRecord, AccountRegistryError> file_;
};

}  // namespace tamrel
