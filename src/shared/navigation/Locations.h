#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Every location of the client, written once. Pages build locations through these, never by hand; the
// route table of the application frame maps them to pages.
namespace Locations {

inline constexpr QStringView launch = u"/launch";
inline constexpr QStringView dashboard = u"/dashboard";
inline constexpr QStringView products = u"/products";
inline constexpr QStringView projects = u"/projects"; // older name of the products page
inline constexpr QStringView productImages = u"/product-images";
inline constexpr QStringView productCopy = u"/product-copy";
inline constexpr QStringView batchGeneration = u"/batch-generation";
inline constexpr QStringView posterEditor = u"/poster-editor";
inline constexpr QStringView materials = u"/materials";
inline constexpr QStringView jobs = u"/jobs";
inline constexpr QStringView billing = u"/billing";
inline constexpr QStringView settings = u"/settings";

// A path with the "productId" query, the id percent-encoded so that any text comes back unchanged.
QString withProduct(QStringView path, const QString& productId);
inline QString productImagesFor(const QString& productId) {
    return withProduct(productImages, productId);
}
inline QString productCopyFor(const QString& productId) {
    return withProduct(productCopy, productId);
}
inline QString posterEditorFor(const QString& productId) {
    return withProduct(posterEditor, productId);
}

// The job monitor with one job picked out, the id percent-encoded like a product id.
QString jobFor(const QString& jobId);
// The "jobId" query parameter, decoded; absent when not given.
std::optional<QString> jobIdOf(const QString& location);

// The part of a location before any "?".
QString pathOf(const QString& location);
// The "productId" query parameter, decoded; absent when not given.
std::optional<QString> productIdOf(const QString& location);

} // namespace Locations
