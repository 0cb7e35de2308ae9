// The lookups of localised texts, the choice of the current language and the console side of the
// string tables.
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Localize/Localize.h"

namespace Localize {

namespace {

// Remembers a key that no table had, once per key (the first time allocates, later times only hash).
void NoteUnknown(LanguageTable& table, StringView key, u32 hash) {
  // Add has a CORE_CHECK on this length, so a longer key is left unrecorded instead of failing the
  // lookup.
  if (key.len > 0xFFFF) return;
  if (!table.unknownKeys.Find(key, hash)) table.unknownKeys.Add(key, nullptr, 0, hash);
}

// Has to hold one id for each of the 32 words that GetSupportedLanguages reads, and all 14 ids
// when none matched.
u32 g_supported[32];
u32 g_supportedCount = 0;

inline bool IsSplitChar(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

const char* GetText(StringView key, u32 languageId) {
  CORE_CHECK(languageId < kLanguageCount);
  // One hash serves both tables and the unknown keys, since all of them use HashKey.
  const u32 hash = HashKey(key);
  LanguageTable& table = Table(languageId);
  LocEntry* e = table.entries.Find(key, hash);
  if (e) {
    // Counted even when the entry has no text, so such a key does not show up in DumpUnrefStrings
    // once it was asked for.
    ++e->useCount;
    if (e->text) return e->text;
  }
  LocEntry* fallback = nullptr;
  if (languageId != 0) {
    fallback = Table(0).entries.Find(key, hash);
    if (fallback) {
      ++fallback->useCount;
      if (fallback->text) return fallback->text;
    }
  }
  // A key that has an entry without text in either table is known, so it is shown as its key but
  // not noted.
  if (!e && !fallback) NoteUnknown(table, key, hash);
  return KeyAsText(key);
}

const char* FindText(StringView key, u32 languageId, bool fallBack) {
  CORE_CHECK(languageId < kLanguageCount);
  if (LocEntry* e = Table(languageId).entries.Find(key)) {
    ++e->useCount;
    return e->text;
  }
  // Recurses at most once, because the call for language 0 fails this test.
  if (fallBack && languageId != 0) return FindText(key, 0, true);
  return nullptr;
}

LanguageIdList GetSupportedLanguages() {
  g_supportedCount = 0;
  const char* p = cl_supportedLanguages.GetString();
  const u32 length = static_cast<u32>(std::strlen(p));
  const char* end = p + (length < 512 ? length : 512);  // the first 512 characters count
  u32 words = 0;
  while (p < end && words < 32) {
    while (p < end && IsSplitChar(*p)) ++p;
    if (p == end) break;
    const char* w = p;
    while (p < end && !IsSplitChar(*p)) ++p;
    // Counts unknown names too, so the limit is on words, not matches. A name given twice is
    // listed twice.
    ++words;
    u32 id = FindLanguage(StringView(w, static_cast<u32>(p - w)));
    if (id < kLanguageCount) g_supported[g_supportedCount++] = id;
  }
  if (g_supportedCount == 0) {
    for (u32 i = 0; i < kLanguageCount; ++i) g_supported[i] = i;
    g_supportedCount = kLanguageCount;
  }
  return LanguageIdList{g_supported, g_supportedCount};
}

const char* SetLanguage(u32 languageId, bool force) {
  CORE_CHECK(languageId < kLanguageCount);
  if (!force) {
    LanguageIdList list = GetSupportedLanguages();
    bool found = false;
    for (u32 i = 0; i < list.count && !found; ++i) found = list.ids[i] == languageId;
    // The list is never empty, as GetSupportedLanguages puts in every id when no name matched, so
    // the first element exists.
    if (!found) languageId = list.ids[0];
  }
  CurrentLanguage = languageId;
  cl_language.SetString(StringView(LanguageList[languageId].name));
  CrashHandler& crash = CrashHandler::Get();
  // Reads the variable back, so SetString has to come first. The returned pointer belongs to the
  // crash record.
  crash.language = StringView(cl_language.GetString());
  return crash.language.c_str();
}

u32 LoadLanguage(u32 languageId) {
  LanguageTable& table = Table(languageId);
  table.Clear();
  FilePath folder;
  folder.Format("strings/%s", LanguageList[languageId].name);
  // The folder is set even when no file loads, so a later ReloadStrings tries it again.
  return table.ReloadFolder(folder.View());
}

void UnloadLanguage(u32 languageId) {
  LanguageTable& table = Table(languageId);
  table.Clear();
  table.folder.Clear();
}

void ReloadStrings() {
  for (u32 i = 0; i < kLanguageCount; ++i) {
    LanguageTable& table = Table(i);
    // Texts handed out earlier dangle from here on, also for a table that has no folder to reload.
    table.Clear();
    if (!table.folder.Empty()) {
      // ReloadFolder assigns its argument to table.folder, so it gets a view of a copy and not of
      // the string being written.
      FilePath folder = table.folder;
      table.ReloadFolder(folder.View());
    }
  }
}

u32 DumpUnrefStrings() {
  u32 total = 0;
  for (u32 i = 0; i < kLanguageCount; ++i) {
    LanguageTable& table = Table(i);
    for (u32 k = 0; k < table.entries.Count(); ++k) {
      const LocEntry& e = table.entries.At(k);
      if (e.useCount != 0) continue;
      ConsolePrint("[%s] %s\n", LanguageList[i].name, e.key);
      ++total;
    }
  }
  ConsolePrint("%d strings total that were not used this time\n", static_cast<int>(total));
  return total;
}

u32 DumpUnknownStrings() {
  u32 total = 0;
  for (u32 i = 0; i < kLanguageCount; ++i) {
    LanguageTable& table = Table(i);
    // These entries carry no text, so only the key is printed. Clear empties them, so the list
    // covers the lookups since the table was last cleared.
    for (u32 k = 0; k < table.unknownKeys.Count(); ++k) {
      ConsolePrint("[%s] %s\n", LanguageList[i].name, table.unknownKeys.At(k).key);
      ++total;
    }
  }
  ConsolePrint("%d unknown strings\n", static_cast<int>(total));
  return total;
}

}  // namespace Localize

// Never null, unlike FindText, because GetText ends in KeyAsText. That last result sits in a
// rotating buffer, so callers must copy it to keep it.
const char* LocKeyLookup(StringView key) { return Localize::GetText(key, Localize::CurrentLanguage); }

CVar cl_language("cl_language", CVAR_STRING, "", CVAR_ARCHIVE);
CVar cl_supportedLanguages("cl_supportedLanguages", CVAR_STRING, "english russian german french spanish");

namespace {
ConsoleCommand s_reloadStrings("cl_reloadStrings", [](const CmdArgs&) { Localize::ReloadStrings(); });
ConsoleCommand s_dumpUnrefStrings("cl_dumpUnrefStrings", [](const CmdArgs&) { Localize::DumpUnrefStrings(); });
ConsoleCommand s_dumpUnknownStrings("cl_dumpUnknownStrings", [](const CmdArgs&) { Localize::DumpUnknownStrings(); });
}  // namespace
