// Outside the rooms, in the folder of Core's rooms: above them, below App's.
#include "Right/Right.h"
#include "Left/Left.h"
#include "Top/Top.h"
#include <vector>
