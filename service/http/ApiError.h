/*
 * Maps domain error kinds to HTTP status codes in one inline function, so that code raising a
 * `DomainError` needs no knowledge of HTTP.
 */
#pragma once

#include "domain/DomainError.h"

namespace vornalux::service {

// How each kind of domain failure is answered over HTTP.
inline int httpStatusOf(DomainError::Kind kind) {
    // There is no `default`, so compilers that check enum switches can warn when a new kind lacks
    // a case.
    switch (kind) {
    case DomainError::Kind::Invalid:
        return 400;
    case DomainError::Kind::Unauthenticated:
        return 401;
    case DomainError::Kind::InsufficientCredits:
        return 402;
    case DomainError::Kind::Forbidden:
        return 403;
    case DomainError::Kind::NotFound:
        return 404;
    case DomainError::Kind::Conflict:
        return 409;
    case DomainError::Kind::TooLarge:
        return 413;
    case DomainError::Kind::UnsupportedMedia:
        return 415;
    case DomainError::Kind::TooManyRequests:
        return 429;
    case DomainError::Kind::Failed:
        return 500;
    case DomainError::Kind::Unavailable:
        return 503;
    case DomainError::Kind::StorageFull:
        return 507;
    }
    // Reached for a value without a case above.
    return 500;
}

} // namespace vornalux::service
