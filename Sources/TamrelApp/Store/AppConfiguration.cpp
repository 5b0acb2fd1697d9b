/*
 * Builds one AppConfiguration value from the process environment and the build's JSON. current()
 * reads both afresh and passes them to resolve(), which works only from its arguments. Only the
 * two OAuth fields consult the environment; the revision and the date come from the JSON alone.
 */
#include "Store/AppConfiguration.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tamrel::app {

const char* buildInformationJSON();

namespace {

// A missing key and a value that isn't a string both give nullopt, so get() never meets a wrong
// type. An empty string is still a value: an empty revision stays empty and does not become
// "unknown".
std::optional<std::string> textEntry(const std::optional<nlohmann::json>& information, const char* key) {
    if (!information || !information->is_object()) return std::nullopt;
    auto it = information->find(key);
    if (it == information->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string oauthField(const std::map<std::string, std::string>& environment,
                       const std::optional<nlohmann::json>& information, const char* variable, const char* key) {
    if (auto it = environment.find(variable); it != environment.end()) return it->second;
    return textEntry(information, key).value_or("");
}

}  // namespace

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text(*entry);
        // Splits at the first '=' only, so "A=b=c" gives the name "A" and the value "b=c".
        auto equals = text.find('=');
        if (equals == std::string::npos) continue;
        // emplace leaves an existing key alone, so the first of two entries with the same name
        // wins.
        environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

std::optional<nlohmann::json> buildInformation() {
    // The final false turns parse exceptions off; malformed text comes back as a discarded value,
    // caught below.
    auto parsed = nlohmann::json::parse(buildInformationJSON(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

AppConfiguration AppConfiguration::resolve(const std::map<std::string, std::string>& environment,
                                           const std::optional<nlohmann::json>& information) {
    AppConfiguration configuration;
    configuration.googleOAuthClientID =
        oauthField(environment, information, "TAMREL_GOOGLE_OAUTH_CLIENT_ID", "TamrelGoogleOAuthClientID");
    configuration.googleOAuthRedirectScheme =
        oauthField(environment, information, "TAMREL_GOOGLE_OAUTH_REDIRECT_SCHEME", "TamrelGoogleOAuthRedirectScheme");
    configuration.sourceRevision = textEntry(information, "TamrelSourceRevision").value_or("unknown");
    configuration.buildDate = textEntry(information, "TamrelBuildDate").value_or("unknown");
    return configuration;
}

AppConfiguration AppConfiguration::current() { return resolve(processEnvironment(), buildInformation()); }

}  // namespace tamrel::app
