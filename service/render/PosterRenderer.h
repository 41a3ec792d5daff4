#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>

namespace render {

// Renders a poster from a draft's canvas schema onto its template's layout. The schema carries the texts
// ("title", "subtitle", "selling_point", "price", "cta") and "visual_direction"; the layout carries
// "poster_type", "width", "height", "background" {"from", "to"}, "accent_color", "text_color",
// "text_align" and "product_area" (fractions of the canvas). Missing entries take the poster type's
// defaults, so an empty layout still gives a finished poster. reference may be null.
QImage renderPoster(const QJsonObject& layout, const QJsonObject& canvas, const QImage& reference);

} // namespace render
