#pragma once

// The small records every part of the system passes around by value.

#include "Values/FirestoreValue.h"
#include "Values/Instant.h"
#include "Values/JSON.h"
#include "Values/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

// One Firestore document as the system holds it.
struct FirestoreDocument {
    // The full resource name projects/{p}/databases/{d}/documents/{path}, or
    // only {collection}/{id} for a document staged for creation.
    std::string name;
    FieldMap fields;
    std::optional<Instant> createTime;
    std::optional<Instant> updateTime;

    // The last non-empty segment of `name`; `name` itself when it has none.
    std::string id() const;
    // The part of `name` after the first "/documents/"; `name` itself when it
    // holds none.
    std::string documentPath() const;

    friend bool operator==(const FirestoreDocument&, const FirestoreDocument&) = default;

    // The Firestore REST Document resource: "name", "fields" (always written,
    // also when empty), "createTime" and "updateTime" when present.
    nlohmann::json toJSON() const;
    void writeJSON(json::Writer& out) const;  // the text of toJSON()
    static FirestoreDocument fromJSON(const json::Node& node);
};

// The same two rules for any name or path.
std::string lastPathSegment(std::string_view name);
// The last non-empty segment as a view into `name`.
std::string_view lastPathSegmentOf(std::string_view name);
std::string documentPathOf(std::string_view name);

enum class AccountKind { google, serviceAccount };
std::string_view toString(AccountKind kind);
// "google" or "serviceAccount"; anything else fails with dataCorrupted.
AccountKind accountKindFromJSON(const json::Node& node);

// A connected identity as the application lists it.
struct TamrelAccount {
    Uuid id;
    std::string displayName;
    std::optional<std::string> email;
    AccountKind kind = AccountKind::google;
    std::optional<std::string> avatarURL;  // an absolute URL
    std::optional<std::string> providerUserID;

    friend bool operator==(const TamrelAccount&, const TamrelAccount&) = default;

    nlohmann::json toJSON() const;
    static TamrelAccount fromJSON(const json::Node& node);
};

// The label of a project's environment.
class EnvironmentKind {
public:
    enum class Case { development, staging, production, custom };

    EnvironmentKind() = default;  // development
    static EnvironmentKind development() { return EnvironmentKind(Case::development, {}); }
    static EnvironmentKind staging() { return EnvironmentKind(Case::staging, {}); }
    static EnvironmentKind production() { return EnvironmentKind(Case::production, {}); }
    static EnvironmentKind custom(std::string name) { return EnvironmentKind(Case::custom, std::move(name)); }

    Case kind() const { return case_; }
    // The custom name; empty for the other cases.
    const std::string& customName() const { return customName_; }
    bool isProduction() const { return case_ == Case::production; }

    // "Development", "Staging", "Production", or the custom name unchanged.
    std::string displayName() const;

    friend bool operator==(const EnvironmentKind&, const EnvironmentKind&) = default;

    // {"development": {}}, ..., {"custom": {"_0": name}}.
    nlohmann::json toJSON() const;
    static EnvironmentKind fromJSON(const json::Node& node);

private:
    EnvironmentKind(Case c, std::string name) : case_(c), customName_(std::move(name)) {}
    Case case_ = Case::development;
    std::string customName_;
};

// The account, project, database and environment that work belongs to.
struct WorkspaceContext {
    Uuid accountID;
    std::string projectID;
    std::string databaseID;
    EnvironmentKind environment;

    friend bool operator==(const WorkspaceContext&, const WorkspaceContext&) = default;

    nlohmann::json toJSON() const;
    static WorkspaceContext fromJSON(const json::Node& node);
};

// One project, as Google lists it and as an account record keeps it.
struct GoogleCloudProject {
    std::string projectID;       // "projectId"
    std::string projectNumber;   // "projectNumber"; empty for a project built from a service-account key
    std::string displayName;     // "name"
    std::string lifecycleState;  // "lifecycleState", as Google reports it

    const std::string& id() const { return projectID; }

    friend bool operator==(const GoogleCloudProject&, const GoogleCloudProject&) = default;

    // All four members are written, and all four must be strings when read;
    // other members are ignored.
    nlohmann::json toJSON() const;
    static GoogleCloudProject fromJSON(const json::Node& node);
};

// What applying a staged change does. `delete_` carries a trailing underscore
// only because `delete` is a C++ keyword; its stored form is "delete".
enum class ChangeOperation { create, update, delete_ };
std::string_view toString(ChangeOperation operation);
// "create", "update" or "delete"; anything else fails with dataCorrupted.
ChangeOperation changeOperationFromJSON(const json::Node& node);

// One pending create, update or delete, waiting to be reviewed and applied.
// A change is never modified once built: restaging a document builds a new
// change with a new id and time.
struct StagedChange {
    Uuid id;
    ChangeOperation operation = ChangeOperation::create;
    // The targeted document: the full resource name for edits and deletes of
    // loaded documents, {collection}/{documentID} for creates, the path below
    // "/documents/" for reverts.
    std::string path;
    // The baseline of an update or delete; absent for a create.
    std::optional<FirestoreDocument> before;
    // The whole document the change leaves; absent for a delete.
    std::optional<FirestoreDocument> after;
    Instant createdAt;
    // Reverts only: the remote state that must still hold when applying.
    std::optional<FirestoreDocument> expectedCurrentDocument;
    // Reverts of deletes only: the document must not exist remotely. The two
    // flags are three-valued; absent means no such condition.
    std::optional<bool> requiresMissingCurrentDocument;
    std::optional<bool> isHistoryRevert;

    friend bool operator==(const StagedChange&, const StagedChange&) = default;

    // Whether the change is about this loaded document: by its full name, or
    // by its document path when the change names only that (a revert, a
    // document created in the demo).
    bool isAbout(const FirestoreDocument& document) const;

    // "id", "operation", "path" and "createdAt" always; every optional member
    // only when present.
    nlohmann::json toJSON() const;
    static StagedChange fromJSON(const json::Node& node);
};

// Reads an optional absolute URL member; text that is not one fails with
// dataCorrupted.
std::optional<std::string> optionalURL(const json::Object& object, std::string_view key);
bool isAbsoluteURL(std::string_view text);

}  // namespace tamrel

template <>
struct std::hash<tamrel::EnvironmentKind> {
    std::size_t operator()(const tamrel::EnvironmentKind& kind) const noexcept;
};
