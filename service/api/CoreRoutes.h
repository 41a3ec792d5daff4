#pragma once

#include <QString>

namespace vornalux::service {

class Router;
class ServiceContext;

// Sign-in, device sessions, credits, wallet and checkout pages, health, dashboard, products and files.
void registerCoreRoutes(ServiceContext& context, Router& router);

void registerAccountRoutes(ServiceContext& context, Router& router);
void registerWalletRoutes(ServiceContext& context, Router& router);
void registerProductRoutes(ServiceContext& context, Router& router);
// Image workspaces, copy, materials, posters, batch runs and jobs.
void registerStudioRoutes(ServiceContext& context, Router& router);
// Only with --updates-dir: the update manifests and archives in that folder.
void registerUpdateRoutes(ServiceContext& context, Router& router);
// The file `name` directly inside `updatesDir`, resolved; empty for a name that is not a plain file name or
// that leads (through a link) outside the folder.
QString resolveUpdateFile(const QString& updatesDir, const QString& name);

} // namespace vornalux::service
