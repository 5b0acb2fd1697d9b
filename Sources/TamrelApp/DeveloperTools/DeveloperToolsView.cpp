/*
 * Builds the developer-tools dialog and three of the panels it shows one at a time. Choosing a tab
 * replaces the panel with a new one and writes the choice to the store, so what a panel holds
 * itself is lost when its tab is left. The panels here connect the store's change signals to their
 * refreshes and fill themselves once at the end of construction. A refresh reads the store again,
 * gets its texts from the devtools functions and hands table rows to a model, which holds finished
 * cell contents and resolves colours from its view's palette.
 */
#include "DeveloperTools/DeveloperToolsView.h"

#include "DeveloperTools/DeveloperUtilitiesPanel.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/DataText.h"
#include "Widgets/Dividers.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/SegmentedSwitch.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace tamrel::app {

namespace {

QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

// A panel's header: its title over a caption the panel keeps up to date, then
// room for the panel's own controls on the right.
struct PanelHeader {
    QHBoxLayout* row;
    QLabel* subtitle;
};

// The returned row has no parent yet: the caller adds its own controls after the stretch, which
// pushes them to the right, and must then put the row into its layout.
PanelHeader panelHeader(const QString& title, const QString& titleIdentifier, const QString& subtitleIdentifier,
                        QWidget* parent) {
    auto* row = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ui::plainLabel(title, parent, {.identifier = titleIdentifier, .style = ui::TextStyle::Headline}));
    auto* subtitle = ui::plainLabel(
        parent, {.identifier = subtitleIdentifier, .style = ui::TextStyle::Caption, .tone = ui::Tone::Secondary});
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    return {row, subtitle};
}

QTableView* makeTable(QAbstractItemModel* model, const QString& identifier, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setObjectName(identifier);
    // The view does not take ownership of the model; the panels own theirs as child objects.
    table->setModel(model);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab go on to the next control, as from every list; the
    // arrows move between the cells.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    // The hidden header still sets the row heights, and Fixed keeps them at the default section
    // size whatever the content.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The columns share the table's width; long values are elided.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    return table;
}

}  // namespace

// --- Window -----------------------------------------------------------------------------

DeveloperToolsView::DeveloperToolsView(WorkspaceStore& store, QWidget* parent)
    : QDialog(parent), store_(store), selectedTab_(store.developerToolTab()) {
    // The store's tab was read in the initialiser list, so the dialog opens where the store last
    // left it.
    setObjectName("developer-tools-window");
    setWindowTitle("Developer Tools");
    setMinimumSize(minimumContentSize);
    resize(idealContentSize);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* title =
        ui::plainLabel("Developer Tools", this,
                       {.identifier = "developer-tools-title", .style = ui::TextStyle::Title, .weight = QFont::Bold});
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new QPushButton("Done", this);
    done->setObjectName("developer-tools-done");
    // Buttons in a QDialog are auto-default otherwise, and Enter in a panel's field could then
    // press Done and close the window.
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    layout->addLayout(header);

    auto* tabs = new QWidget(this);
    tabs->setObjectName("developer-tool-tabs");
    tabs->setAccessibleName("Developer tool tabs");
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(20, 0, 20, 12);
    tabs_ = new ui::SegmentedSwitch(tabs);
    tabs_->setAccessibleName("Developer tool tabs");
    // Segments are added in the order of allDeveloperToolTabs, and a click maps its index back
    // through that array. tabButton() and refreshTabButtons() cast the enumerator to an index
    // instead, so the array must list the tabs in the order of their enumerator values.
    for (const DeveloperToolTab tab : allDeveloperToolTabs) {
        tabs_->addSegment(devtools::tabTitle(tab), devtools::tabIdentifier(tab));
    }
    // The four share the row equally.
    tabs_->setSegmentsExpand(true);
    tabRow->addWidget(tabs_);
    connect(tabs_, &ui::SegmentedSwitch::segmentClicked, this,
            [this](int index) { chooseTab(allDeveloperToolTabs[static_cast<std::size_t>(index)]); });
    layout->addWidget(tabs);

    layout->addWidget(ui::divider(Qt::Horizontal, this));

    // Holds one panel at a time; the stretch of 1 gives it the height the header and tabs leave
    // over.
    panelArea_ = new QVBoxLayout;
    panelArea_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(panelArea_, 1);

    // Comes last because the two calls need tabs_ and panelArea_ to exist.
    refreshTabButtons();
    showPanel();
}

QAbstractButton* DeveloperToolsView::tabButton(DeveloperToolTab tab) const {
    return tabs_->segment(static_cast<int>(tab));
}

void DeveloperToolsView::chooseTab(DeveloperToolTab tab) {
    // The current tab's panel keeps its state when its button is clicked again.
    if (tab != selectedTab_) {
        // Set before the two calls below, which both read selectedTab_.
        selectedTab_ = tab;
        refreshTabButtons();
        showPanel();
    }
    // Outside the test above because the store may hold another tab than this dialog: the dialog
    // reads the store's tab at construction and does not follow later changes. Clicking the
    // current tab then still brings the store into line.
    if (store_.developerToolTab() != tab) store_.setDeveloperToolTab(tab);
}

void DeveloperToolsView::refreshTabButtons() { tabs_->setCurrentIndex(static_cast<int>(selectedTab_)); }

void DeveloperToolsView::showPanel() {
    // There is no panel yet on the call from the constructor.
    if (panel_) {
        panelArea_->removeWidget(panel_);
        panel_->hide();
        // Deletion waits for the event loop, so a panel is not destroyed under a signal handler
        // that may still be running. Until then it is hidden and out of the layout, so the old and
        // new panels do not show together.
        panel_->deleteLater();
    }
    QWidget* panel = nullptr;
    // A new tab needs a case here, since the pointer is used right after the switch.
    switch (selectedTab_) {
        case DeveloperToolTab::schema: panel = new SchemaInferencePanel(store_, this); break;
        case DeveloperToolTab::compare: panel = new EnvironmentComparisonPanel(store_, this); break;
        case DeveloperToolTab::code: panel = new QueryCodePanel(store_, this); break;
        case DeveloperToolTab::utilities: panel = new DeveloperUtilitiesPanel(store_, this); break;
    }
    panel_ = panel;
    panelArea_->addWidget(panel, 1);
    // A child created after its parent is visible starts hidden, so it is shown explicitly.
    panel->show();
}

// --- Schema -------------------------------------------------------------------------------

void TonedTableModel::followPaletteOf(QWidget* view) {
    // A model has no palette of its own, so it keeps a copy of the view's and watches the view for
    // changes. Called once the table exists; data() then resolves tones against this copy.
    palette_ = view->palette();
    view->installEventFilter(this);
}

bool TonedTableModel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        // The cast relies on the filter being installed on widgets only, as followPaletteOf()
        // does.
        palette_ = static_cast<QWidget*>(watched)->palette();
        // An empty table has no valid last row to name in the signal. Otherwise the whole range is
        // reported, but just for the foreground role, as the texts do not depend on the palette.
        if (rowCount() > 0) {
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::ForegroundRole});
        }
    }
    // The event is passed on rather than consumed, so the view still handles its own palette
    // change.
    return QAbstractTableModel::eventFilter(watched, event);
}

SchemaTableModel::SchemaTableModel(QObject* parent) : TonedTableModel(parent) {}

void SchemaTableModel::setFields(const std::vector<InferredField>& fields) {
    // The rows may change only between the begin and end calls; views drop their indexes and read
    // everything again afterwards.
    beginResetModel();
    rows_.clear();
    rows_.reserve(fields.size());
    for (const auto& field : fields) {
        // All texts are made here, once for each field, so data() can return them on every repaint
        // without formatting. The values follow the order of Row's members.
        rows_.push_back(Row{fromUTF8(field.path), devtools::observedTypeText(field), devtools::occurrenceText(field),
                            devtools::occurrenceAccessibleLabel(field), devtools::occurrenceIdentifier(field),
                            devtools::typesText(field), field.hasInconsistentTypes()});
    }
    endResetModel();
}

int SchemaTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Must agree with the column cases in data() and the titles in headerData().
int SchemaTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant SchemaTableModel::data(const QModelIndex& index, int role) const {
    // A row past the end gets an empty value instead of an access outside rows_.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const QPalette& palette = viewPalette();
    switch (index.column()) {
        case 0:
            switch (role) {
                case Qt::DisplayRole: return ui::shownData(row.path);
                // The display text is a form made for showing; this role hands out the path
                // unchanged for code that needs the real one.
                case ui::storedTextRole: return row.path;
                case Qt::FontRole: return ui::textStyleFont(ui::TextStyle::Monospaced, QFont());
                case Qt::DecorationRole:
                    return row.inconsistent ? QVariant(ui::symbolIcon("exclamationmark.triangle.fill")) : QVariant();
                // Gives the icon's symbol by name, as an icon cannot be asked for it. It must name
                // the same symbol as the decoration above.
                case kCellSymbolRole:
                    return row.inconsistent ? QStringLiteral("exclamationmark.triangle.fill") : QString();
                case Qt::AccessibleTextRole:
                    // Puts the warning icon into words, since a screen reader cannot see it: "age,
                    // Inconsistent types".
                    return ui::shownData(row.path) +
                           (row.inconsistent ? QStringLiteral(", Inconsistent types") : QString());
                // Tool tips treat text that looks like markup as rich text, so a field named "<b>"
                // has to be escaped to show as written.
                case Qt::ToolTipRole: return ui::shownData(row.path).toHtmlEscaped();
                case kCellIdentifierRole: return QStringLiteral("schema-field-") + row.path;
            }
            break;
        case 1:
            if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return row.observedType;
            break;
        case 2:
            switch (role) {
                case Qt::DisplayRole: return row.occurrence;
                // The spoken form spells out "percent", unlike the displayed text.
                case Qt::AccessibleTextRole: return row.occurrenceLabel;
                case kCellIdentifierRole: return row.occurrenceIdentifier;
            }
            break;
        case 3:
            switch (role) {
                case Qt::DisplayRole:
                case Qt::AccessibleTextRole: return row.types;
                case Qt::ForegroundRole:
                    // The colour is worked out on each request from the stored palette, which is
                    // why a palette change has to announce the foreground role.
                    return ui::toneColor(row.inconsistent ? ui::Tone::Orange : ui::Tone::Secondary, palette);
                // Names the tone chosen just above; both conditions must stay the same.
                case Qt::UserRole + 3: return ui::toneName(row.inconsistent ? ui::Tone::Orange : ui::Tone::Secondary);
            }
            break;
    }
    // Roles not handled return an empty value, which leaves the view to its defaults.
    return {};
}

QVariant SchemaTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // In the same order as the columns in data().
    static const std::array<const char*, 4> titles = {"Field", "Observed type", "Occurrence", "Types"};
    return section >= 0 && section < 4 ? QString::fromLatin1(titles[static_cast<std::size_t>(section)]) : QVariant();
}

SchemaInferencePanel::SchemaInferencePanel(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent), store_(store), model_(new SchemaTableModel(this)) {
    setObjectName("schema-panel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    const PanelHeader top = panelHeader("Observed structure", "schema-panel-title", "schema-panel-summary", this);
    auto* header = top.row;
    summary_ = top.subtitle;
    header->addWidget(ui::plainLabel("Refreshes with the loaded page", this, ui::secondaryCaption));
    layout->addLayout(header);

    // Page 0 is the placeholder and page 1 the table; refresh() selects them by these numbers, so
    // the order of the two addWidget() calls matters.
    body_ = new QStackedWidget(this);
    body_->addWidget(new ui::ContentUnavailablePanel("list.bullet.rectangle", "No fields to infer",
                                                     "Open a collection with documents first.", "schema-empty", body_));
    auto* tableArea = new QWidget(body_);
    auto* tableLayout = new QVBoxLayout(tableArea);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(12);
    table_ = makeTable(model_, "schema-table", tableArea);
    model_->followPaletteOf(table_);
    // The same 36 that schemaTableHeight() multiplies by; changing one alone would leave a gap or
    // cut rows off.
    table_->verticalHeader()->setDefaultSectionSize(36);
    // The height is fixed because refresh() sets it from the number of fields; the stretch below
    // the footer takes the rest of the page.
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tableLayout->addWidget(table_);
    footer_ = ui::plainLabel(
        tableArea, {.identifier = "schema-footer", .style = ui::TextStyle::Caption, .tone = ui::Tone::Secondary});
    tableLayout->addWidget(footer_);
    tableLayout->addStretch(1);
    body_->addWidget(tableArea);
    layout->addWidget(body_, 1);

    // Connected to the store with this panel as receiver, so the connection ends when the panel is
    // deleted.
    connect(&store_, &WorkspaceStore::documentsChanged, this, &SchemaInferencePanel::refresh);
    refresh();
}

// Infers the fields again from all loaded documents on every change.
void SchemaInferencePanel::refresh() {
    const auto& documents = store_.documents();
    const auto fields = SchemaInferer::infer(documents);
    ++inferences_;
    ui::setTextIfChanged(summary_, devtools::schemaHeaderSentence(documents.size()));
    // Also runs for an empty list, so no rows of the earlier page stay behind the placeholder.
    model_->setFields(fields);
    body_->setCurrentIndex(fields.empty() ? 0 : 1);
    // Height and footer are left as they were, because the page holding them is hidden until
    // fields exist again.
    if (fields.empty()) return;
    table_->setFixedHeight(devtools::schemaTableHeight(fields.size()));
    ui::setTextIfChanged(footer_, devtools::schemaFooterSentence(fields.size()));
}

// --- Query code ---------------------------------------------------------------------------

QueryCodePanel::QueryCodePanel(WorkspaceStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("query-code-panel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    const PanelHeader top = panelHeader("Query code generation", "query-code-title", "query-code-subtitle", this);
    auto* header = top.row;
    subtitle_ = top.subtitle;
    auto* pickerLabel = ui::plainLabel("Language", this);
    header->addWidget(pickerLabel);
    languagePicker_ = new QComboBox(this);
    languagePicker_->setObjectName("query-code-language");
    languagePicker_->setAccessibleName("Language");
    languagePicker_->setFixedWidth(170);
    // The items are added before the signal is connected: the first addItem() moves the current
    // index from -1 to 0, and a connected handler would call refresh() while code_ does not exist
    // yet.
    for (const auto language : allQueryCodeLanguages) {
        languagePicker_->addItem(devtools::languageLabel(language), static_cast<int>(language));
    }
    pickerLabel->setBuddy(languagePicker_);
    connect(languagePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no current item and would be out of range below.
        if (index < 0) return;
        // Works because the items were added in the order of this array.
        language_ = allQueryCodeLanguages[static_cast<std::size_t>(index)];
        refresh();
    });
    header->addWidget(languagePicker_);
    auto* copyButton = new QPushButton("Copy", this);
    copyButton->setObjectName("copy-generated-query");
    copyButton->setAutoDefault(false);
    connect(copyButton, &QPushButton::clicked, this, &QueryCodePanel::copy);
    header->addWidget(copyButton);
    layout->addLayout(header);

    // Values in the code keep their stacked marks inside their own line.
    code_ = new ui::PlainTextEditor(this);
    // The text is read-only, so Tab moves on to the next control instead of being kept by the
    // editor.
    code_->setTabChangesFocus(true);
    code_->setObjectName("generated-query-code");
    code_->setAccessibleName("Generated query code");
    code_->setReadOnly(true);
    // Follows setReadOnly(), which sets the interaction flags itself; this adds selection by
    // keyboard.
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ui::setTextStyle(code_, ui::TextStyle::Monospaced);
    code_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(code_, 1);

    // These four store values, with language_, are the inputs of the generated code; a further
    // input would need its own connection here.
    connect(&store_, &WorkspaceStore::lastQueryChanged, this, &QueryCodePanel::refresh);
    connect(&store_, &WorkspaceStore::selectedCollectionChanged, this, &QueryCodePanel::refresh);
    connect(&store_, &WorkspaceStore::projectIDChanged, this, &QueryCodePanel::refresh);
    connect(&store_, &WorkspaceStore::databaseIDChanged, this, &QueryCodePanel::refresh);
    refresh();
}

// Builds the text anew from the store on each call, so refresh() and copy() share one source.
QString QueryCodePanel::currentCode() const {
    return devtools::generatedCode(devtools::currentQuery(store_.lastQuery(), store_.selectedCollection()), language_,
                                   store_.projectID(), store_.databaseID());
}

void QueryCodePanel::refresh() {
    ui::setTextIfChanged(
        subtitle_, devtools::codeSubtitle(devtools::currentQuery(store_.lastQuery(), store_.selectedCollection())));
    const QString code = currentCode();
    // Setting equal text would still reset the selection and the scroll position, so an unchanged
    // result is skipped.
    if (code_->toPlainText() != code) code_->setPlainText(code);
}

void QueryCodePanel::copy() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // Takes freshly generated code rather than the editor's contents, so the copy does not depend
    // on how the editor holds or lays out the text.
    clipboard->setText(currentCode());
}

// --- Comparison ---------------------------------------------------------------------------

ComparisonTableModel::ComparisonTableModel(QObject* parent) : TonedTableModel(parent) {}

void ComparisonTableModel::setEntries(const std::vector<DocumentDiffEntry>& entries) {
    // An empty list is valid and clears the table; refreshComparison() uses that when no pair is
    // picked.
    beginResetModel();
    rows_.clear();
    rows_.reserve(entries.size());
    for (const auto& entry : entries) {
        // before fills the source column and after the target column. The side texts are already
        // cut for display at this point, so the model does not hold the full values.
        rows_.push_back(Row{fromUTF8(entry.path), devtools::changeSymbol(entry.kind),
                            devtools::sideValueText(entry.before), devtools::sideValueText(entry.after),
                            devtools::changeLabel(entry.kind)});
    }
    endResetModel();
}

int ComparisonTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// Covers path, source, target and change, as in data() and headerData().
int ComparisonTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant ComparisonTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            switch (role) {
                case Qt::DisplayRole:
                case Qt::AccessibleTextRole: return ui::shownData(row.path);
                case ui::storedTextRole: return row.path;
                case Qt::DecorationRole: return ui::symbolIcon(row.symbol);
                case kCellSymbolRole: return row.symbol;
                case Qt::ToolTipRole: return ui::shownData(row.path).toHtmlEscaped();
                case kCellIdentifierRole: return QStringLiteral("comparison-field-") + row.path;
                // The braces give the local font its own scope, without which the later case
                // labels could not jump past its initialisation.
                case Qt::FontRole: {
                    QFont font;
                    font.setWeight(QFont::Medium);
                    return font;
                }
            }
            break;
        case 1:
        case 2: {
            // Both value columns share their roles and differ just in which text they take. The
            // reference points into rows_ and is used only within this call.
            const QString& text = index.column() == 1 ? row.source : row.target;
            switch (role) {
                case Qt::DisplayRole:
                case Qt::AccessibleTextRole: return text;
                // Escaped because a stored value may contain markup. The tip shows the same cut
                // text as the cell, not the whole value.
                case Qt::ToolTipRole: return text.toHtmlEscaped();
                case Qt::FontRole: return ui::textStyleFont(ui::TextStyle::Monospaced, QFont());
            }
            break;
        }
        case 3:
            switch (role) {
                case Qt::DisplayRole:
                case Qt::AccessibleTextRole: return row.change;
                // The tone is the same for every kind of change; the symbol in the first column
                // tells them apart.
                case Qt::ForegroundRole: return ui::toneColor(ui::Tone::Secondary, viewPalette());
            }
            break;
    }
    return {};
}

QVariant ComparisonTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Must keep the column order of data(), with the source before the target.
    static const std::array<const char*, 4> titles = {"Field", "Source", "Target", "Change"};
    return section >= 0 && section < 4 ? QString::fromLatin1(titles[static_cast<std::size_t>(section)]) : QVariant();
}

EnvironmentComparisonPanel::EnvironmentComparisonPanel(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent), store_(store), model_(new ComparisonTableModel(this)) {
    setObjectName("comparison-panel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = ui::plainLabel("Compare loaded documents", this,
                                 {.identifier = "environment-comparison-title", .style = ui::TextStyle::Headline});
    header->addWidget(title, 0, Qt::AlignBaseline);
    caption_ = ui::plainLabel(this, {.identifier = "comparison-target-caption",
                                     .style = ui::TextStyle::Caption,
                                     .tone = ui::Tone::Secondary,
                                     .selectable = true});
    caption_->setFont(ui::textStyleFont(ui::TextStyle::Monospaced, caption_->font()));
    header->addWidget(caption_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    auto* note =
        ui::plainLabel(QStringLiteral("Read-only \u00B7 same Firebase target"), this,
                       {.style = ui::TextStyle::Caption, .tone = ui::Tone::Secondary, .weight = QFont::Medium});
    header->addWidget(note, 0, Qt::AlignBaseline);
    layout->addLayout(header);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    // Each call appends a label and a picker to the row, so the order of the calls, with the arrow
    // between them, is the order on screen. The buddy ties the label to its picker.
    const auto makePicker = [&](const QString& title, const QString& identifier) {
        auto* label = ui::plainLabel(title, this);
        pickers->addWidget(label);
        auto* picker = new QComboBox(this);
        picker->setObjectName(identifier);
        picker->setAccessibleName(title);
        picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        label->setBuddy(picker);
        pickers->addWidget(picker, 1);
        return picker;
    };
    source_ = makePicker("Source", "comparison-source");
    auto* arrow = new QLabel(this);
    ui::setSymbol(arrow, "arrow.right", 14);
    ui::setTone(arrow, ui::Tone::Secondary);
    pickers->addWidget(arrow);
    target_ = makePicker("Target", "comparison-target");
    layout->addLayout(pickers);
    const auto chosen = [this](QComboBox* picker, bool source) {
        // `activated` is emitted for a choice by the user and not for setCurrentIndex(), so
        // refreshPickers() does not come back through here.
        connect(picker, &QComboBox::activated, this, [this, picker, source](int index) {
            // Changes one side of a copy and hands the pair to setPicks(). The first entry carries
            // an empty ID, so choosing it clears that side.
            auto picks = picks_;
            (source ? picks.sourceID : picks.targetID) = picker->itemData(index).toString().toStdString();
            setPicks(picks);
        });
    };
    chosen(source_, true);
    chosen(target_, false);

    // Page 0 asks for two documents and page 1 shows the result; refreshComparison() relies on
    // this order.
    results_ = new QStackedWidget(this);
    results_->addWidget(new ui::ContentUnavailablePanel(
        "arrow.left.arrow.right", "Select two documents",
        "Compare two documents from the currently loaded collection. Tamrel never copies data between them.",
        "comparison-empty", results_));
    auto* resultArea = new QWidget(results_);
    auto* resultLayout = new QVBoxLayout(resultArea);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(12);
    summary_ = new ui::SymbolTextLabel(resultArea);
    summary_->setObjectName("comparison-summary");
    resultLayout->addWidget(summary_);
    auto* table = makeTable(model_, "comparison-results", resultArea);
    // Needed before colours are right: the change column takes its secondary tone from this
    // table's palette.
    model_->followPaletteOf(table);
    table->setMinimumHeight(380);
    resultLayout->addWidget(table, 1);
    results_->addWidget(resultArea);
    layout->addWidget(results_, 1);

    // A reload of documents keeps the picks that are still loaded, so a refresh does not undo the
    // user's choice.
    connect(&store_, &WorkspaceStore::documentsChanged, this, [this] { selectDefaults(false); });
    // Another collection may contain the same IDs, so the picks are reset here instead of being
    // carried over to unrelated documents.
    connect(&store_, &WorkspaceStore::selectedCollectionChanged, this, [this] { selectDefaults(true); });
    connect(&store_, &WorkspaceStore::projectIDChanged, this, &EnvironmentComparisonPanel::refreshCaption);
    connect(&store_, &WorkspaceStore::databaseIDChanged, this, &EnvironmentComparisonPanel::refreshCaption);
    connect(&store_, &WorkspaceStore::selectedCollectionChanged, this, &EnvironmentComparisonPanel::refreshCaption);
    // The caption depends on the project, database and collection alone, so it is refreshed apart
    // from the documents.
    refreshCaption();
    // On appearance: the first and second loaded documents.
    selectDefaults(false);
}

void EnvironmentComparisonPanel::setPicks(const devtools::ComparisonPicks& picks) {
    // The pair is taken as given. An ID that is not loaded puts its picker on "Choose document"
    // and brings up the placeholder page.
    picks_ = picks;
    refreshPickers();
    refreshComparison();
}

void EnvironmentComparisonPanel::selectDefaults(bool reset) {
    // Both refreshes follow even when the picks stay the same, because the documents behind the
    // same IDs may have new contents.
    picks_ = devtools::selectDefaults(picks_, store_.documents(), reset);
    refreshPickers();
    refreshComparison();
}

void EnvironmentComparisonPanel::refreshPickers() {
    const auto& documents = store_.documents();
    // Handles the two pickers alike, pairing each with a pointer to its own ID in picks_.
    for (auto [picker, id] : {std::pair{source_, &picks_.sourceID}, std::pair{target_, &picks_.targetID}}) {
        // Clearing, filling and selecting would emit index changes; the blocker holds them back
        // until the end of this pass.
        QSignalBlocker blocker(picker);
        // The entries change only with the loaded documents.
        bool same = picker->count() == static_cast<int>(documents.size()) + 1;
        // Entry 0 is "Choose document", so document i sits at entry i + 1: three documents make
        // four entries. A different count, ID or order makes the list stale; an equal one is kept.
        for (std::size_t i = 0; same && i < documents.size(); ++i) {
            same = picker->itemData(static_cast<int>(i) + 1).toString() == fromUTF8(documents[i].id());
        }
        if (!same) {
            picker->clear();
            // An empty ID as data is what the pick handler stores for "none chosen".
            picker->addItem("Choose document", QString());
            for (const auto& document : documents) {
                const QString documentID = fromUTF8(document.id());
                picker->addItem(documentID, documentID);
            }
        }
        // Stays 0 when the ID is empty or not loaded. With documents a, b, c, the ID b is found at
        // i = 1 and selects entry 2.
        int index = 0;
        if (!id->empty()) {
            for (std::size_t i = 0; i < documents.size(); ++i) {
                if (documents[i].id() == *id) {
                    index = static_cast<int>(i) + 1;
                    // Stops at the first match, as findDocument() does, so picker and comparison
                    // agree on duplicate IDs.
                    break;
                }
            }
        }
        if (picker->currentIndex() != index) picker->setCurrentIndex(index);
    }
}

void EnvironmentComparisonPanel::refreshComparison() {
    const auto result = devtools::comparison(store_.documents(), picks_);
    results_->setCurrentIndex(result ? 1 : 0);
    if (!result) {
        // Empties the hidden table so that it does not keep rows of an earlier pair.
        model_->setEntries({});
        return;
    }
    // Counts comparisons actually made; a refresh without two loaded documents does not add to it.
    ++comparisons_;
    // Summary and table are fed from the same list, so "3 differences" stands above exactly three
    // rows.
    const auto entries = result->entries();
    const auto summary = devtools::comparisonSummary(entries);
    summary_->setText(summary.text);
    summary_->setSymbol(summary.symbol);
    // The tone is set on each comparison, since the label is reused and would otherwise stay green
    // after an identical pair.
    ui::setTone(summary_, summary.tone);
    model_->setEntries(entries);
}

void EnvironmentComparisonPanel::refreshCaption() {
    // Runs after any of its three store values changes and writes the label only if the joined
    // text differs.
    ui::setTextIfChanged(caption_, devtools::comparisonTargetCaption(store_.projectID(), store_.databaseID(),
                                                                     store_.selectedCollection()));
}

}  // namespace tamrel::app
