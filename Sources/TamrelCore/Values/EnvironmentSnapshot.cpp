/*
 * Turns a snapshot into a JSON object and back, leaving the context and each document to their own
 * converters and keeping the documents in list order.
 */
#include "Values/EnvironmentSnapshot.h"

#include "Values/JSONReading.h"

#include <nlohmann/json.hpp>

namespace tamrel {

nlohmann::json EnvironmentSnapshot::toJSON() const {
    // Starting from an explicit array makes a snapshot without documents write [] rather than
    // null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& document : documents) list.push_back(document.toJSON());
    // Each inner pair begins with a string, so nlohmann builds an object from the outer braces,
    // not an array.
    return {{"context", context.toJSON()},
            {"collectionPath", collectionPath},
            {"documents", std::move(list)},
            {"capturedAt", formatRFC3339(capturedAt)},
            {"isComplete", isComplete}};
}

EnvironmentSnapshot EnvironmentSnapshot::fromJSON(const json::Node& node) {
    auto object = node.object();
    EnvironmentSnapshot snapshot;
    snapshot.context = WorkspaceContext::fromJSON(object.required("context"));
    snapshot.collectionPath = object.requiredString("collectionPath");
    auto list = object.required("documents").array();
    snapshot.documents.reserve(list.size());
    for (const auto& element : list) snapshot.documents.push_back(FirestoreDocument::fromJSON(element));
    snapshot.capturedAt = object.requiredInstant("capturedAt");
    snapshot.isComplete = object.required("isComplete").boolean();
    return snapshot;
}

}  // namespace tamrel
