/*
 * Holds keyed float curves: building them from letters or Base64 text, writing them back and
 * sampling them. Keys are not sorted or checked, so the binary search in Evaluate relies on
 * whoever supplies them giving times that do not decrease. Both loaders clear the curve before
 * looking at their input, so a failed load leaves it empty rather than unchanged. Only the letter
 * path runs Simplify; keys read from text stay exactly as stored.
 */
#include "Core/Utils/AnimCurve/AnimationCurve.h"

#include <cmath>
#include <cstring>

#include "Core/Base/LittleEndian.h"
#include "Core/Base/Log.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Utils/Crypto/Base64.h"

namespace {

constexpr f32 kLetterStep = 0.04f;
constexpr f32 kMinSpan = 1.1920929e-7f;  // 2^-23

// "Equal" as the simplifier compares: neither below nor above, so a NaN matches anything.
inline bool SameValue(f32 a, f32 b) { return !(a < b) && !(a > b); }

inline void PutLE(u8* p, f32 v) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) p[i] = u8(bits >> (8 * i));
}

TypeInfo* DeclareAnimationCurve(TypeRegistry& registry) {
  return registry.FindOrCreate(TypeKey::Make("AnimationCurve", u32(sizeof(AnimationCurve))));
}
TypeDeclaration s_animationCurveType(&DeclareAnimationCurve,
                                     TypeKey::Make("AnimationCurve", u32(sizeof(AnimationCurve))));

}  // namespace

void AnimationCurve::Assign(const AnimationCurve& other) {
  // Without this, Clear would empty the source before it is copied.
  if (this == &other) return;
  m_keys.Clear();
  m_keys.Reserve(other.m_keys.Size());
  for (const Key& k : other.m_keys) m_keys.PushBack(k);
}

bool AnimationCurve::BuildFromLetters(StringView letters, f32 totalTime) {
  m_keys.Clear();
  // Written as a negation so that NaN is refused along with negative times.
  if (!(totalTime >= 0.0f)) {
    CORE_LOG(LOG_ERROR, "AnimationCurve::BuildFromLetters: invalid total time %f", double(totalTime));
    return false;
  }
  const u32 n = letters.len;
  if (n == 0) return true;
  m_keys.Reserve(n);
  for (u32 i = 0; i < n; ++i) {
    // A single letter would divide by n - 1 = 0. Three letters over a total time of 2 get the
    // times 0, 1 and 2.
    const f32 time = n == 1 ? 0.0f : f32(i) * totalTime / f32(n - 1);
    // 'a' is 97, so 'm' (109) gives 12 * 0.04 = 0.48; characters below 'a' come out negative, and
    // 'A' gives -1.28.
    const f32 value = f32(i32(u8(letters.ptr[i])) - 97) * kLetterStep;
    m_keys.PushBack(Key{time, value});
  }
  Simplify();
  return true;
}

bool AnimationCurve::FromText(StringView text) {
  m_keys.Clear();
  if (text.len < kTextMagicLength || std::memcmp(text.ptr, kTextMagic, kTextMagicLength) != 0) return true;
  Base64Bytes bytes;
  Base64Decode(bytes, StringView(text.ptr + kTextMagicLength, text.len - kTextMagicLength), Base64::kModeUrl);
  // Each key takes 8 bytes: 16 decoded bytes make two keys, 12 are refused.
  if (bytes.Size() % sizeof(Key) != 0) {
    CORE_LOG(LOG_ERROR, "AnimationCurve::FromText: %u bytes are not whole keys", bytes.Size());
    return false;
  }
  const u32 count = bytes.Size() / u32(sizeof(Key));
  m_keys.Reserve(count);
  for (u32 i = 0; i < count; ++i) {
    const u8* p = bytes.Data() + i * sizeof(Key);
    m_keys.PushBack(Key{LittleEndian::LoadF32(p), LittleEndian::LoadF32(p + 4)});
  }
  return true;
}

void AnimationCurve::ToText(String& out) const {
  Base64Bytes raw;
  raw.Resize(m_keys.Size() * u32(sizeof(Key)));
  for (u32 i = 0; i < m_keys.Size(); ++i) {
    PutLE(raw.Data() + i * sizeof(Key), m_keys[i].time);
    PutLE(raw.Data() + i * sizeof(Key) + 4, m_keys[i].value);
  }
  String encoded;
  Base64Encode(encoded, raw.Data(), raw.Size(), Base64::kModeUrl);
  String text;
  text.Reserve(kTextMagicLength + encoded.Length());
  text.Append(kTextMagic, kTextMagicLength);
  text.Append(encoded.View());
  out.MoveAssign(text);
}

f32 AnimationCurve::Evaluate(f32 x) const {
  const u32 n = m_keys.Size();
  if (n == 0) return 0.0f;
  const Key* keys = m_keys.Data();
  // The negated test also sends a NaN x to the first value, before the search could compare with
  // it.
  if (n == 1 || !(x > keys[0].time)) return keys[0].value;
  if (x >= keys[n - 1].time) return keys[n - 1].value;
  // The first key whose time is not below x; it lies in 1 .. n-1.
  u32 lo = 1, hi = n - 1;
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (keys[mid].time < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const Key& right = keys[lo];
  const Key& left = keys[lo - 1];
  const f32 d = right.time - left.time;
  // The span is the divisor below, so one this small, or NaN, gives the left value.
  if (!(d > kMinSpan)) return left.value;
  return left.value + (right.value - left.value) * (x - left.time) / d;
}

void AnimationCurve::Simplify() {
  const u32 n = m_keys.Size();
  if (n < 3) return;
  Key* keys = m_keys.Data();
  // A key goes when it equals both original neighbours; the previous original value is kept aside
  // because compaction overwrites it.
  u32 out = 1;
  f32 previous = keys[0].value;
  // Values 0, 1, 1, 1, 2 lose only the middle 1. out never passes i, so keys[i + 1] is still an
  // original when it is compared.
  for (u32 i = 1; i + 1 < n; ++i) {
    const Key current = keys[i];
    const bool inner = SameValue(previous, current.value) && SameValue(current.value, keys[i + 1].value);
    if (!inner) keys[out++] = current;
    previous = current.value;
  }
  keys[out++] = keys[n - 1];
  m_keys.Truncate(out);
}
