#pragma once

// The rows of the document table: the loaded documents in, seven columns out
// ("Document ID" and six field slots), filtered by the local search text and
// sorted by the table's sort order.
//
// Everything a redraw, a keystroke or a heading click needs is prepared once
// per list of documents: each row's display texts, their lower-cased forms
// for the filter, and the sort keys (file-browser collation keys for IDs and
// texts). The display texts of fields outside the six columns are prepared
// a few hundred rows at a time while the event loop is idle, and at once for
// whatever remains when a filter needs them.

#include "Values/Models.h"
#include "Window/DocumentSortComparator.h"
#include "Window/DocumentTablePresenter.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QTimer>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamrel::app {

class DocumentTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int documentIDColumn = 0;
    static constexpr int columnTotal = 1 + documenttable::fieldSlotCount;

    enum Role {
        DocumentIDRole = Qt::UserRole + 1,  // the row's document ID (std::string as QString)
        PlainToolTipRole,                   // the cell's tooltip as plain text
        MissingValueRole,                   // true for a field cell whose document lacks the field
    };

    explicit DocumentTableModel(QObject* parent = nullptr);
    ~DocumentTableModel() override;

    // A new list of documents: rows, columns and sort keys are prepared
    // afresh; the filter text and sort order stay.
    void setDocuments(std::vector<FirestoreDocument> documents);
    // The local filter: rows whose ID or any top-level field's display text
    // contains the text, without regard to case; "" keeps every row.
    void setFilterText(const QString& text);
    void setSortOrder(std::vector<DocumentSortComparator> order);

    const std::vector<FirestoreDocument>& documents() const { return documents_; }
    const QString& filterText() const { return filterText_; }
    const std::vector<DocumentSortComparator>& sortOrder() const { return sortOrder_; }
    const std::vector<std::string>& visibleFieldNames() const { return fieldNames_; }
    const std::string& schemaIdentity() const { return schemaIdentity_; }

    // The row's document and ID (rows as shown: filtered and sorted).
    const FirestoreDocument& documentAt(int row) const;
    const std::string& documentIDAt(int row) const;
    // The row showing the document with this ID; -1 when none does.
    int rowOfDocumentID(const std::string& id) const;
    // The IDs of the shown rows, in order.
    std::vector<std::string> shownDocumentIDs() const;

    // The prepared sort keys: a field's values (made on first use) and the
    // document IDs' collation keys, by document index.
    const std::vector<SortValue>& sortValues(const std::string& fieldName);
    const std::vector<std::string>& documentIDKeys() const { return idKeys_; }

    // The font of the cells (data is monospaced).
    void setCellFont(const QFont& font) { cellFont_ = font; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // The set or order of the visible field names changed.
    void schemaIdentityChanged();

private:
    // Texts stay UTF-8 until a cell is drawn: only the rows on screen are
    // ever turned into QStrings.
    struct Row {
        std::string id;
        std::array<std::string, documenttable::fieldSlotCount> cells;  // display texts, one line
        std::array<std::string, documenttable::fieldSlotCount> full;   // whole texts where a cell cut lines
        std::uint8_t present = 0;                                       // bit per slot
        std::uint8_t cut = 0;                                           // bit per slot: `full` holds the text
        // The lower-cased ID and field texts, each ended by U+001F.
        std::string searchText;
    };

    // Appends the other fields' texts to the search texts of the rows up to
    // `end` not prepared yet.
    void prepareSearchTextsOfOtherFields(std::size_t end);
    void prepareNextSearchTexts();
    // Each row's place among the distinct values of a field (equal values
    // share it), so sorting compares integers; made on first use.
    const std::vector<std::uint32_t>& ordinals(const std::string& fieldName);
    void sortRows();
    void filterRows();
    bool rowMatches(std::size_t documentIndex, const std::string& foldedNeedle) const;

    std::vector<FirestoreDocument> documents_;
    std::vector<Row> rows_;
    std::vector<std::string> idKeys_;
    std::vector<std::uint32_t> idOrdinals_;
    std::unordered_map<std::string, std::vector<SortValue>> sortValuesByField_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> ordinalsByField_;
    std::unordered_map<std::string, int> indexOfID_;
    std::size_t searchPreparedRows_ = 0;
    QTimer* searchPreparation_;

    std::vector<std::string> fieldNames_;
    std::string schemaIdentity_;

    QString filterText_;
    std::vector<DocumentSortComparator> sortOrder_{DocumentSortComparator::documentID()};
    std::vector<int> sorted_;         // document indexes in sort order
    std::vector<int> shown_;          // the rows: sorted_ filtered
    std::vector<int> rowOfDocument_;  // document index -> row, or -1

    QFont cellFont_;
};

}  // namespace tamrel::app
