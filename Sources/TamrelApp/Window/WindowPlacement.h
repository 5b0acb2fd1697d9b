#pragma once
// Where a window opened from another one (New Window) goes: down and to the
// right of the window that asked for it, as desktop programs cascade their
// windows, and whole on the screen. The frames are the windows' outer
// rectangles, with what a window manager draws around them.

#include <QRect>
#include <QSize>

namespace tamrel::app::windowplacement {

// How far each new window steps down and to the right.
inline constexpr int cascadeStep = 32;

// The frame of the new window, of `frameSize` (no smaller than
// `minimumSize`): one step down and right of `opener`. When that would leave
// the screen's `available` area, the cascade starts again at its top left
// corner, unless the opener stands there. On a screen with no room for a
// whole step, the window steps as far as the screen
// allows, and a window larger than the screen steps on past its edge.
QRect cascadedFrame(const QRect& opener, QSize frameSize, const QSize& minimumSize, const QRect& available,
                    int step = cascadeStep);

}  // namespace tamrel::app::windowplacement
