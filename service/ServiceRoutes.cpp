#include "ServiceContext.h"
#include "api/CoreRoutes.h"
#include "studio/StudioHttp.h"

namespace vornalux::service {

void ServiceContext::registerRoutes(Router& router) {
    registerCoreRoutes(*this, router);
    registerStudioHttpRoutes(*this, router);
}

} // namespace vornalux::service
