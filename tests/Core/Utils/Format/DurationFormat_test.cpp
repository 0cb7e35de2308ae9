/*
 * Runs FormatDuration through its numbered kinds and LocalizeDecimalDot through both string types,
 * comparing exact output text. The texts come from small tables written into the shared static
 * Localize state, so the fixture fills English and a deliberately partial Russian table before a
 * test and empties the language slots after it. That lets a test unload, overwrite or switch
 * languages freely. Kinds up to 19 are spans split into units, 20 to 24 treat the milliseconds as
 * a Unix time, and the unknown kinds tried give an empty string.
 */
#include "Core/Utils/Format/DurationFormat.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "Core/Localize/Localize.h"
#include "Core/Time/Clock.h"

namespace Core_Utils_Format_DurationFormat_test {
namespace {

// UTF-8 for U+202F, the narrow no-break space placed between a number and its short unit. It is
// kept as a separate literal because in "\xAFd" the compiler would read the d as one more hex
// digit.
#define N "\xE2\x80\xAF"

// Only months 1 and 11 have a name here, so a date in another month shows its key instead.
const char kEnglish[] =
    "format_days_short=d\n"
    "format_hours_short=h\n"
    "format_minutes_short=min\n"
    "format_seconds_short=s\n"
    "format_days_full={$val$;day;days}\n"
    "format_hours_full={$val$;hour;hours}\n"
    "format_minutes_full={$val$;minute;minutes}\n"
    "format_seconds_full={$val$;second;seconds}\n"
    "format_month_1=January\n"
    "format_month_11=November\n"
    "format_datetime_format=$day$ $month$ $year$ $hour$:$minute$:$second$\n"
    "format_date_month_str_format=$month$ $day$, $year$\n"
    "format_data_numbers=$day$.$month$.$year$\n"
    "format_decimal_dot=.\n";

// Leaves out most units on purpose: hours have only the short text and days only the full one,
// which makes the fallback to English visible within a single result.
const char kRussian[] =
    "format_days_full={$val$;den;dnya;dney}\n"
    "format_hours_short=ch\n"
    "format_decimal_dot=,\n";

class DurationFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sizeof counts the terminating NUL of the array, hence the minus one.
    Localize::LoadText(Localize::Table(0), StringView(kEnglish, sizeof(kEnglish) - 1), "en.txt");
    Localize::LoadText(Localize::Table(LANG_RUSSIAN), StringView(kRussian, sizeof(kRussian) - 1), "ru.txt");
  }
  void TearDown() override {
    // Goes over each language slot rather than the two filled in SetUp, because tests also load
    // others, French for one.
    for (u32 i = 0; i < kLanguageCount; ++i) Localize::UnloadLanguage(i);
    Localize::CurrentLanguage = 0;
  }
  static std::string F(i64 ms, u32 kind, u32 lang = 0) {
    // The buffer starts with text in it, so the cases expecting an empty result also prove that
    // old content is cleared.
    StaticString512_t out("stale");
    return FormatDuration(out, ms, kind, lang).c_str();
  }
};

struct Case {
  u32 kind;
  i64 ms;
  const char* expected;
};

TEST_F(DurationFormatTest, Layouts) {
  // 90061000 ms is 1 day, 1 hour, 1 minute and 1 second, which shows how kinds treat large spans:
  // kind 2 folds the day into 25 hours, kind 6 splits it out, kind 11 stops after the largest
  // unit. Fractions are cut, not rounded: 83456 ms leaves 456 ms, printed as .45, and 59999 stays
  // at 0:59.99. Kinds 9 and 10 both show two units at most, but for 120000 ms kind 9 drops the
  // zero seconds and kind 10 keeps them. The trailing space of kind 7 in "1d " is part of the
  // expected text.
  const Case cases[] = {
      {1, 83456, "1:23.45"},
      {1, 59999, "0:59.99"},
      {1, 61000, "1:01.00"},
      {2, 0, "00:00:00"},
      {2, 90061000, "25:01:01"},
      {3, 59000, "00:59"},
      {3, 3600000, "01:00:00"},
      {4, 3725000, "62:05"},
      {4, -65000, "-1:-5"},  // negative spans print as they are
      {5, 3725000, "1" N "h 2" N "min 5" N "s"},
      {5, 65000, "1" N "min 5" N "s"},
      {5, 90061000, "25" N "h 1" N "min 1" N "s"},
      {5, 3600000, "1" N "h 0" N "min 0" N "s"},
      {6, 90061000, "1" N "d 1" N "h 1" N "min"},
      {6, 86400000, "1" N "d 0" N "h 0" N "min"},
      {6, 59000, "0" N "min"},
      {7, 30000, "<1" N "min"},
      {7, 3660000, "1" N "h 1" N "min"},
      {7, 86400000, "1" N "d "},
      {7, 3600000, "1" N "h "},
      {7, 86460000, "1" N "d 1" N "min"},
      {7, -60000, ""},
      {8, 86400000, "1" N "d 0" N "h 0" N "min 0" N "s"},
      {8, 3605000, "1" N "h 0" N "min 5" N "s"},
      {8, 5000, "5" N "s"},
      {9, 90000, "1" N "min 30" N "s"},
      {9, 120000, "2" N "min"},
      {9, 86400000, "1" N "d"},
      {9, 90061000, "1" N "d 1" N "h"},
      {9, 7260000, "2" N "h 1" N "min"},
      {9, 45000, "45" N "s"},
      {10, 120000, "2" N "min 0" N "s"},
      {10, 86400000, "1" N "d 0" N "h"},
      {10, 45000, "45" N "s"},
      {11, 90061000, "1" N "d"},
      {11, 7200000, "2" N "h"},
      {11, 59000, "59" N "s"},
      {11, -5000, "-5" N "s"},
      {12, 7200000, "2 hours"},
      {12, 1000, "1 second"},
      {12, 172800000, "2 days"},
      {13, 90000, "1 minute 30 seconds"},
      {13, 3600000, "1 hour"},
      {13, 1000, "1 second"},
      {14, 3600000, "1 hour 0 minutes"},
      {14, 86460000, "1 day 0 hours"},
      {15, 30000, "0 minutes"},
      {15, 90061000, "1 day 1 hour"},
      {15, 86400000, "1 day"},
      {15, 3720000, "1 hour 2 minutes"},
      {16, 86400000, "1 day 0 hours"},
      {16, 3660000, "1 hour 1 minute"},
      {16, 59000, "0 minutes"},
      {17, 90061000, "25 hours"},
      {18, 3725000, "62 minutes"},
      {19, 90061000, "25:01"},
      {0, 90061000, ""},
      {25, 90061000, ""},
      {0xFFFFFFFFu, 1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(F(c.ms, c.kind), c.expected) << "kind " << c.kind << " ms " << c.ms;
}

TEST_F(DurationFormatTest, LanguageTextsAndFallback) {
  // The decimal separator is taken from the Russian table, so the hundredths follow a comma.
  EXPECT_EQ(F(61000, 1, LANG_RUSSIAN), "1:01,00");
  // Russian plural forms; units missing in Russian come from English.
  EXPECT_EQ(F(5 * 86400000ll, 12, LANG_RUSSIAN), "5 dney");
  // 22 ends in 2 without being 12, which selects the second form; 5 above selects the third.
  EXPECT_EQ(F(22 * 86400000ll, 12, LANG_RUSSIAN), "22 dnya");
  // 21 selects the first form again. The hour group has no Russian text, so an English group is
  // resolved within the same result.
  EXPECT_EQ(F(21 * 86400000ll + 3600000, 13, LANG_RUSSIAN), "21 den 1 hour");
  // The fallback works per key, not per language: "ch" is Russian and "min" is English.
  EXPECT_EQ(F(3660000, 9, LANG_RUSSIAN), "1" N "ch 1" N "min");
  // A language without any of the texts falls back to English.
  EXPECT_EQ(F(61000, 1, LANG_GERMAN), "1:01.00");
  // No table is loaded for German in this fixture, so both the text and its forms are the English
  // ones.
  EXPECT_EQ(F(86400000, 12, LANG_GERMAN), "1 day");
}

TEST_F(DurationFormatTest, MissingKeysShowAsKeys) {
  // Slot 0 is the fallback for the other languages, so once it is empty a lookup has nowhere left
  // to go and yields the key itself.
  Localize::UnloadLanguage(0);
  EXPECT_EQ(F(5000, 11), "5" N "format_seconds_short");
  EXPECT_EQ(F(5000, 12), "format_seconds_full");  // no group: nothing to resolve
}

TEST_F(DurationFormatTest, DatesClampAndTemplates) {
  // 2023-11-14T22:13:20Z
  const i64 t = 1700000000000ll;
  // Kind 20 prints UTC, which is why a fixed string can be expected here, unlike kind 21 below.
  EXPECT_EQ(F(t, 20), "14 November 2023 22:13:20");
  EXPECT_EQ(F(-5, 20), "01 January 1970 00:00:00");
  EXPECT_EQ(F(20000000000000ll, 20), "01 January 2500 00:00:00");
  // This is exactly 2500-01-01T00:00:00Z, 193579 days after the epoch. The limit itself prints
  // unchanged, and the later time above is pulled back to it.
  EXPECT_EQ(F(16725225600000ll, 20), "01 January 2500 00:00:00");
  EXPECT_EQ(F(t, 23), "14.11.2023");
  EXPECT_EQ(F(t, 24), "14.11.2023 22:13");
  EXPECT_EQ(F(-86400000ll, 23), "31.12.1969");  // no clamp in the numeric kinds

  BrokenDownTime local;
  // The expected text is built from the machine's own local time, so the test holds in whatever
  // time zone it runs. The assert stops the test before unset fields could be read.
  ASSERT_TRUE(UnixMsToLocalTime(t, &local));
  char expected[128];
  std::snprintf(expected, sizeof(expected), "%02d format_month_%d %d %02d:%02d:%02d", local.day, local.month,
                local.year, local.hour, local.minute, local.second);
  std::string got = F(t, 21);
  // November has a text; the local date may fall on another month only at a month's edge.
  if (local.month == 11) {
    std::snprintf(expected, sizeof(expected), "%02d November %d %02d:%02d:%02d", local.day, local.year, local.hour,
                  local.minute, local.second);
  }
  EXPECT_EQ(got, expected);
  // Kind 22 uses the local date too, in the month-first template, with the day still padded to two
  // digits.
  std::snprintf(expected, sizeof(expected), "November %02d, %d", local.day, local.year);
  if (local.month == 11) {
    EXPECT_EQ(F(t, 22), expected);
  }

  // Out of the calendar's range: the unclamped kinds show nothing.
  EXPECT_EQ(F(kMaxCalendarUnixMs + 1, 23), "");
  EXPECT_EQ(F(kMaxCalendarUnixMs + 1, 24), "");
  EXPECT_EQ(F(kMinCalendarUnixMs - 1, 22), "");
}

TEST_F(DurationFormatTest, TemplateEdgeCases) {
  // A template is cut at 512 characters before substitution, so a placeholder past it never shows.
  const std::string longTemplate = "format_data_numbers=" + std::string(502, 'x') + "$day$ $year$\n";
  // Replaces the value SetUp loaded under the same key; the other English texts stay.
  Localize::LoadText(Localize::Table(0), StringView(longTemplate.c_str()), "long.txt");
  const std::string got = F(1700000000000ll, 23);
  // The 502 x's, the five characters of $day$, a space and "$yea" make 512. The cut placeholder
  // has lost its closing $, so it stays as plain text.
  EXPECT_EQ(got, std::string(502, 'x') + "14 $yea");

  // An empty template: the placeholders are skipped, kind 24 still appends the clock.
  Localize::LoadText(Localize::Table(0), "format_data_numbers=\n", "empty.txt");
  EXPECT_EQ(F(1700000000000ll, 23), "");
  // The space before the clock is added by kind 24 and does not come from the template.
  EXPECT_EQ(F(1700000000000ll, 24), " 22:13");
}

TEST_F(DurationFormatTest, LocalizeDecimalDot) {
  StaticString512_t s("1.5 and 2.25.");
  LocalizeDecimalDot(s, LANG_RUSSIAN);
  // Each dot is replaced, the one ending the sentence included; nothing checks that digits stand
  // around it.
  EXPECT_STREQ(s.c_str(), "1,5 and 2,25,");
  s = "1.5";
  LocalizeDecimalDot(s, 0);
  EXPECT_STREQ(s.c_str(), "1.5");

  String d("3.14");
  // Without a language argument CurrentLanguage decides: it is 0 here, and the same call gives a
  // comma once it is Russian.
  LocalizeDecimalDot(d);
  EXPECT_STREQ(d.c_str(), "3.14");
  Localize::CurrentLanguage = LANG_RUSSIAN;
  LocalizeDecimalDot(d);
  EXPECT_STREQ(d.c_str(), "3,14");

  // A multi-character separator; the fixed form cuts at 512.
  Localize::LoadText(Localize::Table(LANG_FRENCH), "format_decimal_dot=<sep>\n", "fr.txt");
  std::string dots(300, '.');
  StaticString512_t many(dots.c_str());
  LocalizeDecimalDot(many, LANG_FRENCH);
  // 300 dots of five characters each would need 1500. The limit falls two characters into the
  // 103rd separator, so a cut can split one.
  EXPECT_EQ(many.Length(), 512u);
  EXPECT_EQ(std::string(many.c_str(), 10), "<sep><sep>");

  // Without the key anywhere, the fallback text (the key itself) is the separator.
  Localize::UnloadLanguage(0);
  s = "1.5";
  // Neither German nor the fallback slot has a table now.
  LocalizeDecimalDot(s, LANG_GERMAN);
  EXPECT_STREQ(s.c_str(), "1format_decimal_dot5");
}

}  // namespace
}  // namespace Core_Utils_Format_DurationFormat_test
