/*
 * Builds the demo workspace's sample data as Firestore documents held in memory. Small helpers
 * turn plain strings and field lists into typed values and full document names, and one function
 * per collection assembles its documents. DemoFixture::shared() gathers those lists into a single
 * constant fixture, from which documents() hands out copies by collection path. Adding a
 * collection takes a new builder function and two entries in shared().
 */
#include "Store/DemoSampleData.h"

#include "Values/Instant.h"

namespace tamrel::app {

namespace {

// The sample documents' names use the project segment "demo" (not the
// fixture's project ID); nothing in the demo compares the two.
constexpr const char* kDocumentRoot = "projects/demo/databases/(default)/documents/";

// Expands a relative path to a full document name: "users/orla" becomes
// "projects/demo/databases/(default)/documents/users/orla". The root already ends in a slash, so
// `path` must not begin with one. The two optional members after the fields stay empty for every
// sample document.
FirestoreDocument sample(const std::string& path, FieldMap fields) {
    return FirestoreDocument{kDocumentRoot + path, std::move(fields), std::nullopt, std::nullopt};
}

FirestoreValue text(std::string value) { return FirestoreValue::string(std::move(value)); }

// Wraps each string as its own string value, keeping the order: {"admin", "developer"} gives an
// array of two elements.
FirestoreValue texts(std::initializer_list<const char*> values) {
    std::vector<FirestoreValue> elements;
    for (const char* value : values) elements.push_back(text(value));
    return FirestoreValue::array(FirestoreArray(std::move(elements)));
}

// Listed by falling score (100, 99, 98.5, 97, 96), not by document ID. The 98.5 is a double among
// integers, so the field mixes number types. Some kinds of value occur once in the whole sample
// set: the geo point in wren, the null in joran's profile, the reference and the bytes in sunniva.
// Removing one of those fields leaves its kind without an example.
std::vector<FirestoreDocument> users() {
    // A named string because the byte range further down needs begin() and end() of the same
    // object.
    const std::string avatar = "TAMREL";
    return {
        sample("users/orla", {{"name", text("Orla Brennick")},
                              {"status", text("active")},
                              {"score", FirestoreValue::integer(100)},
                              {"createdAt", FirestoreValue::timestamp(instantFromUnixSeconds(0))},
                              {"roles", texts({"admin", "developer"})}}),
        sample("users/wren", {{"name", text("Wren Castellane")},
                              {"status", text("active")},
                              {"score", FirestoreValue::integer(99)},
                              {"location", FirestoreValue::geoPoint(40.7128, -74.006)}}),
        sample("users/joran", {{"name", text("Joran Vesterholm")},
                               {"status", text("inactive")},
                               {"score", FirestoreValue::doubleValue(98.5)},
                               {"verified", FirestoreValue::boolean(true)},
                               {"tags", texts({"open-source", "maintainer"})},
                               {"profile", FirestoreValue::map({{"timezone", text("Europe/Helsinki")},
                                                                {"newsletter", FirestoreValue::null()}})}}),
        sample("users/sunniva",
               {{"name", text("Sunniva Dreyer")},
                {"status", text("active")},
                {"score", FirestoreValue::integer(97)},
                {"lastSeen", FirestoreValue::timestamp(instantFromUnixSeconds(1'735'689'600))},
                // A document the demo does not contain.
                {"project", FirestoreValue::reference("projects/demo/databases/(default)/documents/projects/tamrel")},
                {"avatarData", FirestoreValue::bytes(Bytes(avatar.begin(), avatar.end()))}}),
        sample("users/pavel",
               {{"name", text("Pavel Rendahl")},
                {"status", text("pending")},
                {"score", FirestoreValue::integer(96)},
                {"notes", text("This deliberately longer demo note exercises text selection, truncation, and JSON "
                               "formatting in the inspector.")},
                {"preferences", FirestoreValue::map({{"compactMode", FirestoreValue::boolean(false)},
                                                     {"pageSize", FirestoreValue::integer(50)}})}}),
    };
}

// Priorities 1 to 3 follow the listing order. Title, status, owner and priority are common to all
// three documents, while `public`, `regions` and `coverage` each appear in just one.
std::vector<FirestoreDocument> projects() {
    return {
        sample("projects/tamrel-launch", {{"title", text("Tamrel launch")},
                                          {"status", text("in-progress")},
                                          {"owner", text("Hollow Brick")},
                                          {"priority", FirestoreValue::integer(1)},
                                          {"public", FirestoreValue::boolean(false)}}),
        sample("projects/firestore-migration", {{"title", text("Firestore migration")},
                                                {"status", text("planned")},
                                                {"owner", text("Platform team")},
                                                {"priority", FirestoreValue::integer(2)},
                                                {"regions", texts({"us-central1", "asia-southeast1"})}}),
        sample("projects/qa-hardening", {{"title", text("QA hardening")},
                                         {"status", text("complete")},
                                         {"owner", text("Release team")},
                                         {"priority", FirestoreValue::integer(3)},
                                         {"coverage", FirestoreValue::doubleValue(94.2)}}),
    };
}

// The two documents have no field name in common, so code that shows this collection cannot take
// its fields from the first document alone.
std::vector<FirestoreDocument> settings() {
    return {
        sample("settings/app", {{"theme", text("system")},
                                {"pageSize", FirestoreValue::integer(100)},
                                {"telemetryEnabled", FirestoreValue::boolean(false)}}),
        sample("settings/release", {{"channel", text("stable")},
                                    {"minimumVersion", text("1.0.0")},
                                    {"maintenanceMode", FirestoreValue::boolean(false)}}),
    };
}

}  // namespace

// Matches the whole key, so "users" finds five documents while "users/orla" gives an empty list.
// Uses find() because operator[] would insert missing keys and is not available on a const map.
std::vector<FirestoreDocument> DemoFixture::documents(const std::string& collectionPath) const {
    auto found = documentsByCollection.find(collectionPath);
    if (found == documentsByCollection.end()) return {};
    return found->second;
}

// The initialisers follow the member order of DemoFixture. The collection list is kept apart from
// the map because std::map sorts its keys (projects, settings, users) and would lose the order
// wanted here. Each listed ID needs a map entry spelled the same way; otherwise documents()
// returns nothing for it.
const DemoFixture& DemoFixture::shared() {
    // Built on first use; a function-local static is initialised once even
    // when two stores ask at the same time.
    static const DemoFixture fixture{
        "demo-project",
        "(default)",
        {"users", "projects", "settings"},
        {{"users", users()}, {"projects", projects()}, {"settings", settings()}},
    };
    return fixture;
}

}  // namespace tamrel::app
