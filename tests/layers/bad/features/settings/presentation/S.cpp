#include "features/update/application/C.h"
#include "features/update/presentation/G.h"
#include "features/dash/application/A.h"
#include "features/proj/domain/M.h"
