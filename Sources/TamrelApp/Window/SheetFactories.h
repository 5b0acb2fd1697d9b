#pragma once
// One function per presentation of the workspace window. Each returns a NEW
// dialog for the store, parented to `parent` (the window), or nullptr while
// that sheet is not built. The presentation coordinator makes the dialog
// delete itself on close, window-modal, and opens it; its finished() signal
// resets the store's flag, and a flag the store clears closes it.

class QDialog;
class QWidget;

namespace tamrel::app {

class WorkspaceStore;

QDialog* makeCommandPaletteSheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeOnboardingSheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeAccountManagerSheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeCreateDocumentSheet(WorkspaceStore& store, QWidget* parent);
// The confirmation asked before a document is drafted while writes are locked.
QDialog* makeWriteUnlockConfirmation(WorkspaceStore& store, QWidget* parent);
QDialog* makeQueryBuilderSheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeImportPreviewSheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeBulkOperationsSheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeDeveloperToolsSheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeHistorySheet(WorkspaceStore& store, QWidget* parent);
QDialog* makeChangeReviewSheet(WorkspaceStore& store, QWidget* parent);

}  // namespace tamrel::app
