#include "Window/WindowPlacement.h"

#include <algorithm>

namespace tamrel::app::windowplacement {

namespace {

// One coordinate of a window that cannot step whole onto the screen: as far
// along as the screen leaves room for, but never where the opener stands
// (a window larger than the screen steps on regardless).
int alongOneSide(int next, int opener, int length, int start, int end) {
    int place = next;
    if (place + length > end) place = std::max(start, end - length);
    return place == opener ? next : place;
}

}  // namespace

QRect cascadedFrame(const QRect& opener, QSize frameSize, const QSize& minimumSize, const QRect& available,
                    int step) {
    frameSize = frameSize.expandedTo(minimumSize);
    const auto fits = [&](const QPoint& at) { return available.contains(QRect(at, frameSize)); };
    const QPoint next = opener.topLeft() + QPoint(step, step);
    if (fits(next)) return {next, frameSize};
    if (available.topLeft() != opener.topLeft() && fits(available.topLeft())) return {available.topLeft(), frameSize};
    return {QPoint(alongOneSide(next.x(), opener.x(), frameSize.width(), available.left(), available.right() + 1),
                   alongOneSide(next.y(), opener.y(), frameSize.height(), available.top(), available.bottom() + 1)),
            frameSize};
}

}  // namespace tamrel::app::windowplacement
