/*
 * Creates the workspace window's dialogs, one function for each, by allocating the concrete class
 * with the given store and parent and returning it as a plain QDialog. The concrete headers are
 * included here alone, so callers of the factory header need just forward declarations and are not
 * tied to a dialog's own type. Nothing is shown, connected or remembered here; that is left to the
 * caller.
 */
#include "Window/SheetFactories.h"

#include "DeveloperTools/DeveloperToolsView.h"
#include "History/HistoryView.h"
#include "Sheets/AccountManagerView.h"
#include "Sheets/BulkOperationsView.h"
#include "Sheets/ChangeReviewView.h"
#include "Sheets/CommandPalette.h"
#include "Sheets/CreateDocumentView.h"
#include "Sheets/ImportPreviewView.h"
#include "Sheets/OnboardingView.h"
#include "Sheets/QueryBuilderView.h"
#include "Window/WriteUnlockConfirmation.h"

#include <QDialog>

namespace tamrel::app {

// Command palette ---------------------------------------------------------------

QDialog* makeCommandPaletteSheet(WorkspaceStore& store, QWidget* parent) { return new CommandPalette(store, parent); }

// Onboarding ----------------------------------------------------------------------

QDialog* makeOnboardingSheet(WorkspaceStore& store, QWidget* parent) { return new OnboardingView(store, parent); }

// Accounts ------------------------------------------------------------------------

QDialog* makeAccountManagerSheet(WorkspaceStore& store, QWidget* parent) {
    // Turning the new object into a QDialog pointer needs the complete class, which is why each
    // dialog's header is included above.
    return new AccountManagerView(store, parent);
}

// Create document -----------------------------------------------------------------

QDialog* makeCreateDocumentSheet(WorkspaceStore& store, QWidget* parent) { return new CreateDocumentView(store, parent); }

// Write-unlock confirmation ---------------------------------------------------------

QDialog* makeWriteUnlockConfirmation(WorkspaceStore& store, QWidget* parent) {
    // Takes the same two arguments as the sheets, so the caller can treat this confirmation like
    // any other presentation.
    return new WriteUnlockConfirmation(store, parent);
}

// Query builder -------------------------------------------------------------------

QDialog* makeQueryBuilderSheet(WorkspaceStore& store, QWidget* parent) { return new QueryBuilderView(store, parent); }

// Import preview ------------------------------------------------------------------

QDialog* makeImportPreviewSheet(WorkspaceStore& store, QWidget* parent) { return new ImportPreviewView(store, parent); }

// Bulk operations -----------------------------------------------------------------

QDialog* makeBulkOperationsSheet(WorkspaceStore& store, QWidget* parent) { return new BulkOperationsView(store, parent); }

// Developer tools -----------------------------------------------------------------

QDialog* makeDeveloperToolsSheet(WorkspaceStore& store, QWidget* parent) {
    // No instance is kept, so a second call makes a second dialog on the same store.
    return new DeveloperToolsView(store, parent);
}

// History -------------------------------------------------------------------------

QDialog* makeHistorySheet(WorkspaceStore& store, QWidget* parent) { return new HistoryView(store, parent); }

// Change review -------------------------------------------------------------------

QDialog* makeChangeReviewSheet(WorkspaceStore& store, QWidget* parent) {
    // The store is passed by reference and stays the caller's; only the dialog is created here.
    return new ChangeReviewView(store, parent);
}

}  // namespace tamrel::app
