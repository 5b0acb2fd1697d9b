#pragma once
#include "Base/../Right/Right.h"
#include <../Right/Right.h>
#include "Base/..hidden.h"
