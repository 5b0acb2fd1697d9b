#pragma once
// The field editor the inspector shows in place of its tabs: one top-level
// field of a document as the Extended JSON text {"value": ...}. Everything it
// shows lives in the store (key, draft, error), so the editor can be hidden
// and shown again without losing the text being typed.

#include <QWidget>

class QLabel;
class QPushButton;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class PlainTextEditor;
class ReadableErrorLabel;
}  // namespace ui

class FieldEditorView : public QWidget {
    Q_OBJECT
public:
    FieldEditorView(WorkspaceStore& store, QWidget* parent = nullptr);

    ui::PlainTextEditor* editor() const { return editor_; }

private:
    void refreshTitle();
    void refreshDraft();
    void refreshError();
    void save();
    void cancel();

    WorkspaceStore& store_;
    QLabel* title_;
    ui::PlainTextEditor* editor_;
    ui::ReadableErrorLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace tamrel::app
