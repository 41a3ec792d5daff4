#include "features/dash/p/P.h"
#include "shared/w/W.h"
#include "core/x/X.h"
