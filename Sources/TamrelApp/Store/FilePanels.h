#pragma once

// The file choosers of import and export, injected into the store so that
// tests can answer them without showing a window. The application's own
// choosers are window-modal file dialogs over the window or sheet that asked
// (opened with open(), never a nested event loop): Widgets/DialogFilePanels.h.

#include "Values/Errors.h"

#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tamrel::app {

class FilePanels {
public:
    // Receives the chosen path, or nothing when the user cancelled or the
    // chooser went away with its window. Called once, on the GUI thread,
    // possibly before the request returns.
    using Answer = std::function<void(std::optional<QString>)>;

    virtual ~FilePanels() = default;

    // Each request opens its chooser over `parent` (the window or sheet that
    // asks; the active window when null).

    // Asks for one JSON or CSV file to import.
    virtual void chooseFileToImport(QWidget* parent, Answer answer) = 0;
    // Asks where to save an export, offering `suggestedName` (which may hold
    // the slashes of a collection path).
    virtual void chooseExportDestination(QWidget* parent, const QString& suggestedName, Answer answer) = 0;
    // Asks for one service-account key (a JSON file).
    virtual void chooseServiceAccountKey(QWidget* parent, Answer answer) = 0;
    // Asks where to save a plain-text file, offering `suggestedName`.
    virtual void choosePlainTextDestination(QWidget* parent, const QString& suggestedName, Answer answer) = 0;
};

// Awaits the answer of one chooser in a store operation:
//
//     const auto chosen = co_await PanelAnswer([panels, parent](FilePanels::Answer answer) {
//         panels->chooseFileToImport(parent, std::move(answer));
//     });
//
// An answer given at once resumes at once; a later one resumes the operation
// from the event loop.
class PanelAnswer {
public:
    explicit PanelAnswer(std::function<void(FilePanels::Answer)> request);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle);
    std::optional<QString> await_resume() { return std::move(state_->value); }

private:
    struct State {
        bool answered = false;
        bool suspended = false;
        std::optional<QString> value;
        std::coroutine_handle<> handle;
    };
    std::function<void(FilePanels::Answer)> request_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A file of an import or export that could not be read or written. what() is
// the user sentence; the system's own description is kept beside it.
class DocumentFileError : public TamrelError {
public:
    enum class Case { unreadable, unwritable };

    // "Tamrel could not read the file."
    static DocumentFileError unreadable(QString detail);
    // "Tamrel could not save the file."
    static DocumentFileError unwritable(QString detail);

    Case errorCase() const { return case_; }
    // What the file system reported.
    const QString& detail() const { return detail_; }

private:
    DocumentFileError(Case errorCase, QString detail, const char* sentence)
        : TamrelError(sentence), case_(errorCase), detail_(std::move(detail)) {}
    Case case_;
    QString detail_;
};

}  // namespace tamrel::app
