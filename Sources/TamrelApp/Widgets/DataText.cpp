#include "Widgets/DataText.h"

#include "Values/VisibleText.h"

namespace tamrel::app::ui {

QString shownData(std::string_view utf8) {
    if (!unicode::hasInvisibleFormatCharacters(utf8)) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    const std::string shown = unicode::withVisibleFormatCharacters(utf8);
    return QString::fromStdString(shown);
}

QString shownData(const QString& text) {
    // Every character of the set lies at or above U+00AD.
    bool mayHold = false;
    for (QChar c : text) {
        if (c.unicode() >= 0xAD) {
            mayHold = true;
            break;
        }
    }
    if (!mayHold) return text;
    return shownData(text.toStdString());
}

}  // namespace tamrel::app::ui
