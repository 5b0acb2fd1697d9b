#pragma once
#include "Base/Other.h"
#include "Left/Left.h"
#include <Right/Angled.h>
