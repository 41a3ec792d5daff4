#pragma once

#include "features/studio/domain/CreditAccess.h"

class Container;

// The balance as the session controller last saw it, and its reload.
CreditAccess sessionCreditAccess(Container& container);
