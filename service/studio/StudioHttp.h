#pragma once

namespace vornalux::service {

class Router;
class ServiceContext;

// Registers the studio endpoints and plugs the studio's jobs and templates into the dashboard.
void registerStudioHttpRoutes(ServiceContext& context, Router& router);

} // namespace vornalux::service
