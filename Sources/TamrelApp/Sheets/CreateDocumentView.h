#pragma once
// The new-document sheet: the collection (asked only when none is open), an
// optional document ID and the fields as Extended JSON, checked here and
// handed to the store as a staged create for review. Nothing reaches
// Firestore from here.

#include <QDialog>
#include <QString>

#include <optional>
#include <string>

#include "Values/FirestoreValue.h"

class QLabel;
class QWidget;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class PlainLineEdit;
class JSONTextEditor;
class ReadableErrorLabel;
}  // namespace ui

namespace createdocument {
// The example the editor starts with: one field, name, holding "".
QString initialJSON();
// 680 with a collection open, 760 when the collection must be typed.
int sheetHeight(bool hasOpenCollection);
// "Target: demo-project / (default) / users", "… / new root collection".
QString targetLine(const std::string& projectID, const std::string& databaseID,
                   const std::optional<std::string>& collection);

// What the store is asked to stage, or the sentence of the first fault: the
// typed collection (only without an open one), then the JSON text.
struct Request {
    // None: the open collection.
    std::optional<std::string> collectionID;
    // As typed; the store trims it and generates one when it is blank.
    std::string documentID;
    FieldMap fields;
};
struct Checked {
    std::optional<Request> request;
    QString error;
};
Checked check(const std::optional<std::string>& openCollection, const QString& collectionID, const QString& documentID,
              const QString& json);
}  // namespace createdocument

class CreateDocumentView : public QDialog {
    Q_OBJECT
public:
    explicit CreateDocumentView(WorkspaceStore& store, QWidget* parent = nullptr);

    // The action of "Save Draft for Review": stages and closes, or shows why
    // not and keeps everything typed.
    void stage();

private:
    void refresh();

    WorkspaceStore& store_;
    QLabel* target_;
    QWidget* collectionInputs_;
    ui::PlainLineEdit* collection_;
    ui::PlainLineEdit* documentID_;
    ui::JSONTextEditor* json_;
    ui::ReadableErrorLabel* error_;
};

}  // namespace tamrel::app
