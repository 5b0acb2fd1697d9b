#include "Right/Right.h"
#include "Left/Left.h"
  #  include "Top/Top.h"
// #include "Top/Top.h"
