/*
 * Passes the context and router straight to registerStudioHttpRoutes, which adds the studio's
 * endpoints.
 */
#include "studio/StudioRoutes.h"

#include "ServiceContext.h"
#include "http/Router.h"
#include "studio/StudioHttp.h"

namespace vornalux::service {

void registerStudioRoutes(ServiceContext& context, Router& router) {
    registerStudioHttpRoutes(context, router);
}

} // namespace vornalux::service
