#include "Window/DocumentTableModel.h"

#include "Values/Presentation.h"
#include "Values/VisibleText.h"
#include "Widgets/DataText.h"
#include "Widgets/Labels.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <utility>

namespace tamrel::app {

namespace {

constexpr char searchSeparator = DocumentSearchTexts::separator;

// The document's ID in its name, as FirestoreDocument::id() makes it.
std::string_view idOfName(std::string_view name) { return lastPathSegmentOf(name); }

// The same document in two lists: the same name and the same (shared,
// unchanging) fields. Equal documents that do not share their fields count as
// different, which costs only the making of their texts again.
bool sameDocument(const FirestoreDocument& a, const FirestoreDocument& b) {
    return &a.fields.entries() == &b.fields.entries() && a.name == b.name;
}

QString idText(std::string_view id) { return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())); }

// A cell shows one line: line breaks become spaces there (the tooltip keeps
// the whole text).
bool hasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string oneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '\r' && index + 1 < text.size() && text[index + 1] == '\n') continue;  // CR LF: one space
        line += (c == '\r' || c == '\n') ? ' ' : c;
    }
    return line;
}

// Each of `count` items' place among the distinct items in the order of
// `compare` (a strict weak order): equal items share a place.
template <typename Compare>
std::vector<std::uint32_t> rankOf(std::size_t count, Compare compare) {
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) == ComparisonResult::ascending; });
    std::vector<std::uint32_t> ranks(count);
    std::uint32_t rank = 0;
    for (std::size_t position = 0; position < count; ++position) {
        if (position > 0 && compare(order[position - 1], order[position]) != ComparisonResult::same) ++rank;
        ranks[static_cast<std::size_t>(order[position])] = rank;
    }
    return ranks;
}

// Puts the indexes from `kept` to `count` into `order`, which holds the
// indexes before `kept` in the order of `less` (a strict weak order that
// breaks no ties by index): sorted among themselves, then merged in, so
// equal items stay in the order of their indexes.
template <typename Less>
void mergeAdded(std::vector<int>& order, std::size_t kept, std::size_t count, Less less) {
    const auto middle = static_cast<std::ptrdiff_t>(order.size());
    order.reserve(count);
    for (std::size_t index = kept; index < count; ++index) order.push_back(static_cast<int>(index));
    std::stable_sort(order.begin() + middle, order.end(), less);
    std::inplace_merge(order.begin(), order.begin() + middle, order.end(), less);
}

}  // namespace

DocumentTableModel::DocumentTableModel(QObject* parent)
    : QAbstractTableModel(parent), searchPreparation_(new QTimer(this)) {
    searchPreparation_->setInterval(0);
    connect(searchPreparation_, &QTimer::timeout, this, &DocumentTableModel::prepareNextSearchTexts);
    cellFont_.setStyleHint(QFont::Monospace);
    cellFont_.setFamily(QStringLiteral("monospace"));
}

DocumentTableModel::~DocumentTableModel() = default;

bool DocumentTableModel::setDocuments(std::vector<FirestoreDocument> documents) {
    return setDocuments(std::make_shared<const std::vector<FirestoreDocument>>(std::move(documents)));
}

bool DocumentTableModel::setDocuments(DocumentList documents) {
    if (!documents) documents = std::make_shared<const std::vector<FirestoreDocument>>();
    DocumentList previous = std::exchange(documents_, std::move(documents));
    const auto& list = *documents_;
    const std::size_t count = list.size();

    // How many of the last list's documents begin this one. When it is all of
    // them, the list is the last one with a page appended: what the rows
    // already have is kept, and only the page's documents are prepared. The
    // texts and keys made for them hang on the presentation settings. The
    // same list again has grown in place: its first rows are the ones shown.
    const bool sameSettings = searchSettings_ == presentation::settings();
    const bool sameList = previous == documents_;
    const std::size_t before = sameList ? std::min(listSize_, count) : previous->size();
    const std::size_t limit = sameSettings ? std::min(before, count) : 0;
    std::size_t shared = sameList ? limit : 0;
    while (shared < limit && sameDocument((*previous)[shared], list[shared])) ++shared;
    const std::size_t kept = shared == before ? shared : 0;
    listSize_ = count;
    const std::span<const FirestoreDocument> added(list.data() + kept, count - kept);

    if (kept == 0) fieldCounts_.clear();
    documenttable::countFieldNames(added, fieldCounts_);
    auto names = documenttable::visibleFieldNames(fieldCounts_);
    const bool namesChanged = names != fieldNames_;
    // A page appended under the same columns: the rows shown stay (so do the
    // view's selection, current row and scroll), and the page's rows are
    // inserted among them. Anything else starts the rows afresh.
    const bool appending = kept > 0 && !namesChanged && sorted_.size() == kept;
    if (!appending) beginResetModel();
    fieldNames_ = std::move(names);
    auto identity = documenttable::tableSchemaIdentity(fieldNames_);
    const bool identityChanged = identity != schemaIdentity_;
    schemaIdentity_ = std::move(identity);

    ordinalsByField_.clear();
    // A kept document's cells stay as they were while the columns do.
    if (kept == 0 || namesChanged) {
        cellCache_.clear();
        cellCacheOrder_.clear();
    }
    // The search texts of the documents this list begins with are kept; the
    // texts of any other list go before this one's are made.
    searchTexts_.truncate(shared);
    searchSettings_ = presentation::settings();

    orderIDs(kept);
    sortRows(kept);
    if (appending) {
        insertAddedRows(kept);
    } else {
        filterRows();
        endResetModel();
    }
    if (searchPreparedRows() < count) {
        searchPreparation_->start();
    } else {
        searchPreparation_->stop();
    }
    if (identityChanged) Q_EMIT schemaIdentityChanged();
    // The last list may have been the only one holding thousands of
    // documents: it is let go in a turn of the event loop of its own, not
    // in the one that shows the new rows.
    if (previous.use_count() == 1 && !previous->empty()) {
        QTimer::singleShot(0, this, [previous = std::move(previous)] {});
    }
    return appending;
}

void DocumentTableModel::insertAddedRows(std::size_t kept) {
    // The rows shown so far keep their order and their place under the
    // filter: only the documents from `kept` on are filtered.
    const std::size_t count = documents_->size();
    std::vector<bool> matches(count, false);
    for (std::size_t index = 0; index < kept; ++index) matches[index] = rowOfDocument_[index] >= 0;
    markMatches(matches, kept);
    std::vector<int> rows;
    rows.reserve(shown_.size() + (count - kept));
    std::vector<int> added;
    for (int index : sorted_) {
        if (!matches[static_cast<std::size_t>(index)]) continue;
        rows.push_back(index);
        if (static_cast<std::size_t>(index) >= kept) added.push_back(index);
    }
    const auto setRows = [this, count](std::vector<int> shown) {
        shown_ = std::move(shown);
        rowOfDocument_.assign(count, -1);
        for (std::size_t row = 0; row < shown_.size(); ++row) {
            rowOfDocument_[static_cast<std::size_t>(shown_[row])] = static_cast<int>(row);
        }
    };
    if (added.empty()) {
        rowOfDocument_.resize(count, -1);
        return;
    }
    // The page's rows come in after the others, then move to their places
    // in the sort order as a change of layout (the view's persistent rows,
    // its selection and current row among them, follow their documents).
    const int first = static_cast<int>(shown_.size());
    beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
    std::vector<int> appended = shown_;
    appended.insert(appended.end(), added.begin(), added.end());
    setRows(std::move(appended));
    endInsertRows();
    if (rows == shown_) return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> before = shown_;
    setRows(std::move(rows));
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& index : from) {
        const auto document = static_cast<std::size_t>(before[static_cast<std::size_t>(index.row())]);
        to.push_back(this->index(rowOfDocument_[document], index.column()));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DocumentTableModel::orderIDs(std::size_t kept) {
    const std::size_t count = documents_->size();
    if (kept == 0) {
        // Another list: none of the last one's room is kept.
        std::string().swap(idKeyBytes_);
        std::vector<std::uint32_t>().swap(idKeyEnds_);
        std::vector<int>().swap(byIDKey_);
    }
    // The new documents' collation keys, after the kept ones' in one buffer
    // that grows by what they need (at the length of the keys so far), not
    // by doubling.
    idKeyEnds_.reserve(count);
    for (std::size_t index = kept; index < count; ++index) {
        const std::string key = presentation::fileBrowserSortKey(documentID(index));
        if (idKeyBytes_.capacity() - idKeyBytes_.size() < key.size()) {
            const std::size_t made = index > 0 ? idKeyBytes_.size() / index : key.size();
            idKeyBytes_.reserve(idKeyBytes_.size() + (made + 1) * (count - index) * 17 / 16 + 64);
        }
        idKeyBytes_ += key;
        idKeyEnds_.push_back(static_cast<std::uint32_t>(idKeyBytes_.size()));
    }
    const auto key = [this](int index) { return idKey(static_cast<std::size_t>(index)); };

    const auto less = [&key](int a, int b) { return key(a) < key(b); };

    if (kept == 0) {
        mergeAdded(byIDKey_, 0, count, less);
        // Each document's place among the distinct keys.
        idOrdinals_.assign(count, 0);
        std::uint32_t rank = 0;
        for (std::size_t position = 0; position < byIDKey_.size(); ++position) {
            if (position > 0 && key(byIDKey_[position - 1]) != key(byIDKey_[position])) ++rank;
            idOrdinals_[static_cast<std::size_t>(byIDKey_[position])] = rank;
        }
        return;
    }

    // The new documents in their order, each placed among the kept ones by a
    // binary search (after the kept ones of an equal key): keys are compared
    // about as often as the page has documents, not the rows kept.
    std::vector<int> added(count - kept);
    std::iota(added.begin(), added.end(), static_cast<int>(kept));
    std::stable_sort(added.begin(), added.end(), less);
    std::vector<int> merged;
    merged.reserve(count);
    auto from = byIDKey_.begin();
    for (const int index : added) {
        const auto to = std::upper_bound(from, byIDKey_.end(), index, less);
        merged.insert(merged.end(), from, to);
        merged.push_back(index);
        from = to;
    }
    merged.insert(merged.end(), from, byIDKey_.end());
    byIDKey_ = std::move(merged);

    // Each document's place among the distinct keys: two kept neighbours
    // share a key when they shared a place; only a new document's key is
    // compared.
    std::vector<std::uint32_t> places(count, 0);
    std::uint32_t rank = 0;
    for (std::size_t position = 0; position < byIDKey_.size(); ++position) {
        const auto index = static_cast<std::size_t>(byIDKey_[position]);
        if (position > 0) {
            const auto before = static_cast<std::size_t>(byIDKey_[position - 1]);
            const bool same = index < kept && before < kept ? idOrdinals_[index] == idOrdinals_[before]
                                                            : key(byIDKey_[position - 1]) == key(byIDKey_[position]);
            if (!same) ++rank;
        }
        places[index] = rank;
    }
    idOrdinals_ = std::move(places);
}

std::string_view DocumentTableModel::idKey(std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : idKeyEnds_[index - 1];
    return std::string_view(idKeyBytes_).substr(start, idKeyEnds_[index] - start);
}

std::string_view DocumentTableModel::documentID(std::size_t index) const { return idOfName((*documents_)[index].name); }

const DocumentTableModel::CellTexts& DocumentTableModel::cellTexts(std::size_t index) const {
    auto found = cellCache_.find(index);
    if (found != cellCache_.end()) return found->second;
    if (cellCache_.size() >= cellCacheCapacity) {
        cellCache_.erase(cellCacheOrder_.front());
        cellCacheOrder_.pop_front();
    }
    CellTexts texts;
    const auto& document = (*documents_)[index];
    for (std::size_t slot = 0; slot < fieldNames_.size(); ++slot) {
        const FirestoreValue* value = document.fields.get(fieldNames_[slot]);
        if (!value) continue;
        texts.whole[slot] = unicode::withVisibleFormatCharacters(ui::shownValueText(value->displayText()));
        texts.present = static_cast<std::uint8_t>(texts.present | (1u << slot));
    }
    cellCacheOrder_.push_back(index);
    return cellCache_.emplace(index, std::move(texts)).first->second;
}

void DocumentTableModel::prepareSearchTexts(std::size_t end) {
    const auto& list = *documents_;
    end = std::min(end, list.size());
    const std::size_t first = searchPreparedRows();
    std::string row;
    for (std::size_t index = first; index < end; ++index) {
        row.clear();
        row += presentation::lowercased(documentID(index));
        row += searchSeparator;
        for (const auto& [name, value] : list[index].fields) {
            row += presentation::lowercased(value.displayText());
            row += searchSeparator;
        }
        searchTexts_.append(row);
    }
    if (searchPreparedRows() >= list.size()) {
        searchPreparation_->stop();
        searchTexts_.fit();
    }
}

bool DocumentTableModel::isPreparingSearchTexts() const { return searchPreparation_->isActive(); }

void DocumentTableModel::prepareNextSearchTexts() {
    // Small steps keep the window responsive while a large page comes in.
    prepareSearchTexts(searchPreparedRows() + 250);
}

std::vector<SortValue> DocumentTableModel::sortValues(const std::string& fieldName) const {
    const auto& list = *documents_;
    std::vector<SortValue> values(list.size());
    for (std::size_t index = 0; index < list.size(); ++index)
        values[index] = SortValue::of(list[index].fields.get(fieldName));
    return values;
}

std::vector<std::string> DocumentTableModel::documentIDKeys() const {
    std::vector<std::string> keys(documents_->size());
    for (std::size_t index = 0; index < keys.size(); ++index)
        keys[index] = presentation::fileBrowserSortKey(documentID(index));
    return keys;
}

const std::vector<std::uint32_t>& DocumentTableModel::ordinals(const std::string& fieldName) {
    auto found = ordinalsByField_.find(fieldName);
    if (found != ordinalsByField_.end()) return found->second;
    // The values are needed only to rank them.
    const auto values = sortValues(fieldName);
    auto ranks = rankOf(values.size(), [&values](int a, int b) {
        return DocumentSortComparator::compareValues(values[static_cast<std::size_t>(a)],
                                                     values[static_cast<std::size_t>(b)]);
    });
    return ordinalsByField_.emplace(fieldName, std::move(ranks)).first->second;
}

void DocumentTableModel::sortRows(std::size_t kept) {
    // Each comparator as integer places: the field's values (none for the
    // document ID) and the IDs, which break a field's ties. Comparing places
    // orders rows exactly as DocumentSortComparator does.
    struct Resolved {
        const std::uint32_t* values;
        bool reverse;
    };
    std::vector<Resolved> resolved;
    resolved.reserve(sortOrder_.size());
    for (const auto& comparator : sortOrder_) {
        resolved.push_back({comparator.isDocumentID() ? nullptr : ordinals(comparator.fieldName()).data(),
                            comparator.order == SortOrder::reverse});
    }
    const std::uint32_t* ids = idOrdinals_.data();
    const auto less = [&](int a, int b) {
        for (const auto& entry : resolved) {
            std::uint32_t left = ids[a];
            std::uint32_t right = ids[b];
            if (entry.values && entry.values[a] != entry.values[b]) {
                left = entry.values[a];
                right = entry.values[b];
            }
            if (left != right) return entry.reverse ? left > right : left < right;
        }
        return false;
    };
    // The kept documents' places may have changed, their order has not: the
    // new ones are merged in.
    if (kept > 0 && sorted_.size() == kept) {
        mergeAdded(sorted_, kept, documents_->size(), less);
        return;
    }
    sorted_.assign(documents_->size(), 0);
    std::iota(sorted_.begin(), sorted_.end(), 0);
    std::stable_sort(sorted_.begin(), sorted_.end(), less);
}

bool DocumentTableModel::rowMatchesFieldByField(std::size_t index, const std::string& needle) const {
    const auto& document = (*documents_)[index];
    if (presentation::containsIgnoringCase(documentID(index), needle)) return true;
    return std::any_of(document.fields.begin(), document.fields.end(), [&](const auto& entry) {
        return presentation::containsIgnoringCase(entry.second.displayText(), needle);
    });
}

void DocumentTableModel::markMatches(std::vector<bool>& matches, std::size_t first) {
    const std::size_t count = documents_->size();
    const std::string needle = presentation::lowercased(filterText_.toStdString());
    if (filterText_.isEmpty() || needle.empty()) {
        std::fill(matches.begin() + static_cast<std::ptrdiff_t>(first), matches.end(), true);
    } else if (needle.find(searchSeparator) != std::string::npos) {
        // A filter holding the separator itself: field by field.
        const std::string raw = filterText_.toStdString();
        for (std::size_t index = first; index < count; ++index) matches[index] = rowMatchesFieldByField(index, raw);
    } else {
        // One scan of the rows' texts: each hit marks its row.
        prepareSearchTexts(count);
        searchTexts_.forEachRowContaining(needle, [&matches](std::size_t row) { matches[row] = true; }, first);
    }
}

void DocumentTableModel::filterRows() {
    const std::size_t count = documents_->size();
    shown_.clear();
    if (filterText_.isEmpty()) {
        shown_ = sorted_;
    } else {
        std::vector<bool> matches(count, false);
        markMatches(matches, 0);
        shown_.reserve(count);
        for (int index : sorted_) {
            if (matches[static_cast<std::size_t>(index)]) shown_.push_back(index);
        }
    }
    rowOfDocument_.assign(count, -1);
    for (std::size_t row = 0; row < shown_.size(); ++row) {
        rowOfDocument_[static_cast<std::size_t>(shown_[row])] = static_cast<int>(row);
    }
}

void DocumentTableModel::setFilterText(const QString& text) {
    if (text == filterText_) return;
    beginResetModel();
    filterText_ = text;
    filterRows();
    endResetModel();
}

void DocumentTableModel::setSortOrder(std::vector<DocumentSortComparator> order) {
    if (order == sortOrder_) return;
    beginResetModel();
    sortOrder_ = std::move(order);
    sortRows();
    filterRows();
    endResetModel();
}

const FirestoreDocument& DocumentTableModel::documentAt(int row) const {
    return (*documents_)[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])];
}

std::string DocumentTableModel::documentIDAt(int row) const {
    return std::string(documentID(static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])));
}

int DocumentTableModel::rowOfDocumentID(std::string_view id) const {
    // Among the documents whose IDs collate as this one does (in the order of
    // their indexes), the first with this very ID.
    const std::string wanted = presentation::fileBrowserSortKey(id);
    auto found = std::lower_bound(byIDKey_.begin(), byIDKey_.end(), wanted, [this](int index, const std::string& key) {
        return idKey(static_cast<std::size_t>(index)) < key;
    });
    for (; found != byIDKey_.end() && idKey(static_cast<std::size_t>(*found)) == wanted; ++found) {
        if (documentID(static_cast<std::size_t>(*found)) == id) return rowOfDocument_[static_cast<std::size_t>(*found)];
    }
    return -1;
}

std::vector<std::string> DocumentTableModel::shownDocumentIDs() const {
    std::vector<std::string> ids;
    ids.reserve(shown_.size());
    for (int index : shown_) ids.emplace_back(documentID(static_cast<std::size_t>(index)));
    return ids;
}

int DocumentTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DocumentTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

QVariant DocumentTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(shown_.size())) return {};
    const auto document = static_cast<std::size_t>(shown_[static_cast<std::size_t>(index.row())]);
    const int column = index.column();
    if (role == DocumentIDRole) return idText(documentID(document));
    if (role == ui::storedTextRole) {
        // Copying takes the ID or the value whole, as stored.
        if (column == documentIDColumn) return idText(documentID(document));
        const auto slot = static_cast<std::size_t>(column - 1);
        const FirestoreValue* value =
            slot < fieldNames_.size() ? (*documents_)[document].fields.get(fieldNames_[slot]) : nullptr;
        return value ? QVariant(QString::fromStdString(value->displayText())) : QVariant();
    }
    if (role == Qt::FontRole) return cellFont_;
    if (column == documentIDColumn) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole: return ui::shownData(documentID(document));
            default: return {};
        }
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case Qt::ToolTipRole:
        case PlainToolTipRole:
        case MissingValueRole: break;
        default: return {};
    }
    const auto slot = static_cast<std::size_t>(column - 1);
    const CellTexts& texts = cellTexts(document);
    const bool present = (texts.present >> slot) & 1u;
    const std::string& whole = texts.whole[slot];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            if (!present) return documenttable::fieldCellText(std::nullopt);
            return QString::fromStdString(hasLineBreak(whole) ? oneLine(whole) : whole);
        case Qt::ToolTipRole:
            return ui::plainToolTip(documenttable::fieldCellToolTip(
                present ? std::optional<QString>(QString::fromStdString(whole)) : std::nullopt));
        case PlainToolTipRole:
            return documenttable::fieldCellToolTip(present ? std::optional<QString>(QString::fromStdString(whole))
                                                           : std::nullopt);
        case MissingValueRole: return !present;
        default: return {};
    }
}

QVariant DocumentTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnTotal) return {};
    if (section == documentIDColumn) {
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return QStringLiteral("Document ID");
        return {};
    }
    const QString title =
        ui::shownData(documenttable::fieldColumnTitle(documenttable::fieldName(fieldNames_, section - 1)));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return title;
        case Qt::ToolTipRole: return ui::plainToolTip(documenttable::fieldColumnToolTip(title));
        case PlainToolTipRole: return documenttable::fieldColumnToolTip(title);
        default: return {};
    }
}

Qt::ItemFlags DocumentTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tamrel::app
