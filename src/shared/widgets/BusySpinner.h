#pragma once

// The spinner lives in the kit now; this keeps older includes building.
#include "shared/kit/BusySpinner.h"
