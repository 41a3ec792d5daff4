#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>

class QPainter;

// Small line icons drawn with QPainter, so the client ships no icon font and the glyphs stay crisp at any
// scale. Unknown names draw nothing.
namespace GlyphIcon {

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& colour);
// The glyph as an icon, for buttons and text fields.
QIcon icon(const QString& name, const QColor& colour, int size = 20);

} // namespace GlyphIcon
