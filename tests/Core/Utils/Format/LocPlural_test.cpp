/*
 * Checks how a count selects a plural form and how groups in braces are rewritten with it.
 * LocPluralFormIndex turns count and language into a form number, and the LocFormatPlural family
 * uses that choice to replace a group with its head and one form. One case table goes through both
 * the growing string and the 512-character string, since both must give the same text. The last
 * tests need loaded texts or a current language, which are shared static state, so their fixture
 * clears them afterwards.
 */
#include "Core/Utils/Format/LocPlural.h"

#include <gtest/gtest.h>

#include <string>

#include "Core/Localize/Localize.h"
#include "Core/Utils/Misc/TestLog.h"

namespace Core_Utils_Format_LocPlural_test {
namespace {

// The printed value and the count n are separate arguments: "1,000" can be shown while 1000 picks
// the form.
std::string Plural(const char* text, const char* key, const char* value, i64 n, u32 lang) {
  String s(text);
  LocFormatPlural(s, StringView(key), StringView(value), n, lang);
  return s.c_str();
}

// Same call on the fixed string, whose result is limited to 512 characters. Returning std::string
// copies the text out before the local buffer goes away.
std::string PluralStatic(const char* text, const char* key, const char* value, i64 n, u32 lang) {
  StaticString512_t s(text);
  LocFormatPluralStatic(s, StringView(key), StringView(value), n, lang);
  return s.c_str();
}

TEST(LocPluralFormIndex, RussianThreeForms) {
  // These end in 1 but not in 11, which gives the first form.
  for (i64 n : {1, 21, 101, 1001, 31}) EXPECT_EQ(LocPluralFormIndex(n, LANG_RUSSIAN), 0u) << n;
  // These end in 2, 3 or 4 without ending in 12, 13 or 14.
  for (i64 n : {2, 3, 4, 22, 104, 33}) EXPECT_EQ(LocPluralFormIndex(n, LANG_RUSSIAN), 1u) << n;
  // The last two digits overrule the last one, so 11 and 111 land here although they end in 1.
  // Negative counts take this form as well, even -1 and -21.
  for (i64 n : {0, 5, 11, 12, 13, 14, 111, 112, 20, 25, 30, -1, -2, -21})
    EXPECT_EQ(LocPluralFormIndex(n, LANG_RUSSIAN), 2u) << n;
}

TEST(LocPluralFormIndex, OtherLanguagesTwoForms) {
  for (u32 lang : {0u, 1u, 2u, 6u, 13u, 14u, 99u}) {
    EXPECT_EQ(LocPluralFormIndex(1, lang), 0u);
    // Just the exact value 1 is singular in these languages. 21 and -1 are plural, where the
    // Russian rule would give 21 the first form.
    for (i64 n : {0, 2, -1, 21, 11}) EXPECT_EQ(LocPluralFormIndex(n, lang), 1u) << n << " lang " << lang;
  }
}

struct PluralCase {
  const char* text;
  const char* key;
  const char* value;
  i64 n;
  u32 lang;
  const char* expected;
};

TEST(LocFormatPlural, Groups) {
  // A group is a head up to the first separator, then the forms; spaces and semicolons both
  // separate, and quotes keep them inside a form. "{$val$;day;days}" with 5 puts the value in the
  // head, takes form 1 and joins the two with a space, giving "5 days". A form that begins with
  // the narrow no-break space gets no extra space. Rows with language 5 follow the three-form
  // rule: 104 ends in 4, so it picks "few".
  const PluralCase cases[] = {
      {"{$val$;day;days}", "$val$", "1", 1, 0, "1 day"},
      {"{$val$;day;days}", "$val$", "5", 5, 0, "5 days"},
      {"{$val$ day days} left", "$val$", "0", 0, 0, "0 days left"},
      {"{$val$;;  ;day;;days}", "$val$", "1", 1, 0, "1 day"},  // runs of separators are one
      {"{$val$;one;few;many}", "$val$", "21", 21, 5, "21 one"},
      {"{$val$;one;few;many}", "$val$", "104", 104, 5, "104 few"},
      {"{$val$;one;few;many}", "$val$", "112", 112, 5, "112 many"},
      {"{$val$;one;few;many}", "$val$", "-1", -1, 5, "-1 many"},
      // The value text is apart from the number that picks the form.
      {"{$val$;item;items}", "$val$", "1,000", 1000, 0, "1,000 items"},
      // Characters around the placeholder in the head stay.
      {"{($val$);win;wins}", "$val$", "3", 3, 0, "(3) wins"},
      {"{$val$;'3 days left';x}", "$val$", "1", 1, 0, "1 3 days left"},
      {"{$val$;\"a; b\";x}", "$val$", "1", 1, 0, "1 a; b"},
      // An unquoted form also ends at a quote.
      {"{$val$;ab'cd';x}", "$val$", "2", 2, 0, "2 cd"},
      {"{$val$;\xE2\x80\xAFpt;\xE2\x80\xAFpts}", "$val$", "2", 2, 0, "2\xE2\x80\xAFpts"},
      {"Level $lvl$", "$lvl$", "7", 7, 0, "Level 7"},
      {"{$a$;x;y} and {$a$;x;y}, {$b$;p;q}", "$a$", "2", 2, 0, "2 y and 2 y, {$b$;p;q}"},
      // No form: verbatim group, its placeholder still replaced by the plain pass.
      {"{$val$}", "$val$", "7", 7, 0, "{7}"},
      {"{other;a;b} $val$", "$val$", "7", 7, 0, "{other;a;b} 7"},
      // A "{" without "}" stops everything after the groups already done, plain placeholders too.
      {"$v$ {$v$;day;days} {", "$v$", "2", 2, 0, "$v$ 2 days {"},
      {"Level $v$ {", "$v$", "2", 2, 0, "Level $v$ {"},
      {"a } b $v$", "$v$", "2", 2, 0, "a } b 2"},
      // The head with several occurrences of the key.
      {"{$v$/$v$;x;y}", "$v$", "4", 4, 0, "4/4 y"},
      {"", "$v$", "4", 4, 0, ""},
  };
  for (const PluralCase& c : cases) {
    EXPECT_EQ(Plural(c.text, c.key, c.value, c.n, c.lang), c.expected) << c.text << " n=" << c.n;
    EXPECT_EQ(PluralStatic(c.text, c.key, c.value, c.n, c.lang), c.expected) << c.text << " n=" << c.n;
  }
}

TEST(LocFormatPlural, EmptyKeyOrValueLeavesText) {
  // The plain placeholder after the group must survive too, so an empty key or value ends the call
  // before either pass.
  EXPECT_EQ(Plural("{$val$;day;days} $val$", "", "3", 3, 0), "{$val$;day;days} $val$");
  EXPECT_EQ(Plural("{$val$;day;days} $val$", "$val$", "", 3, 0), "{$val$;day;days} $val$");
  EXPECT_EQ(PluralStatic("{$val$;day;days}", "", "3", 3, 0), "{$val$;day;days}");
}

TEST(LocFormatPlural, TooFewFormsWarnsAndUsesFirst) {
  TestLog log;
  // 5 asks for the third Russian form, but the group has two, so the first one is used and a
  // warning names the group.
  EXPECT_EQ(Plural("{$val$;den;dnya}", "$val$", "5", 5, LANG_RUSSIAN), "5 den");
  EXPECT_TRUE(log.Has(LOG_WARNING, "Wrong string formatting '{$val$;den;dnya}'"));
  // The first warning is still in the log, so the silence of the next call is checked by comparing
  // counts. 2 asks for the second form, which exists.
  const size_t before = log.Count();
  EXPECT_EQ(Plural("{$val$;den;dnya}", "$val$", "2", 2, LANG_RUSSIAN), "2 dnya");
  EXPECT_EQ(log.Count(), before);
}

TEST(LocFormatPlural, StaticResultCutAt512) {
  std::string text = "{$v$;x;y}" + std::string(500, 'a');
  // The text is 9 + 500 characters and still fits. Replacing the 9-character group with 20 nines
  // and " y" makes 522, so the last ten letters are lost.
  StaticString512_t s(text.c_str());
  const std::string value(20, '9');
  LocFormatPluralStatic(s, "$v$", StringView(value.c_str()), 9, 0);
  ASSERT_EQ(s.Length(), 512u);
  EXPECT_EQ(std::string(s.c_str(), 22), value + " y");

  // The engine string keeps all of it.
  String d(text.c_str());
  LocFormatPlural(d, "$v$", StringView(value.c_str()), 9, 0);
  EXPECT_EQ(d.Length(), 20u + 2u + 500u);
}

TEST(LocFormatPlural, GroupInsideLooksAtFirst512Characters) {
  // Forms past 512 characters of the inside are not seen: the second form is missing.
  std::string text = "{$v$;" + std::string(520, 'f') + ";late}";
  // The head "$v$;" uses 4 of the 512 characters, which leaves 508 for the first form. A count of
  // 2 wants the second form, which lies past the limit, so the first is taken in its shortened
  // state.
  EXPECT_EQ(Plural(text.c_str(), "$v$", "2", 2, 0), "2 " + std::string(508, 'f'));
}

// Has no SetUp: the tests load what they need, and the teardown returns the shared language state
// to empty and 0.
class LocPluralLang : public ::testing::Test {
 protected:
  void TearDown() override {
    Localize::UnloadLanguage(0);
    Localize::UnloadLanguage(LANG_RUSSIAN);
    Localize::CurrentLanguage = 0;
  }
};

TEST_F(LocPluralLang, IntVariantsPrintTheNumberInTheLanguage) {
  String s("{$n$;one;few;many}");
  Localize::CurrentLanguage = LANG_RUSSIAN;
  // No language is passed, so CurrentLanguage supplies the Russian rule, under which 22 is "few".
  LocFormatPluralInt(s, "$n$", 22);
  EXPECT_STREQ(s.c_str(), "22 few");

  s = "{$n$;one;few;many}";
  // The explicit 0 takes precedence over CurrentLanguage, which is still Russian.
  LocFormatPluralIntLang(s, "$n$", 22, 0);
  EXPECT_STREQ(s.c_str(), "22 few");  // two-form rule: form 1

  StaticString512_t f("{$n$;one;few;many}");
  LocFormatPluralIntStatic(f, "$n$", -7);
  EXPECT_STREQ(f.c_str(), "-7 many");
  f = "{$n$;one;many}";
  // Two forms are enough here, because 1 needs just the first.
  LocFormatPluralIntStaticLang(f, "$n$", 1, LANG_RUSSIAN);
  EXPECT_STREQ(f.c_str(), "1 one");
}

TEST_F(LocPluralLang, ResolveText) {
  Localize::LoadText(Localize::Table(0), "QUEST_NAME=The Long Road\n", "en.txt");
  StringView v("#QUEST_NAME");
  // The view is passed by reference and is moved past the "#", so a caller that needs the original
  // must keep its own copy.
  EXPECT_STREQ(LocResolveText(v), "The Long Road");
  EXPECT_EQ(v.sv(), "QUEST_NAME");  // the caller's view lost its "#"

  StringView plain("QUEST_NAME");
  EXPECT_STREQ(LocResolveText(plain), "The Long Road");

  const std::string longText(64, 'k');
  StringView l(longText.c_str());
  // EXPECT_EQ on two const char pointers compares addresses: the caller's own characters must come
  // back, not a copy. The result therefore lives no longer than the caller's text.
  EXPECT_EQ(LocResolveText(l), longText.c_str());

  const std::string longKey = "#" + longText;
  StringView lk(longKey.c_str());
  // Here too the returned pointer is into the caller's string, one character in, after the "#".
  EXPECT_EQ(LocResolveText(lk), longKey.c_str() + 1);

  StringView hashOnly("#");
  const char* r = LocResolveText(hashOnly);
  EXPECT_EQ(hashOnly.len, 0u);
  // After the "#" is removed the view is empty, and its advanced pointer is what comes back.
  EXPECT_EQ(r, hashOnly.ptr);

  StringView missing("no_such_key");
  EXPECT_STREQ(LocResolveText(missing), "no_such_key");
}

}  // namespace
}  // namespace Core_Utils_Format_LocPlural_test
