#pragma once

// File choosers answered by the test: each request takes the next scripted
// answer (a path, or nothing for a cancelled panel); a request without one
// counts as cancelled. The requests are logged, with the suggested names.

#include "Store/FilePanels.h"

#include <deque>
#include <optional>
#include <vector>

namespace tamrel::app::testing {

class ScriptedFilePanels final : public FilePanels {
public:
    // The answers of the next import and export requests, in order.
    std::deque<std::optional<QString>> importChoices;
    std::deque<std::optional<QString>> exportChoices;
    // The answers of the next service-account key requests, in order.
    std::deque<std::optional<QString>> keyChoices;
    // The answers of the next plain-text save requests, and their suggested names.
    std::deque<std::optional<QString>> plainTextChoices;
    std::vector<QString> plainTextSuggestedNames;

    int importRequests = 0;
    int keyRequests = 0;
    // The name each export request suggested.
    std::vector<QString> suggestedNames;

    std::optional<QString> chooseFileToImport() override {
        ++importRequests;
        return next(importChoices);
    }
    std::optional<QString> chooseExportDestination(const QString& suggestedName) override {
        suggestedNames.push_back(suggestedName);
        return next(exportChoices);
    }

    std::optional<QString> chooseServiceAccountKey() override {
        ++keyRequests;
        return next(keyChoices);
    }

    std::optional<QString> choosePlainTextDestination(const QString& suggestedName) override {
        plainTextSuggestedNames.push_back(suggestedName);
        return next(plainTextChoices);
    }

private:
    static std::optional<QString> next(std::deque<std::optional<QString>>& choices) {
        if (choices.empty()) return std::nullopt;
        auto choice = choices.front();
        choices.pop_front();
        return choice;
    }
};

}  // namespace tamrel::app::testing
