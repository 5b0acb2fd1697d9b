#pragma once
// The developer utilities panel: a searchable list of ten local tools beside
// the selected tool's inputs, options, status line and preview. "Preview"
// runs the tool on a worker over a copy of the inputs, so a large input never
// stops the window; a run whose tool or input was replaced meanwhile is
// dropped. Nothing here reads or writes Firestore or changes the store.

#include "DeveloperTools/DeveloperUtilitiesPresenter.h"

#include <QWidget>

#include <array>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class JSONTextEditor;
class PlainLineEdit;
}  // namespace ui

class DeveloperUtilitiesPanel : public QWidget {
    Q_OBJECT
public:
    explicit DeveloperUtilitiesPanel(WorkspaceStore& store, QWidget* parent = nullptr);

    utilities::UtilityKind selected() const { return selected_; }
    // Chooses a tool, as a click on its row does.
    void select(utilities::UtilityKind kind);

    QString preview() const { return preview_; }
    QString status() const { return status_; }
    bool isError() const { return isError_; }
    // A preview is being worked out.
    bool isRunning() const { return running_; }
    // The tools listed now, in order.
    std::vector<utilities::UtilityKind> listedUtilities() const;

    // The inputs the next run reads.
    utilities::UtilityRequest currentRequest() const;

    void runPreview();
    void useSelection();
    void copyPreview();
    void savePreview();

Q_SIGNALS:
    // A preview run ended (and was not superseded).
    void runFinished();

private:
    void finishRun(int run, const utilities::UtilityResult& result);
    // Saves the preview to the file the chooser named.
    void writePreview(const QString& preview, const QString& destination);
    void setResult(const QString& preview, const QString& status, bool isError);
    void setRunning(bool running);
    void refreshList();
    // Colours each row's texts for the row's background: the selection's
    // fill on the chosen tool's row, the list's elsewhere.
    void colourRows();
    void refreshDetail();
    void refreshSelectionControls();
    void refreshPreflightCaption();
    void findInPreview(bool fromStart);

    WorkspaceStore& store_;
    utilities::UtilityKind selected_ = utilities::UtilityKind::formatJSON;
    QString preview_;
    QString status_;
    bool isError_ = false;
    bool running_ = false;
    int run_ = 0;

    ui::PlainLineEdit* search_;
    QTreeWidget* list_;
    QLabel* toolSymbol_;
    QLabel* toolTitle_;
    QLabel* toolSummary_;
    QPushButton* useSelection_;
    QWidget* outputOptions_;
    QAbstractButton* formatted_;
    QAbstractButton* minified_;
    QWidget* pathOptions_;
    ui::PlainLineEdit* path_;
    QWidget* formatOptions_;
    QComboBox* sourceFormat_;
    QComboBox* destinationFormat_;
    QLabel* preflightCaption_;
    QLabel* inputCaption_;
    ui::JSONTextEditor* input_;
    QLabel* secondaryCaption_;
    ui::JSONTextEditor* secondaryInput_;
    QPushButton* previewButton_;
    QPushButton* copyButton_;
    QPushButton* saveButton_;
    QProgressBar* progress_;
    QLabel* statusSymbol_;
    QLabel* statusText_;
    ui::PlainLineEdit* previewSearch_;
    ui::JSONTextEditor* previewText_;
};

}  // namespace tamrel::app
