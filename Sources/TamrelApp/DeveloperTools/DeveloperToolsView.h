#pragma once
// The developer-tools window: a header with "Done", a row of four tabs bound
// to the store's remembered tab, and the panel of the selected tab, built anew
// each time that tab is chosen. The schema, comparison and query code panels
// live here; the utilities panel has its own file.

#include "DeveloperTools/DeveloperToolsPresenter.h"
#include "Store/WorkspaceTypes.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPalette>
#include <QPointer>


class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class SegmentedSwitch;
class SymbolTextLabel;
}

// Item-data role of a cell's identifier in the panels' tables.
inline constexpr int kCellIdentifierRole = Qt::UserRole + 1;
// Item-data role of a cell's symbol name.
inline constexpr int kCellSymbolRole = Qt::UserRole + 2;

class DeveloperToolsView : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize minimumContentSize{980, 680};
    static constexpr QSize idealContentSize{1080, 760};

    explicit DeveloperToolsView(WorkspaceStore& store, QWidget* parent = nullptr);

    // The panel shown now.
    QWidget* currentPanel() const { return panel_; }
    QAbstractButton* tabButton(DeveloperToolTab tab) const;

private:
    void chooseTab(DeveloperToolTab tab);
    void showPanel();
    void refreshTabButtons();

    WorkspaceStore& store_;
    DeveloperToolTab selectedTab_;
    ui::SegmentedSwitch* tabs_;
    QVBoxLayout* panelArea_;
    QPointer<QWidget> panel_;
};

// A table model whose cells are drawn in tones of the palette of the view
// showing them (not the application's), and follow it when the window's
// appearance changes.
class TonedTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void followPaletteOf(QWidget* view);

protected:
    const QPalette& viewPalette() const { return palette_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPalette palette_;
};

// --- Schema -------------------------------------------------------------------------

// The inferred fields as rows: Field, Observed type, Occurrence, Types. Texts
// are built once per reset.
class SchemaTableModel : public TonedTableModel {
    Q_OBJECT
public:
    explicit SchemaTableModel(QObject* parent = nullptr);
    void setFields(const std::vector<InferredField>& fields);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        QString path;
        QString observedType;
        QString occurrence;
        QString occurrenceLabel;
        QString occurrenceIdentifier;
        QString types;
        bool inconsistent = false;
    };
    std::vector<Row> rows_;
};

class SchemaInferencePanel : public QWidget {
    Q_OBJECT
public:
    explicit SchemaInferencePanel(WorkspaceStore& store, QWidget* parent = nullptr);
    // How many times the fields were inferred (once per change of the documents).
    int inferenceCount() const { return inferences_; }

private:
    void refresh();

    WorkspaceStore& store_;
    int inferences_ = 0;
    SchemaTableModel* model_;
    QLabel* summary_;
    QStackedWidget* body_;
    QTableView* table_;
    QLabel* footer_;
};

// --- Query code ---------------------------------------------------------------------

class QueryCodePanel : public QWidget {
    Q_OBJECT
public:
    explicit QueryCodePanel(WorkspaceStore& store, QWidget* parent = nullptr);
    QueryCodeLanguage language() const { return language_; }
    // The code as it would be copied now.
    QString currentCode() const;

private:
    void refresh();
    void copy();

    WorkspaceStore& store_;
    QueryCodeLanguage language_ = QueryCodeLanguage::swift;
    QLabel* subtitle_;
    QComboBox* languagePicker_;
    QPlainTextEdit* code_;
};

// --- Comparison -------------------------------------------------------------------------

class ComparisonTableModel : public TonedTableModel {
    Q_OBJECT
public:
    explicit ComparisonTableModel(QObject* parent = nullptr);
    void setEntries(const std::vector<DocumentDiffEntry>& entries);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        QString path;
        QString symbol;
        QString source;
        QString target;
        QString change;
    };
    std::vector<Row> rows_;
};

class EnvironmentComparisonPanel : public QWidget {
    Q_OBJECT
public:
    explicit EnvironmentComparisonPanel(WorkspaceStore& store, QWidget* parent = nullptr);
    const devtools::ComparisonPicks& picks() const { return picks_; }
    void setPicks(const devtools::ComparisonPicks& picks);
    // How many times the comparison was worked out.
    int comparisonCount() const { return comparisons_; }

private:
    void selectDefaults(bool reset);
    void refreshPickers();
    void refreshComparison();
    void refreshCaption();

    WorkspaceStore& store_;
    devtools::ComparisonPicks picks_;
    int comparisons_ = 0;
    QLabel* caption_;
    QComboBox* source_;
    QComboBox* target_;
    QStackedWidget* results_;
    ui::SymbolTextLabel* summary_;
    ComparisonTableModel* model_;
};

}  // namespace tamrel::app
