/*
 * Passes both documents' fields to the differ; they are identical when it returns no entries.
 */
#include "Tools/EnvironmentComparison.h"

namespace tamrel {

std::vector<DocumentDiffEntry> EnvironmentDocumentComparison::entries() const {
    return DocumentDiffer::diff(source.fields, target.fields);
}

bool EnvironmentDocumentComparison::isIdentical() const { return entries().empty(); }

}  // namespace tamrel
