#include "Window/DocumentTableModel.h"

#include "Values/Presentation.h"

#include <algorithm>
#include <numeric>

namespace tamrel::app {

namespace {

constexpr char searchSeparator = '\x1F';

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

// Tooltips are rich text when they look like it: data goes in escaped.
QString escapedToolTip(const QString& plain) {
    if (plain.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>") + plain.toHtmlEscaped() + QStringLiteral("</p>");
}

// Each of `count` items' place among the distinct items in the order of
// `compare` (a strict weak order): equal items share a place.
template <typename Compare>
std::vector<std::uint32_t> rankOf(std::size_t count, Compare compare) {
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return compare(a, b) == ComparisonResult::ascending; });
    std::vector<std::uint32_t> ranks(count);
    std::uint32_t rank = 0;
    for (std::size_t position = 0; position < count; ++position) {
        if (position > 0 && compare(order[position - 1], order[position]) != ComparisonResult::same) ++rank;
        ranks[static_cast<std::size_t>(order[position])] = rank;
    }
    return ranks;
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

void DocumentTableModel::setDocuments(std::vector<FirestoreDocument> documents) {
    beginResetModel();
    documents_ = std::move(documents);
    const std::size_t count = documents_.size();

    auto names = documenttable::visibleFieldNames(documents_);
    fieldNames_ = std::move(names);
    auto identity = documenttable::tableSchemaIdentity(fieldNames_);
    const bool identityChanged = identity != schemaIdentity_;
    schemaIdentity_ = std::move(identity);

    rows_.clear();
    rows_.resize(count);
    idKeys_.clear();
    idKeys_.resize(count);
    sortValuesByField_.clear();
    ordinalsByField_.clear();
    indexOfID_.clear();
    indexOfID_.reserve(count);
    searchPreparedRows_ = 0;

    std::array<std::vector<SortValue>*, documenttable::fieldSlotCount> slotValues{};
    for (std::size_t slot = 0; slot < fieldNames_.size(); ++slot) {
        auto& values = sortValuesByField_[fieldNames_[slot]];
        values.resize(count);
        slotValues[slot] = &values;
    }

    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        const auto& document = documents_[index];
        Row& row = rows_[index];
        row.id = document.id();
        idKeys_[index] = presentation::fileBrowserSortKey(row.id);
        row.searchText = presentation::lowercased(row.id);
        row.searchText += searchSeparator;
        for (std::size_t slot = 0; slot < fieldNames_.size(); ++slot) {
            const FirestoreValue* value = document.fields.get(fieldNames_[slot]);
            if (!value) continue;  // the sort value stays "missing"
            text = value->displayText();
            row.present = static_cast<std::uint8_t>(row.present | (1u << slot));
            if (hasLineBreak(text)) {
                row.cells[slot] = oneLine(text);
                row.full[slot] = text;
                row.cut = static_cast<std::uint8_t>(row.cut | (1u << slot));
            } else {
                row.cells[slot] = text;
            }
            row.searchText += presentation::lowercased(text);
            row.searchText += searchSeparator;
            (*slotValues[slot])[index] = SortValue::of(value, &text);
        }
        indexOfID_.try_emplace(row.id, static_cast<int>(index));
    }
    idOrdinals_ = rankOf(count, [&](int a, int b) {
        const int order = idKeys_[static_cast<std::size_t>(a)].compare(idKeys_[static_cast<std::size_t>(b)]);
        return order < 0 ? ComparisonResult::ascending
                         : (order > 0 ? ComparisonResult::descending : ComparisonResult::same);
    });

    sortRows();
    filterRows();
    endResetModel();
    if (searchPreparedRows_ < count) {
        searchPreparation_->start();
    } else {
        searchPreparation_->stop();
    }
    if (identityChanged) Q_EMIT schemaIdentityChanged();
}

void DocumentTableModel::prepareSearchTextsOfOtherFields(std::size_t end) {
    end = std::min(end, documents_.size());
    for (std::size_t index = searchPreparedRows_; index < end; ++index) {
        Row& row = rows_[index];
        for (const auto& [name, value] : documents_[index].fields) {
            if (std::find(fieldNames_.begin(), fieldNames_.end(), name) != fieldNames_.end()) continue;
            row.searchText += presentation::lowercased(value.displayText());
            row.searchText += searchSeparator;
        }
    }
    searchPreparedRows_ = std::max(searchPreparedRows_, end);
    if (searchPreparedRows_ >= documents_.size()) searchPreparation_->stop();
}

void DocumentTableModel::prepareNextSearchTexts() {
    // Small steps keep the window responsive while a large page comes in.
    prepareSearchTextsOfOtherFields(searchPreparedRows_ + 250);
}

const std::vector<SortValue>& DocumentTableModel::sortValues(const std::string& fieldName) {
    auto found = sortValuesByField_.find(fieldName);
    if (found != sortValuesByField_.end()) return found->second;
    std::vector<SortValue> values(documents_.size());
    for (std::size_t index = 0; index < documents_.size(); ++index) {
        values[index] = SortValue::of(documents_[index].fields.get(fieldName));
    }
    return sortValuesByField_.emplace(fieldName, std::move(values)).first->second;
}

const std::vector<std::uint32_t>& DocumentTableModel::ordinals(const std::string& fieldName) {
    auto found = ordinalsByField_.find(fieldName);
    if (found != ordinalsByField_.end()) return found->second;
    const SortValue* values = sortValues(fieldName).data();
    auto ranks = rankOf(documents_.size(), [values](int a, int b) {
        return DocumentSortComparator::compareValues(values[a], values[b]);
    });
    return ordinalsByField_.emplace(fieldName, std::move(ranks)).first->second;
}

void DocumentTableModel::sortRows() {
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

    sorted_.resize(documents_.size());
    std::iota(sorted_.begin(), sorted_.end(), 0);
    std::stable_sort(sorted_.begin(), sorted_.end(), [&](int a, int b) {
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
    });
}

bool DocumentTableModel::rowMatches(std::size_t index, const std::string& foldedNeedle) const {
    if (foldedNeedle.find(searchSeparator) == std::string::npos) {
        return rows_[index].searchText.find(foldedNeedle) != std::string::npos;
    }
    // A filter holding the separator itself: field by field.
    const std::string needle = filterText_.toStdString();
    const auto& document = documents_[index];
    if (presentation::containsIgnoringCase(rows_[index].id, needle)) return true;
    return std::any_of(document.fields.begin(), document.fields.end(), [&](const auto& entry) {
        return presentation::containsIgnoringCase(entry.second.displayText(), needle);
    });
}

void DocumentTableModel::filterRows() {
    shown_.clear();
    if (filterText_.isEmpty()) {
        shown_ = sorted_;
    } else {
        prepareSearchTextsOfOtherFields(documents_.size());
        const std::string needle = presentation::lowercased(filterText_.toStdString());
        shown_.reserve(sorted_.size());
        for (int index : sorted_) {
            if (rowMatches(static_cast<std::size_t>(index), needle)) shown_.push_back(index);
        }
    }
    rowOfDocument_.assign(documents_.size(), -1);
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
    return documents_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])];
}

const std::string& DocumentTableModel::documentIDAt(int row) const {
    return rows_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(row)])].id;
}

int DocumentTableModel::rowOfDocumentID(const std::string& id) const {
    auto found = indexOfID_.find(id);
    if (found == indexOfID_.end()) return -1;
    return rowOfDocument_[static_cast<std::size_t>(found->second)];
}

std::vector<std::string> DocumentTableModel::shownDocumentIDs() const {
    std::vector<std::string> ids;
    ids.reserve(shown_.size());
    for (int index : shown_) ids.push_back(rows_[static_cast<std::size_t>(index)].id);
    return ids;
}

int DocumentTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int DocumentTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

QVariant DocumentTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(shown_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(shown_[static_cast<std::size_t>(index.row())])];
    const int column = index.column();
    if (role == DocumentIDRole) return QString::fromStdString(row.id);
    if (role == Qt::FontRole) return cellFont_;
    if (column == documentIDColumn) {
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole: return QString::fromStdString(row.id);
            default: return {};
        }
    }
    const auto slot = static_cast<std::size_t>(column - 1);
    const bool present = (row.present >> slot) & 1u;
    const auto whole = [&] {
        return QString::fromStdString(((row.cut >> slot) & 1u) ? row.full[slot] : row.cells[slot]);
    };
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return present ? QString::fromStdString(row.cells[slot]) : documenttable::fieldCellText(std::nullopt);
        case Qt::ToolTipRole:
            return escapedToolTip(documenttable::fieldCellToolTip(present ? std::optional<QString>(whole()) : std::nullopt));
        case PlainToolTipRole:
            return documenttable::fieldCellToolTip(present ? std::optional<QString>(whole()) : std::nullopt);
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
    const QString title = documenttable::fieldColumnTitle(documenttable::fieldName(fieldNames_, section - 1));
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return title;
        case Qt::ToolTipRole: return escapedToolTip(documenttable::fieldColumnToolTip(title));
        case PlainToolTipRole: return documenttable::fieldColumnToolTip(title);
        default: return {};
    }
}

Qt::ItemFlags DocumentTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}  // namespace tamrel::app
