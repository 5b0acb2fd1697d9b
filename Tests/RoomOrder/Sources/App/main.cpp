#include "Top/Top.h"
#include "Stray/Stray.h"
