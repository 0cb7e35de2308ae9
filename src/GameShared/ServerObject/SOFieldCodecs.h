// Per-field wrappers: coders chosen in a field row where a field's form differs from the rule of its
// type. Each is used as the second argument of SOField:
//
//   SOField<&B::opinion, SOCompact<u32>>("opinion")             compact count form on the wire
//   SOField<&B::family, SOEnumAs<&FamilyInfo, EFamily>>("pf")   an enum member carried as its names
//   SOField<&B::quote, SOFlat<Quote>>("quote")                  record keys beside the message's own
//   SOField<&B::prices, SOFixedArray<i64, 336>>("prices")       exactly 336 values, no count
//   SOField<&B::levels, SOMaxCount<5, Level>>("levels")         keeps five, reads past the rest
//   SOField<&B::items, SOList<ItemRef, SOItemRefText>>("items")  a counted list through a coder
//   SOField<&B::channel, SOCutText<64>>("channel")               bits keep 63 characters, a Dict 64
//   SOField<&B::league, SOReadDefault<i32, -1>>("league")       a missing Dict key reads as -1
//   SOField<&B::owner, SOIdBeforeAt<i64>>("owner")              77, "77" and "77@node" all read 77
//   SOField<&B::minTime, SOOmitIfEmpty<i64>>("minTime")         the key is written only when non-empty
//
// Wrappers nest: SOReadDefault<i32, -1, SOCompact<i32>> is a compact field that defaults to -1.
// Fields coded by the same coder give the same bits; SOSameWireForm compares two tables that way.
#pragma once
#include <type_traits>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOMessageTable.h"

class BitStream;

// One element of type T through the coder C, as a row over the element's address.
template <class T, class C>
struct SOElement {
  static void Write(const void* p, BitStream& s) { C::Write(*static_cast<const T*>(p), s); }
  static void Read(void* p, BitStream& s) { C::Read(*static_cast<T*>(p), s); }
  static void ToDict(const void* p, Dict& d, const char* k) { C::ToDict(*static_cast<const T*>(p), d, k); }
  static void FromDict(void* p, const Dict& d, const char* k) { C::FromDict(*static_cast<T*>(p), d, k); }
  static const SOFieldTable* Record() { return C::Record(); }
  static const SOFieldRow* Row() {
    static const SOFieldRow row = SOCodecRow<C>("", &Write, &Read, &ToDict, &FromDict, &Record);
    return &row;
  }
};

// The Dict value of one element, and an element read back from one (null or missing: its default).
void SOElementToValue(const SOFieldRow& element, const void* p, DictValue& out);
void SOElementFromValue(const SOFieldRow& element, void* p, const DictValue* in);
// Fewest wire bits of one element, at least 1 so that counts stay bounded by the input.
u32 SOElementMinBits(const SOFieldRow& element);

// True when two tables write the same bits for the same values (keys may differ).
bool SOSameWireForm(const SOFieldTable& a, const SOFieldTable& b);

// An unsigned value in the compact count form: 9 bits below 256, 18 below 65536, else 34. In a Dict
// an integer. T is an integer or an enumeration of at most 32 bits.
bool SOReadCompactValue(BitStream& s, u32& value);
void SOCompactToDict(u32 value, Dict& d, const char* key);
u32 SOCompactFromDict(const Dict& d, const char* key);

template <class T>
struct SOCompact {
  static_assert(sizeof(T) <= 4, "the compact form holds 32 bits");
  static constexpr SOFieldKind kKind = SOFieldKind::COMPACT;
  static void Write(const T& v, BitStream& s);
  static void Read(T& v, BitStream& s) {
    u32 x = 0;
    if (SOReadCompactValue(s, x)) v = T(x);
  }
  static void ToDict(const T& v, Dict& d, const char* key) { SOCompactToDict(u32(v), d, key); }
  static void FromDict(T& v, const Dict& d, const char* key) { v = T(SOCompactFromDict(d, key)); }
  static const SOFieldTable* Record() { return nullptr; }
};
void SOWriteCompactValue(BitStream& s, u32 value);
template <class T>
void SOCompact<T>::Write(const T& v, BitStream& s) {
  SOWriteCompactValue(s, u32(v));
}

// An enumeration member (or any integer) carried as its names, as SOEnumText does for its wrapper.
template <const EnumInfo& (*Info)(), class T>
struct SOEnumAs {
  using WireCodec = SOCodec<SOEnumText<Info>>;
  static constexpr SOFieldKind kKind = SOFieldKind::ENUM_TEXT;
  static void Write(const T& v, BitStream& s) { SOWriteEnumText(Info(), i32(v), s); }
  static void Read(T& v, BitStream& s) {
    i32 x = i32(v);
    SOReadEnumText(Info(), x, s);
    v = T(x);
  }
  static void ToDict(const T& v, Dict& d, const char* key) { SOEnumTextToDict(Info(), i32(v), d, key); }
  static void FromDict(T& v, const Dict& d, const char* key) {
    i32 x = 0;
    SOEnumTextFromDict(Info(), x, d, key);
    v = T(x);
  }
  static const SOFieldTable* Record() { return nullptr; }
};

// As SOEnumAs, but a Dict value that is missing or names nothing reads as Fallback rather than 0.
template <const EnumInfo& (*Info)(), class T, i32 Fallback>
struct SOEnumOr : SOEnumAs<Info, T> {
  static void FromDict(T& v, const Dict& d, const char* key) {
    const DictValue* e = d.Find(SharedStringKey(key));
    i32 x = Fallback;
    if (!e || !e->IsString() || !Info().FromString(StringView(e->ToCString()), &x, "|")) x = Fallback;
    v = T(x);
  }
};

// A record whose fields are inline on the wire (as any record) and written flat into the enclosing
// Dict, beside the other keys, rather than nested under a key of their own.
template <class R>
struct SOFlat {
  using WireCodec = SOCodec<R>;
  static constexpr SOFieldKind kKind = SOFieldKind::FLAT_RECORD;
  static void Write(const R& v, BitStream& s) { SOWriteFields(R::Fields(), &v, s); }
  static void Read(R& v, BitStream& s) { SOReadFields(R::Fields(), &v, s); }
  static void ToDict(const R& v, Dict& d, const char*) { SOWriteFieldsToDict(R::Fields(), &v, d); }
  static void FromDict(R& v, const Dict& d, const char*) { SOReadFieldsFromDict(R::Fields(), &v, d); }
  static const SOFieldTable* Record() { return &R::Fields(); }
};

// Exactly N elements without a count, over a member T[N] or a Vector<T> (written padded or cut to N,
// read as N). In a Dict an array of N; missing places read as T's default, places past N are ignored.
void SOFixedArrayToDict(const SOFieldRow& element, const void* first, u32 stride, u32 n, Dict& d, const char* key);
void SOFixedArrayFromDict(const SOFieldRow& element, void* first, u32 stride, u32 n, const Dict& d, const char* key,
                          void (*reset)(void*));

template <class T, u32 N, class C = SOCodec<T>>
struct SOFixedArray {
  static_assert(N > 0, "a fixed array holds at least one element");
  static constexpr SOFieldKind kKind = SOFieldKind::FIXED_ARRAY;
  static constexpr u32 kCount = N;
  static const SOFieldRow* Element() { return SOElement<T, C>::Row(); }
  static u32 MinBits() { return N * SOMinBits(Element(), 1); }
  static const SOFieldTable* Record() { return C::Record(); }
  static void Reset(void* p) { *static_cast<T*>(p) = T(); }

  static void Write(const T (&v)[N], BitStream& s) {
    for (u32 i = 0; i < N; ++i) C::Write(v[i], s);
  }
  static void Read(T (&v)[N], BitStream& s) {
    for (u32 i = 0; i < N; ++i) C::Read(v[i], s);
  }
  static void ToDict(const T (&v)[N], Dict& d, const char* key) {
    SOFixedArrayToDict(*Element(), &v[0], sizeof(T), N, d, key);
  }
  static void FromDict(T (&v)[N], const Dict& d, const char* key) {
    SOFixedArrayFromDict(*Element(), &v[0], sizeof(T), N, d, key, &Reset);
  }

  static void Write(const Vector<T>& v, BitStream& s) {
    const T none{};
    for (u32 i = 0; i < N; ++i) C::Write(i < v.Size() ? v[i] : none, s);
  }
  static void Read(Vector<T>& v, BitStream& s) {
    v.Clear();
    v.Resize(N);
    for (u32 i = 0; i < N; ++i) C::Read(v[i], s);
  }
  static void ToDict(const Vector<T>& v, Dict& d, const char* key) {
    Vector<T> full(v);
    full.Resize(N);
    SOFixedArrayToDict(*Element(), full.Data(), sizeof(T), N, d, key);
  }
  static void FromDict(Vector<T>& v, const Dict& d, const char* key) {
    v.Clear();
    v.Resize(N);
    SOFixedArrayFromDict(*Element(), v.Data(), sizeof(T), N, d, key, &Reset);
  }
};

// A counted list that keeps at most N elements: the count is written for what is kept (never more
// than N); a longer list on the wire is read through, the elements past N dropped with a warning, so
// the fields after it still read right. Over a Vector<T>.
u32 SOCappedCount(u32 count, u32 cap, const char* what);

template <u32 N, class T, class C = SOCodec<T>>
struct SOMaxCount {
  static constexpr SOFieldKind kKind = SOFieldKind::CAPPED_LIST;
  static constexpr u32 kCount = N;
  static const SOFieldRow* Element() { return SOElement<T, C>::Row(); }
  static const SOFieldTable* Record() { return C::Record(); }

  static void Write(const Vector<T>& v, BitStream& s) {
    const u32 n = v.Size() < N ? v.Size() : N;
    SOWriteListCount(s, n);
    for (u32 i = 0; i < n; ++i) C::Write(v[i], s);
  }
  static void Read(Vector<T>& v, BitStream& s) {
    v.Clear();
    const u32 n = SOReadListCount(s, SOElementMinBits(*Element()));
    const u32 keep = SOCappedCount(n, N, "list read");
    v.Reserve(keep);
    for (u32 i = 0; i < keep; ++i) C::Read(v.EmplaceBack(), s);
    for (u32 i = keep; i < n; ++i) {
      T dropped{};
      C::Read(dropped, s);
    }
  }
  static void ToDict(const Vector<T>& v, Dict& d, const char* key) {
    DictArray& out = d.GetOrAddArray(SharedStringKey(key));
    out.Clear();
    const u32 n = v.Size() < N ? v.Size() : N;
    for (u32 i = 0; i < n; ++i) SOElementToValue(*Element(), &v[i], out.Append());
  }
  static void FromDict(Vector<T>& v, const Dict& d, const char* key) {
    v.Clear();
    const DictArray* in = d.FindArray(SharedStringKey(key));
    if (!in) return;
    const u32 keep = SOCappedCount(in->Size(), N, "Dict array");
    v.Reserve(keep);
    for (u32 i = 0; i < keep; ++i) SOElementFromValue(*Element(), &v.EmplaceBack(), &(*in)[i]);
  }
};

// A text of capacity N whose bit-stream reader keeps at most N - 1 characters, skipping the rest up to
// its zero byte; a Dict keeps all N. The bits written are those of any text.
template <u32 N>
struct SOCutText : SOCodec<StaticString<N>> {
  static_assert(N > 1, "a cut text keeps at least one character");
  using WireCodec = SOCodec<StaticString<N>>;
  static void Read(StaticString<N>& v, BitStream& s) {
    char buffer[N];
    buffer[0] = 0;
    SOReadFixedText(buffer, N, s);
    v = buffer;
  }
};

// A counted list of elements through the coder C, for elements whose Dict form is not an object (a
// list of records with field tables is plain Vector<R>).
template <class T, class C = SOCodec<T>>
using SOList = SOMaxCount<0xFFFFFFFFu, T, C>;

// A field whose missing Dict key reads as V rather than zero (the member's initialiser should be V
// too, so a new message holds it). V is an integer converted to T (so 1 gives a float 1.0; not every
// compiler takes float template arguments), or a function returning T. Everything else is C's.
template <class T, auto V, class C = SOCodec<T>>
struct SOReadDefault : C {
  using WireCodec = C;
  static T Default() {
    if constexpr (std::is_invocable_v<decltype(V)>)
      return V();
    else
      return T(V);
  }
  static void FromDict(T& v, const Dict& d, const char* key) {
    if (d.Find(SharedStringKey(key)))
      C::FromDict(v, d, key);
    else
      v = Default();
  }
};

// A 64-bit id: 64 bits on the wire, an integer in a Dict; read from an integer, or from a text whose
// decimal digits before the first "@" (the whole text when it has none) give the id; anything else 0.
u64 SOParseIdBeforeAt(const DictValue* v);

template <class T>
struct SOIdBeforeAt {
  static_assert(sizeof(T) == 8, "ids are 64-bit");
  using WireCodec = SOCodec<i64>;
  static constexpr SOFieldKind kKind = SOFieldKind::ID_TEXT;
  static void Write(const T& v, BitStream& s) { SOCodec<i64>::Write(i64(v), s); }
  static void Read(T& v, BitStream& s) {
    i64 x = i64(v);
    SOCodec<i64>::Read(x, s);
    v = T(x);
  }
  static void ToDict(const T& v, Dict& d, const char* key) { SOCodec<i64>::ToDict(i64(v), d, key); }
  static void FromDict(T& v, const Dict& d, const char* key) { v = T(SOParseIdBeforeAt(d.Find(SharedStringKey(key)))); }
  static const SOFieldTable* Record() { return nullptr; }
};

// Zero, empty text, empty list or empty Dict; anything else (records among them) is never empty.
template <class T>
bool SOIsEmptyValue(const T& v) {
  if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
    return v == T{};
  else if constexpr (requires { v.Empty(); })
    return v.Empty();
  else if constexpr (requires { v.Length(); })
    return v.Length() == 0;
  else if constexpr (requires { v.IsNull(); })
    return v.IsNull();
  else
    return false;
}

// A field whose Dict key is left out when the value is empty; reading a missing key gives the default.
template <class T, class C = SOCodec<T>>
struct SOOmitIfEmpty : C {
  using WireCodec = C;
  static void ToDict(const T& v, Dict& d, const char* key) {
    if (!SOIsEmptyValue(v)) C::ToDict(v, d, key);
  }
};
