#pragma once

// File choosers answered by the test: each request takes the next scripted
// answer (a path, or nothing for a cancelled panel); a request without one
// counts as cancelled. The requests are logged, with the suggested names and
// the widgets they were asked over. While `holdsAnswers` is set, requests are
// not answered: their answers wait in `heldAnswers` for the test to give.

#include "Store/FilePanels.h"

#include <QPointer>
#include <QWidget>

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
    // The widget each request was asked over, in order.
    std::vector<QPointer<QWidget>> parents;

    bool holdsAnswers = false;
    std::deque<Answer> heldAnswers;

    void chooseFileToImport(QWidget* parent, Answer answer) override {
        ++importRequests;
        reply(parent, importChoices, std::move(answer));
    }
    void chooseExportDestination(QWidget* parent, const QString& suggestedName, Answer answer) override {
        suggestedNames.push_back(suggestedName);
        reply(parent, exportChoices, std::move(answer));
    }

    void chooseServiceAccountKey(QWidget* parent, Answer answer) override {
        ++keyRequests;
        reply(parent, keyChoices, std::move(answer));
    }

    void choosePlainTextDestination(QWidget* parent, const QString& suggestedName, Answer answer) override {
        plainTextSuggestedNames.push_back(suggestedName);
        reply(parent, plainTextChoices, std::move(answer));
    }

private:
    void reply(QWidget* parent, std::deque<std::optional<QString>>& choices, Answer answer) {
        parents.emplace_back(parent);
        if (holdsAnswers) {
            heldAnswers.push_back(std::move(answer));
            return;
        }
        answer(next(choices));
    }

    static std::optional<QString> next(std::deque<std::optional<QString>>& choices) {
        if (choices.empty()) return std::nullopt;
        auto choice = choices.front();
        choices.pop_front();
        return choice;
    }
};

}  // namespace tamrel::app::testing
