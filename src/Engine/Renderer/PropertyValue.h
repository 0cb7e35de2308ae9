// `PropertyValue`: the variant that attribute reads and action events carry.
//
// 24 bytes: a kind, a length and either up to 15 characters in place or an owned heap copy (from the
// default allocator) for longer text. Only the kinds the entity tables use so far are built: text
// (kind 3) and none (kind 14); the other kinds come with the property system that reads them.
// Copies duplicate the text; a move takes it over. One owner at a time.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class PropertyValue {
 public:
  static constexpr u8 kText = 3;
  static constexpr u8 kNone = 14;
  static constexpr u32 kInlineChars = 15;

  PropertyValue() = default;
  explicit PropertyValue(StringView text) { SetText(text); }
  PropertyValue(const PropertyValue& o) { CopyFrom(o); }
  PropertyValue(PropertyValue&& o) noexcept;
  PropertyValue& operator=(const PropertyValue& o);
  PropertyValue& operator=(PropertyValue&& o) noexcept;
  ~PropertyValue() { Release(); }

  // Kind 3 with a copy of the text; an empty text still gives kind 3 (callers that want none for an
  // empty text say so).
  void SetText(StringView text);
  // Back to kind 14, freeing an owned copy.
  void Release();

  u8 Kind() const { return m_kind; }
  bool IsText() const { return m_kind == kText; }
  bool OwnsHeap() const { return m_owned != 0; }
  StringView Text() const {
    if (m_kind != kText) return StringView();
    return StringView(m_owned ? m_heap : m_inline, m_length);
  }

 private:
  void CopyFrom(const PropertyValue& o);

  u8 m_kind = kNone;
  u8 m_owned = 0;
  u32 m_length = 0;
  union {
    char m_inline[16] = {};
    char* m_heap;
  };
};
static_assert(sizeof(PropertyValue) == 24);
