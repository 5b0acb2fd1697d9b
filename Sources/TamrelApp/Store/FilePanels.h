#pragma once

// The file choosers of import and export, injected into the store so that
// tests can answer them without showing a window. The application's own
// choosers are the platform's open and save dialogs.

#include "Values/Errors.h"

#include <QString>

#include <optional>

namespace tamrel::app {

class FilePanels {
public:
    virtual ~FilePanels() = default;

    // Asks for one JSON or CSV file to import; nothing when the user cancels.
    virtual std::optional<QString> chooseFileToImport() = 0;
    // Asks where to save an export, offering `suggestedName` (which may hold
    // the slashes of a collection path); nothing when the user cancels.
    virtual std::optional<QString> chooseExportDestination(const QString& suggestedName) = 0;
    // Asks for one service-account key (a JSON file); nothing when the user
    // cancels.
    virtual std::optional<QString> chooseServiceAccountKey() = 0;
    // Asks where to save a plain-text file, offering `suggestedName`; nothing
    // when the user cancels.
    virtual std::optional<QString> choosePlainTextDestination(const QString& suggestedName) = 0;
};

// Modal open and save dialogs over the application's windows. Needs a
// running QApplication.
class DialogFilePanels final : public FilePanels {
public:
    std::optional<QString> chooseFileToImport() override;
    std::optional<QString> chooseExportDestination(const QString& suggestedName) override;
    std::optional<QString> chooseServiceAccountKey() override;
    std::optional<QString> choosePlainTextDestination(const QString& suggestedName) override;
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
