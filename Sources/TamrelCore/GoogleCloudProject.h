#pragma once

#include "JSON.h"

#include <string>

namespace tamrel {

// One Google Cloud project, as Google lists it and as an account record keeps
// it. Its JSON form is the one of the Resource Manager projects reply.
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

}  // namespace tamrel
