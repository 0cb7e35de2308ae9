// `Dict`, the variant tree: JSON documents, settings, call arguments, server-object records, message
// bodies.
//
// A `DictValue` is 12 bytes: an 8-byte payload and a 32-bit kind (0 null, 1 bool, 2 signed 64-bit
// integer, 3 32-bit float, 4 `SharedString`, 5 `Dict` pointer, 6 `DictArray` pointer); the kind numbers
// are read by callers. A `Dict` keeps entries {interned key, value} in insertion order (a removal moves
// the last entry into the hole); its capacity grows 4, 16, 64, 256, 1024, then by 1024; above 32 entries
// an open-addressing index (stored key hash masked by the table size, linear probing) finds keys, below
// a linear scan; index slots keep the key's hash beside the entry number, so a probe reads an entry
// only when the hashes agree. Keys match exactly: hash, length and bytes. `DictArray` grows the same way.
//
// Above 1024 the storage behind that capacity at least doubles whenever it must grow (the capacity
// itself still steps by 1024), and the index is sized by the storage, so filling a large object or array
// costs the same per entry at any size instead of a copy and a rebuild every 1024 entries.
//
// Memory: the `Dict` behind an object value comes from the pool "Core/Dict", the array behind an array
// value from "Core/DictArray", each under its own critical section; entry and element storage of
// capacity 4, 16, 64, 256 and 1024 comes from per-class locked pools, larger storage from the heap.
// A value owns what it points at: releasing or overwriting it releases strings and returns objects
// and arrays to their pools; copying a value copies nested objects and arrays deeply.
//
// Threads: no locking inside a tree; one owner at a time. Only the pools are locked and shared-string
// counts are atomic, so different trees may be used on different threads.
#pragma once
#include <cstring>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"

class Dict;
class DictArray;

enum DictValueKind : u32 {
  DICT_NULL = 0,
  DICT_BOOL = 1,
  DICT_INT = 2,
  DICT_FLOAT = 3,
  DICT_STRING = 4,
  DICT_OBJECT = 5,
  DICT_ARRAY = 6,
};

class DictValue {
 public:
  DictValue() : m_kind(DICT_NULL) { SetRaw(0); }
  DictValue(const DictValue& o) : m_kind(DICT_NULL) {
    SetRaw(0);
    Assign(o);
  }
  DictValue(DictValue&& o) noexcept : m_kind(o.m_kind) {
    std::memcpy(m_payload, o.m_payload, 8);
    o.m_kind = DICT_NULL;
    o.SetRaw(0);
  }
  ~DictValue() {
    if (m_kind >= DICT_STRING) Release();
  }
  DictValue& operator=(const DictValue& o) {
    Assign(o);
    return *this;
  }
  DictValue& operator=(DictValue&& o) noexcept {
    if (this != &o) {
      Release();
      std::memcpy(m_payload, o.m_payload, 8);
      m_kind = o.m_kind;
      o.m_kind = DICT_NULL;
      o.SetRaw(0);
    }
    return *this;
  }

  static DictValue FromBool(bool v) {
    DictValue d;
    d.SetBool(v);
    return d;
  }
  static DictValue FromInt(i64 v) {
    DictValue d;
    d.SetInt(v);
    return d;
  }
  static DictValue FromFloat(f32 v) {
    DictValue d;
    d.SetFloat(v);
    return d;
  }
  static DictValue FromString(const SharedString& s) {
    DictValue d;
    d.SetString(s);
    return d;
  }
  static DictValue FromString(StringView s) {
    DictValue d;
    d.SetString(s);
    return d;
  }

  // ---- kind and raw payload ----
  DictValueKind Kind() const { return static_cast<DictValueKind>(m_kind); }
  bool IsNull() const { return m_kind == DICT_NULL; }
  bool IsBool() const { return m_kind == DICT_BOOL; }
  bool IsInt() const { return m_kind == DICT_INT; }
  bool IsFloat() const { return m_kind == DICT_FLOAT; }
  bool IsString() const { return m_kind == DICT_STRING; }
  bool IsObject() const { return m_kind == DICT_OBJECT; }
  bool IsArray() const { return m_kind == DICT_ARRAY; }
  bool IsNumber() const { return m_kind == DICT_INT || m_kind == DICT_FLOAT; }
  // The payload read as the kind it holds (no conversion); meaningful only for that kind.
  bool AsBool() const { return Payload<u8>() != 0; }
  i64 AsInt() const { return Payload<i64>(); }
  f32 AsFloat() const { return Payload<f32>(); }
  // Null unless the value has that kind.
  Dict* AsDict() const { return m_kind == DICT_OBJECT ? Payload<Dict*>() : nullptr; }
  DictArray* AsArray() const { return m_kind == DICT_ARRAY ? Payload<DictArray*>() : nullptr; }
  const SharedStringEntry* AsStringEntry() const {
    return m_kind == DICT_STRING ? Payload<SharedStringEntry*>() : nullptr;
  }
  // The text of a string value; empty for every other kind.
  StringView AsStringView() const;

  // ---- conversions (see the table in the comments of each) ----
  // bool as is; numbers != 0; a string when not empty; object and array true; null false.
  bool ToBool() const;
  // bool 0/1; integer as is; float truncated toward zero (saturating, NaN 0); string by a base-10
  // parse (white space, sign, digits, saturating; 0 for no number); others 0.
  i64 ToInt64() const;
  // As ToInt64 but 32-bit: integers give their low 32 bits, floats and strings saturate.
  i32 ToInt32() const;
  i32 ToInt() const { return ToInt32(); }
  // Low 8 bits of ToInt64 (record readers' arrays of small integers).
  u8 ToU8() const { return static_cast<u8>(ToInt64()); }
  // bool 0/1; integer converted; float as is; string read as a decimal number; others 0.
  f32 ToFloat() const;
  // "true"/"false"; integer "%lld" and float "%5.3f" in a rotating scratch buffer (valid until 128
  // further formats on any thread); a string its characters; null, object and array give null.
  const char* ToCString() const;
  // A string shares its entry; bool, integer and float are formatted and interned; others empty.
  SharedString ToSharedString() const;

  // ---- writing ----
  // Releases by kind (string reference dropped, object and array back to their pools); null after.
  void Release() {
    if (m_kind >= DICT_STRING) ReleaseSlow();
    m_kind = DICT_NULL;
    SetRaw(0);
  }
  void SetNull() { Release(); }
  void SetBool(bool v) {
    Release();
    SetPayload<u8>(v ? 1 : 0);
    m_kind = DICT_BOOL;
  }
  void SetInt(i64 v) {
    Release();
    SetPayload(v);
    m_kind = DICT_INT;
  }
  void SetInt64(i64 v) { SetInt(v); }
  void SetFloat(f32 v) {
    Release();
    SetPayload(v);
    m_kind = DICT_FLOAT;
  }
  // Shares the entry (+1 reference).
  void SetString(const SharedString& s);
  // Interns the text; null or empty gives the empty string.
  void SetString(const char* text) { SetString(SharedStringKey(text)); }
  void SetString(StringView text) { SetString(SharedStringKey(text)); }
  void SetString(const SharedStringKey& key);
  // Takes the handle's reference.
  void SetStringMove(SharedString&& s);
  // A string value interning the engine string's text (DictValueText.cpp).
  void SetFromString(const String& text);
  // out takes a reference to the value's string; any other kind gives the empty string.
  void GetSharedString(SharedString& out) const;
  // An object holding a new pooled `Dict` into which the given one's contents are swapped (it is left
  // empty).
  void SetDictMove(Dict& source);
  // An object holding a deep copy of the source in a new pooled `Dict`.
  void SetDictCopy(const Dict& source);
  void SetArrayMove(DictArray& source);
  void SetArrayCopy(const DictArray& source);
  // The value as an object / array: the existing one, or a new empty one (the old value released).
  Dict& MakeDict();
  DictArray& MakeArray();
  // Releases this value, then copies the source: strings share the entry, objects and arrays are
  // copied deeply, other kinds copy their 8 bytes. A source inside this value's tree is safe.
  void Assign(const DictValue& source);
  static void Assign(DictValue& target, const DictValue& source) { target.Assign(source); }
  // Constructs a string value in raw storage without releasing what it held; a zero-length key gives
  // the empty string.
  static void ConstructFromKey(DictValue* storage, const SharedStringKey& key);
  void Swap(DictValue& o) {
    u8 tmp[12];
    std::memcpy(tmp, this, 12);
    std::memcpy(static_cast<void*>(this), &o, 12);
    std::memcpy(static_cast<void*>(&o), tmp, 12);
  }

  // ---- JSON, comparison, size ----
  // Appends the value's JSON text: null, true/false, integers "%lld", floats "%5.3f" (infinities and
  // NaN as "1.0e+999" / "-1.0e+999" by their sign), strings quoted and escaped, objects in insertion
  // order. Pretty: one entry per line, indented one tab per level from depth.
  void WriteJson(String& out, bool pretty = false, u32 depth = 0) const;
  static void WriteJson(String& out, const DictValue& value, bool pretty = false, u32 depth = 0) {
    value.WriteJson(out, pretty, depth);
  }
  // Deep equality; objects compare without regard to order, floats by their bits.
  static bool Equals(const DictValue& a, const DictValue& b);
  // The order-independent signature of the value (see `Dict::Hash`).
  u32 Hash() const;
  // Bytes of the binary form: null 0, bool 1, integer 8, float 4, string length + 1, object
  // `Dict::BinarySize`, array 4 + the elements.
  u32 BinarySize() const;

 private:
  void ReleaseSlow();
  u64 Raw() const { return Payload<u64>(); }
  void SetRaw(u64 v) { SetPayload(v); }
  template <class T>
  T Payload() const {
    T v;
    std::memcpy(&v, m_payload, sizeof(T));
    return v;
  }
  template <class T>
  void SetPayload(T v) {
    if constexpr (sizeof(T) < 8) SetRaw(0);
    std::memcpy(m_payload, &v, sizeof(T));
  }

  unsigned char m_payload[8];
  u32 m_kind;
};
static_assert(sizeof(DictValue) == 12 && alignof(DictValue) == 4, "array elements are 12-byte values");

struct DictEntry {
  SharedString key;
  DictValue value;
};
static_assert(sizeof(DictEntry) == 24);

// Capacity after c by the growth rule: 0 -> 4, x4 up to 1024, then +1024.
constexpr u32 DictGrowCapacity(u32 c) { return c == 0 ? 4 : (c < 1024 ? c * 4 : c + 1024); }
// The smallest capacity of the rule, starting from c, that holds n.
constexpr u32 DictCapacityFor(u32 c, u32 n) {
  while (c < n) c = DictGrowCapacity(c);
  return c;
}
// Storage for a capacity grown to c from storage of `allocated` slots: the capacity itself up to 1024
// (the pooled sizes), above that at least twice the old storage.
constexpr u32 DictGrowStorage(u32 allocated, u32 c) {
  if (c <= 1024) return c;
  return allocated > 0x7FFFFFFFu / 2 || c > allocated * 2 ? c : allocated * 2;
}

class DictArray {
 public:
  DictArray();
  DictArray(const DictArray& o);
  DictArray(DictArray&& o) noexcept
      : m_items(o.m_items), m_count(o.m_count), m_capacity(o.m_capacity), m_allocated(o.m_allocated) {
    o.m_items = nullptr;
    o.m_count = o.m_capacity = o.m_allocated = 0;
  }
  ~DictArray() { Free(); }
  DictArray& operator=(const DictArray& o) {
    Assign(o);
    return *this;
  }
  DictArray& operator=(DictArray&& o) noexcept {
    if (this != &o) {
      Free();
      Swap(o);
    }
    return *this;
  }

  u32 Count() const { return m_count; }
  u32 Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  u32 Capacity() const { return m_capacity; }
  DictValue& operator[](u32 i) {
    CORE_CHECK(i < m_count);
    return m_items[i];
  }
  const DictValue& operator[](u32 i) const {
    CORE_CHECK(i < m_count);
    return m_items[i];
  }
  DictValue* begin() { return m_items; }
  DictValue* end() { return m_items + m_count; }
  const DictValue* begin() const { return m_items; }
  const DictValue* end() const { return m_items + m_count; }

  // A new null element at the end.
  DictValue& Append();
  DictValue& Append(DictValue&& v) {
    DictValue& slot = Append();
    slot = std::move(v);
    return slot;
  }
  void AppendSharedString(const SharedString& s) { Append().SetString(s); }
  // Releases every element; count 0, storage kept.
  void Clear();
  // Clear and give the storage back.
  void Free();
  // Moves the elements into storage of exactly the new capacity (elements past it are released); 0 frees.
  void Reallocate(u32 newCapacity);
  // Capacity at least n by the growth rule.
  void Reserve(u32 n) {
    if (n > m_capacity) GrowTo(DictCapacityFor(m_capacity, n));
  }
  // Clears, then copies every element deeply. A source inside this array is safe.
  void Assign(const DictArray& source);
  static void Assign(DictArray& target, const DictArray& source) { target.Assign(source); }
  // Removes element i, keeping the order of the rest.
  void RemoveAt(u32 i);
  void Swap(DictArray& o) {
    std::swap(m_items, o.m_items);
    std::swap(m_count, o.m_count);
    std::swap(m_capacity, o.m_capacity);
    std::swap(m_allocated, o.m_allocated);
  }

  void WriteJson(String& out, bool pretty = false, u32 depth = 0) const;
  static bool Equals(const DictArray& a, const DictArray& b);
  u32 Hash() const;
  u32 BinarySize() const;

 private:
  // Capacity c (> the current one), within the storage when it has room.
  void GrowTo(u32 c);
  void SetStorage(u32 allocated);

  DictValue* m_items = nullptr;
  u32 m_count = 0;
  u32 m_capacity = 0;   // what the growth rule gives; at most m_allocated
  u32 m_allocated = 0;  // elements the storage holds
};

class Dict {
 public:
  using Entry = DictEntry;
  static constexpr u32 kIndexThreshold = 32;  // an index above this many entries

  Dict();
  Dict(const Dict& o);
  Dict(Dict&& o) noexcept : Dict() { Swap(o); }
  ~Dict() { Clear(); }
  Dict& operator=(const Dict& o) {
    Assign(o);
    return *this;
  }
  Dict& operator=(Dict&& o) noexcept {
    if (this != &o) {
      Clear();
      Swap(o);
    }
    return *this;
  }

  // ---- entries ----
  u32 Count() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  u32 Capacity() const { return m_capacity; }
  bool HasIndex() const { return m_index != nullptr; }
  Entry* begin() { return m_entries; }
  Entry* end() { return m_entries + m_count; }
  const Entry* begin() const { return m_entries; }
  const Entry* end() const { return m_entries + m_count; }
  Entry& EntryAt(u32 i) {
    CORE_CHECK(i < m_count);
    return m_entries[i];
  }
  const Entry& EntryAt(u32 i) const {
    CORE_CHECK(i < m_count);
    return m_entries[i];
  }
  const SharedString& KeyAt(u32 i) const { return EntryAt(i).key; }
  DictValue& ValueAt(u32 i) { return EntryAt(i).value; }
  const DictValue& ValueAt(u32 i) const { return EntryAt(i).value; }

  // ---- reading ----
  // The entry index of the key, or -1.
  i32 IndexOf(const SharedStringKey& key) const;
  // The same for an interned key (identity).
  i32 IndexOfKey(const SharedString& key) const;
  bool Contains(const SharedStringKey& key) const { return IndexOf(key) >= 0; }
  DictValue* Find(const SharedStringKey& key);
  const DictValue* Find(const SharedStringKey& key) const;
  const DictValue* FindByKey(const SharedString& key) const;
  // The nested object / array; null when absent or of another kind.
  Dict* FindDict(const SharedStringKey& key) const;
  DictArray* FindArray(const SharedStringKey& key) const;
  // True with the nested object when the key holds one.
  bool GetDict(const SharedStringKey& key, Dict*& out) const;
  // True with the array; false when missing; false with out null when of another kind.
  bool GetArray(const SharedStringKey& key, DictArray*& out) const;

  // Typed readers: the default applies only to a missing key; a present value is converted.
  i32 GetInt(const SharedStringKey& key, i32 defaultValue = 0) const;
  i64 GetInt64(const SharedStringKey& key, i64 defaultValue = 0) const;
  u64 GetUInt64(const SharedStringKey& key, u64 defaultValue = 0) const;
  bool GetBool(const SharedStringKey& key, bool defaultValue = false) const;
  f32 GetFloat(const SharedStringKey& key, f32 defaultValue = 0.0f) const;
  // `DictValue::ToCString` of a present value (null for null, object and array).
  const char* GetString(const SharedStringKey& key, const char* defaultValue = nullptr) const;
  // Out untouched when the key is absent.
  bool TryGetInt(const SharedStringKey& key, i32& out) const;
  bool TryGetInt64(const SharedStringKey& key, i64& out) const;
  bool TryGetFloat(const SharedStringKey& key, f32& out) const;
  bool TryGetBool(const SharedStringKey& key, bool& out) const;
  bool GetIntByKey(const SharedString& key, i32& out) const;
  bool TryGetSharedString(const SharedStringKey& key, SharedString& out) const;
  bool GetSharedString(const SharedStringKey& key, SharedString& out) const { return TryGetSharedString(key, out); }
  // By NUL-terminated key text: the text of the value (empty for absent, null, object, array).
  void GetStringByName(const char* name, String& out) const;
  // `DictValue::ToInt64` of the value, 0 when absent.
  void GetInt64ByName(const char* name, i64& out) const;
  // Clears the list; only an array fills it, a string element giving its text and any other element the
  // empty string. The element count, -1 when the key is absent (0 for another kind).
  i32 GetStringArray(const SharedStringKey& key, SharedStringArr& out) const;
  // Clears the list; only an array fills it, each element through `DictValue::ToInt64`. Count or -1.
  i32 GetInt64Array(const SharedStringKey& key, Vector<i64>& out) const;

  // ---- writing: an existing key's value is replaced in place, else the key is appended ----
  void SetNull(const SharedStringKey& key) { GetOrAdd(key).SetNull(); }
  void SetInt(const SharedStringKey& key, i32 v) { GetOrAdd(key).SetInt(v); }
  void SetInt64(const SharedStringKey& key, i64 v) { GetOrAdd(key).SetInt(v); }
  void SetFloat(const SharedStringKey& key, f32 v) { GetOrAdd(key).SetFloat(v); }
  void SetBool(const SharedStringKey& key, bool v) { GetOrAdd(key).SetBool(v); }
  void SetString(const SharedStringKey& key, const char* text) { GetOrAdd(key).SetString(text); }
  void SetString(const SharedStringKey& key, StringView text) { GetOrAdd(key).SetString(text); }
  void SetSharedString(const SharedStringKey& key, const SharedString& s) { GetOrAdd(key).SetString(s); }
  void SetValue(const SharedStringKey& key, const DictValue& v) { GetOrAdd(key).Assign(v); }
  void SetValue(const SharedStringKey& key, DictValue&& v) { GetOrAdd(key) = std::move(v); }
  // Deep copies.
  void SetObject(const SharedStringKey& key, const Dict& source) { GetOrAdd(key).SetDictCopy(source); }
  void SetArray(const SharedStringKey& key, const DictArray& source) { GetOrAdd(key).SetArrayCopy(source); }
  void SetStringByName(const char* name, const String& text) { SetString(SharedStringKey(name), text.View()); }
  // Get-or-add the array, clear it, append every string.
  void SetStringArray(const SharedStringKey& key, const SharedStringArr& strings);
  // By interned key.
  DictValue& GetOrAddByKey(const SharedString& key);
  void SetIntByKey(const SharedString& key, i32 v) { GetOrAddByKey(key).SetInt(v); }
  void SetInt64ByKey(const SharedString& key, i64 v) { GetOrAddByKey(key).SetInt(v); }
  void SetStringByKey(const SharedString& key, const SharedString& v) { GetOrAddByKey(key).SetString(v); }
  // Moves the given tree in (it is left empty).
  void SetDictByKey(const SharedString& key, Dict& source) { GetOrAddByKey(key).SetDictMove(source); }
  void SetArrayByKey(const SharedString& key, DictArray& source) { GetOrAddByKey(key).SetArrayMove(source); }

  // Appends without looking for the key (the caller knows it is new); both are moved in. The index.
  u32 AppendEntry(SharedString&& key, DictValue&& value);
  // The value slot of the key; a null entry is appended when missing.
  DictValue& GetOrAdd(const SharedStringKey& key);
  // The nested object / array, created empty when missing or of another kind (the old value released).
  Dict& GetOrAddDict(const SharedStringKey& key) { return GetOrAdd(key).MakeDict(); }
  DictArray& GetOrAddArray(const SharedStringKey& key) { return GetOrAdd(key).MakeArray(); }

  // Entry capacity at least n by the growth rule.
  void Reserve(u32 n);
  // Entry capacity back to what the growth rule gives the count, after a Reserve that overshot.
  void FitCapacity();
  // Clears, then copies every entry (keys shared, values deep-copied). A source inside this tree is safe.
  void Assign(const Dict& source);
  static void Assign(Dict& target, const Dict& source) { target.Assign(source); }
  // Releases every key and value and gives the entry storage and the index back.
  void Clear();
  // Removes entry i by moving the last entry into its place.
  void RemoveAt(u32 i);
  bool Remove(const SharedStringKey& key);
  void Swap(Dict& o);

  // ---- whole trees ----
  // Order-independent deep equality of keys and values.
  static bool Equals(const Dict& a, const Dict& b);
  // 32-bit signature of the tree, independent of entry order (arrays are ordered): the same on every
  // process for the same content.
  u32 Hash() const;
  // 4 + for each entry its key length, its value's binary size and 4.
  u32 BinarySize() const;

  // JSON text of the object appended to out (see `DictValue::WriteJson`).
  void WriteJson(String& out, bool pretty = false, u32 depth = 0) const;
  static void WriteJson(const Dict& dict, String& out, u32 depth, bool pretty) { dict.WriteJson(out, pretty, depth); }
  // The tree at INFO, one line per entry (built in a 128 KB buffer); objects and arrays deeper than
  // depth are shown as "{...}" / "[...]".
  void LogDump(u32 depth) const;
  // The same text into a caller's buffer, cut at its size (always terminated); the length written.
  u32 DumpText(char* buffer, u32 size, u32 depth) const;

  // ---- diffs ----
  // The diff that turns base into newer: changed and new values (nested objects present on both sides
  // as nested diffs), "_remove" = array of the keys only base has, and with sign "_bsign" = base.Hash().
  static Dict MakeDiff(const Dict& base, const Dict& newer, bool sign);
  // As above; sign from the console variable `dict_diffSign` (1 when it is not registered).
  static Dict MakeDiff(const Dict& base, const Dict& newer);
  // Applies a diff in place. False, with nothing applied, when "_bsign" differs from the target's
  // signature (at any level where it is given) or the markers are malformed ("_remove" not an array of
  // strings, "_bsign" not an integer).
  static bool ApplyDiff(Dict& target, const Dict& diff);

 private:
  friend class DictValue;
  // Capacity c (> the current one), within the storage when it has room.
  void GrowTo(u32 c);
  // Entry storage of exactly `allocated` entries (at least the count); the index follows its size.
  void SetStorage(u32 allocated);
  static u32 IndexSizeFor(u32 allocated);
  void BuildIndex();
  void FreeIndex();
  void IndexPut(u32 hash, u32 entry);
  void IndexInsert(u32 entry);
  i32 IndexFind(const SharedStringKey& key) const;
  u32 AppendNew(const SharedStringKey& key);

  Entry* m_entries = nullptr;
  u32 m_count = 0;
  u32 m_capacity = 0;      // what the growth rule gives; at most m_allocated
  u64* m_index = nullptr;  // slots hold the key hash << 32 | entry index + 1, 0 = free
  u32 m_indexMask = 0;
  u32 m_allocated = 0;  // entries the storage holds
};

// Marker keys of diffs.
inline constexpr SharedStringKey kDictDiffRemoveKey("_remove");
inline constexpr SharedStringKey kDictDiffSignKey("_bsign");
