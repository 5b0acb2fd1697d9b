/*
 * Reports reduced motion only for the exact value "1"; unset or "true" gives false.
 */
#include "Widgets/Motion.h"

#include <QString>

namespace tamrel::app::ui {

bool reduceMotion() { return qEnvironmentVariable("TAMREL_REDUCE_MOTION") == QLatin1String("1"); }

}  // namespace tamrel::app::ui
