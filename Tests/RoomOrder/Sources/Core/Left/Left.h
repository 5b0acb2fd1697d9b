#pragma once
#include "Base/Base.h"
#include "Right/Right.h"
