/*
 * Turns the loaded documents and the table's state into the columns, widths, sentences and state
 * panels shown around the rows. Field names are counted per document, ranked into at most six
 * column names, and then read slot by slot for headings and tooltips. Panels take two steps: one
 * function picks the first state that applies, and another fills in its wording from the same
 * inputs. Nothing is kept between calls; the counts belong to the caller.
 */
#include "Window/DocumentTablePresenter.h"

#include "Values/Presentation.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tamrel::app::documenttable {

std::vector<std::string> visibleFieldNames(const std::vector<FirestoreDocument>& documents) {
    FieldNameCounts counts;
    countFieldNames(documents, counts);
    return visibleFieldNames(counts);
}

// Adds to the counts already there and never clears them, so a caller can pass just the documents
// of a new page. The documents' keys have to stay in place for as long as the counts are used.
void countFieldNames(std::span<const FirestoreDocument> documents, FieldNameCounts& counts) {
    // The names are views into the documents' own keys: no copies while
    // counting.
    for (const auto& document : documents) {
        for (const auto& entry : document.fields) ++counts[entry.first];
    }
}

std::vector<std::string> visibleFieldNames(const FieldNameCounts& counts) {
    std::vector<std::pair<std::string_view, std::size_t>> ranked(counts.begin(), counts.end());
    // The sort below needs a middle position inside the list: nine names keep six, two names keep
    // two, and no documents give an empty result.
    const std::size_t kept = std::min<std::size_t>(fieldSlotCount, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(),
                      [](const auto& a, const auto& b) {
                          // Names held by equally many documents fall through to the name order;
                          // otherwise their columns would depend on the hash map's iteration
                          // order.
                          if (a.second != b.second) return a.second > b.second;
                          return presentation::lessLikeFileBrowser(a.first, b.first);
                      });
    std::vector<std::string> names;
    names.reserve(kept);
    // The views become owned strings here, so the result stays valid after the documents are gone.
    for (std::size_t index = 0; index < kept; ++index) names.emplace_back(ranked[index].first);
    return names;
}

// With two names, slot 1 gives the second and slot 2 gives none, which the heading and tooltip
// functions turn into an empty title and "Unused field column".
std::optional<std::string> fieldName(const std::vector<std::string>& names, int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size()) return std::nullopt;
    return names[static_cast<std::size_t>(slot)];
}

// The separator keeps different lists apart: "ab", "c" and "a", "bc" would otherwise both join to
// "abc". Order counts too, so swapping two columns changes the identity.
std::string tableSchemaIdentity(const std::vector<std::string>& names) {
    std::string identity;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) identity += '\x1F';
        identity += names[index];
    }
    return identity;
}

QString loadedRowsScopeText(std::size_t loadedCount, bool hasNextPage) {
    QString text = QStringLiteral("Showing %1 loaded row").arg(loadedCount);
    // Zero takes the plural as well: "Showing 0 loaded rows."
    if (loadedCount != 1) text += QLatin1Char('s');
    text += hasNextPage ? QStringLiteral("; load more to include the next page.") : QStringLiteral(".");
    return text;
}

QString documentAccessibilityLabel(const std::optional<std::string>& selectedCollection) {
    return QStringLiteral("Documents in ") +
           (selectedCollection ? QString::fromStdString(*selectedCollection) : QStringLiteral("collection"));
}

QString windowTitle(const std::optional<std::string>& selectedCollection) {
    return selectedCollection ? QString::fromStdString(*selectedCollection) : QStringLiteral("Documents");
}

QString fieldColumnTitle(const std::optional<std::string>& name) {
    return name ? QString::fromStdString(*name) : QString();
}

QString fieldColumnToolTip(const QString& title) {
    return title.isEmpty() ? QStringLiteral("Unused field column") : QStringLiteral("Field: ") + title;
}

// Only a missing field gets the dash. A value whose display text is empty stays an empty cell, so
// the two can be told apart.
QString fieldCellText(const std::optional<QString>& value) { return value ? *value : QStringLiteral("\u2014"); }

QString fieldCellToolTip(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("Field is not present");
}

// Keeps minimum <= ideal <= maximum for whatever heading is measured. A heading 80.2 wide with a
// minimum of 104 measures 81 + 56 = 137 and gives 137, 150 and 420. One 400.5 wide measures 457
// and gives 457, 457 and 577, so a long heading can still be widened by 120.
ColumnWidths columnWidths(std::optional<double> titleWidth, int minimum) {
    // Without a heading the fixed widths apply, raised where the column's minimum is larger: 104
    // gives 104, 140 and 260.
    if (!titleWidth) return {minimum, std::max(140, minimum), std::max(260, minimum)};
    const int measured = static_cast<int>(std::ceil(*titleWidth)) + 56;
    const int least = std::max(measured, minimum);
    return {least, std::max(150, least), std::max(420, least + 120)};
}

// The order of the tests is the precedence, so moving one changes which panel wins when several
// states hold at once.
Panel panel(const PanelInputs& in) {
    if (in.isLoadingCollections) return Panel::collectionLoading;
    // Loading and errors cover the table only while it holds no documents; rows already loaded
    // stay visible while more are fetched or after that fails.
    if (in.isLoadingDocuments && !in.hasDocuments) return Panel::documentLoading;
    // Tested before the missing collection, because an error can also be present with none
    // selected; the panel's title then speaks of collections.
    if (in.loadError && !in.hasDocuments) return Panel::loadError;
    if (!in.selectedCollection) return Panel::noCollection;
    // A filter text that leaves no rows takes precedence over an empty query or collection, so the
    // panel offers to clear the filter even when nothing was loaded.
    if (!in.hasFilteredRows && !in.filterIsEmpty) return Panel::filterEmpty;
    if (!in.hasFilteredRows && in.hasLastQuery) return Panel::queryEmpty;
    if (!in.hasFilteredRows) return Panel::collectionEmpty;
    return Panel::none;
}

QString panelIdentifier(Panel panel) {
    switch (panel) {
        case Panel::none: return {};
        case Panel::collectionLoading: return QStringLiteral("collection-loading-state");
        case Panel::documentLoading: return QStringLiteral("document-loading-state");
        case Panel::loadError: return QStringLiteral("document-load-error");
        case Panel::noCollection: return QStringLiteral("no-collection-state");
        case Panel::filterEmpty: return QStringLiteral("filter-empty-state");
        case Panel::queryEmpty: return QStringLiteral("query-empty-state");
        case Panel::collectionEmpty: return QStringLiteral("collection-empty-state");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

// Expects the panel chosen from these same inputs, since the wording depends on them: whether a
// collection is selected, whether collections exist and whether this is the demo.
PanelContent panelContent(Panel panel, const PanelInputs& in) {
    PanelContent content;
    content.identifier = panelIdentifier(panel);
    switch (panel) {
        case Panel::loadError:
            content.title = in.selectedCollection ? QStringLiteral("Could not load documents")
                                                  : QStringLiteral("Could not load collections");
            content.symbol = QStringLiteral("exclamationmark.arrow.triangle.2.circlepath");
            // The error's own text is the description; it is empty if the panel is asked for
            // without an error.
            content.description = QString::fromStdString(in.loadError.value_or(""));
            content.button = PanelButton{QStringLiteral("Retry"), QStringLiteral("document-load-retry")};
            break;
        case Panel::noCollection:
            content.title = in.hasCollections ? QStringLiteral("Choose a collection") : QStringLiteral("No collections yet");
            content.symbol = QStringLiteral("rectangle.stack.badge.questionmark");
            content.description = in.hasCollections
                                      ? QStringLiteral("Select a collection in the sidebar to load its documents.")
                                      : QStringLiteral("This database has no root collections to browse.");
            break;
        case Panel::filterEmpty:
            content.title = QStringLiteral("No matching loaded documents");
            content.symbol = QStringLiteral("line.3.horizontal.decrease.circle");
            content.description = QStringLiteral(
                "The local filter searched only the rows currently loaded. Change or clear the filter.");
            content.button = PanelButton{QStringLiteral("Clear Filter"), QStringLiteral("clear-filter")};
            break;
        case Panel::queryEmpty:
            content.title = QStringLiteral("Query returned no documents");
            content.symbol = QStringLiteral("magnifyingglass");
            content.description = QStringLiteral(
                "No loaded document matched this server or demo query. Adjust the query or return to the collection.");
            content.button = PanelButton{QStringLiteral("Show Collection"), QStringLiteral("show-collection")};
            break;
        case Panel::collectionEmpty:
            content.title = QStringLiteral("No documents in this collection");
            content.symbol = QStringLiteral("doc");
            content.description =
                in.isDemo ? QStringLiteral("This sample collection is intentionally empty. Choose another demo collection.")
                          : QStringLiteral(
                                "Create a document after explicitly enabling writes, or choose another collection.");
            break;
        // The loading states carry just their identifier, their text coming from the loading
        // heading functions; for no panel even the identifier is empty.
        case Panel::none:
        case Panel::collectionLoading:
        case Panel::documentLoading: break;
    }
    return content;
}

QString loadingAccessibilityLabel(const std::optional<std::string>& collection) {
    return QStringLiteral("Loading ") +
           (collection ? QString::fromStdString(*collection) : QStringLiteral("documents"));
}

// Built from the accessibility label, so the visible and the spoken wording can't drift apart.
QString loadingHeading(const std::optional<std::string>& collection) {
    return loadingAccessibilityLabel(collection) + QStringLiteral("\u2026");
}

std::optional<std::string> inspectedDocumentAfterSelection(const std::set<std::string>& selected,
                                                           const std::optional<std::string>& inspected,
                                                           const std::optional<std::string>& currentRow) {
    // An empty selection returns the inspected document unchanged, which also guarantees a first
    // element for the last line.
    if (selected.empty()) return inspected;
    if (inspected && selected.contains(*inspected)) return inspected;
    if (currentRow && selected.contains(*currentRow)) return currentRow;
    // The set is ordered by the ID strings, so this is the smallest ID in that order, not
    // necessarily the topmost selected row.
    return *selected.begin();
}

}  // namespace documenttable
