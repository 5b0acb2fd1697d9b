#pragma once
// The bulk sheet: one field update, or the deletion, of every selected row
// that is loaded in the table, handed to the store for review; and the export
// of those rows. Its scope is said in words before any input.

#include <QDialog>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Values/Models.h"

class QLabel;
class QPushButton;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class PlainLineEdit;
class JSONTextEditor;
class ReadableErrorLabel;
}  // namespace ui

namespace bulk {
// The loaded documents whose IDs are selected, in table order.
std::vector<FirestoreDocument> selectedDocuments(const std::vector<FirestoreDocument>& documents,
                                                 const std::set<std::string>& selectedIDs);
// Their IDs in plain code-point order, joined with ", "; "No documents" when none.
QString selectedNames(const std::vector<FirestoreDocument>& selected);
// "Prepare the same field update or delete for 3 selected loaded documents in users."
QString scopeSentence(std::size_t count, const std::optional<std::string>& collection);
// "Selected loaded rows (3): a, b, c"
QString selectionLine(std::size_t count, const QString& names);
// "Stage 1 Delete", "Stage 0 Deletes"
QString deleteTitle(std::size_t count);
bool canStageDelete(bool writesAllowed, std::size_t count);
bool canStageUpdate(bool writesAllowed, const QString& field, bool hasSelection);
// The typed value of the value text, or the error line's sentence
// ("Invalid value: ..."): the text must hold exactly one Extended JSON value.
struct ParsedValue {
    std::optional<FirestoreValue> value;
    QString error;
};
ParsedValue parseValue(const QString& text);
}  // namespace bulk

class BulkOperationsView : public QDialog {
    Q_OBJECT
public:
    explicit BulkOperationsView(WorkspaceStore& store, QWidget* parent = nullptr);

    // The action of "Stage Update".
    void stageUpdate();

private:
    void refresh();

    WorkspaceStore& store_;
    QLabel* scope_;
    QLabel* selection_;
    ui::PlainLineEdit* field_;
    ui::JSONTextEditor* value_;
    ui::ReadableErrorLabel* error_;
    QPushButton* exportButton_;
    QPushButton* deleteButton_;
    QPushButton* updateButton_;
};

}  // namespace tamrel::app
