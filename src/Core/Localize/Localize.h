// Localisation: the 14 languages, one string table per language, and the lookups of localised texts.
//
// Tables are loaded from ".txt" string files (format in StringFileFormat.md beside this header).
// Keys are found without regard to ASCII case (FNV-1a 32 over the lower-cased bytes). A missing text
// shows as its key (`KeyAsText`), cut to 63 bytes of whole UTF-8 characters.
//
// Thread: the tables, the current language and the use counts belong to the main thread (no lock; use
// counts are plain increments). `KeyAsText` may be called from any thread: its ring of 128 buffers is
// taken through an atomic counter, and a returned buffer stays valid for 128 further calls.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Memory/PagedArray.h"
#include "Core/Text/FilePath.h"

// ---------------------------------------------------------------------------------------------
// Languages

constexpr u32 kLanguageCount = 14;
constexpr u32 kNoLanguage = 14;  // a name that matches none

enum LanguageId : u32 {
  LANG_ENGLISH = 0,
  LANG_GERMAN = 1,
  LANG_FRENCH = 2,
  LANG_ITALIAN = 3,
  LANG_SPANISH = 4,
  LANG_RUSSIAN = 5,
  LANG_CHINESE = 6,
  LANG_TCHINESE = 7,
  LANG_JAPANESE = 8,
  LANG_KOREAN = 9,
  LANG_THAI = 10,
  LANG_INDONESIAN = 11,
  LANG_VIETNAMESE = 12,
  LANG_PORTUGUESE = 13,
};

struct LanguageInfo {
  u32 id;
  const char* name;  // lower case; also the file key: strings are in "strings/<name>"
  const char* displayName;
  const char* code;  // two letters
  const char* locale;
};

// The 14 rows, in id order.
extern const LanguageInfo LanguageList[kLanguageCount];
// The two-letter codes of all 14 languages, in id order.
extern const char* const LanguageShortCodes[kLanguageCount];

// ---------------------------------------------------------------------------------------------
// String tables

// One key and its text. Key and text are NUL-terminated and owned by the table.
struct LocEntry {
  const char* key;
  const char* text;  // null: the key is known but has no text here
  u16 keyLength;
  u16 textLength;
  u32 useCount;  // lookups that found it since the table was loaded
};
static_assert(sizeof(LocEntry) == 24, "string table entries are 24 bytes");

// Key → entry: a hash index (power-of-two bucket array of entry indices and one chain link per entry,
// 0xFFFFFFFF = none) over entries kept in 64 KB pages.
class LocEntryMap {
 public:
  static constexpr u32 kNone = HashIndex::kNone;
  static constexpr u32 kEntriesPerPage = PagedArray<LocEntry>::kPerPage;  // 2730

  LocEntryMap() = default;
  ~LocEntryMap();
  LocEntryMap(const LocEntryMap&) = delete;
  LocEntryMap& operator=(const LocEntryMap&) = delete;

  LocEntry* Find(StringView key) const;
  LocEntry* Find(StringView key, u32 hash) const;
  // Adds an entry (the key must not be present); key and text are copied into the map's storage.
  // A null `text` pointer gives an entry without text.
  LocEntry* Add(StringView key, const char* text, u32 textLength, u32 hash);
  // Replaces the entry's text with a copy (null: no text).
  void SetText(LocEntry* entry, const char* text, u32 textLength);
  u32 Count() const { return m_entries.Count(); }
  LocEntry& At(u32 i) { return m_entries[i]; }
  const LocEntry& At(u32 i) const { return m_entries[i]; }
  u32 BucketCount() const { return m_index.BucketCount(); }
  u32 PageCount() const { return m_entries.PageCount(); }
  // Frees the entries, their pages and the texts; the map is empty (as new) afterwards.
  void Clear();

 private:
  char* Store(const char* text, u32 length);

  mutable PagedArray<LocEntry> m_entries;
  HashIndex m_index;
  // Text storage: a chain of 64 KB chunks from the global heap; larger texts get a block of their own.
  struct Chunk;
  Chunk* m_chunks = nullptr;
  u32 m_chunkUsed = 0;
};

class LanguageTable {
 public:
  u32 languageId = kNoLanguage;
  LocEntryMap entries;
  FilePath folder;          // the folder whose ".txt" files make up the table; empty when none
  LocEntryMap unknownKeys;  // keys that lookups through this table did not find (no texts)

  // Empties the table: entries, pages and the map; the unknown keys too. The folder stays.
  void Clear();
  // Sets the folder and loads every ".txt" file in it through the virtual file system. Returns the
  // number of files loaded.
  u32 ReloadFolder(StringView folderPath);
};

namespace Localize {

// The 14 tables, indexed by language id.
LanguageTable& Table(u32 languageId);

// Process-wide current language id (0-13), set by SetLanguage.
extern u32 CurrentLanguage;

// The id of the language whose lower-case name equals `name` (same length, without regard to ASCII
// case); kNoLanguage when none.
u32 FindLanguage(StringView name);

// FNV-1a 32 of the key with 'A'..'Z' lowered, each byte sign-extended before the exclusive-or.
u32 HashKey(StringView key);

// Loads one string file (through the virtual file system) into the table. A key already in the table
// takes the file's text. False when the file cannot be read; a line that breaks the format is
// reported at WARNING and skipped.
bool Load(LanguageTable& table, StringView path);
// The same, from text already in memory; `path` only names it in messages.
u32 LoadText(LanguageTable& table, StringView text, StringView path);

// The entry of the key, or null. Read-only: callers count the use themselves.
LocEntry* FindEntry(LanguageTable& table, StringView key);

// A copy of the key: at most 63 bytes of whole UTF-8 characters, NUL-terminated, in one of 128
// rotating buffers of 64 bytes. Never null.
const char* KeyAsText(StringView key);

// Text of the key in the language, else in language 0, else the key (KeyAsText). Counts the use of
// every entry found; a key found in neither is remembered in the language's unknown keys.
const char* GetText(StringView key, u32 languageId);
// Text of the key in the language; when it has no entry there and `fallBack` is set, in language 0.
// An entry without text gives null (no fallback then). Counts the use of the entry found.
const char* FindText(StringView key, u32 languageId, bool fallBack);

// The languages that may be chosen (from `cl_supportedLanguages`); every id 0-13 when it names none.
// The list is replaced by the next call.
struct LanguageIdList {
  const u32* ids;
  u32 count;
};
LanguageIdList GetSupportedLanguages();

// Makes the language current (an unsupported one is replaced by the first supported unless `force`),
// writes its name to `cl_language` and copies that into the crash report record; returns the copy.
// Console: cl_language (string, archived) and cl_supportedLanguages (string, default "english russian
// german french spanish"), declared below.
const char* SetLanguage(u32 languageId, bool force);

// Loads "strings/<name>" of the language into its table (clearing it first). Returns the number of
// files loaded.
u32 LoadLanguage(u32 languageId);
// Empties the table of the language and forgets its folder.
void UnloadLanguage(u32 languageId);

// Console commands.
// cl_reloadStrings: clears every table and reloads those that have a folder.
void ReloadStrings();
// cl_dumpUnrefStrings: prints every entry no lookup has used since it was loaded, then
// "%d strings total that were not used this time". Returns that count.
u32 DumpUnrefStrings();
// cl_dumpUnknownStrings: prints the keys lookups did not find. Returns their number.
u32 DumpUnknownStrings();

}  // namespace Localize

// The name of the current language (written by SetLanguage; saved with the user settings).
extern CVar cl_language;
// The languages that may be chosen, separated by blanks.
extern CVar cl_supportedLanguages;

// The one lookup of user-visible texts: the current language, then language 0, then the key itself.
// A leading "#" marks a key for callers; the lookup never strips it.
const char* LocKeyLookup(StringView key);
inline const char* LocalisedTextLookup(StringView key) { return LocKeyLookup(key); }

// Other names of FindLanguage.
inline u32 FindLanguageIndex(StringView name) { return Localize::FindLanguage(name); }
inline u32 GetLanguageIndexByName(StringView name) { return Localize::FindLanguage(name); }
inline u32 LanguageIndexFromName(StringView name) { return Localize::FindLanguage(name); }
inline u32 LanguageFromName(StringView name) { return Localize::FindLanguage(name); }
namespace Language {
inline u32 FromName(StringView name) { return Localize::FindLanguage(name); }
}  // namespace Language
