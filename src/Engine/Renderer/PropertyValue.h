// `PropertyValue`: the variant that attribute reads and action events carry.
//
// 24 bytes: a kind, a length and a 16-byte payload: up to 15 characters in place or an owned heap copy
// (from the default allocator) for longer text, or the number of a scalar or vector kind. Kinds:
// 0 signed integer, 1 unsigned integer, 2 float, 3 text, 4 bool, 8 three floats, 9 two floats, 10
// four floats, 14 none (the array kinds come with their first user). Copies duplicate the text; a
// move takes it over. One owner at a time.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class PropertyValue {
 public:
  static constexpr u8 kInt = 0;
  static constexpr u8 kUInt = 1;
  static constexpr u8 kFloat = 2;
  static constexpr u8 kText = 3;
  static constexpr u8 kBool = 4;
  static constexpr u8 kFloat3 = 8;
  static constexpr u8 kFloat2 = 9;
  static constexpr u8 kFloat4 = 10;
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
  void SetInt(i32 v);
  void SetUInt(u32 v);
  void SetFloat(f32 v);
  void SetBool(bool v);
  // Kind 9, 8 or 10 for n = 2, 3 or 4.
  void SetFloats(const f32* v, u32 n);

  i32 Int() const { return m_kind == kInt || m_kind == kBool ? m_number.i : 0; }
  u32 UInt() const { return m_kind == kUInt ? m_number.u : 0; }
  f32 Float() const { return m_kind == kFloat ? m_number.f[0] : 0.0f; }
  bool Bool() const { return m_kind == kBool && m_number.i != 0; }
  // The i-th float of a float kind, 0 past its count.
  f32 FloatAt(u32 i) const;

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
    union {
      i32 i;
      u32 u;
      f32 f[4];
    } m_number;
  };
};
static_assert(sizeof(PropertyValue) == 24);
