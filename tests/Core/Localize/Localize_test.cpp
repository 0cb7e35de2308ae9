/*
 * Loads key=text lines into one table per language and checks how a key becomes the text shown to
 * the user. A lookup goes to the current language, then to language 0, and at last returns the key
 * itself, raising use counts on the entries it meets and remembering keys it did not find. The
 * dump functions report from those records, so lookups have to come before a dump. Tables, the
 * current language and the console variables are global, which is why the tests that change them
 * share a fixture that resets them.
 */
#include "Core/Localize/Localize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/Console/ConsoleTestSupport.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"

namespace Core_Localize_Localize_test {
namespace {

StringView V(const char* s) { return StringView(s); }
// Building a std::string from null is undefined, so null becomes a visible marker and a failed
// comparison can still print it.
std::string Str(const char* s) { return s ? std::string(s) : std::string("<null>"); }

// Resets before and after each test. Exact counts, such as the two unknown keys in the dump test,
// hold only if nothing is left over from an earlier test.
class LocalizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureConsole();
    Reset();
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    for (u32 i = 0; i < kLanguageCount; ++i) Localize::UnloadLanguage(i);
    Localize::CurrentLanguage = 0;
    cl_supportedLanguages.ResetToDefault();
    cl_language.ResetToDefault();
  }
  // An ASSERT needs a function returning void, and on failure it leaves just this helper, so the
  // calling test carries on.
  static void Supported(const char* text) { ASSERT_TRUE(cl_supportedLanguages.SetString(StringView(text))); }
  // Returns the live table by reference, so loading into it changes what later lookups see.
  static LanguageTable& T(u32 id) { return Localize::Table(id); }
};

TEST(Languages, ListAndNameLookup) {
  // The position in this array is the language id. Other tests use the bare numbers, such as 5 for
  // russian and 9 for korean, so reordering the languages breaks them as well. The array needs
  // kLanguageCount names, since the loop indexes it up to that count.
  const char* names[] = {"english",  "german",   "french", "italian", "spanish",    "russian",    "chinese",
                         "tchinese", "japanese", "korean", "thai",    "indonesian", "vietnamese", "portuguese"};
  for (u32 i = 0; i < kLanguageCount; ++i) {
    EXPECT_EQ(LanguageList[i].id, i);
    EXPECT_STREQ(LanguageList[i].name, names[i]);
    EXPECT_EQ(Localize::FindLanguage(V(names[i])), i);
    EXPECT_STREQ(LanguageList[i].code, LanguageShortCodes[i]);
    EXPECT_EQ(std::strlen(LanguageList[i].code), 2u);
  }
  EXPECT_STREQ(LanguageList[0].locale, "en_US");
  EXPECT_STREQ(LanguageList[5].locale, "ru_RU");
  EXPECT_STREQ(LanguageList[0].displayName, "English");
  EXPECT_STREQ(LanguageList[5].displayName, "Russian");
  // A name matches in any ASCII case but only as a whole: "engl" is too short and "englishx" too
  // long, and both give kNoLanguage.
  struct Case {
    const char* name;
    u32 id;
  } cases[] = {{"ENGLISH", 0},    {"RuSsIaN", 5},     {"TChinese", 7}, {"engl", kNoLanguage}, {"englishx", kNoLanguage},
               {"", kNoLanguage}, {"xx", kNoLanguage}};
  for (const Case& c : cases) EXPECT_EQ(Localize::FindLanguage(V(c.name)), c.id) << c.name;
  EXPECT_EQ(LanguageFromName(V("korean")), 9u);
  EXPECT_EQ(Language::FromName(V("Thai")), 10u);
}

TEST(LocalizeHash, FoldsAsciiOnlyAndSignExtends) {
  // FNV-1a of "ab": ((0x811C9DC5 ^ 'a') * p ^ 'b') * p.
  u32 h = (0x811C9DC5u ^ 'a') * 16777619u;
  h = (h ^ 'b') * 16777619u;
  EXPECT_EQ(Localize::HashKey(V("ab")), h);
  // Upper case gives the hash of the lower-case text, so letters are folded to lower case before
  // they are mixed in.
  EXPECT_EQ(Localize::HashKey(V("AB")), h);
  // Sign extension flips the upper 24 bits of the basis too. A plain 0xC3 would change just the
  // low byte and give another hash, so the signedness of the character matters here.
  u32 e = (0x811C9DC5u ^ 0xFFFFFFC3u) * 16777619u;  // 0xC3 sign-extended
  EXPECT_EQ(Localize::HashKey(StringView("\xC3", 1)), e);
  EXPECT_NE(Localize::HashKey(V("\xC3\x89")), Localize::HashKey(V("\xC3\xA9")));  // É and é differ
}

TEST_F(LocalizeTest, FileFormat) {
  const char text[] =
      "\xEF\xBB\xBF# comment\r\n"
      "greeting=Hello\r\n"
      "  spaced_key \t=  Two words  \n"
      "\n"
      "   # indented comment\n"
      "escapes=a\\nb\\tc\\\\d\\q\n"
      "empty=\n"
      "no_text_key\n"
      "equals=a=b\n"
      "=no key\n"
      "greeting=Hello again";  // last line without a line end; replaces the first text
  LanguageTable& t = T(0);
  // Seven lines are stored: greeting twice, spaced_key, escapes, empty, no_text_key and equals.
  // The second greeting replaces the first, which leaves six entries. The size minus one keeps the
  // array's closing NUL out of the input.
  EXPECT_EQ(Localize::LoadText(t, StringView(text, sizeof(text) - 1), V("test.txt")), 7u);
  EXPECT_EQ(t.entries.Count(), 6u);
  // Blanks around the key and before the text are dropped, but those after the text stay. The
  // first equals sign splits the line, so "equals=a=b" gives "a=b". An unknown escape such as \q
  // keeps its backslash.
  struct Case {
    const char* key;
    const char* text;  // null: entry without text
  } cases[] = {{"greeting", "Hello again"},
               {"spaced_key", "Two words  "},
               {"escapes", "a\nb\tc\\d\\q"},
               {"empty", ""},
               {"equals", "a=b"}};
  for (const Case& c : cases) {
    LocEntry* e = Localize::FindEntry(t, V(c.key));
    ASSERT_NE(e, nullptr) << c.key;
    EXPECT_EQ(Str(e->text), Str(c.text)) << c.key;
    EXPECT_EQ(e->textLength, std::strlen(c.text));
    EXPECT_EQ(e->keyLength, std::strlen(c.key));
    EXPECT_EQ(e->useCount, 0u);
  }
  LocEntry* noText = Localize::FindEntry(t, V("no_text_key"));
  // A key without an equals sign makes an entry whose text is null, while "empty=" gives a text of
  // length zero. Lookups treat the two differently.
  ASSERT_NE(noText, nullptr);
  EXPECT_EQ(noText->text, nullptr);
  EXPECT_EQ(Localize::FindEntry(t, V("# comment")), nullptr);
  EXPECT_EQ(Localize::FindEntry(t, V("")), nullptr);
}

TEST_F(LocalizeTest, BadLinesAreReportedAndSkipped) {
  LogCapture log(LOG_WARNING);
  const char head[] = "ok=1\n=x\nnul\0key=2\n";
  std::string text = std::string(head, sizeof(head) - 1) + std::string(70000, 'k') + "=long\n";
  EXPECT_EQ(Localize::LoadText(T(0), SV(text), V("bad.txt")), 1u);
  EXPECT_EQ(T(0).entries.Count(), 1u);
  EXPECT_TRUE(log.Has(LOG_WARNING, "line 2: empty key"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "line 3: NUL byte"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "line 4: key or text longer than 65535"));
}

TEST_F(LocalizeTest, FindEntryIgnoresAsciiCaseOnly) {
  Localize::LoadText(T(0), V("Menu_Title=Title\n\xC3\x89t\xC3\xA9=summer\n"), V("x.txt"));
  LocEntry* e = Localize::FindEntry(T(0), V("menu_title"));
  ASSERT_NE(e, nullptr);
  // Compares addresses: both spellings must reach the same entry, and its key keeps the spelling
  // from the file.
  EXPECT_EQ(e, Localize::FindEntry(T(0), V("MENU_TITLE")));
  EXPECT_STREQ(e->key, "Menu_Title");
  EXPECT_NE(Localize::FindEntry(T(0), V("\xC3\x89t\xC3\xA9")), nullptr);
  EXPECT_EQ(Localize::FindEntry(T(0), V("\xC3\xA9t\xC3\xA9")), nullptr);  // bytes beyond ASCII are not folded
  EXPECT_EQ(Localize::FindEntry(T(0), V("menu_titl")), nullptr);
  EXPECT_EQ(Localize::FindEntry(T(0), V("menu_title_")), nullptr);
  // A view that is not NUL-terminated.
  const char buf[] = {'m', 'e', 'n', 'u', '_', 't', 'i', 't', 'l', 'e', 'X'};
  // Reading one character past the view would compare "menu_titleX" and miss the entry.
  EXPECT_EQ(Localize::FindEntry(T(0), StringView(buf, 10)), e);
}

TEST_F(LocalizeTest, ManyEntriesAcrossPagesAndRehashes) {
  std::string text;
  const u32 n = 6000;  // more than two pages of 2730 and several index rebuilds
  for (u32 i = 0; i < n; ++i) text += "key" + std::to_string(i) + "=text" + std::to_string(i) + "\n";
  Localize::LoadText(T(3), SV(text), V("many.txt"));
  EXPECT_EQ(LocEntryMap::kEntriesPerPage, 2730u);
  EXPECT_EQ(T(3).entries.Count(), n);
  // Two full pages hold 5460 entries, and the remaining 540 need a third.
  EXPECT_EQ(T(3).entries.PageCount(), 3u);
  // Every seventh key is enough to reach all three pages. The upper-case prefix makes each lookup
  // depend on case folding too.
  for (u32 i = 0; i < n; i += 7) {
    std::string k = "KEY" + std::to_string(i);
    LocEntry* e = Localize::FindEntry(T(3), SV(k));
    ASSERT_NE(e, nullptr) << k;
    EXPECT_EQ(std::string(e->text), "text" + std::to_string(i));
  }
  T(3).Clear();
  EXPECT_EQ(T(3).entries.Count(), 0u);
  EXPECT_EQ(T(3).entries.PageCount(), 0u);
  EXPECT_EQ(Localize::FindEntry(T(3), V("key1")), nullptr);
}

TEST_F(LocalizeTest, KeyAsTextCutsWholeCharactersAt63Bytes) {
  std::string ascii(70, 'a');
  EXPECT_EQ(std::string(Localize::KeyAsText(SV(ascii))), std::string(63, 'a'));
  // 61 ASCII bytes then a 3-byte character: 64 bytes would split it, so it is left out.
  std::string split = std::string(61, 'b') + "\xE2\x82\xAC";
  EXPECT_EQ(std::string(Localize::KeyAsText(SV(split))), std::string(61, 'b'));
  // 60 plus 3 bytes is exactly 63, so the whole character stays and the final d is cut.
  std::string fits = std::string(60, 'c') + "\xE2\x82\xAC" + "d";
  EXPECT_EQ(std::string(Localize::KeyAsText(SV(fits))), std::string(60, 'c') + "\xE2\x82\xAC");
  // A character that runs past the end of the key stops the copy.
  EXPECT_EQ(std::string(Localize::KeyAsText(StringView("ab\xF0\x9F", 4))), "ab");
  // An empty view gives an empty string, not null.
  EXPECT_STREQ(Localize::KeyAsText(StringView()), "");
  const char notTerminated[] = {'x', 'y', 'z'};
  EXPECT_STREQ(Localize::KeyAsText(StringView(notTerminated, 2)), "xy");
}

TEST_F(LocalizeTest, KeyAsTextRingOf128) {
  const char* first = Localize::KeyAsText(V("first"));
  // Together with first these calls use up the 128 slots, so none of them may return the slot of
  // first.
  const char* seen[127];
  for (int i = 0; i < 127; ++i) {
    seen[i] = Localize::KeyAsText(V("other"));
    EXPECT_NE(seen[i], first);
  }
  EXPECT_STREQ(first, "first");  // still valid after 127 further calls
  // Call 129 wraps round to the oldest slot and overwrites it. A caller that keeps the pointer for
  // longer has to copy the text.
  const char* again = Localize::KeyAsText(V("129th"));
  EXPECT_EQ(again, first);
  EXPECT_STREQ(first, "129th");
}

TEST_F(LocalizeTest, LookupFallsBackToLanguageZeroThenTheKey) {
  // The three keys cover the three cases: one missing in Russian, one present in both languages,
  // and one present in Russian but without text.
  Localize::LoadText(T(0), V("only_en=English only\nboth=Both (en)\nnull_ru=English for null\n"), V("en.txt"));
  Localize::LoadText(T(5), V("both=Both (ru)\nnull_ru\n"), V("ru.txt"));
  Localize::CurrentLanguage = 5;

  EXPECT_STREQ(LocKeyLookup(V("BOTH")), "Both (ru)");
  EXPECT_STREQ(LocKeyLookup(V("only_en")), "English only");
  EXPECT_EQ(Localize::FindEntry(T(0), V("only_en"))->useCount, 1u);
  EXPECT_STREQ(LocKeyLookup(V("null_ru")), "English for null");
  // The lookup passed through the Russian entry before it reached the English text, and both
  // entries count as used.
  EXPECT_EQ(Localize::FindEntry(T(5), V("null_ru"))->useCount, 1u);
  EXPECT_EQ(Localize::FindEntry(T(0), V("null_ru"))->useCount, 1u);
  EXPECT_STREQ(LocKeyLookup(V("missing_key")), "missing_key");
  EXPECT_STREQ(LocKeyLookup(V("")), "");

  // FindText: no fallback without the flag; an entry without text gives null, no fallback.
  EXPECT_EQ(Localize::FindText(V("only_en"), 5, false), nullptr);
  EXPECT_STREQ(Localize::FindText(V("only_en"), 5, true), "English only");
  // The flag helps only when the entry is missing. Here the Russian entry exists without text, so
  // the search ends there, whereas GetText below goes on to language 0.
  EXPECT_EQ(Localize::FindText(V("null_ru"), 5, true), nullptr);
  EXPECT_EQ(Localize::FindText(V("missing_key"), 5, true), nullptr);
  EXPECT_STREQ(Localize::GetText(V("null_ru"), 5), "English for null");
  EXPECT_STREQ(Localize::GetText(V("both"), 0), "Both (en)");

  // The key shown for a language-0 entry without text.
  Localize::LoadText(T(0), V("en_null\n"), V("en2.txt"));
  Localize::CurrentLanguage = 0;
  EXPECT_STREQ(LocKeyLookup(V("en_null")), "en_null");
}

TEST_F(LocalizeTest, UnknownAndUnreferencedDumps) {
  Localize::LoadText(T(0), V("used=U\nunused_a=A\nunused_b=B\n"), V("en.txt"));
  Localize::LoadText(T(5), V("ru_unused=R\nru_null\n"), V("ru.txt"));
  Localize::CurrentLanguage = 5;
  // Found through the fallback, so it is the English entry that counts as used.
  LocKeyLookup(V("used"));
  LocKeyLookup(V("ru_null"));  // found (no text): not unknown
  LocKeyLookup(V("nowhere"));
  LocKeyLookup(V("NOWHERE"));  // the same key again
  LocKeyLookup(V("elsewhere"));

  // Capturing starts after the lookups, so the log holds what the dumps print and nothing from the
  // lookups.
  LogCapture log(LOG_CONSOLE);
  EXPECT_EQ(Localize::DumpUnrefStrings(), 3u);  // unused_a, unused_b, ru_unused
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "[english] unused_a"));
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "[russian] ru_unused"));
  // The bracket is part of the pattern because "used" alone would also match inside "unused_a" and
  // in the summary line.
  EXPECT_FALSE(log.Has(LOG_CONSOLE, "] used"));
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "3 strings total that were not used this time"));

  // The two spellings of "nowhere" count as one key, and "elsewhere" is the second. They are
  // listed under the language that was current at the lookup.
  EXPECT_EQ(Localize::DumpUnknownStrings(), 2u);
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "[russian] nowhere"));
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "[russian] elsewhere"));
  // The capture still holds the first dump, so this also shows that ru_null was not listed as
  // unused.
  EXPECT_FALSE(log.Has(LOG_CONSOLE, "ru_null"));
}

TEST_F(LocalizeTest, SupportedLanguagesAndSetLanguage) {
  EXPECT_STREQ(cl_supportedLanguages.GetString(), "english russian german french spanish");
  // Case and repeated blanks do not matter, and the unknown "xx" is dropped, which leaves ids 0
  // and 5.
  Supported("English  RUSSIAN xx");
  Localize::LanguageIdList l = Localize::GetSupportedLanguages();
  ASSERT_EQ(l.count, 2u);
  EXPECT_EQ(l.ids[0], 0u);
  EXPECT_EQ(l.ids[1], 5u);
  Supported("\t german\r\ngerman ");
  l = Localize::GetSupportedLanguages();
  ASSERT_EQ(l.count, 2u);  // duplicates kept
  EXPECT_EQ(l.ids[1], 1u);
  // A list without a known name means every language, in id order, and not none.
  for (const char* none : {"", "xx yy"}) {
    Supported(none);
    l = Localize::GetSupportedLanguages();
    ASSERT_EQ(l.count, kLanguageCount) << none;
    for (u32 i = 0; i < kLanguageCount; ++i) EXPECT_EQ(l.ids[i], i);
  }

  // The loop above left "xx yy" behind, which would make every language supported and let korean
  // through.
  cl_supportedLanguages.ResetToDefault();
  // Korean is not in the default list, so the call settles on english. Passing true, as below,
  // accepts it regardless of the list.
  EXPECT_STREQ(Localize::SetLanguage(9, false), "english");
  EXPECT_EQ(Localize::CurrentLanguage, 0u);
  EXPECT_STREQ(cl_language.GetString(), "english");
  EXPECT_STREQ(Localize::SetLanguage(9, true), "korean");
  EXPECT_EQ(Localize::CurrentLanguage, 9u);
  // The crash handler keeps its own copy of the name, which has to follow the change.
  EXPECT_TRUE(CrashHandler::Get().language.Equals("korean"));
  EXPECT_STREQ(Localize::SetLanguage(5, false), "russian");
  EXPECT_EQ(Localize::CurrentLanguage, 5u);
}

TEST_F(LocalizeTest, FoldersLoadOnlyTxtFilesAndReloadResetsCounts) {
  // The files differ from a plain .txt in one way each: upper-case extension, further suffix,
  // empty extension, subfolder. Only the subfolder still loads.
  TempDir dir;
  dir.Put("strings/english/a.txt", "from_a=A\n");
  dir.Put("strings/english/b.TXT", "from_b=B\n");
  dir.Put("strings/english/notes.txt.bak", "from_bak=C\n");
  dir.Put("strings/english/readme.", "from_readme=D\n");
  dir.Put("strings/english/sub/c.txt", "from_sub=E\n");
  dir.Put("strings/russian/r.txt", "from_r=R\n");
  // Drops earlier mounts first, so that strings from another folder cannot add to the counts
  // below.
  FileSystem::UnmountAll();
  ASSERT_TRUE(FileSystem::Mount(SV(dir.path())));

  EXPECT_EQ(Localize::LoadLanguage(0), 2u);  // a.txt and sub/c.txt
  EXPECT_TRUE(T(0).folder.Equals("strings/english"));
  EXPECT_NE(Localize::FindEntry(T(0), V("from_a")), nullptr);
  EXPECT_NE(Localize::FindEntry(T(0), V("from_sub")), nullptr);
  for (const char* k : {"from_b", "from_bak", "from_readme", "from_r"})
    EXPECT_EQ(Localize::FindEntry(T(0), V(k)), nullptr) << k;
  EXPECT_EQ(Localize::LoadLanguage(5), 1u);

  LocKeyLookup(V("from_a"));
  EXPECT_EQ(Localize::FindEntry(T(0), V("from_a"))->useCount, 1u);
  // Changes the file on disk after it was loaded and used once, so the reload has to show the new
  // text, the added key and a use count back at zero.
  dir.Put("strings/english/a.txt", "from_a=A2\nadded=N\n");
  Localize::ReloadStrings();
  LocEntry* a = Localize::FindEntry(T(0), V("from_a"));
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->text, "A2");
  EXPECT_EQ(a->useCount, 0u);
  EXPECT_NE(Localize::FindEntry(T(0), V("added")), nullptr);
  EXPECT_NE(Localize::FindEntry(T(5), V("from_r")), nullptr);
  EXPECT_EQ(T(1).entries.Count(), 0u);  // no folder: stays empty

  EXPECT_FALSE(Localize::Load(T(2), V("strings/french/missing.txt")));
  FileSystem::UnmountAll();
}

TEST_F(LocalizeTest, ConsoleCommandsAndVariables) {
  CVar* language = CVar::Find("CL_LANGUAGE");
  // Stops the test here if the lookup fails, since the next line dereferences the pointer.
  // Comparing addresses shows that the name, in any case, leads to the variable itself.
  ASSERT_EQ(language, &cl_language);
  EXPECT_TRUE(language->HasFlag(CVAR_ARCHIVE));
  EXPECT_EQ(CVar::Find("cl_supportedLanguages"), &cl_supportedLanguages);

  Localize::LoadText(T(0), V("k=v\n"), V("en.txt"));
  // The fixture left language 0 current, so the dump below lists this key under english. The key k
  // is not looked up at all and is the one unused string.
  LocKeyLookup(V("unknown_one"));
  LogCapture log(LOG_CONSOLE);
  EXPECT_TRUE(CmdSystem::ExecuteLine("cl_dumpUnknownStrings"));
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "[english] unknown_one"));
  EXPECT_TRUE(CmdSystem::ExecuteLine("cl_dumpUnrefStrings"));
  EXPECT_TRUE(log.Has(LOG_CONSOLE, "1 strings total that were not used this time"));
  EXPECT_TRUE(CmdSystem::ExecuteLine("cl_reloadStrings"));  // no folder: the table is emptied
  EXPECT_EQ(T(0).entries.Count(), 0u);
}

}  // namespace
}  // namespace Core_Localize_Localize_test
