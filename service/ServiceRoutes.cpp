#include "ServiceContext.h"
#include "api/CoreRoutes.h"

namespace vornalux::service {

void ServiceContext::registerRoutes(Router& router) {
    registerCoreRoutes(*this, router);
    registerStudioRoutes(*this, router);
}

} // namespace vornalux::service
