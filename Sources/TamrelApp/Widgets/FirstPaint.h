#pragma once
// Work that the first sight of a window does not need (reading the saved
// accounts, preparing the recovery step, ...) waits until the window has
// painted once, so the person starting Tamrel sees the window as early as it
// can be drawn.

#include <QWidget>

#include <chrono>
#include <functional>

namespace tamrel::app {

// Runs `work` once from the event loop after `window` has painted for the
// first time, or after `fallback` if it has not painted by then (a window
// that is never exposed, such as one started minimised). Nothing runs when
// the window is destroyed first.
void runAfterFirstPaint(QWidget* window, std::function<void()> work,
                        std::chrono::milliseconds fallback = std::chrono::milliseconds(1000));

}  // namespace tamrel::app
