#include "shared/w/W.h"
