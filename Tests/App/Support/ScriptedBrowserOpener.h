#pragma once

// A browser for tests: every address it is asked to open is logged, and the
// test's script decides what happens; without a script no browser starts.

#include "Store/GoogleOAuthAuthenticator.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tamrel::app::testing {

class ScriptedBrowserOpener final : public BrowserOpener {
public:
    // Runs for every address; true when the browser "starts".
    void setScript(std::function<bool(const std::string& url)> script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }

    bool open(const std::string& url) override {
        std::function<bool(const std::string&)> script;
        {
            std::lock_guard lock(mutex_);
            openedURLs_.push_back(url);
            script = script_;
        }
        return script ? script(url) : false;
    }

    std::vector<std::string> openedURLs() const {
        std::lock_guard lock(mutex_);
        return openedURLs_;
    }

private:
    mutable std::mutex mutex_;
    std::function<bool(const std::string&)> script_;
    std::vector<std::string> openedURLs_;
};

}  // namespace tamrel::app::testing
