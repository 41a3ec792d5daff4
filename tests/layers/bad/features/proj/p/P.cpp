#include "features/dash/p/P.h"
#include "features/studio/d/D.h"
