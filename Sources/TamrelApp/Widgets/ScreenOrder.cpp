/*
 * Turns widget positions into a reading order in two passes. The widgets are first sorted by top
 * edge; then the topmost one not yet taken opens a row, the row collects the others that belong to
 * it, and it is sorted sideways before being appended.
 */
#include "Widgets/ScreenOrder.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tamrel::app::ui {

QList<QWidget*> inScreenOrder(const QWidget* window, QList<QWidget*> widgets) {
    struct Placed {
        QWidget* widget;
        QRect rect;
    };
    std::vector<Placed> placed;
    placed.reserve(static_cast<std::size_t>(widgets.size()));
    // Widgets may have different parents, so their corners are mapped into the window's
    // coordinates to be comparable; mapTo() needs the window to be an ancestor.
    for (QWidget* widget : widgets) placed.push_back({widget, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())});
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.rect.top() < b.rect.top(); });
    const bool rightToLeft = window->layoutDirection() == Qt::RightToLeft;
    QList<QWidget*> order;
    std::vector<bool> taken(placed.size(), false);
    for (std::size_t first = 0; first < placed.size(); ++first) {
        if (taken[first]) continue;
        const QRect band = placed[first].rect;
        std::vector<Placed> row;
        for (std::size_t index = first; index < placed.size(); ++index) {
            // With a band from 10 to 29, a widget at top 14 and height 30 has its middle at 28 and
            // joins; at top 20 the middle is 34 and it waits for a later row.
            const int middle = placed[index].rect.center().y();
            if (!taken[index] && middle >= band.top() && middle <= band.bottom()) {
                taken[index] = true;
                row.push_back(placed[index]);
            }
        }
        std::stable_sort(row.begin(), row.end(), [rightToLeft](const Placed& a, const Placed& b) {
            return rightToLeft ? a.rect.right() > b.rect.right() : a.rect.left() < b.rect.left();
        });
        for (const Placed& entry : row) order.append(entry.widget);
    }
    return order;
}

}  // namespace tamrel::app::ui
