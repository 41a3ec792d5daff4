#pragma once

#include <string>
#include <vector>

namespace vornalux::service {

class Connection;

// Applies the core schema. Each area may keep its own numbered track of steps (the studio does), recorded
// in schema_migrations, so areas can grow their tables independently and every step runs exactly once.
void migrate(Connection& connection);
void migrateTrack(Connection& connection, const std::string& track, const std::vector<std::string>& steps);

} // namespace vornalux::service
