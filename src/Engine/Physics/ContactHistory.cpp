/*
 * Each sum stays a mean by swapping the oldest ring entry for the newest, which is already scaled
 * by one over the ring length.
 */
#include "Engine/Physics/ContactHistory.h"

void ContactHistory::Advance() {
  index = (index + 1) & 15u;
  sum -= ring[index];
  ring[index] = sample * 0.0625f;
  sum += ring[index];
  sample = 0.0f;

  vectorIndex = (vectorIndex + 1) & 3u;
  vectorSum -= vectorRing[vectorIndex];
  const f32 len2 = vectorSample.length2();
  // A near-zero sample stores zero, avoiding a division by its length.
  vectorRing[vectorIndex] = len2 > 1e-12f ? vectorSample / btSqrt(len2) * 0.25f : btVector3(0, 0, 0);
  vectorSum += vectorRing[vectorIndex];
  vectorSample.setZero();

  accumulator = (accumulator + input) * 0.95f;
  input = 0.0f;
}
