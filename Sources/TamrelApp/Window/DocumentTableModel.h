#pragma once

// The rows of the document table: the loaded documents in, seven columns out
// ("Document ID" and six field slots), filtered by the local search text and
// sorted by the table's sort order.
//
// The documents are shared with whoever loaded them, never copied. What a
// keystroke or a heading click needs is prepared once per list of documents:
// the IDs' places in the file-browser order, and each row's lower-cased ID
// and field texts for the filter (prepared a few hundred rows at a time while
// the event loop is idle, and at once for whatever remains when a filter
// needs them). A list that is the last one with a page appended keeps all of
// that and prepares the page's documents only, so a page costs its own rows,
// not the rows loaded before it. A field's places are made on the first sort
// by it. Cell texts are made from the documents when a row is drawn and kept
// for the few hundred rows drawn last.

#include "Values/Models.h"
#include "Values/Presentation.h"
#include "Window/DocumentSearchTexts.h"
#include "Window/DocumentSortComparator.h"
#include "Window/DocumentTablePresenter.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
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

    using DocumentList = std::shared_ptr<const std::vector<FirestoreDocument>>;

    // A new list of documents: rows, columns and sort keys are prepared
    // afresh; the filter text and sort order stay. The shared list is kept
    // as it is, never copied. While the model shows it, it may only grow at
    // its end, each growth followed by setDocuments() with the same list:
    // only the rows added are then prepared, and inserted among the rows
    // shown instead of resetting them. True when the rows shown were kept
    // (rows inserted, or none), false when they were reset.
    bool setDocuments(std::vector<FirestoreDocument> documents);
    bool setDocuments(DocumentList documents);
    // The local filter: rows whose ID or any top-level field's display text
    // contains the text, without regard to case; "" keeps every row.
    void setFilterText(const QString& text);
    void setSortOrder(std::vector<DocumentSortComparator> order);

    const std::vector<FirestoreDocument>& documents() const { return *documents_; }
    const QString& filterText() const { return filterText_; }
    const std::vector<DocumentSortComparator>& sortOrder() const { return sortOrder_; }
    const std::vector<std::string>& visibleFieldNames() const { return fieldNames_; }
    // Whether the search texts of rows already shown are still being made,
    // a few hundred rows per turn of the event loop.
    bool isPreparingSearchTexts() const;

    // The row's document and ID (rows as shown: filtered and sorted).
    const FirestoreDocument& documentAt(int row) const;
    std::string documentIDAt(int row) const;
    // The row showing the document with this ID; -1 when none does.
    int rowOfDocumentID(std::string_view id) const;
    // The IDs of the shown rows, in order.
    std::vector<std::string> shownDocumentIDs() const;
    // Every document's index in documents(), in the sort order (the rows
    // before the filter).
    const std::vector<int>& sortedDocumentIndexes() const { return sorted_; }

    // The sort keys the table ranks by, made afresh: a field's values and the
    // document IDs' collation keys, by document index.
    std::vector<SortValue> sortValues(const std::string& fieldName) const;
    std::vector<std::string> documentIDKeys() const;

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
    // The display texts of one document's six field cells.
    struct CellTexts {
        // The value's display text, cut to ui::shownValueBytes.
        std::array<std::string, documenttable::fieldSlotCount> whole;
        std::uint8_t present = 0;                                      // bit per slot
    };

    std::string_view documentID(std::size_t documentIndex) const;
    // The cell texts of a document, made on first use and kept for the rows
    // drawn last.
    const CellTexts& cellTexts(std::size_t documentIndex) const;
    // Appends the search texts of the rows up to `end` not prepared yet.
    void prepareSearchTexts(std::size_t end);
    void prepareNextSearchTexts();
    std::size_t searchPreparedRows() const { return searchTexts_.rows(); }
    // Each row's place among the distinct values of a field (equal values
    // share it), so sorting compares integers; made on first use.
    const std::vector<std::uint32_t>& ordinals(const std::string& fieldName);
    // Sorts the rows; the first `kept` documents are in their order already.
    void sortRows(std::size_t kept = 0);
    void filterRows();
    // Marks the documents from `first` on that pass the filter.
    void markMatches(std::vector<bool>& matches, std::size_t first);
    // Shows the documents from `kept` on that pass the filter among the rows
    // shown, signalling an insert (and a change of layout to sort them in).
    void insertAddedRows(std::size_t kept);
    bool rowMatchesFieldByField(std::size_t documentIndex, const std::string& needle) const;

    DocumentList documents_ = std::make_shared<const std::vector<FirestoreDocument>>();
    // How many documents the list held when it was last set: what a list
    // grown in place holds from before.
    std::size_t listSize_ = 0;
    // Orders the IDs of the documents from `kept` on among those before them.
    void orderIDs(std::size_t kept);

    std::vector<std::uint32_t> idOrdinals_;  // by document index
    // The IDs' collation keys, one after another by document index, and
    // where each ends; the document indexes in the order of those keys
    // (equal keys in the order of the indexes), which also finds a document
    // by its ID.
    std::string_view idKey(std::size_t documentIndex) const;
    std::string idKeyBytes_;
    std::vector<std::uint32_t> idKeyEnds_;
    std::vector<int> byIDKey_;
    documenttable::FieldNameCounts fieldCounts_;
    std::unordered_map<std::string, std::vector<std::uint32_t>> ordinalsByField_;

    // The search texts of the rows prepared so far, first rows first.
    DocumentSearchTexts searchTexts_;
    presentation::Settings searchSettings_;  // the settings the texts and ID keys were made under
    QTimer* searchPreparation_;

    static constexpr std::size_t cellCacheCapacity = 512;
    mutable std::unordered_map<std::size_t, CellTexts> cellCache_;
    mutable std::deque<std::size_t> cellCacheOrder_;  // oldest first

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
