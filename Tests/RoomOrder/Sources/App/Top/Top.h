#pragma once
#include "Right/Right.h"
#include "Elsewhere/Thing.h"
#include "Local.h"
