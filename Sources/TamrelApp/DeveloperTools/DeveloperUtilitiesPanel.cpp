/*
 * Runs small text and data tools on a worker and shows their results beside a searchable list of
 * those tools. Choosing a row goes through select, which refreshes the options and inputs and
 * empties the preview. Preview gathers the widgets' values into one request, a coroutine awaits
 * the worker, and the result returns through finishRun to setResult, which stores and shows it.
 * The run_ counter ties these paths together: a new run, a tool change and a loaded selection each
 * raise it, so a result with an older number is dropped. Copy and save read preview_, not the
 * editor.
 */
#include "DeveloperTools/DeveloperUtilitiesPanel.h"

#include "Store/AsyncBridge.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/Contrast.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/SegmentedSwitch.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tamrel::app {

using utilities::UtilityKind;

namespace {

// Holds the tool's UtilityKind as an int. Group headings carry no value under this role, and the
// code that walks the tree or reacts to a click tells headings from tools by that.
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kIdentifierRole = Qt::UserRole + 2;

// A caption cut to at most two lines: words wrap within the label's width,
// and a summary longer than two lines ends its second line with an ellipsis.
// Always two lines high, so every row of the list has the same height.
class TwoLineCaption : public QLabel {
public:
    // The height in sizeHint comes from a fixed two-line sample, so changing this number means
    // changing that sample too.
    static constexpr int maximumLines = 2;

    // The accessible name keeps the full summary even when the drawn text is cut. The label has no
    // text of its own until the first resize calls refit. The ignored horizontal policy lets the
    // row's layout set the width, to which the text is then fitted.
    TwoLineCaption(const QString& text, QWidget* parent) : QLabel(parent), fullText_(text) {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignLeading | Qt::AlignTop);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Measured as the label draws two lines, descenders included (the
        // rounded line spacing falls short at fractional font sizes).
        const QRect twoLines = fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeading | Qt::AlignTop,
                                                          QStringLiteral("Xy\nXy"));
        // The width is a modest wish of 24 average characters, not the length of the text;
        // otherwise one long summary would ask for a very wide list.
        return {fontMetrics().averageCharWidth() * 24, twoLines.height() + 1};
    }
    // A minimum width of zero lets the column shrink freely, while the height stays that of two
    // lines.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A new font moves the line breaks without the label being resized, so the text has to be
        // fitted again here.
        if (event->type() == QEvent::FontChange) refit();
    }
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    // Breaks fullText_ afresh at the present width, so an earlier cut doesn't carry over when the
    // label widens. With maximumLines at 2, the first pass stores line one; on the second pass
    // lines.size() is 1, so everything from that line's start to the end of the text is elided
    // into the width and the loop stops. A text that fits on one line leaves the list with one
    // entry.
    void refit() {
        const int width = contentsRect().width();
        // Before the label has been laid out there may be no width to break lines in; the later
        // resize brings the text.
        if (width <= 0) return;
        QTextLayout layout(fullText_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines.size() == maximumLines - 1) {
                // The last line takes the rest, cut with an ellipsis.
                lines << fontMetrics().elidedText(fullText_.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
                break;
            }
            lines << fullText_.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        const QString shown = lines.join(QLatin1Char('\n'));
        // Setting an unchanged text would ask for a new layout from within a resize, so it is
        // skipped.
        if (text() != shown) setText(shown);
    }

    QString fullText_;
};

// The colour a row's text is drawn in, kept over palettes handed down to it.
constexpr char kRowTextColour[] = "rowTextColour";

// Puts back the colour that colourRows() stored on the label after an inherited palette has
// overwritten it. It runs on palette changes and itself sets a palette, so the early return for
// matching colours is what ends the cycle. A label whose property isn't set yet gives an invalid
// colour and is left as it is.
void keepRowTextColour(QLabel* label) {
    const QColor colour = label->property(kRowTextColour).value<QColor>();
    QPalette palette = label->palette();
    if (!colour.isValid() ||
        (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour)) {
        return;
    }
    // A label in a list's viewport draws in the text colour.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    label->setPalette(palette);
}

ui::JSONTextEditor* makeEditor(const QString& identifier, const QString& name, int minimumHeight, QWidget* parent) {
    auto* editor = new ui::JSONTextEditor(parent);
    editor->setObjectName(identifier);
    editor->setAccessibleName(name);
    editor->setMinimumHeight(minimumHeight);
    return editor;
}

// A run of a tool on a worker; the panel takes the result if it still exists.
QCoro::Task<> runOnWorker(QPointer<DeveloperUtilitiesPanel> panel, utilities::UtilityRequest request, int run,
                          std::function<void(DeveloperUtilitiesPanel&, int, const utilities::UtilityResult&)> finish) {
    // The request is moved into the worker's function, so the tool works on a snapshot and doesn't
    // touch the widgets. The stop token isn't used: a run that has been replaced still goes to its
    // end, and finishRun drops its result by number.
    utilities::UtilityResult result =
        co_await onWorker([request = std::move(request)](std::stop_token) { return utilities::runUtility(request); });
    // The panel can be destroyed during the wait, for instance when another tab is chosen, so the
    // guarded pointer is tested after the co_await and not before it.
    if (panel) finish(*panel, run, result);
}

}  // namespace

// The order matters: the widgets exist first, then the signals are connected, and the refresh
// functions run last because they use nearly all of the members set here.
DeveloperUtilitiesPanel::DeveloperUtilitiesPanel(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent), store_(store), status_(utilities::initialStatus()) {
    setObjectName("developer-utilities-panel");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    // Sidebar: search and the tools by group.
    auto* sidebar = new QWidget(split);
    sidebar->setMinimumWidth(280);
    sidebar->setMaximumWidth(360);
    auto* sideLayout = new QVBoxLayout(sidebar);
    sideLayout->setContentsMargins(16, 16, 16, 16);
    sideLayout->setSpacing(10);
    search_ = new ui::PlainLineEdit(sidebar);
    search_->setObjectName("utility-search");
    search_->setPlaceholderText("Search utilities");
    search_->setAccessibleName("Search utilities");
    search_->setClearButtonEnabled(true);
    sideLayout->addWidget(search_);
    list_ = new QTreeWidget(sidebar);
    list_->setObjectName("utility-list");
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIndentation(8);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The group headings are drawn in the secondary tone of the list's palette.
    ui::whenPaletteChanges(list_, [this] {
        for (int group = 0; group < list_->topLevelItemCount(); ++group) {
            // A foreground set on an item is a fixed brush that doesn't follow the palette, so
            // each heading is given its colour again.
            list_->topLevelItem(group)->setForeground(0, ui::toneColor(ui::Tone::Secondary, list_->palette()));
        }
    });
    // The chosen tool's row is filled with the selection's colour
    // (ui::selectionFillColor), its texts readable on it.
    ui::whenPaletteChanges(list_, [this] { colourRows(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &DeveloperUtilitiesPanel::colourRows);
    sideLayout->addWidget(list_, 1);
    split->addWidget(sidebar);
    connect(search_, &QLineEdit::textChanged, this, &DeveloperUtilitiesPanel::refreshList);
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item is null when the list has no current row, and a heading has no kind; in both
        // cases the chosen tool stays as it was.
        if (!item || !item->data(0, kKindRole).isValid()) return;
        select(static_cast<UtilityKind>(item->data(0, kKindRole).toInt()));
    });

    // Detail column.
    auto* detail = new QWidget(split);
    detail->setMinimumWidth(600);
    auto* layout = new QVBoxLayout(detail);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    toolSymbol_ = new QLabel(detail);
    titleRow->addWidget(toolSymbol_);
    toolTitle_ = ui::plainLabel(detail, {.identifier = "utility-title", .style = ui::TextStyle::Headline});
    titleRow->addWidget(toolTitle_);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    toolSummary_ = ui::plainLabel(
        detail, {.identifier = "utility-summary", .style = ui::TextStyle::Caption, .tone = ui::Tone::Secondary});
    titles->addWidget(toolSummary_);
    header->addLayout(titles, 1);
    useSelection_ = new QPushButton("Use selection", detail);
    useSelection_->setObjectName("utility-use-selection");
    // Push buttons in a dialog are auto-default, so Return in one of the line edits could press
    // one of them. It is switched off for each button of this panel.
    useSelection_->setAutoDefault(false);
    connect(useSelection_, &QPushButton::clicked, this, &DeveloperUtilitiesPanel::useSelection);
    header->addWidget(useSelection_, 0, Qt::AlignTop);
    layout->addLayout(header);

    // Options of the tools that have them.
    outputOptions_ = new QWidget(detail);
    outputOptions_->setObjectName("utility-output");
    outputOptions_->setMaximumWidth(260);
    auto* outputRow = new QHBoxLayout(outputOptions_);
    outputRow->setContentsMargins(0, 0, 0, 0);
    outputRow->setSpacing(0);
    outputRow->addWidget(ui::plainLabel("Output", outputOptions_));
    outputRow->addSpacing(8);
    auto* output = new ui::SegmentedSwitch(outputOptions_);
    output->setObjectName("utility-output-switch");
    output->setAccessibleName("Output");
    formatted_ = output->addSegment("Formatted", "utility-output-formatted");
    minified_ = output->addSegment("Minified", "utility-output-minified");
    outputRow->addWidget(output);
    outputRow->addStretch(1);
    formatted_->setChecked(true);
    layout->addWidget(outputOptions_);

    pathOptions_ = new QWidget(detail);
    auto* pathRow = new QHBoxLayout(pathOptions_);
    pathRow->setContentsMargins(0, 0, 0, 0);
    auto* pathLabel = ui::plainLabel("JSONPath", pathOptions_);
    pathRow->addWidget(pathLabel);
    path_ = new ui::PlainLineEdit(pathOptions_);
    path_->setObjectName("utility-jsonpath");
    path_->setAccessibleName("JSONPath");
    path_->setText("$.field");
    pathLabel->setBuddy(path_);
    pathRow->addWidget(path_, 1);
    layout->addWidget(pathOptions_);

    formatOptions_ = new QWidget(detail);
    formatOptions_->setMaximumWidth(520);
    auto* formatRow = new QHBoxLayout(formatOptions_);
    formatRow->setContentsMargins(0, 0, 0, 0);
    // Fills a picker in the order of allStructuredDataFormats and returns it. Setting the initial
    // row from the enum's number needs that number to equal the format's position in the array,
    // and currentRequest() turns the row back into a format by position. Reordering either one
    // alone would select the wrong format.
    const auto formatPicker = [&](const QString& title, const QString& identifier, StructuredDataFormat initial) {
        auto* label = ui::plainLabel(title, formatOptions_);
        formatRow->addWidget(label);
        auto* picker = new QComboBox(formatOptions_);
        picker->setObjectName(identifier);
        picker->setAccessibleName(title);
        for (const auto format : allStructuredDataFormats) {
            picker->addItem(QString::fromStdString(std::string(rawValue(format))), static_cast<int>(format));
        }
        picker->setCurrentIndex(static_cast<int>(initial));
        label->setBuddy(picker);
        formatRow->addWidget(picker, 1);
        return picker;
    };
    sourceFormat_ = formatPicker("From", "utility-from", StructuredDataFormat::json);
    auto* arrow = new QLabel(formatOptions_);
    ui::setSymbol(arrow, "arrow.right", 14);
    // The row holds the "From" label at 0 and its picker at 1, so 2 puts the arrow after them; the
    // "To" pair is appended later and follows it.
    formatRow->insertWidget(2, arrow);
    destinationFormat_ = formatPicker("To", "utility-to", StructuredDataFormat::jsonLines);
    layout->addWidget(formatOptions_);

    preflightCaption_ = ui::plainLabel(detail, {.identifier = "utility-preflight-caption",
                                                .style = ui::TextStyle::Caption,
                                                .tone = ui::Tone::Secondary,
                                                .wordWrap = true});
    layout->addWidget(preflightCaption_);

    // Inputs.
    inputCaption_ = ui::plainLabel("Input", detail, ui::sectionCaption);
    layout->addWidget(inputCaption_);
    input_ = makeEditor("utility-input", "Input", 130, detail);
    layout->addWidget(input_, 2);
    secondaryCaption_ = ui::plainLabel(QString(), detail, ui::sectionCaption);
    secondaryCaption_->setObjectName("utility-secondary-input-label");
    layout->addWidget(secondaryCaption_);
    secondaryInput_ = makeEditor("utility-secondary-input", QString(), 90, detail);
    layout->addWidget(secondaryInput_, 1);

    // Buttons and progress.
    auto* buttons = new QHBoxLayout;
    previewButton_ = new QPushButton("Preview", detail);
    previewButton_->setObjectName("utility-preview");
    previewButton_->setAutoDefault(false);
    connect(previewButton_, &QPushButton::clicked, this, &DeveloperUtilitiesPanel::runPreview);
    buttons->addWidget(previewButton_);
    progress_ = new QProgressBar(detail);
    progress_->setObjectName("utility-progress");
    progress_->setAccessibleName("Working on the preview");
    // An empty range makes the bar a moving busy indicator, since a run reports no progress.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(160);
    progress_->setTextVisible(false);
    progress_->hide();
    buttons->addWidget(progress_);
    buttons->addStretch(1);
    copyButton_ = new QPushButton("Copy preview", detail);
    copyButton_->setObjectName("utility-copy-preview");
    copyButton_->setAutoDefault(false);
    connect(copyButton_, &QPushButton::clicked, this, &DeveloperUtilitiesPanel::copyPreview);
    buttons->addWidget(copyButton_);
    saveButton_ = new QPushButton(QStringLiteral("Save preview\u2026"), detail);
    saveButton_->setObjectName("utility-save-preview");
    saveButton_->setAutoDefault(false);
    connect(saveButton_, &QPushButton::clicked, this, &DeveloperUtilitiesPanel::savePreview);
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);

    // Status line.
    auto* statusRow = new QHBoxLayout;
    statusSymbol_ = new QLabel(detail);
    statusRow->addWidget(statusSymbol_, 0, Qt::AlignTop);
    statusText_ = ui::plainLabel(detail, {.style = ui::TextStyle::Caption, .wordWrap = true, .selectable = true});
    statusRow->addWidget(statusText_, 1);
    layout->addLayout(statusRow);

    // Preview, with a search over it.
    auto* previewHeader = new QHBoxLayout;
    previewHeader->addWidget(ui::plainLabel("Preview", detail, ui::sectionCaption));
    previewHeader->addStretch(1);
    previewSearch_ = new ui::PlainLineEdit(detail);
    previewSearch_->setObjectName("utility-preview-search");
    previewSearch_->setPlaceholderText("Find in preview");
    previewSearch_->setAccessibleName("Find in preview");
    previewSearch_->setMaximumWidth(260);
    // Typing searches again from the top, while Return goes on from the present match.
    connect(previewSearch_, &QLineEdit::textChanged, this, [this] { findInPreview(true); });
    connect(previewSearch_, &QLineEdit::returnPressed, this, [this] { findInPreview(false); });
    previewHeader->addWidget(previewSearch_);
    layout->addLayout(previewHeader);
    // Read-only; a result with very long lines is shown in pieces (its long
    // lines cut and wrapped), while Copy and Save take the result whole.
    previewText_ = new ui::JSONTextEditor(detail);
    previewText_->setObjectName("utility-preview-text");
    previewText_->setAccessibleName("Utility preview");
    previewText_->setReadOnly(true);
    // This comes after setReadOnly, which sets interaction flags of its own and would replace
    // these.
    previewText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    previewText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(previewText_, 3);
    split->addWidget(detail);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 760});

    // Both signals are needed: the selected document can change or vanish with the documents while
    // its ID stays the same, and the ID can change while the documents don't.
    connect(&store_, &WorkspaceStore::documentsChanged, this, &DeveloperUtilitiesPanel::refreshSelectionControls);
    connect(&store_, &WorkspaceStore::selectedDocumentIDChanged, this,
            &DeveloperUtilitiesPanel::refreshSelectionControls);
    connect(&store_, &WorkspaceStore::lastQueryChanged, this, &DeveloperUtilitiesPanel::refreshPreflightCaption);

    // The signals report later changes only, so the first state is filled in by hand. The last
    // call shows the initial status with an empty preview, which also disables Copy and Save.
    refreshList();
    refreshDetail();
    refreshPreflightCaption();
    setResult(QString(), status_, false);
}

// Reads the tree and not the tool table, so the result follows the present search and the order on
// screen. A group with no match adds nothing.
std::vector<UtilityKind> DeveloperUtilitiesPanel::listedUtilities() const {
    std::vector<UtilityKind> result;
    for (int group = 0; group < list_->topLevelItemCount(); ++group) {
        const QTreeWidgetItem* section = list_->topLevelItem(group);
        for (int row = 0; row < section->childCount(); ++row) {
            result.push_back(static_cast<UtilityKind>(section->child(row)->data(0, kKindRole).toInt()));
        }
    }
    return result;
}

// Serves both a click in the list and a direct call. Choosing the tool that is already selected
// returns at once, which keeps its preview and any run in progress.
void DeveloperUtilitiesPanel::select(UtilityKind kind) {
    if (kind == selected_) return;
    selected_ = kind;
    // A run of the previous tool is dropped; the inputs and options stay.
    ++run_;
    // The dropped run won't hide the progress bar, because finishRun returns early for it, so it
    // is hidden here.
    setRunning(false);
    refreshDetail();
    setResult(QString(), utilities::readyStatus(), false);
    // Brings the list in line after a direct call; after a click the row is already current. If
    // the search hides the tool, no row matches and the list is left alone.
    for (QTreeWidgetItemIterator it(list_); *it; ++it) {
        if ((*it)->data(0, kKindRole).isValid() && (*it)->data(0, kKindRole).toInt() == static_cast<int>(kind)) {
            if (list_->currentItem() != *it) {
                QSignalBlocker blocker(list_);
                list_->setCurrentItem(*it);
            }
        }
    }
}

// Rebuilds the whole tree for the search text. Signals are blocked because clearing the list and
// setting its current row would otherwise reach select() halfway through. Each group keeps its
// heading even when none of its tools match.
void DeveloperUtilitiesPanel::refreshList() {
    const auto matching = utilities::matchingUtilities(search_->text());
    QSignalBlocker blocker(list_);
    list_->clear();
    for (const char* group : utilities::utilityGroups) {
        auto* section = new QTreeWidgetItem(list_, QStringList(QString::fromUtf8(group)));
        // Enabled but not selectable, so a heading can't become the chosen row.
        section->setFlags(Qt::ItemIsEnabled);
        QFont font = section->font(0);
        font.setWeight(QFont::DemiBold);
        section->setFont(0, font);
        section->setForeground(0, ui::toneColor(ui::Tone::Secondary, palette()));
        for (const auto kind : matching) {
            const auto& tool = utilities::info(kind);
            // Compared as strings, because two char pointers with equal text may hold different
            // addresses.
            if (QString::fromUtf8(tool.group) != QString::fromUtf8(group)) continue;
            auto* item = new QTreeWidgetItem(section);
            item->setData(0, kKindRole, static_cast<int>(kind));
            item->setData(0, kIdentifierRole, QString::fromUtf8(tool.identifier));
            // The visible text sits in the row widget and the item itself has none, so assistive
            // technology gets the title through this role.
            item->setData(0, Qt::AccessibleTextRole, utilities::title(kind));
            item->setToolTip(0, QString::fromUtf8(tool.summary));
            auto* row = new QWidget(list_);
            row->setObjectName(QString::fromUtf8(tool.identifier));
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(4, 3, 4, 3);
            auto* symbol = new QLabel(row);
            ui::setSymbol(symbol, QString::fromUtf8(tool.symbol), 16);
            rowLayout->addWidget(symbol, 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(ui::plainLabel(utilities::title(kind), row));
            auto* summary = new TwoLineCaption(QString::fromUtf8(tool.summary), row);
            summary->setObjectName("utility-row-summary");
            ui::setTextStyle(summary, ui::TextStyle::Caption);
            // Secondary, in a colour colourRows() picks for the row's fill.
            summary->setProperty("tone", ui::toneName(ui::Tone::Secondary));
            texts->addWidget(summary);
            rowLayout->addLayout(texts, 1);
            // Runs once the row has all its labels, the symbol included. The colour is looked up
            // at each palette change, so the handler follows whatever colourRows() stored last.
            for (QLabel* label : row->findChildren<QLabel*>()) {
                ui::whenPaletteChanges(label, [label] { keepRowTextColour(label); });
            }
            // As high as the title and the two lines of the summary.
            item->setSizeHint(0, QSize(240, row->sizeHint().height()));
            // The list takes ownership of the row widget, and clearing the list removes it with
            // its item. The size hint has to be set on the item because the tree doesn't take a
            // row's height from its widget.
            list_->setItemWidget(item, 0, row);
            // If the search hides the selected tool, no row becomes current, yet selected_ and the
            // detail column stay; the row is marked again once the search lets it back in.
            if (kind == selected_) list_->setCurrentItem(item);
        }
        section->setExpanded(true);
    }
    // With the signals blocked, the selection change above hasn't coloured the rows, so it is done
    // here.
    colourRows();
}

// Works out a title and a summary colour for each row from the background it is drawn on, the
// selection's fill for the chosen row and the palette's base for the others. Both colours go
// through withContrast with 4.5 against that background. The summary is made quieter first and
// adjusted after, so that quietening can't undo the adjustment.
void DeveloperUtilitiesPanel::colourRows() {
    const QPalette palette = list_->palette();
    // A colour with some transparency, as it shows over `background`.
    const auto over = [](QColor color, const QColor& background) {
        // The opacity has to be read before the alpha is set to full. A colour at a quarter
        // opacity becomes an opaque one, mixed a quarter of the way from the background.
        const double opacity = color.alphaF();
        color.setAlpha(255);
        return ui::mixed(background, color, opacity);
    };
    for (int group = 0; group < list_->topLevelItemCount(); ++group) {
        QTreeWidgetItem* section = list_->topLevelItem(group);
        for (int index = 0; index < section->childCount(); ++index) {
            QTreeWidgetItem* item = section->child(index);
            QWidget* row = list_->itemWidget(item, 0);
            if (!row) continue;
            const bool chosen = item->isSelected();
            const QColor background = chosen ? ui::selectionFillColor(palette) : palette.color(QPalette::Base);
            const QColor title = ui::withContrast(
                over(palette.color(chosen ? QPalette::HighlightedText : QPalette::Text), background),
                {{background, 4.5}});
            // The summary a step quieter than the title.
            const QColor quieter = chosen ? ui::mixed(title, background, 0.2)
                                          : over(ui::toneColor(ui::Tone::Secondary, palette), background);
            const QColor summary = ui::withContrast(quieter, {{background, 4.5}});
            for (QLabel* label : row->findChildren<QLabel*>()) {
                // The property has to be stored before keepRowTextColour() reads it, and it stays
                // on the label for later palette changes. The object name picks out the summary;
                // the title and the symbol share the other colour.
                label->setProperty(kRowTextColour,
                                   label->objectName() == QStringLiteral("utility-row-summary") ? summary : title);
                keepRowTextColour(label);
            }
        }
    }
}

// Shows the options that belong to the selected tool and hides the rest. Hidden fields keep their
// contents, so going back to a tool finds its options as they were left.
void DeveloperUtilitiesPanel::refreshDetail() {
    const auto& tool = utilities::info(selected_);
    ui::setSymbol(toolSymbol_, QString::fromUtf8(tool.symbol), 16);
    toolTitle_->setText(utilities::title(selected_));
    toolSummary_->setText(QString::fromUtf8(tool.summary));
    outputOptions_->setVisible(selected_ == UtilityKind::formatJSON);
    pathOptions_->setVisible(selected_ == UtilityKind::jsonPath);
    formatOptions_->setVisible(selected_ == UtilityKind::convertData);
    preflightCaption_->setVisible(selected_ == UtilityKind::preflightQuery);
    const bool second = utilities::needsSecondInput(selected_);
    secondaryCaption_->setVisible(second);
    secondaryInput_->setVisible(second);
    secondaryCaption_->setText(utilities::secondInputLabel(selected_));
    secondaryInput_->setAccessibleName(utilities::secondInputLabel(selected_));
    refreshSelectionControls();
}

// Depends on both the tool and the selection, so it runs from refreshDetail() as well as from the
// store's signals. Hiding the input doesn't clear it.
void DeveloperUtilitiesPanel::refreshSelectionControls() {
    const bool hasSelection = store_.selectedDocument().has_value();
    useSelection_->setEnabled(utilities::canUseSelection(selected_, hasSelection));
    const bool input = utilities::needsInput(selected_, hasSelection);
    inputCaption_->setVisible(input);
    input_->setVisible(input);
}

void DeveloperUtilitiesPanel::refreshPreflightCaption() {
    const QString caption = utilities::preflightCaption(store_.lastQuery());
    if (preflightCaption_->text() != caption) preflightCaption_->setText(caption);
}

// Collects each option whatever the tool is, hidden ones included, and request.kind tells them
// apart. It has to run on the panel's thread, as it reads widgets and the store.
utilities::UtilityRequest DeveloperUtilitiesPanel::currentRequest() const {
    utilities::UtilityRequest request;
    request.kind = selected_;
    request.input = input_->rawText();
    request.secondaryInput = secondaryInput_->rawText();
    request.path = path_->text();
    request.prettyPrinted = formatted_->isChecked();
    // A combo box gives -1 when nothing is chosen, which would turn into a huge index here. The
    // constructor gives both pickers a row, and the subscript relies on that.
    request.sourceFormat = allStructuredDataFormats[static_cast<std::size_t>(sourceFormat_->currentIndex())];
    request.destinationFormat = allStructuredDataFormats[static_cast<std::size_t>(destinationFormat_->currentIndex())];
    // The optional is a local copy, so moving its fields out leaves the store's document intact.
    // With no document selected, selectedFields keeps its default.
    if (auto document = store_.selectedDocument()) request.selectedFields = std::move(document->fields);
    request.lastQuery = store_.lastQuery();
    request.selectedCollection = store_.selectedCollection();
    return request;
}

void DeveloperUtilitiesPanel::runPreview() {
    // The button stays enabled during a run, so runs can overlap. After two quick clicks that
    // start runs 1 and 2, run_ is 2: run 1 is ignored whether it ends first or last, and run 2 is
    // shown.
    const int run = ++run_;
    setRunning(true);
    runOnWorker(QPointer<DeveloperUtilitiesPanel>(this), currentRequest(), run,
                [](DeveloperUtilitiesPanel& panel, int finished, const utilities::UtilityResult& result) {
                    panel.finishRun(finished, result);
                });
}

void DeveloperUtilitiesPanel::finishRun(int run, const utilities::UtilityResult& result) {
    // A newer run, a tool change or a loaded selection replaced this one.
    if (run != run_) return;
    setRunning(false);
    setResult(result.preview, result.status, result.isError);
    // Emitted after the state is updated, so a listener sees the new preview and status. A dropped
    // run doesn't emit it.
    Q_EMIT runFinished();
}

void DeveloperUtilitiesPanel::setRunning(bool running) {
    running_ = running;
    progress_->setVisible(running);
}

void DeveloperUtilitiesPanel::setResult(const QString& preview, const QString& status, bool isError) {
    // Some callers pass preview_ or status_ itself, so these can be self-assignments, which
    // QString allows. Clearing a member before this point would empty the argument as well.
    preview_ = preview;
    status_ = status;
    isError_ = isError;
    // A result with very long lines (minified JSON) is shown wrapped, in
    // pieces; any other keeps its lines unwrapped.
    const auto wrap = ui::PlainTextEditor::hasLongLine(preview) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap;
    if (previewText_->lineWrapMode() != wrap) {
        // The old text is taken out before the mode changes, so that it isn't laid out once more
        // in the new mode just to be replaced. This counts most when very long lines are about to
        // lose their wrapping.
        previewText_->setRawText(QString());
        previewText_->setLineWrapMode(wrap);
    }
    previewText_->setRawText(preview);
    statusText_->setText(status);
    // The object name follows the state, so looking up "utility-error" finds the label only while
    // an error is shown.
    statusText_->setObjectName(isError ? "utility-error" : "utility-status");
    ui::setTone(statusText_, isError ? ui::Tone::Red : ui::Tone::Secondary);
    ui::setSymbol(statusSymbol_, isError ? "exclamationmark.triangle.fill" : "info.circle", 12);
    ui::setTone(statusSymbol_, isError ? ui::Tone::Red : ui::Tone::Secondary);
    copyButton_->setEnabled(!preview.isEmpty());
    saveButton_->setEnabled(!preview.isEmpty());
}

void DeveloperUtilitiesPanel::useSelection() {
    const auto document = store_.selectedDocument();
    // Without a document, or when it yields no text, nothing changes: the input, the preview and a
    // run in progress all stay.
    if (!document) return;
    const auto text = utilities::selectionText(*document);
    if (!text) return;
    // A run in progress was started from the old input, so its result must not appear over the
    // newly loaded text.
    ++run_;
    setRunning(false);
    input_->setRawText(*text);
    setResult(QString(), utilities::selectionLoadedStatus(document->id()), false);
}

void DeveloperUtilitiesPanel::copyPreview() {
    if (preview_.isEmpty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(preview_);
    // Shows the same preview again with a new status. run_ isn't raised, so a run still in
    // progress replaces this message when it ends.
    setResult(preview_, utilities::copiedStatus(), false);
}

void DeveloperUtilitiesPanel::savePreview() {
    if (preview_.isEmpty()) return;
    const auto& panels = store_.services().filePanels;
    if (!panels) return;
    // The chooser is this panel's window's child; the preview is the one
    // shown when it was asked for.
    panels->choosePlainTextDestination(
        window(), utilities::previewFileName(),
        [self = QPointer<DeveloperUtilitiesPanel>(this), preview = preview_](std::optional<QString> destination) {
            // The panel may be gone by the time the chooser answers, so it is held by a guarded
            // pointer. The preview is captured by value because preview_ may have changed
            // meanwhile. No destination, or an empty one, writes nothing and leaves the status
            // alone.
            if (self && destination && !destination->isEmpty()) self->writePreview(preview, *destination);
        });
}

// Collects the outcome in failure, where an empty string means success. The status goes out with
// preview_, not with the text just written, so a newer preview that arrived while the chooser was
// open stays on screen.
void DeveloperUtilitiesPanel::writePreview(const QString& preview, const QString& destination) {
    // Written whole to a temporary file that then replaces the target.
    QSaveFile file(destination);
    QString failure;
    if (!file.open(QIODevice::WriteOnly)) {
        failure = file.errorString();
    } else {
        const QByteArray bytes = preview.toUtf8();
        // A short write counts as a failure. The message is taken before cancelWriting(), which
        // sets an error state of its own; the commit() after it then discards the temporary file
        // and leaves the existing target untouched.
        if (file.write(bytes) != bytes.size()) {
            failure = file.errorString();
            file.cancelWriting();
            file.commit();
        } else if (!file.commit()) {
            failure = file.errorString();
        }
    }
    if (failure.isEmpty()) {
        setResult(preview_, utilities::savedStatus(), false);
    } else {
        setResult(preview_, utilities::saveFailedStatus(failure), true);
    }
}

// With "cat car" as the preview, typing "c", "ca", "car" starts at the top each time and ends on
// the second word. Without the restart, "ca" would be sought from behind the "c" just found and
// would skip the first word.
void DeveloperUtilitiesPanel::findInPreview(bool fromStart) {
    const QString text = previewSearch_->text();
    if (text.isEmpty()) return;
    previewText_->setFindText(text);
    if (fromStart) {
        QTextCursor cursor = previewText_->textCursor();
        cursor.movePosition(QTextCursor::Start);
        // textCursor() returns a copy, so the move takes effect only once the cursor is set back.
        previewText_->setTextCursor(cursor);
    }
    // On the preview's text, wrapping around once.
    previewText_->findNext();
}

}  // namespace tamrel::app
