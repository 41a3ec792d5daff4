#pragma once

#include <QImage>

namespace render {

// A simple cut-out for product photos shot on a plain background: the background colour is estimated from
// the image's borders, every pixel reachable from the border that is close to it becomes transparent, and
// the edge gets a soft ramp. The result is cropped to the product with a small margin.
// An image whose border is not plain (the estimate would eat the product) comes back whole and opaque.
QImage removeBackground(const QImage& photo);

} // namespace render
