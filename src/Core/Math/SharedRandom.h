// The program's shared pseudo-random generator: the process-wide Lehmer state of
// `LehmerRandom::Global()` (initially 1; state = state x 279470273 mod 4294967291 per draw) seen
// three ways. No lock: drawn and reseeded on the main thread by many parts, so the order of draws
// is part of the program's behaviour.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/Random.h"

struct SharedRandom {
  // One step; the new state.
  static u32 Step() { return LehmerRandom::Global().Next(); }
  // One step; state - 1 (0 .. 4294967289).
  static u32 NextRaw() { return Step() - 1u; }
  // One step; (state - 1) x 2^-32, a float in [0, 1). Computed in double and rounded once, so a
  // draw close to the top cannot round up to 1.
  static f32 NextFloat();
  // One step; (state - 1) x 2^-31 - 1, a value in [-1, 1).
  static f32 NextSigned() { return static_cast<f32>(static_cast<f64>(NextRaw()) * (1.0 / 2147483648.0) - 1.0); }
  // One step; a pick among n items, (state - 1) mod n. n must not be 0.
  static u32 NextIndex(u32 n);
  static void Seed(u64 seed) { LehmerRandom::Global().Seed(seed); }
  static u32 State() { return LehmerRandom::Global().State(); }
};

// The same generator under its other name.
using SharedLehmerRandom = SharedRandom;
