#include "Store/FilePanels.h"

#include <QFileDialog>

namespace tamrel::app {

namespace {

const char* const kDocumentFileFilter = "JSON or CSV (*.json *.csv);;JSON (*.json);;CSV (*.csv)";

std::optional<QString> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<QString> DialogFilePanels::chooseFileToImport() {
    return chosen(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Import Documents"), QString(),
                                               QString::fromLatin1(kDocumentFileFilter)));
}

std::optional<QString> DialogFilePanels::chooseExportDestination(const QString& suggestedName) {
    // The dialog would read the slashes of a subcollection path as folders;
    // the name keeps the path readable instead.
    QString name = suggestedName;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return chosen(QFileDialog::getSaveFileName(nullptr, QStringLiteral("Export Documents"), name,
                                               QString::fromLatin1(kDocumentFileFilter)));
}

std::optional<QString> DialogFilePanels::chooseServiceAccountKey() {
    return chosen(QFileDialog::getOpenFileName(nullptr, QStringLiteral("Import Service Account JSON"), QString(),
                                               QStringLiteral("JSON (*.json)")));
}

std::optional<QString> DialogFilePanels::choosePlainTextDestination(const QString& suggestedName) {
    return chosen(QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save Preview"), suggestedName,
                                               QStringLiteral("Plain text (*.txt)")));
}

DocumentFileError DocumentFileError::unreadable(QString detail) {
    return DocumentFileError(Case::unreadable, std::move(detail), "Tamrel could not read the file.");
}

DocumentFileError DocumentFileError::unwritable(QString detail) {
    return DocumentFileError(Case::unwritable, std::move(detail), "Tamrel could not save the file.");
}

}  // namespace tamrel::app
