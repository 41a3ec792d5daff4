#pragma once

#include "core/network/CreditAccess.h"

class Container;

// The balance as the session controller last saw it, and its reload.
CreditAccess sessionCreditAccess(Container& container);
