/*
 * Stores one tagged value, and the kind decides which member of the payload union is valid.
 * Setters call Release first, so an owned heap text is freed before its pointer is overwritten.
 * Copies go through SetText and get their own buffer, while moves take the payload bytes, pointer
 * included, and empty the source.
 */
#include "Engine/Renderer/PropertyValue.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Memory/Allocator.h"

PropertyValue::PropertyValue(PropertyValue&& o) noexcept : m_kind(o.m_kind), m_owned(o.m_owned), m_length(o.m_length) {
  std::memcpy(m_inline, o.m_inline, sizeof(m_inline));
  // Without this reset both objects would free the same heap text.
  o.m_kind = kNone;
  o.m_owned = 0;
  o.m_length = 0;
}

PropertyValue& PropertyValue::operator=(const PropertyValue& o) {
  if (this != &o) {
    Release();
    CopyFrom(o);
  }
  return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& o) noexcept {
  if (this != &o) {
    Release();
    m_kind = o.m_kind;
    m_owned = o.m_owned;
    m_length = o.m_length;
    std::memcpy(m_inline, o.m_inline, sizeof(m_inline));
    o.m_kind = kNone;
    o.m_owned = 0;
    o.m_length = 0;
  }
  return *this;
}

void PropertyValue::SetText(StringView text) {
  Release();
  m_kind = kText;
  m_length = text.len;
  // Fifteen characters and the terminator fill the 16 inline bytes; a sixteenth character goes to
  // the heap.
  if (text.len <= kInlineChars) {
    if (text.len) std::memcpy(m_inline, text.ptr, text.len);
    m_inline[text.len] = '\0';
    return;
  }
  m_heap = static_cast<char*>(DefaultAllocator::Get()->Allocate(text.len + 1, 1));
  std::memcpy(m_heap, text.ptr, text.len);
  m_heap[text.len] = '\0';
  m_owned = 1;
}

void PropertyValue::Release() {
  // The size must match the allocation in SetText, so the length has to be read before it is
  // cleared.
  if (m_owned) DefaultAllocator::Get()->Free(m_heap, m_length + 1, 1);
  m_owned = 0;
  m_kind = kNone;
  m_length = 0;
  std::memset(m_inline, 0, sizeof(m_inline));
}

void PropertyValue::CopyFrom(const PropertyValue& o) {
  if (o.m_kind == kText) {
    SetText(o.Text());
  } else {
    std::memcpy(m_inline, o.m_inline, sizeof(m_inline));
    m_kind = o.m_kind;
  }
}

void PropertyValue::SetInt(i32 v) {
  Release();
  m_kind = kInt;
  m_number.i = v;
}

void PropertyValue::SetUInt(u32 v) {
  Release();
  m_kind = kUInt;
  m_number.u = v;
}

void PropertyValue::SetFloat(f32 v) {
  Release();
  m_kind = kFloat;
  m_number.f[0] = v;
}

void PropertyValue::SetBool(bool v) {
  Release();
  m_kind = kBool;
  m_number.i = v ? 1 : 0;
}

void PropertyValue::SetFloats(const f32* v, u32 n) {
  CORE_CHECK(n >= 2 && n <= 4);
  Release();
  m_kind = n == 2 ? kFloat2 : n == 3 ? kFloat3 : kFloat4;
  for (u32 i = 0; i < n; ++i) m_number.f[i] = v[i];
}

f32 PropertyValue::FloatAt(u32 i) const {
  // Kinds that hold no floats count as zero components, so every index reads 0.
  const u32 n = m_kind == kFloat ? 1 : m_kind == kFloat2 ? 2 : m_kind == kFloat3 ? 3 : m_kind == kFloat4 ? 4 : 0;
  return i < n ? m_number.f[i] : 0.0f;
}
