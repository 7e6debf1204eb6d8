/*
 * Builds and combines 2D affine transforms that map (x, y) to (a*x + c*y + tx, b*x + d*y + ty); in
 * a product the right-hand transform acts first.
 */
#include "engine/Geometry.h"

#include <cmath>

namespace engine {

Affine Affine::rotation(float degreesClockwise) {
  // Negated because the matrix below turns counter-clockwise with y up: 90 gives r = -pi/2, which
  // sends (1, 0) to (0, -1).
  const float r = -degreesClockwise * 3.14159265358979f / 180.0f;
  const float cs = std::cos(r), sn = std::sin(r);
  return {cs, sn, -sn, cs, 0, 0};
}

Affine Affine::operator*(const Affine& f) const {
  return {a * f.a + c * f.b,       b * f.a + d * f.b,       a * f.c + c * f.d,
          b * f.c + d * f.d,       a * f.tx + c * f.ty + tx, b * f.tx + d * f.ty + ty};
}

Affine Affine::inverse() const {
  const float det = a * d - b * c;
  if (det == 0) return identity();  // a zero scale has no inverse; the safe answer
  const float id = 1.0f / det;
  return {d * id, -b * id, -c * id, a * id, (c * ty - d * tx) * id, (b * tx - a * ty) * id};
}

}  // namespace engine
