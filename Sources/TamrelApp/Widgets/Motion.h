#pragma once
// "Reduce motion": Qt has no such setting, so TAMREL_REDUCE_MOTION=1 in the
// environment turns the slide and shimmer animations off.

namespace tamrel::app::ui {

// Read anew on each call.
bool reduceMotion();

}  // namespace tamrel::app::ui
