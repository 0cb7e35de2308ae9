// Piecewise-linear curves of one float (light flicker, exposure compensation, material and ecotype
// parameters): keys of (time, value) kept in the order given, evaluated by binary search over
// non-decreasing times. Built from a letter string ('a' = 0 … 'z' = 1) or read from the data-file
// text form "ANMCRV0 " + URL-safe Base64 of the keys as little-endian float pairs.
// A curve is a plain value with one owner; no locking.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Memory/Allocator.h"
#include "Core/Text/String.h"

struct AnimationCurveKey {
  f32 time;
  f32 value;
};
static_assert(sizeof(AnimationCurveKey) == 8, "a key is its time and value");

class AnimationCurve {
 public:
  using Key = AnimationCurveKey;
  static constexpr char kTextMagic[] = "ANMCRV0 ";
  static constexpr u32 kTextMagicLength = 8;

  AnimationCurve() = default;
  explicit AnimationCurve(IAllocator* allocator) : m_keys(allocator) {}

  // Copies all keys; this curve keeps its allocator.
  void Assign(const AnimationCurve& other);
  // Key i of n at time i * totalTime / (n - 1) (0 for a single letter) with value (letter - 'a') *
  // 0.04, then Simplify. An empty text gives an empty curve; so does a negative or NaN total time,
  // which is logged, and the result is false.
  bool BuildFromLetters(StringView letters, f32 totalTime);
  // Replaces the keys by those of the text form. A missing magic gives an empty curve (true: nothing
  // stored). A payload that is not whole keys is logged and gives an empty curve (false).
  bool FromText(StringView text);
  // The text form of the keys (out rebuilt).
  void ToText(String& out) const;
  // 0 without keys; the first value at or before the first time, the last at or after the last time,
  // else the linear blend of the two keys around x (the left value when their times are within 2^-23).
  f32 Evaluate(f32 x) const;
  // Every run of three or more consecutive keys with equal values keeps only its first and last key
  // (a NaN counts as equal to anything).
  void Simplify();

  void Clear() { m_keys.Clear(); }
  void AddKey(f32 time, f32 value) { m_keys.PushBack(Key{time, value}); }
  u32 KeyCount() const { return m_keys.Size(); }
  const Key& KeyAt(u32 i) const { return m_keys[i]; }
  const Vector<Key>& Keys() const { return m_keys; }

 private:
  Vector<Key> m_keys;
};
