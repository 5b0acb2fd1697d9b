#pragma once

// A crash-report service that keeps what it receives, in order, as text:
// "enable", "log:<message>", "set:<key>=<value>" and
// "error:<domain>/<code>/<description>".

#include "Store/CrashReporting.h"

#include <memory>
#include <string>
#include <vector>

namespace tamrel::app::testing {

class RecordingBackend : public CrashReportingBackend {
public:
    std::vector<std::string> events;
    void enableCrashCollection() override { events.push_back("enable"); }
    void addBreadcrumb(const std::string& message) override { events.push_back("log:" + message); }
    void setCustomValue(const std::string& key, const std::string& value) override {
        events.push_back("set:" + key + "=" + value);
    }
    void recordError(const std::string& domain, int code, const std::string& description) override {
        events.push_back("error:" + domain + "/" + std::to_string(code) + "/" + description);
    }
};

// Crash reporting configured over a recording backend for as long as it
// lives; off again afterwards.
class RecordedCrashReporting {
public:
    RecordedCrashReporting() {
        CrashReporting::resetForTesting();
        CrashReporting::installBackend(backend_);
        CrashReporting::configure();
        backend_->events.clear();
    }
    ~RecordedCrashReporting() { CrashReporting::resetForTesting(); }
    RecordedCrashReporting(const RecordedCrashReporting&) = delete;
    RecordedCrashReporting& operator=(const RecordedCrashReporting&) = delete;

    // What was received since configuration.
    const std::vector<std::string>& events() const { return backend_->events; }

private:
    std::shared_ptr<RecordingBackend> backend_ = std::make_shared<RecordingBackend>();
};

}  // namespace tamrel::app::testing
