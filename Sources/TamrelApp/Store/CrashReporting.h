#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace tamrel::app {

// What a crash-report service would receive.
class CrashReportingBackend {
public:
    virtual ~CrashReportingBackend() = default;
    virtual void enableCrashCollection() = 0;
    virtual void addBreadcrumb(const std::string& message) = 0;
    virtual void setCustomValue(const std::string& key, const std::string& value) = 0;
    // The generic error that stands in for every recorded error.
    virtual void recordError(const std::string& domain, int code, const std::string& description) = 0;
};

// The application's only channel to a crash-report service. No such service
// is packaged for this platform, so unless a backend is installed before
// configure() crash reporting stays off for the whole run and every call does
// nothing. What passes is filtered through fixed allow-lists; recorded errors
// are reduced to a generic error plus an allowed context and the error's type
// name, never its message.
class CrashReporting {
public:
    // Installs the service behind the facade (the configuration resource of a
    // build that has one). Tests install a recording backend.
    static void installBackend(std::shared_ptr<CrashReportingBackend> backend);

    static void configure();
    static bool isConfigured();

    static void log(std::string_view message);
    static void set(std::string_view key, std::string_view value);
    static void record(const std::exception& error, std::string_view context);
    // The same with the type name given (what record() derives from the error).
    static void recordTypeName(std::string_view typeName, std::string_view context);

    // Forgets the backend and the configured state; tests only.
    static void resetForTesting();
};

// The readable name of a dynamic type ("tamrel::FirestoreClientError").
std::string readableTypeName(const std::type_info& type);

}  // namespace tamrel::app
