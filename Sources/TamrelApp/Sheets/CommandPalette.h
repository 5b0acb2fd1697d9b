#pragma once
// The command palette: a search field over the workspace's main commands
// that make sense now. A click on a command runs it and closes the palette;
// the search text lives only as long as the sheet.

#include <QDialog>

#include <vector>

#include "Sheets/CommandPalettePresenter.h"

class QListWidget;
class QListWidgetItem;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class PlainLineEdit;
}

class CommandPalette : public QDialog {
    Q_OBJECT
public:
    // Item data of a row: the command (palette::CommandID as int) and its
    // symbol name.
    enum Role { CommandRole = Qt::UserRole + 1, SymbolRole };

    explicit CommandPalette(WorkspaceStore& store, QWidget* parent = nullptr);

    ui::PlainLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    // The titles listed now, in order.
    QStringList listedTitles() const;
    // Runs the listed command with this title and closes the palette; false
    // when no such command is listed.
    bool runListed(const QString& title);

private:
    void refreshCommands();
    void runItem(QListWidgetItem* item);

    WorkspaceStore& store_;
    ui::PlainLineEdit* search_;
    QListWidget* list_;
    std::vector<palette::Command> shown_;
    bool ran_ = false;
};

}  // namespace tamrel::app
