#include "features/dash/p/P.h"
#include "app/r/R.h"
