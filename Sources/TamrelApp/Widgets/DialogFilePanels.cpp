/*
 * Asks for a file without blocking: each public method picks a title, a filter, a mode and perhaps
 * a suggested name, and openChooser() shows the dialog and returns at once. The caller's answer
 * arrives later, from the dialog's finished signal or, failing that, from its destruction. Both
 * routes share one holder for the answer, so whichever comes first empties it and the other does
 * nothing.
 */
#include "Widgets/DialogFilePanels.h"

#include "Widgets/FocusReturn.h"

#include <QApplication>
#include <QFileDialog>

namespace tamrel::app {

namespace {

const char* const kDocumentFileFilter = "JSON or CSV (*.json *.csv);;JSON (*.json);;CSV (*.csv)";

// Opens one window-modal chooser over `parent` and answers once: with the
// chosen path when it is accepted, with nothing when it is cancelled or
// destroyed with its parent first.
void openChooser(QWidget* parent, const QString& title, const QString& filter, QFileDialog::AcceptMode mode,
                 const QString& suggestedName, FilePanels::Answer answer) {
    // With no active window either, the parent stays null and the dialog opens as a window of its
    // own.
    if (parent == nullptr) parent = QApplication::activeWindow();
    auto* dialog = new QFileDialog(parent, title, QString(), filter);
    dialog->setObjectName(QStringLiteral("file-chooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!suggestedName.isEmpty()) dialog->selectFile(suggestedName);

    // The lambda is copied into both connections below; the shared pointer lets the copies see one
    // answer.
    auto pending = std::make_shared<FilePanels::Answer>(std::move(answer));
    auto reply = [pending](std::optional<QString> path) {
        if (!*pending) return;
        // Emptied before the call, so that an answer which closes the parent, and with it this
        // dialog, cannot be called a second time.
        auto once = std::move(*pending);
        *pending = nullptr;
        once(std::move(path));
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.front().isEmpty()) {
            reply(files.front());
        } else {
            reply(std::nullopt);
        }
    });
    // Captures no dialog, because by this signal only its QObject part is left. It also runs after
    // a normal finish, when the dialog is deleted on close, and then finds the answer already
    // taken.
    QObject::connect(dialog, &QObject::destroyed, [reply] { reply(std::nullopt); });
    ui::returnFocusWhenClosed(dialog);
    dialog->open();
}

}  // namespace

void DialogFilePanels::chooseFileToImport(QWidget* parent, Answer answer) {
    openChooser(parent, QStringLiteral("Import Documents"), QString::fromLatin1(kDocumentFileFilter),
                QFileDialog::AcceptOpen, QString(), std::move(answer));
}

void DialogFilePanels::chooseExportDestination(QWidget* parent, const QString& suggestedName, Answer answer) {
    // The dialog would read the slashes of a subcollection path as folders;
    // the name keeps the path readable instead.
    QString name = suggestedName;
    // For example, "a/b/c" is suggested as "a-b-c".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    openChooser(parent, QStringLiteral("Export Documents"), QString::fromLatin1(kDocumentFileFilter),
                QFileDialog::AcceptSave, name, std::move(answer));
}

void DialogFilePanels::chooseServiceAccountKey(QWidget* parent, Answer answer) {
    openChooser(parent, QStringLiteral("Import Service Account JSON"), QStringLiteral("JSON (*.json)"),
                QFileDialog::AcceptOpen, QString(), std::move(answer));
}

void DialogFilePanels::choosePlainTextDestination(QWidget* parent, const QString& suggestedName, Answer answer) {
    openChooser(parent, QStringLiteral("Save Preview"), QStringLiteral("Plain text (*.txt)"), QFileDialog::AcceptSave,
                suggestedName, std::move(answer));
}

}  // namespace tamrel::app
