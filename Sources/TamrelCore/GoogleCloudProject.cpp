/*
 * Converts a project to and from its JSON object; both directions use the same four keys, so what
 * toJSON writes, fromJSON reads back as an equal value.
 */
#include "GoogleCloudProject.h"

namespace tamrel {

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

}  // namespace tamrel
