/*
 * Converts account records to and from JSON and changes the accounts file by reading the whole
 * list, altering it in memory and saving it again. No list is kept between calls. upsert and
 * update hold the file's lock from before the read until after the save, so that two changes
 * cannot both start from the same old list and lose one of them.
 */
#include "Storage/AccountRegistry.h"

#include "Values/JSONReading.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamrel {

// --- AccountRecord -----------------------------------------------------------

std::string AccountRecord::credentialReference() const { return "tamrel.account." + account.id.lowercaseString(); }

nlohmann::json AccountRecord::toJSON() const {
    nlohmann::json projectList = nlohmann::json::array();
    for (const auto& project : projects) projectList.push_back(project.toJSON());
    nlohmann::json favorites = nlohmann::json::array();
    for (const auto& projectID : favoriteProjectIDs) favorites.push_back(projectID);
    // Started as an explicit object, like the arrays above, because a default json value with
    // nothing added would be written as null instead of {}.
    nlohmann::json overrides = nlohmann::json::object();
    for (const auto& [projectID, environment] : environmentOverrides) overrides[projectID] = environment.toJSON();

    nlohmann::json object = {{"account", account.toJSON()},
                             {"projects", std::move(projectList)},
                             {"favoriteProjectIDs", std::move(favorites)},
                             {"environmentOverrides", std::move(overrides)},
                             {"createdAt", formatRFC3339(createdAt)}};
    if (lastOpenedProjectID) object["lastOpenedProjectID"] = *lastOpenedProjectID;
    return object;
}

AccountRecord AccountRecord::fromJSON(const json::Node& node) {
    auto object = node.object();
    AccountRecord record;
    record.account = TamrelAccount::fromJSON(object.required("account"));
    for (const auto& project : object.required("projects").array()) {
        record.projects.push_back(GoogleCloudProject::fromJSON(project));
    }
    // Repeated IDs collapse into one.
    for (const auto& projectID : object.required("favoriteProjectIDs").array()) {
        record.favoriteProjectIDs.insert(projectID.string());
    }
    record.lastOpenedProjectID = object.optionalString("lastOpenedProjectID");
    for (const auto& [projectID, environment] : object.required("environmentOverrides").object()) {
        // Should a project ID come up twice, the later label wins.
        record.environmentOverrides.insert_or_assign(std::string(projectID), EnvironmentKind::fromJSON(environment));
    }
    record.createdAt = object.requiredInstant("createdAt");
    return record;
}

// --- AccountRegistry ---------------------------------------------------------

AccountRegistry AccountRegistry::applicationSupport() {
    return AccountRegistry(filestore::applicationDataFile("accounts.json"));
}

std::vector<AccountRecord> AccountRegistry::records() const {
    auto lock = file_.lock();
    return file_.read();
}

namespace {

// Compares strictly by time, so records with equal times count as equivalent and the stable sorts
// leave them in their present order.
bool byCreation(const AccountRecord& a, const AccountRecord& b) { return a.createdAt < b.createdAt; }

}  // namespace

void AccountRegistry::upsert(const AccountRecord& record) const {
    auto lock = file_.lock();
    std::vector<AccountRecord> records;
    try {
        records = file_.read();
    } catch (const AccountRegistryError& unreadable) {
        // `records` is still empty here, so the save below writes a list of one. The old file must
        // be out of the way before that save, or its contents would be replaced. If the move
        // fails, the caller gets the original read error, not the move's.
        try {
            file_.moveAside();
        } catch (const AccountRegistryError&) {
            throw unreadable;
        }
    }
    auto existing =
        std::find_if(records.begin(), records.end(), [&](const AccountRecord& r) { return r.id() == record.id(); });
    if (existing != records.end()) {
        *existing = record;
    } else {
        records.push_back(record);
    }
    // Needed after a replacement too, since the new record may carry another createdAt. A record
    // added with the same time as a saved one stays behind it.
    std::stable_sort(records.begin(), records.end(), byCreation);
    file_.save(records);
}

bool AccountRegistry::update(const AccountRecord& record) const {
    auto lock = file_.lock();
    // Unlike in upsert, a read error goes straight to the caller and the file stays where it is.
    auto records = file_.read();
    auto existing =
        std::find_if(records.begin(), records.end(), [&](const AccountRecord& r) { return r.id() == record.id(); });
    if (existing == records.end()) return false;
    *existing = record;
    std::stable_sort(records.begin(), records.end(), byCreation);
    file_.save(records);
    return true;
}

std::optional<AccountRecord> AccountRegistry::remove(const Uuid& id) const {
    // Matches by account ID and passes the same ordering that upsert and update sort by.
    return file_.removeFirst([&](const AccountRecord& r) { return r.id() == id; }, byCreation);
}

}  // namespace tamrel
