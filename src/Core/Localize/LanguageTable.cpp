// The languages, the string tables and their storage, string file loading, FindEntry and KeyAsText.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Localize/Localize.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Containers/Hash.h"

// Locales other than en_US and ru_RU are this program's choice: the usual country of each language.
const LanguageInfo LanguageList[kLanguageCount] = {
    {0, "english", "English", "en", "en_US"},
    {1, "german", "German", "de", "de_DE"},
    {2, "french", "French", "fr", "fr_FR"},
    {3, "italian", "Italian", "it", "it_IT"},
    {4, "spanish", "Spanish", "es", "es_ES"},
    {5, "russian", "Russian", "ru", "ru_RU"},
    {6, "chinese", "Chinese", "zh", "zh_CN"},
    {7, "tchinese", "Tchinese", "tw", "zh_TW"},
    {8, "japanese", "Japanese", "ja", "ja_JP"},
    {9, "korean", "Korean", "ko", "ko_KR"},
    {10, "thai", "Thai", "th", "th_TH"},
    {11, "indonesian", "Indonesian", "id", "id_ID"},
    {12, "vietnamese", "Vietnamese", "vi", "vi_VN"},
    {13, "portuguese", "Portuguese", "pt", "pt_BR"},
};

// Repeats the code column of LanguageList, so a change to one has to be made in the other too.
const char* const LanguageShortCodes[kLanguageCount] = {"en", "de", "fr", "it", "es", "ru", "zh",
                                                        "tw", "ja", "ko", "th", "id", "vi", "pt"};

namespace {

inline u8 LowerAscii(u8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<u8>(c + 0x20) : c; }

bool EqualNoCase(const char* a, const char* b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    if (LowerAscii(static_cast<u8>(a[i])) != LowerAscii(static_cast<u8>(b[i]))) return false;
  }
  return true;
}

constexpr u32 kChunkBytes = 65536;
constexpr u32 kMaxFieldLength = 0xFFFF;  // lengths are kept in 16 bits

}  // namespace

// Header of one text block; its bytes follow directly in the same allocation. `size` counts those
// bytes without the header.
struct LocEntryMap::Chunk {
  Chunk* next;
  u32 size;
  u32 pad;
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

// ---------------------------------------------------------------------------------------------
// LocEntryMap

LocEntryMap::~LocEntryMap() { Clear(); }

// Every entry pointer, key and text handed out before this call dangles afterwards. The index also
// goes back to its default bucket count, however far it had grown.
void LocEntryMap::Clear() {
  for (Chunk* c = m_chunks; c;) {
    Chunk* next = c->next;
    GlobalHeap::Free(c);
    c = next;
  }
  m_chunks = nullptr;
  m_chunkUsed = 0;
  m_entries.Clear();
  m_index.Reset(HashIndex::kDefaultBuckets);
}

// Returns a NUL-terminated copy whose address holds until Clear, since chunks are neither moved
// nor freed singly. Only the head of the chain is filled, and m_chunkUsed refers to that head
// alone.
char* LocEntryMap::Store(const char* text, u32 length) {
  const u32 need = length + 1;
  char* out;
  // `need` includes the terminator, so a text of 16383 bytes still shares a chunk and one of 16384
  // gets its own block.
  if (need > kChunkBytes / 4) {
    // A block of its own, linked behind the current chunk so that the chunk's room stays usable.
    Chunk* c = static_cast<Chunk*>(GlobalHeap::Alloc(sizeof(Chunk) + need));
    c->size = need;
    if (m_chunks) {
      c->next = m_chunks->next;
      m_chunks->next = c;
    } else {
      c->next = nullptr;
      m_chunks = c;
      // With no chunk to link behind, the block becomes the head and is marked full. The next
      // small text then finds no room left and opens a normal chunk.
      m_chunkUsed = need;
    }
    out = c->Data();
  } else {
    if (!m_chunks || m_chunks->size - m_chunkUsed < need) {
      Chunk* c = static_cast<Chunk*>(GlobalHeap::Alloc(sizeof(Chunk) + kChunkBytes));
      c->size = kChunkBytes;
      c->next = m_chunks;
      m_chunks = c;
      m_chunkUsed = 0;
    }
    out = m_chunks->Data() + m_chunkUsed;
    m_chunkUsed += need;
  }
  if (length) std::memcpy(out, text, length);
  out[length] = 0;
  return out;
}

LocEntry* LocEntryMap::Find(StringView key) const { return Find(key, Localize::HashKey(key)); }

// `hash` must be HashKey(key), otherwise the wrong chain is walked. A chain can mix different
// hashes, so length and bytes decide the match.
LocEntry* LocEntryMap::Find(StringView key, u32 hash) const {
  for (u32 i = m_index.First(hash); i != kNone; i = m_index.Next(i)) {
    LocEntry& e = m_entries[i];
    if (e.keyLength != key.len) continue;
    // Two keys of length zero match whatever their pointers are, so no bytes are compared for
    // them.
    if ((e.key == nullptr && key.ptr == nullptr) || key.len == 0) return &e;
    if (e.key == nullptr || key.ptr == nullptr) continue;
    if (EqualNoCase(e.key, key.ptr, key.len)) return &e;
  }
  return nullptr;
}

// Nothing here looks for an existing entry, so callers call Find first. The same hash can serve
// both calls, as LoadText does.
LocEntry* LocEntryMap::Add(StringView key, const char* text, u32 textLength, u32 hash) {
  CORE_CHECK(key.len <= kMaxFieldLength && textLength <= kMaxFieldLength);
  const u32 index = m_entries.Count();
  LocEntry* e = m_entries.Append();
  e->key = Store(key.ptr, key.len);
  e->text = text ? Store(text, textLength) : nullptr;
  e->keyLength = static_cast<u16>(key.len);
  e->textLength = text ? static_cast<u16>(textLength) : 0;
  e->useCount = 0;
  // Growth starts once the entries before this one number twice the buckets: with 64 buckets, the
  // entry at index 128 makes it 128 buckets.
  if (index >= 2 * m_index.BucketCount()) {
    // Chains grow long: twice the buckets, every entry added again.
    m_index.Reset(m_index.BucketCount() * 2);
    // Entries do not keep their hash, so it is computed again from the stored key. The range
    // includes the new entry, which is why the other branch alone adds it by `hash`.
    for (u32 i = 0; i <= index; ++i) {
      const LocEntry& o = m_entries[i];
      m_index.Add(Localize::HashKey(StringView(o.key, o.keyLength)), i);
    }
  } else {
    m_index.Add(hash, index);
  }
  return e;
}

void LocEntryMap::SetText(LocEntry* entry, const char* text, u32 textLength) {
  CORE_CHECK(textLength <= kMaxFieldLength);
  entry->text = text ? Store(text, textLength) : nullptr;  // the old copy stays in the chunks until Clear
  // An empty text is not the same as none: it is stored as a lone terminator with a non-null
  // pointer, and GetText returns it instead of falling back.
  entry->textLength = text ? static_cast<u16>(textLength) : 0;
}

// ---------------------------------------------------------------------------------------------
// LanguageTable

void LanguageTable::Clear() {
  entries.Clear();
  unknownKeys.Clear();
}

namespace {

bool HasTxtExtension(const char* path, u32 length) {
  // The extension runs from the last '.' to the end, when that '.' follows the last separator and is
  // not the last character.
  i64 dot = -1;
  for (u32 i = 0; i < length; ++i) {
    if (path[i] == '.')
      dot = i;
    else if (path[i] == '/' || path[i] == '\\')
      dot = -1;
  }
  if (dot < 0 || static_cast<u32>(dot) + 1 == length) return false;
  // For "a/b.txt" the dot is at 3 and the length is 7, so the last four bytes are compared. The
  // comparison minds case, so "b.TXT" is left out.
  return length - static_cast<u32>(dot) == 4 && std::memcmp(path + dot, ".txt", 4) == 0;
}

}  // namespace

// Does not empty the table: old entries stay, and keys that come again take the new text. Callers
// that want a fresh table call Clear first.
u32 LanguageTable::ReloadFolder(StringView folderPath) {
  folder.Assign(folderPath);
  // The paths are copied during the walk and loaded after it, so no file is read from inside the
  // callback. When two files share a key, the one listed later wins.
  std::vector<FilePath> files;
  FileSystem::ForEachArchiveFile(folder.View(), [&](const char* path, u32 length) {
    if (HasTxtExtension(path, length)) files.emplace_back(StringView(path, length));
    return true;  // never stops early
  });
  u32 loaded = 0;
  for (const FilePath& f : files) loaded += Localize::Load(*this, f.View()) ? 1 : 0;
  return loaded;
}

// ---------------------------------------------------------------------------------------------
// Localize

namespace Localize {

namespace {
LanguageTable* TablesStorage() {
  static LanguageTable tables[kLanguageCount];
  // A static initialiser runs once, so the ids are set at the first call, before any caller sees a
  // table.
  static bool init = [] {
    for (u32 i = 0; i < kLanguageCount; ++i) tables[i].languageId = i;
    return true;
  }();
  (void)init;
  return tables;
}

// Only a distinct number per call is needed, so relaxed order is enough. The counter may wrap:
// 2^32 is a multiple of 128, so the slots keep their order.
std::atomic<u32> g_ringCounter{0};
char g_ring[128][64];

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The text after '=' with its escapes (\n, \t, \\) turned into their characters. Other backslashes
// stay as they are.
u32 Unescape(const char* src, u32 length, std::vector<char>& out) {
  out.clear();
  for (u32 i = 0; i < length; ++i) {
    char c = src[i];
    if (c == '\\' && i + 1 < length) {
      char n = src[i + 1];
      if (n == 'n' || n == 't' || n == '\\') {
        out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : '\\');
        // Skips the second character too, so two backslashes followed by n give one backslash and
        // an n, not a line break.
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return static_cast<u32>(out.size());
}

}  // namespace

u32 CurrentLanguage = 0;

LanguageTable& Table(u32 languageId) {
  CORE_CHECK(languageId < kLanguageCount);
  return TablesStorage()[languageId];
}

u32 FindLanguage(StringView name) {
  for (u32 i = 0; i < kLanguageCount; ++i) {
    const char* n = LanguageList[i].name;
    // The lengths are compared first because EqualNoCase reads the full count from both texts.
    if (std::strlen(n) == name.len && EqualNoCase(n, name.ptr, name.len)) return i;
  }
  return kNoLanguage;
}

u32 HashKey(StringView key) { return Fnv1a32Lower(key); }

LocEntry* FindEntry(LanguageTable& table, StringView key) { return table.entries.Find(key); }

const char* KeyAsText(StringView key) {
  char* out = g_ring[g_ringCounter.fetch_add(1, std::memory_order_relaxed) & 127];
  u32 n = 0;
  while (n < key.len) {
    u8 b = static_cast<u8>(key.ptr[n]);
    // The lead byte gives the length of the character, so the cut below falls between characters.
    u32 step = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    // Byte 64 is kept for the terminator. After 62 bytes, a three-byte character would reach 65
    // and is dropped whole; so is one that the end of the key cuts short.
    if (n + step > 63 || n + step > key.len) break;
    n += step;
  }
  if (n) std::memcpy(out, key.ptr, n);
  out[n] = 0;
  return out;
}

// Returns the number of lines taken, counting those that replaced an earlier text. The buffer
// needs no terminator, as every search is bounded by `end`.
u32 LoadText(LanguageTable& table, StringView text, StringView path) {
  const char* p = text.ptr ? text.ptr : "";
  const char* end = p + text.len;
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first key.
  if (end - p >= 3 && static_cast<u8>(p[0]) == 0xEF && static_cast<u8>(p[1]) == 0xBB && static_cast<u8>(p[2]) == 0xBF) {
    p += 3;
  }
  FilePath name(path);
  std::vector<char> value;
  u32 taken = 0;
  u32 lineNo = 0;
  while (p < end) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lineEnd) lineEnd = end;
    const char* a = p;
    const char* b = lineEnd;
    // Moves on before the line is judged, so each `continue` below goes to the next line instead
    // of repeating this one.
    p = lineEnd < end ? lineEnd + 1 : end;
    ++lineNo;
    if (b > a && b[-1] == '\r') --b;
    while (a < b && IsBlank(*a)) ++a;
    // The test comes after leading blanks are skipped, so an indented '#' starts a comment too,
    // and no key from a file can begin with '#'.
    if (a == b || *a == '#') continue;
    // Keys and texts are handed out as C strings, which a NUL inside would cut short.
    if (std::memchr(a, 0, static_cast<size_t>(b - a))) {
      CORE_LOG(LOG_WARNING, "Localize::Load: '%s' line %u: NUL byte, line skipped", name.c_str(), lineNo);
      continue;
    }
    // The first '=' divides the line: "a = b=c" gives key "a" and text "b=c". Without any '=' the
    // whole line is the key and the text stays null.
    const char* eq = static_cast<const char*>(std::memchr(a, '=', static_cast<size_t>(b - a)));
    const char* keyEnd = eq ? eq : b;
    while (keyEnd > a && IsBlank(keyEnd[-1])) --keyEnd;
    StringView key(a, static_cast<u32>(keyEnd - a));
    if (key.len == 0) {
      CORE_LOG(LOG_WARNING, "Localize::Load: '%s' line %u: empty key, line skipped", name.c_str(), lineNo);
      continue;
    }
    const char* t = nullptr;
    u32 tlen = 0;
    if (eq) {
      const char* v = eq + 1;
      while (v < b && IsBlank(*v)) ++v;
      // Blanks are stripped only before the text, and before unescaping, so trailing blanks and a
      // leading \t escape survive.
      tlen = Unescape(v, static_cast<u32>(b - v), value);
      // data() of an empty vector may be null, which would turn "key=" into a key without text.
      t = value.empty() ? "" : value.data();
    }
    // Checked here so that a bad line costs only itself; the same limits are a CORE_CHECK in Add
    // and SetText. The text is measured after unescaping.
    if (key.len > kMaxFieldLength || tlen > kMaxFieldLength) {
      CORE_LOG(LOG_WARNING, "Localize::Load: '%s' line %u: key or text longer than %u bytes, line skipped",
               name.c_str(), lineNo, kMaxFieldLength);
      continue;
    }
    const u32 hash = HashKey(key);
    if (LocEntry* e = table.entries.Find(key, hash)) {
      CORE_LOG(LOG_WARNING, "Localize::Load: '%s' line %u: key '%s' given again, the new text is kept", name.c_str(),
               lineNo, e->key);
      table.entries.SetText(e, t, tlen);
    } else {
      table.entries.Add(key, t, tlen, hash);
    }
    ++taken;
  }
  return taken;
}

bool Load(LanguageTable& table, StringView path) {
  u8* data = nullptr;
  u64 size = 0;
  if (!FileSystem::ReadWholeFile(path, &data, &size)) {
    FilePath name(path);
    CORE_LOG(LOG_WARNING, "Localize::Load: cannot read '%s'", name.c_str());
    return false;
  }
  // A StringView length has 32 bits, so a larger size would be cut by the cast below.
  if (size > 0xFFFFFFFFull) {
    FilePath name(path);
    CORE_LOG(LOG_WARNING, "Localize::Load: '%s' is too large", name.c_str());
    GlobalHeap::Free(data);
    return false;
  }
  // The table copies what it keeps, so the buffer can be freed right after. The count of lines is
  // dropped: a file that was read counts as loaded even if it gave no entry.
  LoadText(table, StringView(reinterpret_cast<const char*>(data), static_cast<u32>(size)), path);
  GlobalHeap::Free(data);
  return true;
}

}  // namespace Localize
