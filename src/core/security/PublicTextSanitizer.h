#pragma once

#include <QString>

#include <exception>

// Scrubs texts from the service or the transport before anyone sees them: provider and model assignments
// become a neutral engine marker, credentials are blanked and vendor names become the public engine name.
namespace PublicTextSanitizer {

QString sanitize(const QString& text);

// The text form of any error, scrubbed.
QString sanitizeObject(const QString& text);
QString sanitizeObject(const std::exception& error);

} // namespace PublicTextSanitizer
