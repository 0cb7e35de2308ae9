/*
 * Checks conversion between ISO 8601 style text and Unix time in milliseconds, in both directions.
 * The parser is lenient about numbers and strict about shape: out-of-range parts carry over into
 * the next unit, while a wrong number of parts fails. Calendar arithmetic is also tested by itself
 * against the C library's timegm. The formatter covers a wider span of years than the parser, so
 * the round trip stays within the range both accept.
 */
#include "Core/Utils/DateTimeText/IsoDateTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace Core_Utils_DateTimeText_IsoDateTime_test {
namespace {

// Shows how parts carry. In the text with month xx the month reads as 0, the one before January,
// so the result is 5 December 2023 at 17:04:09, or 1701795849 seconds.
TEST(ParseIsoDateTime, ValidTexts) {
  struct Case {
    const char* text;
    i64 ms;
  } cases[] = {
      {"2024-03-05T17:04:09Z", 1709658249000ll},
      {"2024-03-05T17:04:09.123Z", 1709658249123ll},
      {"2024-03-05T17:04Z", 1709658240000ll},          // no seconds
      {"2024-03-05T17:04:09", 1709658249000ll},        // no zone letter
      {"2024-03-05T17:04:09.12Z", 1709658249000ll},    // two fraction digits: 0 ms
      {"2024-03-05T17:04:09.1234Z", 1709658249000ll},  // four fraction digits: 0 ms
      {"2024-03-05T17:04:09.007Z", 1709658249007ll},
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.999Z", 999},
      {"2024-02-29T12:00:00Z", 1709208000000ll},  // leap day
      {"2023-02-29T00:00:00Z", 1677628800000ll},  // not a leap year: 1 March
      {"2000-02-29T00:00:00Z", 951782400000ll},   // divisible by 400
      {"2100-02-29T00:00:00Z", 4107542400000ll},  // divisible by 100 only: 1 March
      {"2023-13-01T00:00:00Z", 1704067200000ll},  // month 13: January of the next year
      {"2024-01-32T00:00:00Z", 1706745600000ll},  // day 32: 1 February
      {"2024-03-05T24:00:00Z", 1709683200000ll},  // hour 24: next midnight
      {"2024-03-05T17:04:60Z", 1709658300000ll},
      {"2024-03-00T00:00:00Z", 1709164800000ll},        // day 0: last of February
      {"2024-03-05T17:04:09Z+01:00", 1709658249000ll},  // offsets after the Z are ignored
      {"2024-03-05T17:04:09.5Z", 1709658249000ll},
      {"2024-03-05T17:04:09ZT99:99", 1709658249000ll},  // a third token is ignored
      {"TT2024-03-05TT17:04:09ZZ", 1709658249000ll},    // runs of separators count as one
      {" 2024- 03- 05T 17: 04: 09Z", 1709658249000ll},  // numbers skip leading blanks
      {"2024-xx-05T17:04:09Z", 1701795849000ll},        // a part that is no number reads as 0
      {"3000-12-31T23:59:59Z", 32535215999000ll},       // the last accepted second
      {"2024-03-05T17:04.250Z", 1709658240250ll},       // the fraction of the last part counts
  };
  for (const Case& c : cases) {
    // A value none of the cases expects, so a parse that returns true without writing is noticed.
    i64 out = 12345;
    EXPECT_TRUE(ParseIsoDateTime(c.text, out)) << c.text;
    EXPECT_EQ(out, c.ms) << c.text;
  }
}

// The parse still returns true here. The calendar's -1 is scaled like any other second count and
// the fraction is added: -1000 + 250 = -750. A caller cannot tell such dates by the return value.
TEST(ParseIsoDateTime, DatesTheCalendarRejectsGiveMinusOneSecond) {
  struct Case {
    const char* text;
    i64 ms;
  } cases[] = {
      {"1969-12-31T23:59:59Z", -1000}, {"1969-12-31T23:59:59.250Z", -750}, {"3001-01-01T00:00:00Z", -1000},
      {"1970-01-01T00:00:-1Z", -1000}, {"0000-00-00T00:00:00Z", -1000},
  };
  for (const Case& c : cases) {
    i64 out = 0;
    EXPECT_TRUE(ParseIsoDateTime(c.text, out)) << c.text;
    EXPECT_EQ(out, c.ms) << c.text;
  }
}

// The date needs three parts and the time two or three, and the T and Z separators must be
// capitals.
TEST(ParseIsoDateTime, WrongShapesFailAndLeaveOutUntouched) {
  for (const char* text :
       {"", "2024-03-05T17Z", "2024-03-05 17:04:09", "2024-03-05t17:04:09z", "2024-03-05", "2024-03T17:04:09Z",
        "2024-03-05-01T17:04:09Z", "2024-03-05T17:04:09:01Z", "T", "TZTZ", "20240305T170409Z"}) {
    i64 out = 777;
    EXPECT_FALSE(ParseIsoDateTime(text, out)) << text;
    EXPECT_EQ(out, 777) << text;
  }
}

TEST(UtcCalendarToUnixSeconds, AgreesWithTimegmOverARange) {
  for (i32 year : {1970, 1971, 1999, 2000, 2001, 2038, 2100, 2400, 2999}) {
    for (i32 month = -2; month <= 15; month += 1) {
      for (i32 day : {-1, 0, 1, 28, 29, 31, 40}) {
        // Built anew for each case because timegm writes the normalized date back into it.
        tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        // Hour, minute and second are out of range on purpose, so each case carries across units
        // on top of the odd months and days.
        t.tm_hour = 25;
        t.tm_min = -3;
        t.tm_sec = 61;
        const i64 expect = static_cast<i64>(timegm(&t));
        const i64 got = UtcCalendarToUnixSeconds(year, month, day, 25, -3, 61);
        // Outside 1970 to the end of the year 3000 the function answers -1, where timegm would
        // still give a real time.
        if (expect < 0 || expect > 32535215999ll) {
          EXPECT_EQ(got, -1);
        } else {
          EXPECT_EQ(got, expect) << year << "-" << month << "-" << day;
        }
      }
    }
  }
}

TEST(FormatIsoDateTime, WritesTheCalendarTime) {
  StaticString32_t out;
  EXPECT_STREQ(FormatIsoDateTime(out, 1709658249123ll, true), "2024-03-05T17:04:09.123Z");
  EXPECT_STREQ(FormatIsoDateTime(out, 1709658249123ll, false), "2024-03-05T17:04:09Z");
  EXPECT_STREQ(FormatIsoDateTime(out, 0, false), "1970-01-01T00:00:00Z");
  EXPECT_STREQ(FormatIsoDateTime(out, 0, true), "1970-01-01T00:00:00.000Z");
  EXPECT_STREQ(FormatIsoDateTime(out, 1709208000005ll, true), "2024-02-29T12:00:00.005Z");
  // Rounds down, not toward zero: one millisecond before the epoch belongs to the previous second,
  // with 999 as its fraction.
  EXPECT_STREQ(FormatIsoDateTime(out, -1, true), "1969-12-31T23:59:59.999Z");
  EXPECT_STREQ(FormatIsoDateTime(out, -11644473600000ll, false), "1601-01-01T00:00:00Z");
  EXPECT_STREQ(FormatIsoDateTime(out, 910670515199999ll, true), "30827-12-31T23:59:59.999Z");
  // A five-digit year makes this one character longer than usual.
  EXPECT_EQ(out.Length(), 25u);
  // One millisecond beyond either end of the range leaves the text empty.
  EXPECT_STREQ(FormatIsoDateTime(out, -11644473600001ll, true), "");
  EXPECT_STREQ(FormatIsoDateTime(out, 910670515200000ll, false), "");
}

TEST(IsoDateTime, RoundTrips) {
  StaticString32_t out;
  // Steps of about 1633 days plus an uneven remainder, so date, time of day and milliseconds all
  // vary over some 230 samples.
  for (i64 ms = 0; ms < 32535215999000ll; ms += 987654321987ll / 7 + 13) {
    for (bool withMs : {false, true}) {
      FormatIsoDateTime(out, ms, withMs);
      i64 back = -5;
      ASSERT_TRUE(ParseIsoDateTime(out.View(), back)) << out.c_str();
      // Text without milliseconds loses them, so the time comes back cut to the whole second.
      EXPECT_EQ(back, withMs ? ms : ms - ms % 1000) << out.c_str();
    }
  }
}

}  // namespace
}  // namespace Core_Utils_DateTimeText_IsoDateTime_test
