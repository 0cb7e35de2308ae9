// Debug text of the variant tree and the diffs between two trees.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Types/Dict.h"

// ---------------------------------------------------------------------------------------------------
// Debug text: "key = value" lines, two blanks of indentation per level, strings quoted, objects and
// arrays deeper than the depth as "{...}" / "[...]".

namespace {

// Bounded text sink over the caller's buffer. With a nonzero size the text stays zero-terminated
// after every write; with size 0 the buffer is never touched, so it may be null.
class DumpOut {
 public:
  DumpOut(char* buffer, u32 size) : m_buffer(buffer), m_size(size) {
    if (m_size) m_buffer[0] = '\0';
  }
  void Put(const char* p, u32 n) {
    if (m_size == 0) return;
    // One byte stays reserved for the terminator, and what doesn't fit is dropped silently. With
    // size 8 and 5 bytes used, room is 2: "null" goes in as "nu" and the terminator lands at index
    // 7.
    const u32 room = m_size - 1 - m_used;
    if (n > room) n = room;
    std::memcpy(m_buffer + m_used, p, n);
    m_used += n;
    m_buffer[m_used] = '\0';
  }
  void Put(const char* s) { Put(s, static_cast<u32>(std::strlen(s))); }
  void Indent(u32 level) {
    for (u32 i = 0; i < level; ++i) Put("  ", 2);
  }
  // Bytes stored, without the terminator and without anything that was cut off.
  u32 Used() const { return m_used; }

 private:
  char* m_buffer;
  u32 m_size;
  u32 m_used = 0;
};

void DumpValue(DumpOut& o, const DictValue& v, u32 level, u32 depth);

// Passes its own level on, not level + 1, so that a container's closing bracket lines up with its
// key.
void DumpDictEntries(DumpOut& o, const Dict& d, u32 level, u32 depth) {
  for (const DictEntry& e : d) {
    o.Indent(level);
    o.Put(e.key.Text(), e.key.Length());
    o.Put(" = ", 3);
    DumpValue(o, e.value, level, depth);
    o.Put("\n", 1);
  }
}

void DumpValue(DumpOut& o, const DictValue& v, u32 level, u32 depth) {
  switch (v.Kind()) {
    case DICT_NULL: o.Put("null"); break;
    case DICT_STRING: {
      const StringView s = v.AsStringView();
      o.Put("\"", 1);
      o.Put(s.ptr, s.len);
      o.Put("\"", 1);
      break;
    }
    case DICT_OBJECT:
      // Depth counts opened container levels: at 0 the root's entries still print but each nested
      // container is elided; at 1 those open and the containers inside them are elided.
      if (level >= depth) {
        o.Put("{...}");
      } else {
        o.Put("{\n", 2);
        DumpDictEntries(o, *v.AsDict(), level + 1, depth);
        o.Indent(level);
        o.Put("}", 1);
      }
      break;
    case DICT_ARRAY:
      if (level >= depth) {
        o.Put("[...]");
      } else {
        o.Put("[\n", 2);
        for (const DictValue& e : *v.AsArray()) {
          o.Indent(level + 1);
          DumpValue(o, e, level + 1, depth);
          o.Put("\n", 1);
        }
        o.Indent(level);
        o.Put("]", 1);
      }
      break;
    default: o.Put(v.ToCString()); break;
  }
}

}  // namespace

u32 Dict::DumpText(char* buffer, u32 size, u32 depth) const {
  DumpOut o(buffer, size);
  DumpDictEntries(o, *this, 0, depth);
  return o.Used();
}

// Splits the dump into one log call per line. Text beyond the 128 KB buffer is missing from the
// log.
void Dict::LogDump(u32 depth) const {
  constexpr u32 kBufferSize = 128 * 1024;
  char* text = static_cast<char*>(GlobalHeap::Alloc(kBufferSize, 16));
  const u32 n = DumpText(text, kBufferSize, depth);
  u32 start = 0;
  for (u32 i = 0; i < n; ++i) {
    if (text[i] != '\n') continue;
    CORE_LOG(LOG_INFO, "%.*s", static_cast<int>(i - start), text + start);
    start = i + 1;
  }
  // A complete dump ends in a newline, so a remainder exists only when the buffer filled up
  // mid-line.
  if (start < n) CORE_LOG(LOG_INFO, "%.*s", static_cast<int>(n - start), text + start);
  GlobalHeap::Free(text);
}

// ---------------------------------------------------------------------------------------------------
// Diffs

namespace {

bool IsMarker(const SharedString& key, const SharedStringKey& marker) { return marker.Matches(key.Entry()); }

bool DiffSignEnabled() {
  // Declared by the replication layer; until it is registered the default (on) holds.
  CVar* v = CVar::Find("dict_diffSign");
  if (!v) return true;
  return v->Type() == CVAR_INT ? v->Int() != 0 : v->Bool();
}

// Checks every marker of the diff against the tree it would apply to (null: a fresh empty object)
// before anything changes.
bool ValidateDiff(const Dict* target, const Dict& diff) {
  for (const DictEntry& e : diff) {
    if (IsMarker(e.key, kDictDiffSignKey)) {
      if (!e.value.IsInt()) return false;
      static const Dict kEmpty;
      const u32 actual = (target ? *target : kEmpty).Hash();
      // The hash is unsigned 32-bit and widened, so a negative or larger stored integer can't
      // match by wrapping.
      if (e.value.AsInt() != static_cast<i64>(actual)) return false;
    } else if (IsMarker(e.key, kDictDiffRemoveKey)) {
      const DictArray* a = e.value.AsArray();
      if (!a) return false;
      for (const DictValue& k : *a) {
        if (!k.IsString()) return false;
      }
    } else if (const Dict* sub = e.value.AsDict()) {
      // A missing key or a non-object value validates as null, matching the fresh object that
      // ApplyValidDiff would create there.
      const DictValue* t = target ? target->FindByKey(e.key) : nullptr;
      if (!ValidateDiff(t ? t->AsDict() : nullptr, *sub)) return false;
    }
  }
  return true;
}

// Relies on ValidateDiff having passed: marker types aren't checked again here.
void ApplyValidDiff(Dict& target, const Dict& diff) {
  const DictArray* removed = nullptr;
  for (const DictEntry& e : diff) {
    if (IsMarker(e.key, kDictDiffSignKey)) continue;
    if (IsMarker(e.key, kDictDiffRemoveKey)) {
      removed = e.value.AsArray();
      continue;
    }
    DictValue& slot = target.GetOrAddByKey(e.key);
    if (const Dict* sub = e.value.AsDict()) {
      // A nested diff merges into an object; anything else there is replaced by a fresh one.
      ApplyValidDiff(slot.MakeDict(), *sub);
    } else {
      slot.Assign(e.value);
    }
  }
  // Removals wait until the loop is done, so a key that is both set and listed for removal ends up
  // removed.
  if (removed) {
    for (const DictValue& k : *removed) {
      SharedStringEntry* entry = const_cast<SharedStringEntry*>(k.AsStringEntry());
      // Adopt takes over a reference without adding one. Without this AddRef, the handle's
      // destructor would drop the reference owned by the removal list.
      entry->AddRef();
      const SharedString key = SharedString::Adopt(entry);
      const i32 i = target.IndexOfKey(key);
      // A listed key that the target lacks is skipped and isn't an error.
      if (i >= 0) target.RemoveAt(static_cast<u32>(i));
    }
  }
}

}  // namespace

// Records added and changed values from newer, then the names of keys it lacks. Base {a:1, b:2,
// p:{x:1, y:2}} and newer {a:1, c:3, p:{x:1, y:5}} give c:3, p:{y:5} and a removal list holding b.
Dict Dict::MakeDiff(const Dict& base, const Dict& newer, bool sign) {
  Dict diff;
  for (const DictEntry& e : newer) {
    const DictValue* old = base.FindByKey(e.key);
    if (!old) {
      diff.AppendEntry(SharedString(e.key), DictValue(e.value));
      continue;
    }
    if (old->IsObject() && e.value.IsObject()) {
      Dict sub = MakeDiff(*old->AsDict(), *e.value.AsDict(), false);
      // An empty nested diff means the two objects match, so the key is left out.
      if (!sub.Empty()) {
        DictValue v;
        v.SetDictMove(sub);
        diff.AppendEntry(SharedString(e.key), std::move(v));
      }
    } else if (!DictValue::Equals(*old, e.value)) {
      diff.AppendEntry(SharedString(e.key), DictValue(e.value));
    }
  }
  DictArray removed;
  for (const DictEntry& e : base) {
    if (newer.IndexOfKey(e.key) < 0) removed.AppendSharedString(e.key);
  }
  if (!removed.Empty()) diff.GetOrAdd(kDictDiffRemoveKey).SetArrayMove(removed);
  // Hashes the base, not the result: the diff applies only to a tree with the same hash. Nested
  // diffs are built unsigned, as this root hash is the one check.
  if (sign) diff.SetInt64(kDictDiffSignKey, static_cast<i64>(base.Hash()));
  return diff;
}

Dict Dict::MakeDiff(const Dict& base, const Dict& newer) { return MakeDiff(base, newer, DiffSignEnabled()); }

bool Dict::ApplyDiff(Dict& target, const Dict& diff) {
  // Applying a tree to itself would change the entries while they are being iterated, so a copy
  // serves as the diff.
  if (&target == &diff) {
    const Dict copy(diff);
    return ApplyDiff(target, copy);
  }
  if (!ValidateDiff(&target, diff)) return false;
  ApplyValidDiff(target, diff);
  return true;
}
