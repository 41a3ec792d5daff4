#pragma once

namespace vornalux::service {

class Router;
class ServiceContext;

// Sign-in, device sessions, credits, wallet and checkout pages, health, dashboard, products and files.
void registerCoreRoutes(ServiceContext& context, Router& router);

void registerAccountRoutes(ServiceContext& context, Router& router);
void registerWalletRoutes(ServiceContext& context, Router& router);
void registerProductRoutes(ServiceContext& context, Router& router);

} // namespace vornalux::service
