#pragma once
// The query builder: conditions, sort, limit and the sentence that states
// the query, run through the store or saved for later. It reads nothing but
// the store and its own draft, and writes no document.

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "Sheets/QueryBuilderPresenter.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class PlainLineEdit;
class ReadableErrorLabel;
class SymbolTextLabel;
class WrappedText;
}  // namespace ui

class QueryBuilderView : public QDialog {
    Q_OBJECT
public:
    explicit QueryBuilderView(WorkspaceStore& store, QWidget* parent = nullptr);

    const querybuilder::Draft& draft() const { return draft_; }

    // "Run Read-Only Query" (also Ctrl+Return): hands the query to the store.
    void run();
    // "Save for Later": saves the query under the trimmed name.
    void save();
    // "Reset Query": the draft as the sheet opened, no messages.
    void reset();
    // "Add condition".
    void addCondition();

private:
    struct Row {
        Uuid id;
        QFrame* card;
        QLabel* heading;
        QPushButton* remove;
        ui::PlainLineEdit* field;
        QPushButton* loadedFields;
        QComboBox* operation;
        ui::PlainLineEdit* value;
    };

    QFrame* makeCard(const querybuilder::FilterDraft& filter);
    void removeCondition(const Uuid& id);
    querybuilder::FilterDraft* filter(const Uuid& id);
    // A "Choose a loaded field" menu button whose choice puts the field's
    // path in `entry`; the menu lists the loaded fields as it opens.
    QPushButton* loadedFieldsButton(const QString& identifier, QLineEdit* entry, QWidget* parent);
    void finishSave(bool saved, const QString& name);

    void refreshTarget();
    void refreshKnownFields();
    void refreshRows();
    void refreshDraftTexts();
    void refreshMessages();
    void refreshRunControls();

    WorkspaceStore& store_;
    querybuilder::Draft draft_;
    std::optional<QString> error_;
    std::optional<QString> confirmation_;
    bool hasKnownFields_ = false;
    std::vector<Row> rows_;

    QLabel* intro_;
    QLabel* target_;
    QWidget* noConditions_;
    QVBoxLayout* cards_;
    ui::PlainLineEdit* orderField_;
    QPushButton* orderLoadedFields_;
    QComboBox* direction_;
    QComboBox* limit_;
    ui::WrappedText* preview_;
    ui::PlainLineEdit* queryName_;
    QPushButton* saveButton_;
    ui::ReadableErrorLabel* errorLabel_;
    ui::SymbolTextLabel* confirmationLabel_;
    QPushButton* indexLink_;
    QPushButton* runButton_;
    QPushButton* cancelQuery_;
};

}  // namespace tamrel::app
