#pragma once

namespace vornalux::service {

class Router;
class ServiceContext;

// Product copy, image workspaces, templates, materials, posters, batch runs and jobs.
void registerStudioRoutes(ServiceContext& context, Router& router);

} // namespace vornalux::service
