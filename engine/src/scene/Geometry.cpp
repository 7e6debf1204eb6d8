/*
 * Affine maths for placing nodes: composing, rotating and inverting transforms, and finding the
 * upright box around a transformed rectangle. A product applies its right-hand factor first, so
 * parent * child takes a point through the child and then through the parent.
 */
#include "engine/Geometry.h"

#include <algorithm>

#include <cmath>

namespace engine {

Affine Affine::rotation(float degreesClockwise) {
  // Negated because positive angles turn clockwise where y grows upwards: 90 gives cos 0 and sin
  // -1, which takes (1, 0) to (0, -1).
  const float r = -degreesClockwise * 3.14159265358979f / 180.0f;
  const float cs = std::cos(r), sn = std::sin(r);
  return {cs, sn, -sn, cs, 0, 0};
}

Affine Affine::operator*(const Affine& f) const {
  return {a * f.a + c * f.b,       b * f.a + d * f.b,       a * f.c + c * f.d,
          b * f.c + d * f.d,       a * f.tx + c * f.ty + tx, b * f.tx + d * f.ty + ty};
}

Rect Affine::applyToBounds(const Rect& r) const {
  const Vec2 corners[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}), apply({r.minX(), r.maxY()}),
                           apply({r.maxX(), r.maxY()})};
  float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Vec2& c : corners) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

Affine Affine::inverse() const {
  const float det = a * d - b * c;
  if (det == 0) return identity();  // a zero scale has no inverse; the safe answer
  const float id = 1.0f / det;
  return {d * id, -b * id, -c * id, a * id, (c * ty - d * tx) * id, (b * tx - a * ty) * id};
}

}  // namespace engine
