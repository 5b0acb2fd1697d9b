#include "Values/Models.h"

#include "Values/JSONReading.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <vector>

namespace tamrel {

// --- FirestoreDocument -------------------------------------------------------

std::string_view lastPathSegmentOf(std::string_view name) {
    std::size_t end = name.size();
    while (end > 0) {
        // Skip trailing slashes, then take the segment before them.
        while (end > 0 && name[end - 1] == '/') --end;
        if (end == 0) break;
        std::size_t start = name.rfind('/', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        if (end > start) return name.substr(start, end - start);
        end = start;
    }
    return name;
}

std::string lastPathSegment(std::string_view name) { return std::string(lastPathSegmentOf(name)); }

std::string documentPathOf(std::string_view name) {
    constexpr std::string_view marker = "/documents/";
    auto position = name.find(marker);
    if (position == std::string_view::npos) return std::string(name);
    // Only a full resource name, projects/{p}/databases/{d}/documents/...,
    // has a prefix to take off. A relative path (an imported document, one
    // staged for creation) is the path itself, also where a document or
    // collection in it is named "documents": users/documents/posts/p1 is not
    // posts/p1.
    std::vector<std::string_view> prefix;
    for (std::string_view rest = name.substr(0, position);;) {
        const auto slash = rest.find('/');
        prefix.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    const bool isResourceName = prefix.size() == 4 && prefix[0] == "projects" && !prefix[1].empty() &&
                                prefix[2] == "databases" && !prefix[3].empty();
    if (!isResourceName) return std::string(name);
    return std::string(name.substr(position + marker.size()));
}

std::string FirestoreDocument::id() const { return lastPathSegment(name); }

std::string FirestoreDocument::documentPath() const { return documentPathOf(name); }

nlohmann::json FirestoreDocument::toJSON() const {
    nlohmann::json object = {{"name", name}, {"fields", FirestoreValue::fieldsToJSON(fields)}};
    if (createTime) object["createTime"] = formatRFC3339(*createTime);
    if (updateTime) object["updateTime"] = formatRFC3339(*updateTime);
    return object;
}

void FirestoreDocument::writeJSON(json::Writer& out) const {
    out.beginObject();
    if (createTime) {
        out.key("createTime");
        out.string(formatRFC3339(*createTime));
    }
    out.key("fields");
    FirestoreValue::writeFields(out, fields);
    out.key("name");
    out.string(name);
    if (updateTime) {
        out.key("updateTime");
        out.string(formatRFC3339(*updateTime));
    }
    out.endObject();
}

FirestoreDocument FirestoreDocument::fromJSON(const json::Node& node) {
    auto object = node.object();
    // One pass finds the four members read here (the first of each name, as
    // a lookup by name finds it); a page holds a thousand documents.
    std::optional<json::Node> name, fields, createTime, updateTime;
    for (auto [key, value] : object) {
        std::optional<json::Node>* slot = nullptr;
        if (key == "name") {
            slot = &name;
        } else if (key == "fields") {
            slot = &fields;
        } else if (key == "createTime") {
            slot = &createTime;
        } else if (key == "updateTime") {
            slot = &updateTime;
        }
        if (slot && !*slot) slot->emplace(std::move(value));
    }
    FirestoreDocument document;
    // A missing or null name fails as a required member does.
    document.name = name && !name->isNull() ? name->string() : object.requiredString("name");
    if (fields && !fields->isNull()) document.fields = FirestoreValue::fieldsFromJSON(*fields);
    if (createTime && !createTime->isNull()) document.createTime = createTime->instant();
    if (updateTime && !updateTime->isNull()) document.updateTime = updateTime->instant();
    return document;
}

// --- Accounts ----------------------------------------------------------------

std::string_view toString(AccountKind kind) {
    switch (kind) {
    case AccountKind::google: return "google";
    case AccountKind::serviceAccount: return "serviceAccount";
    }
    return "google";
}

AccountKind accountKindFromJSON(const json::Node& node) {
    auto text = node.stringView();
    if (text == "google") return AccountKind::google;
    if (text == "serviceAccount") return AccountKind::serviceAccount;
    node.fail(json::DecodingErrorKind::dataCorrupted,
              "Cannot initialize AccountKind from invalid String value " + std::string(text));
}

bool isAbsoluteURL(std::string_view text) {
    // scheme ":" rest, the scheme a letter followed by letters, digits, "+",
    // "-" or "."; no spaces or control characters anywhere.
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return colon + 1 < text.size();
}

std::optional<std::string> optionalURL(const json::Object& object, std::string_view key) {
    auto node = object.optional(key);
    if (!node) return std::nullopt;
    auto text = node->string();
    if (!isAbsoluteURL(text)) node->fail(json::DecodingErrorKind::dataCorrupted, "Invalid URL string.");
    return text;
}

nlohmann::json TamrelAccount::toJSON() const {
    nlohmann::json object = {{"id", id.string()}, {"displayName", displayName}, {"kind", toString(kind)}};
    if (email) object["email"] = *email;
    if (avatarURL) object["avatarURL"] = *avatarURL;
    if (providerUserID) object["providerUserID"] = *providerUserID;
    return object;
}

TamrelAccount TamrelAccount::fromJSON(const json::Node& node) {
    auto object = node.object();
    TamrelAccount account;
    account.id = object.requiredUuid("id");
    account.displayName = object.requiredString("displayName");
    account.email = object.optionalString("email");
    account.kind = accountKindFromJSON(object.required("kind"));
    account.avatarURL = optionalURL(object, "avatarURL");
    account.providerUserID = object.optionalString("providerUserID");
    return account;
}

// --- EnvironmentKind ---------------------------------------------------------

std::string EnvironmentKind::displayName() const {
    switch (case_) {
    case Case::development: return "Development";
    case Case::staging: return "Staging";
    case Case::production: return "Production";
    case Case::custom: return customName_;
    }
    return customName_;
}

nlohmann::json EnvironmentKind::toJSON() const {
    switch (case_) {
    case Case::development: return {{"development", nlohmann::json::object()}};
    case Case::staging: return {{"staging", nlohmann::json::object()}};
    case Case::production: return {{"production", nlohmann::json::object()}};
    case Case::custom: return {{"custom", {{"_0", customName_}}}};
    }
    return nullptr;
}

EnvironmentKind EnvironmentKind::fromJSON(const json::Node& node) {
    auto [name, payload] = node.object().singleCase({"development", "staging", "production", "custom"});
    if (name == "development") return development();
    if (name == "staging") return staging();
    if (name == "production") return production();
    return custom(payload.requiredString("_0"));
}

// --- WorkspaceContext --------------------------------------------------------

nlohmann::json WorkspaceContext::toJSON() const {
    return {{"accountID", accountID.string()},
            {"projectID", projectID},
            {"databaseID", databaseID},
            {"environment", environment.toJSON()}};
}

WorkspaceContext WorkspaceContext::fromJSON(const json::Node& node) {
    auto object = node.object();
    WorkspaceContext context;
    context.accountID = object.requiredUuid("accountID");
    context.projectID = object.requiredString("projectID");
    context.databaseID = object.requiredString("databaseID");
    context.environment = EnvironmentKind::fromJSON(object.required("environment"));
    return context;
}

// --- GoogleCloudProject -----------------------------------------------------

nlohmann::json GoogleCloudProject::toJSON() const {
    return {{"projectId", projectID},
            {"projectNumber", projectNumber},
            {"name", displayName},
            {"lifecycleState", lifecycleState}};
}

GoogleCloudProject GoogleCloudProject::fromJSON(const json::Node& node) {
    auto object = node.object();
    return GoogleCloudProject{object.requiredString("projectId"), object.requiredString("projectNumber"),
                              object.requiredString("name"), object.requiredString("lifecycleState")};
}

// --- Staged changes ----------------------------------------------------------

std::string_view toString(ChangeOperation operation) {
    switch (operation) {
    case ChangeOperation::create: return "create";
    case ChangeOperation::update: return "update";
    case ChangeOperation::delete_: return "delete";
    }
    return "create";
}

ChangeOperation changeOperationFromJSON(const json::Node& node) {
    auto text = node.stringView();
    if (text == "create") return ChangeOperation::create;
    if (text == "update") return ChangeOperation::update;
    if (text == "delete") return ChangeOperation::delete_;
    node.fail(json::DecodingErrorKind::dataCorrupted,
              "Cannot initialize ChangeOperation from invalid String value " + std::string(text));
}

bool StagedChange::isAbout(const FirestoreDocument& document) const {
    if (document.name == path) return true;
    return documentPathOf(path) == path && document.documentPath() == path;
}

nlohmann::json StagedChange::toJSON() const {
    nlohmann::json object = {{"id", id.string()},
                             {"operation", toString(operation)},
                             {"path", path},
                             {"createdAt", formatRFC3339(createdAt)}};
    if (before) object["before"] = before->toJSON();
    if (after) object["after"] = after->toJSON();
    if (expectedCurrentDocument) object["expectedCurrentDocument"] = expectedCurrentDocument->toJSON();
    if (requiresMissingCurrentDocument) object["requiresMissingCurrentDocument"] = *requiresMissingCurrentDocument;
    if (isHistoryRevert) object["isHistoryRevert"] = *isHistoryRevert;
    return object;
}

namespace {

std::optional<FirestoreDocument> optionalDocument(const json::Object& object, std::string_view key) {
    auto node = object.optional(key);
    if (!node) return std::nullopt;
    return FirestoreDocument::fromJSON(*node);
}
}  // namespace

StagedChange StagedChange::fromJSON(const json::Node& node) {
    auto object = node.object();
    StagedChange change;
    change.id = object.requiredUuid("id");
    change.operation = changeOperationFromJSON(object.required("operation"));
    change.path = object.requiredString("path");
    change.before = optionalDocument(object, "before");
    change.after = optionalDocument(object, "after");
    change.createdAt = object.requiredInstant("createdAt");
    change.expectedCurrentDocument = optionalDocument(object, "expectedCurrentDocument");
    change.requiresMissingCurrentDocument = object.optionalBoolean("requiresMissingCurrentDocument");
    change.isHistoryRevert = object.optionalBoolean("isHistoryRevert");
    return change;
}

}  // namespace tamrel

std::size_t std::hash<tamrel::EnvironmentKind>::operator()(const tamrel::EnvironmentKind& kind) const noexcept {
    return std::hash<std::string>{}(kind.customName()) * 31 + static_cast<std::size_t>(kind.kind());
}
