#include "studio/StudioRoutes.h"

#include "ServiceContext.h"
#include "http/Router.h"

namespace vornalux::service {

void registerStudioRoutes(ServiceContext& context, Router& router) {
    (void)context;
    (void)router;
}

} // namespace vornalux::service
