// Interned, reference-counted strings.
//
// A `SharedString` is one pointer to an entry of the process-wide table; the table holds one entry per
// distinct text (letter case included), so two handles are equal exactly when they point at the same
// entry. The table's key is the text, its length and the FNV-1a 32 hash of at most its first 64 bytes
// (bytes sign-extended); that hash is stored in the entry for `Dict` keys and hash maps.
//
// Rules: entries are never freed: at count 0 they stay for reuse. The empty text is one shared entry,
// constant-initialised and never counted, so handles can be made by any static initialiser; the table
// itself is built on first use (also from static initialisers) and then holds "0" to "9999" ready,
// indexable by number. Every handle of a non-empty text holds one reference; counts change atomically
// on any thread; interning is thread-safe.
// Handles are not: one owner each, like any value.
#pragma once
#include <atomic>
#include <cstring>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Containers/Hash.h"

// One interned text. The characters follow the header, NUL-terminated.
struct SharedStringEntry {
  std::atomic<u32> refCount;
  u32 hash;    // FNV-1a 32 of at most the first 64 bytes
  u32 length;  // 0 only for the shared empty entry
  u32 reserved;
  SharedStringEntry* next;  // the table's chain

  const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
  char* Text() { return reinterpret_cast<char*>(this + 1); }
  // The shared empty entry is not counted: handles park there for free (moved-from, reset, default).
  void AddRef() {
    if (length != 0) refCount.fetch_add(1, std::memory_order_relaxed);
  }
  void Release() {
    if (length == 0) return;
    const u32 previous = refCount.fetch_sub(1, std::memory_order_relaxed);
    CORE_CHECK(previous != 0);
  }
};
static_assert(sizeof(SharedStringEntry) == 24);

// The interning key: text pointer, length and hash, built from the caller's text (constexpr, so a key
// made from a literal costs nothing at run time).
struct SharedStringKey {
  const char* text = "";
  u32 length = 0;
  u32 hash = HashDetail::kFnvOffset;

  constexpr SharedStringKey() = default;
  // NUL-terminated text; null is the empty key.
  constexpr SharedStringKey(const char* t)
      : text(t ? t : ""),
        length(t ? static_cast<u32>(std::char_traits<char>::length(t)) : 0),
        hash(Fnv1a32Prefix64(text, length)) {}
  constexpr SharedStringKey(const char* t, u32 n)
      : text(t ? t : ""), length(t ? n : 0), hash(Fnv1a32Prefix64(text, length)) {}
  constexpr SharedStringKey(StringView s) : SharedStringKey(s.ptr, s.len) {}
  // With a hash the caller computed already (the same FNV-1a prefix hash).
  constexpr SharedStringKey(const char* t, u32 n, u32 h) : text(t ? t : ""), length(t ? n : 0), hash(h) {}

  constexpr StringView View() const { return StringView(text, length); }
  bool Matches(const SharedStringEntry* e) const {
    return e->hash == hash && e->length == length && std::memcmp(e->Text(), text, length) == 0;
  }
};

class SharedString;

class SharedStringTable {
 public:
  static constexpr u32 kNumberCount = 10000;

  // The entry of the text with one more reference (created when new; length 0 gives the empty entry).
  // The hash must be the key's FNV-1a prefix hash.
  static SharedStringEntry* Intern(const char* text, u32 length, u32 hash);
  static void Intern(SharedString& out, const char* text, u32 length, u32 hash);
  // The entry of "0" … "9999" (no reference taken); index below kNumberCount.
  static SharedStringEntry* NumberEntry(u32 index);
  static SharedStringEntry* EmptyEntry();

  // Figures for statistics and tests.
  static u32 EntryCount();
  static u64 BytesReserved();
};

class SharedString {
 public:
  SharedString() : m_entry(SharedStringTable::EmptyEntry()) {}
  SharedString(const SharedString& o) : m_entry(o.m_entry) { m_entry->AddRef(); }
  SharedString(SharedString&& o) noexcept : m_entry(o.m_entry) { o.m_entry = SharedStringTable::EmptyEntry(); }
  explicit SharedString(const SharedStringKey& key)
      : m_entry(SharedStringTable::Intern(key.text, key.length, key.hash)) {}
  explicit SharedString(const char* text) : SharedString(SharedStringKey(text)) {}
  explicit SharedString(StringView text) : SharedString(SharedStringKey(text)) {}
  ~SharedString() { m_entry->Release(); }

  SharedString& operator=(const SharedString& o) {
    Assign(o);
    return *this;
  }
  SharedString& operator=(SharedString&& o) noexcept {
    std::swap(m_entry, o.m_entry);
    return *this;
  }

  // ---- construction ----
  static SharedString FromText(const char* text, u32 length) { return SharedString(SharedStringKey(text, length)); }
  static SharedString FromText(StringView text) { return FromText(text.ptr, text.len); }
  // A view whose FNV-1a prefix hash the caller has already.
  static SharedString FromHashed(StringView text, u32 hash) {
    return SharedString(SharedStringKey(text.ptr, text.len, hash));
  }
  // A record whose first member is a NUL-terminated name (a null record or empty name: the empty string).
  static SharedString FromName(const void* record) {
    return SharedString(SharedStringKey(record ? *static_cast<const char* const*>(record) : nullptr));
  }
  // "0" … "9999" from the number table; other values formatted and interned.
  static SharedString FromNumber(i64 value);
  static SharedString Intern(const char* text, u32 length, u32 hash) {
    return Adopt(SharedStringTable::Intern(text, length, hash));
  }
  // Takes over a reference the caller already holds.
  static SharedString Adopt(SharedStringEntry* entry) {
    SharedString s(entry, AdoptTag{});
    return s;
  }
  // Constructs into raw storage (nothing released there).
  static void ConstructFromKey(SharedString* storage, const SharedStringKey& key) { new (storage) SharedString(key); }

  // ---- assignment ----
  // The other's entry gains the reference this one gives up.
  void Assign(const SharedString& o) {
    o.m_entry->AddRef();
    m_entry->Release();
    m_entry = o.m_entry;
  }
  // Interns the key and releases the previous entry.
  void AssignKey(const SharedStringKey& key) {
    SharedStringEntry* e = SharedStringTable::Intern(key.text, key.length, key.hash);
    m_entry->Release();
    m_entry = e;
  }
  void AssignText(StringView text) { AssignKey(SharedStringKey(text)); }
  // Drops the reference and points at the shared empty entry.
  void Reset() {
    m_entry->Release();
    m_entry = SharedStringTable::EmptyEntry();
  }
  // Hands the reference to the caller (who adopts it elsewhere); the handle is left empty.
  SharedStringEntry* Detach() {
    SharedStringEntry* e = m_entry;
    m_entry = SharedStringTable::EmptyEntry();
    return e;
  }
  void Swap(SharedString& o) { std::swap(m_entry, o.m_entry); }

  // ---- access ----
  const char* c_str() const { return m_entry->Text(); }
  const char* Text() const { return m_entry->Text(); }
  u32 Length() const { return m_entry->length; }
  u32 Hash() const { return m_entry->hash; }
  bool Empty() const { return m_entry->length == 0; }
  StringView View() const { return StringView(m_entry->Text(), m_entry->length); }
  SharedStringKey Key() const { return SharedStringKey(m_entry->Text(), m_entry->length, m_entry->hash); }
  const SharedStringEntry* Entry() const { return m_entry; }
  u32 RefCount() const { return m_entry->refCount.load(std::memory_order_relaxed); }

  // Identity of the entry: the same text.
  friend bool operator==(const SharedString& a, const SharedString& b) { return a.m_entry == b.m_entry; }
  bool Equals(StringView text) const { return text == View(); }

  // Order of custom marker definitions and other sorted lists: the stored hash as an unsigned
  // number, then the bytes (unsigned), the shorter first on a common prefix.
  static bool LessByHash(const SharedString& a, const SharedString& b);

 private:
  struct AdoptTag {};
  SharedString(SharedStringEntry* e, AdoptTag) : m_entry(e) {}
  SharedStringEntry* m_entry;
};
static_assert(sizeof(SharedString) == 8, "a shared string is one pointer");

// Vectors of shared strings, with the names their callers use.
class SharedStringArr : public Vector<SharedString> {
 public:
  using Vector<SharedString>::Vector;
  // Push-back slow path: doubles the capacity (1 when empty).
  void GrowAndPushBack(const SharedString& s) { PushBack(s); }
  // Drops every reference, frees the storage; the allocator stays.
  void Reset() { Vector<SharedString>::Free(); }
  // Releases own elements and storage, then takes the other's elements, storage and allocator.
  void MoveAssign(SharedStringArr& o) { static_cast<Vector<SharedString>&>(*this) = std::move(o); }
  void Swap(SharedStringArr& o) { Vector<SharedString>::Swap(o); }
};
using SharedStringVector = SharedStringArr;
