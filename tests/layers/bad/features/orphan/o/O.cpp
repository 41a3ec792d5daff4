#include "core/x/X.h"
