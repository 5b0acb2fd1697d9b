#pragma once

// The application's file choosers: the desktop's file dialogs.

#include "Store/FilePanels.h"

namespace tamrel::app {

// Window-modal file dialogs, children of the window or sheet that asks, so
// they take its palette and stay attached to it; closing that window closes
// the chooser, which then answers nothing. Needs a running QApplication.
class DialogFilePanels final : public FilePanels {
public:
    void chooseFileToImport(QWidget* parent, Answer answer) override;
    void chooseExportDestination(QWidget* parent, const QString& suggestedName, Answer answer) override;
    void chooseServiceAccountKey(QWidget* parent, Answer answer) override;
    void choosePlainTextDestination(QWidget* parent, const QString& suggestedName, Answer answer) override;
};

}  // namespace tamrel::app
