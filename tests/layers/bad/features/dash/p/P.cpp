#include "features/proj/p/P.h"
#include "features/auth/a/A.h"
#include "app/r/R.h"
