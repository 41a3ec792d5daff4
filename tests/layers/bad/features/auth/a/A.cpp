#include "features/dash/p/P.h"
