#pragma once

// What the document table shows, as plain functions of the store's values and
// the table's own state (filter text, sort order): the field columns, their
// widths, the sentences and which state panel covers the rows.

#include "Values/Models.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tamrel::app {

namespace documenttable {

inline constexpr int fieldSlotCount = 6;

// The top-level field names most documents hold, at most six: by the number
// of documents holding them, then by name in the file-browser order.
std::vector<std::string> visibleFieldNames(const std::vector<FirestoreDocument>& documents);
// The same from counts kept as documents come in: how many documents hold
// each name, the names being views into the documents' own keys.
using FieldNameCounts = std::unordered_map<std::string_view, std::size_t>;
void countFieldNames(std::span<const FirestoreDocument> documents, FieldNameCounts& counts);
std::vector<std::string> visibleFieldNames(const FieldNameCounts& counts);
// The name in a slot, none past the end of the list.
std::optional<std::string> fieldName(const std::vector<std::string>& names, int slot);
// The names joined by U+001F: when it changes, the columns start afresh.
std::string tableSchemaIdentity(const std::vector<std::string>& names);

// "Showing 3 loaded rows." or "...; load more to include the next page."
QString loadedRowsScopeText(std::size_t loadedCount, bool hasNextPage);
QString documentAccessibilityLabel(const std::optional<std::string>& selectedCollection);
QString windowTitle(const std::optional<std::string>& selectedCollection);

// The heading of a field column: its name, "" for a slot without one.
QString fieldColumnTitle(const std::optional<std::string>& name);
// The help of a field column.
QString fieldColumnToolTip(const QString& title);
// A field cell: the value's display text, or an em dash when the document
// lacks the field; its tooltip is the whole value or "Field is not present".
QString fieldCellText(const std::optional<QString>& value);
QString fieldCellToolTip(const std::optional<QString>& value);

struct ColumnWidths {
    int minimum = 0;
    int ideal = 0;
    int maximum = 0;
    friend bool operator==(const ColumnWidths&, const ColumnWidths&) = default;
};
// From the width of the heading drawn in the semibold system font (none for
// an empty heading) and the column's minimum.
ColumnWidths columnWidths(std::optional<double> titleWidth, int minimum);
inline constexpr int documentIDMinimumWidth = 150;
inline constexpr int fieldMinimumWidth = 104;

// --- State panels ---------------------------------------------------------------

enum class Panel {
    none,
    collectionLoading,
    documentLoading,
    loadError,
    noCollection,
    filterEmpty,
    queryEmpty,
    collectionEmpty,
};

struct PanelInputs {
    bool isLoadingCollections = false;
    bool isLoadingDocuments = false;
    bool hasDocuments = false;             // the store holds loaded documents
    std::optional<std::string> loadError;  // documentLoadError
    std::optional<std::string> selectedCollection;
    bool hasCollections = false;
    bool hasFilteredRows = false;  // some row passes the filter
    bool filterIsEmpty = true;
    bool hasLastQuery = false;
    bool isDemo = false;
};

// The first state that applies, in the table's order of precedence.
Panel panel(const PanelInputs& inputs);

struct PanelButton {
    QString text;
    QString identifier;
    friend bool operator==(const PanelButton&, const PanelButton&) = default;
};

// The content-unavailable panels (load error to collection empty).
struct PanelContent {
    QString identifier;
    QString title;
    QString symbol;
    QString description;
    std::optional<PanelButton> button;
};
PanelContent panelContent(Panel panel, const PanelInputs& inputs);
// The identifier of any panel; empty for none.
QString panelIdentifier(Panel panel);

// The loading placeholder's heading ("Loading users…") and accessibility
// label (without the ellipsis).
QString loadingHeading(const std::optional<std::string>& collection);
QString loadingAccessibilityLabel(const std::optional<std::string>& collection);

// The document the inspector shows after the selection became `selected`:
// the one inspected now while it is still selected (so its unsaved draft
// stays), else the table's current row when that is selected, else the first
// selected ID. Nothing to change while nothing is selected.
std::optional<std::string> inspectedDocumentAfterSelection(const std::set<std::string>& selected,
                                                           const std::optional<std::string>& inspected,
                                                           const std::optional<std::string>& currentRow);

}  // namespace documenttable
}  // namespace tamrel::app
