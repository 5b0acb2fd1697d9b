#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tamrel::app {

// The build's Google OAuth client settings and two build labels, read anew on
// every access: an environment variable wins whenever it is set, even to the
// empty string; else the build information (generated at configure time; it
// stands in for an application bundle's information dictionary); else the
// default.
struct AppConfiguration {
    std::string googleOAuthClientID;
    std::string googleOAuthRedirectScheme;
    std::string sourceRevision = "unknown";
    std::string buildDate = "unknown";

    static AppConfiguration current();

    // The same rules over a given environment and information dictionary.
    // A missing dictionary (nullopt) counts as empty.
    static AppConfiguration resolve(const std::map<std::string, std::string>& environment,
                                    const std::optional<nlohmann::json>& information);

    friend bool operator==(const AppConfiguration&, const AppConfiguration&) = default;
};

// The build information of this build as a JSON object, or nothing when it
// cannot be read.
std::optional<nlohmann::json> buildInformation();

// A snapshot of the process environment.
std::map<std::string, std::string> processEnvironment();

}  // namespace tamrel::app
