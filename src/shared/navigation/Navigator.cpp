/*
 * Forwards both static helpers to Locations, so the parsing rules live in one place.
 */
#include "shared/navigation/Navigator.h"

#include "shared/navigation/Locations.h"

QString Navigator::pathOf(const QString& location) {
    return Locations::pathOf(location);
}

std::optional<QString> Navigator::productIdOf(const QString& location) {
    return Locations::productIdOf(location);
}
