#pragma once
// The texts and rules of the workspace context bar: the crumbs of the open
// collection path and the write target.

#include "Store/WorkspaceTypes.h"
#include "Values/EnvironmentSafety.h"
#include "Widgets/Tones.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tamrel::app::contextbar {

// One crumb: the collection ID shown and the path it opens.
struct Crumb {
    std::string name;
    std::string path;
    friend bool operator==(const Crumb&, const Crumb&) = default;
};
// The collection IDs of the path (its even parts once empty parts are
// dropped), each opening the path up to it, document IDs included.
std::vector<Crumb> collectionCrumbs(const std::optional<std::string>& selectedCollection);

// The widths the crumbs' names are drawn in when the names may take
// `available` pixels in all: each name whole while all fit; else the widest
// give way first, cut to one width between them, and none is cut below
// `least` (room for "…" and a letter). A name drawn narrower than its whole
// width ends with "…".
std::vector<int> crumbNameWidths(const std::vector<int>& wholeWidths, int available, int least);

// Where staged changes would be written, and whether they may be now.
struct WriteTarget {
    QString text;
    QString symbol;
    QString tooltip;
    ui::Tone tone = ui::Tone::Secondary;
    friend bool operator==(const WriteTarget&, const WriteTarget&) = default;
};
// `writesAllowedNow` is the protection's answer for the current time.
WriteTarget writeTarget(WorkspaceMode mode, bool writesAllowedNow, const std::string& projectID,
                        const std::string& databaseID);
WriteTarget writeTarget(WorkspaceMode mode, const EnvironmentProtectionPolicy& protection, Instant now,
                        const std::string& projectID, const std::string& databaseID);

// The demo's badge, its tooltip and the note beside it.
QString demoBadgeText();
QString demoBadgeTooltip();
QString demoNote();
// The breadcrumb's text while no collection is open.
QString noCollectionText();

}  // namespace tamrel::app::contextbar
