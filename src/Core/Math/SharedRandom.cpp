#include "Core/Math/SharedRandom.h"

#include <cmath>

#include "Core/Base/Assert.h"

f32 SharedRandom::NextFloat() {
  const f64 u = static_cast<f64>(NextRaw()) * (1.0 / 4294967296.0);
  const f32 f = static_cast<f32>(u);
  // Rounding to single precision may reach 1 for draws near the top: keep the half-open range.
  return f < 1.0f ? f : std::nextafter(1.0f, 0.0f);
}

u32 SharedRandom::NextIndex(u32 n) {
  CORE_CHECK(n != 0);
  return NextRaw() % n;
}
