#include "Engine/Renderer/PropertyValue.h"

#include <cstring>

#include "Core/Memory/Allocator.h"

PropertyValue::PropertyValue(PropertyValue&& o) noexcept : m_kind(o.m_kind), m_owned(o.m_owned), m_length(o.m_length) {
  std::memcpy(m_inline, o.m_inline, sizeof(m_inline));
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
  if (m_owned) DefaultAllocator::Get()->Free(m_heap, m_length + 1, 1);
  m_owned = 0;
  m_kind = kNone;
  m_length = 0;
  std::memset(m_inline, 0, sizeof(m_inline));
}

void PropertyValue::CopyFrom(const PropertyValue& o) {
  if (o.m_kind == kText)
    SetText(o.Text());
  else
    m_kind = o.m_kind;
}
