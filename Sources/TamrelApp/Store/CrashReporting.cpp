/*
 * Passes a small, filtered set of events to the installed crash-report backend. A backend and a
 * configured flag share one mutex, and the sending calls fetch the backend through
 * configuredBackend(), which yields null until configure() has found one installed. So
 * installBackend() has to come before configure(), and anything sent earlier is dropped, not
 * queued.
 */
#include "Store/CrashReporting.h"

#include "Values/Unicode.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <set>

namespace tamrel::app {
namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<CrashReportingBackend> backend;
    bool configured = false;
};

State& state() {
    static State instance;
    return instance;
}

const std::set<std::string, std::less<>>& allowedLogMessages() {
    static const std::set<std::string, std::less<>> messages = {"Tamrel launched", "Google OAuth flow started",
                                                                "Google OAuth callback received",
                                                                "Google OAuth token exchange succeeded"};
    return messages;
}

const std::set<std::string, std::less<>>& allowedKeys() {
    static const std::set<std::string, std::less<>> keys = {"oauth_client_configured"};
    return keys;
}

const std::set<std::string, std::less<>>& allowedContexts() {
    static const std::set<std::string, std::less<>> contexts = {"google_oauth_connect"};
    return contexts;
}

// Hands out a shared pointer, so the backend outlives a concurrent resetForTesting() while the
// caller uses it, and the caller talks to it without holding the mutex.
std::shared_ptr<CrashReportingBackend> configuredBackend() {
    std::lock_guard lock(state().mutex);
    return state().configured ? state().backend : nullptr;
}

}  // namespace

std::string readableTypeName(const std::type_info& type) {
    int status = 0;
    // The demangled name is allocated with malloc, hence the free below, which also accepts null.
    // If demangling fails, the mangled name is returned.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

void CrashReporting::installBackend(std::shared_ptr<CrashReportingBackend> backend) {
    std::lock_guard lock(state().mutex);
    state().backend = std::move(backend);
}

void CrashReporting::configure() {
    std::shared_ptr<CrashReportingBackend> backend;
    {
        std::lock_guard lock(state().mutex);
        // Without a backend the flag stays false, so a later call can still succeed once one is
        // installed. After a success, further calls do nothing.
        if (state().configured || !state().backend) return;
        state().configured = true;
        backend = state().backend;
    }
    // Runs after the lock is released: log() takes the same non-recursive mutex through
    // configuredBackend() and would deadlock under it.
    backend->enableCrashCollection();
    log("Tamrel launched");
}

bool CrashReporting::isConfigured() {
    std::lock_guard lock(state().mutex);
    return state().configured;
}

void CrashReporting::log(std::string_view message) {
    auto backend = configuredBackend();
    // The whole message must match a listed one exactly, so text with details added to it is
    // dropped.
    if (!backend || !allowedLogMessages().contains(message)) return;
    backend->addBreadcrumb(std::string(message));
}

void CrashReporting::set(std::string_view key, std::string_view value) {
    auto backend = configuredBackend();
    if (!backend || !allowedKeys().contains(key)) return;
    backend->setCustomValue(std::string(key), unicode::prefixGraphemes(value, 32));
}

void CrashReporting::record(const std::exception& error, std::string_view context) {
    // typeid on a reference to a polymorphic class gives the dynamic type: a std::runtime_error
    // passed here is reported under that name, not as std::exception.
    recordTypeName(readableTypeName(typeid(error)), context);
}

void CrashReporting::recordTypeName(std::string_view typeName, std::string_view context) {
    auto backend = configuredBackend();
    if (!backend) return;
    // An unlisted context doesn't drop the report, as an unlisted key does in set(); it is sent as
    // "unknown".
    std::string allowedContext = allowedContexts().contains(context) ? std::string(context) : "unknown";
    backend->setCustomValue("error_context", allowedContext);
    backend->setCustomValue("error_type", unicode::prefixGraphemes(typeName, 80));
    backend->recordError("com.hollowbrick.tamrel", 1, "Tamrel operation failed");
}

void CrashReporting::resetForTesting() {
    std::lock_guard lock(state().mutex);
    state().backend.reset();
    state().configured = false;
}

}  // namespace tamrel::app
