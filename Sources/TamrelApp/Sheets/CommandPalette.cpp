#include "Sheets/CommandPalette.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/Dividers.h"
#include "Widgets/ListKeyboard.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QFrame>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

namespace tamrel::app {

CommandPalette::CommandPalette(WorkspaceStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setObjectName(QString::fromUtf8(palette::identifier));
    setWindowTitle(QStringLiteral("Command Palette"));
    setFixedSize(palette::width, palette::height);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    search_ = new ui::PlainLineEdit(this);
    search_->setObjectName(QString::fromUtf8(palette::searchIdentifier));
    search_->setPlaceholderText(QString::fromUtf8(palette::searchPlaceholder));
    search_->setAccessibleName(QString::fromUtf8(palette::searchPlaceholder));
    search_->setFrame(false);
    search_->setTextMargins(12, 10, 12, 10);
    ui::setTextStyle(search_, ui::TextStyle::Headline);
    column->addWidget(search_);

    column->addWidget(ui::hairline(Qt::Horizontal, this));

    list_ = new QListWidget(this);
    list_->setObjectName(QString::fromUtf8(palette::listIdentifier));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSpacing(5);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The current row is the selected one, filled so that it stands out;
    // none is current until the arrows choose one.
    ui::keepNoHiddenCurrentRow(list_);
    column->addWidget(list_, 1);

    // The field's text as typed, spaces and all, filters the list.
    connect(search_, &QLineEdit::textChanged, this, [this] { refreshCommands(); });
    // A click runs a row; so does the list's own activation (Return on a
    // selected row). Return in the search field does nothing.
    connect(list_, &QListWidget::itemClicked, this, &CommandPalette::runItem);
    connect(list_, &QListWidget::itemActivated, this, &CommandPalette::runItem);

    // What the conditions read.
    auto refresh = [this] { refreshCommands(); };
    connect(&store_, &WorkspaceStore::workspaceModeChanged, this, refresh);
    connect(&store_, &WorkspaceStore::connectionStatusChanged, this, refresh);
    connect(&store_, &WorkspaceStore::projectConnectionIssueChanged, this, refresh);
    connect(&store_, &WorkspaceStore::selectedCollectionChanged, this, refresh);
    connect(&store_, &WorkspaceStore::protectionChanged, this, refresh);

    refreshCommands();
    search_->setFocus();
}

QStringList CommandPalette::listedTitles() const { return palette::titles(shown_); }

bool CommandPalette::runListed(const QString& title) {
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->text() == title) {
            runItem(list_->item(row));
            return true;
        }
    }
    return false;
}

void CommandPalette::refreshCommands() {
    // Once a command has run the palette is closing: its rows stay as they
    // were under the click.
    if (ran_) return;
    auto commands = palette::filtered(palette::availableCommands(store_, store_.services().clock()), search_->text());
    if (commands == shown_) return;
    shown_ = std::move(commands);
    list_->clear();
    for (const auto& command : shown_) {
        auto* item = new QListWidgetItem(ui::symbolIcon(command.symbol), command.title, list_);
        item->setData(CommandRole, static_cast<int>(command.id));
        item->setData(SymbolRole, command.symbol);
        item->setData(Qt::AccessibleTextRole, command.title);
    }
}

void CommandPalette::runItem(QListWidgetItem* item) {
    // One command per opening: a click followed by an activation of the same
    // row runs it once.
    if (!item || ran_) return;
    ran_ = true;
    const auto command = static_cast<palette::CommandID>(item->data(CommandRole).toInt());
    QPointer<CommandPalette> self(this);
    WorkspaceStore& store = store_;
    palette::run(command, store);
    if (self) self->accept();
    // Closing resets the flag; also when the palette is shown on its own.
    store.setIsCommandPalettePresented(false);
}

}  // namespace tamrel::app
