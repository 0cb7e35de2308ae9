/*
 * Splits a millisecond count into time units once, then writes it into the caller's buffer in the
 * layout asked for. Clock-style layouts print the numbers directly, while worded ones go through a
 * small writer that looks up unit texts in the requested language. Calendar layouts turn the count
 * into a broken-down time and fill a localised template. Full-word output depends on order,
 * because the first piece overwrites the buffer and the second is appended to it. In the layout
 * with a fraction, the decimal separator is swapped before the minutes are joined on.
 */
#include "Core/Utils/Format/DurationFormat.h"

#include <cstring>

#include "Core/Localize/Localize.h"
#include "Core/Time/Clock.h"
#include "Core/Utils/Format/LocPlural.h"

namespace {

// The gap between a number and its unit is U+202F NARROW NO-BREAK SPACE.
#define NNBSP "\xE2\x80\xAF"
// Carries the space that parts it from the next piece; kPieceSecond has its space in front
// instead, for a second unit that may be absent.
constexpr const char* kPieceMid = "%lld" NNBSP "%s ";
constexpr const char* kPieceLast = "%lld" NNBSP "%s";
constexpr const char* kPieceSecond = " %lld" NNBSP "%s";
constexpr const char* kPiecePair = "%lld" NNBSP "%s %lld" NNBSP "%s";
constexpr const char* kLessThanOne = "<1" NNBSP "%s";
#undef NNBSP

// 2500-01-01T00:00:00Z: the last point in time the date-and-time layouts show.
constexpr i64 kDateTimeClampMs = 0xF3625217400ll;

// Runs from large to small: a value indexes both key tables, and adding 1 gives the next smaller
// unit.
enum Unit { kDays, kHours, kMinutes, kSeconds };
const char* const kShortKeys[] = {"format_days_short", "format_hours_short", "format_minutes_short",
                                  "format_seconds_short"};
const char* const kFullKeys[] = {"format_days_full", "format_hours_full", "format_minutes_full", "format_seconds_full"};

// Capitals are totals, small letters are what remains below the next larger unit, and c is
// hundredths of a second. 93,784,560 ms gives S 93784, M 1563, H 26, D 1, and h 2, m 3, s 4, c 56.
struct Parts {
  i64 S, M, s, H, m, D, h, c;
  explicit Parts(i64 ms) {
    // Division truncates toward zero, so a negative count yields parts that are zero or negative,
    // and these fail the "> 0" tests of the layouts.
    S = ms / 1000;
    M = S / 60;
    s = S - 60 * M;
    H = M / 60;
    m = M - 60 * H;
    D = H / 24;
    h = H - 24 * D;
    c = (ms - 1000 * S) / 10;
  }
};

class Writer {
 public:
  Writer(StaticString512_t& out, u32 language) : m_out(out), m_lang(language) {}

  const char* Short(Unit u) const { return Localize::GetText(kShortKeys[u], m_lang); }
  void Piece(const char* format, i64 n, Unit u) { m_out.AppendFormat(format, static_cast<long long>(n), Short(u)); }
  void Pair(i64 n1, Unit u1, i64 n2, Unit u2) {
    m_out.AppendFormat(kPiecePair, static_cast<long long>(n1), Short(u1), static_cast<long long>(n2), Short(u2));
  }
  // The first full piece is resolved in the output itself, a second one apart and appended.
  void Full(i64 n, Unit u) {
    // Assign discards what the buffer held, so this has to run before SecondFull.
    m_out.Assign(StringView(Localize::GetText(kFullKeys[u], m_lang)));
    LocFormatPluralIntStaticLang(m_out, "$val$", n, m_lang);
  }
  void SecondFull(i64 n, Unit u) {
    // Resolving the second text on its own keeps the placeholder search away from the piece
    // already written.
    String piece(Localize::GetText(kFullKeys[u], m_lang));
    LocFormatPluralIntLang(piece, "$val$", n, m_lang);
    m_out.Append(" ", 1);
    m_out.Append(piece.View());
  }

  // The two largest non-empty units; the second one when above 0 or when `always`.
  void TwoShort(const Parts& p, bool always) {
    i64 n1, n2;
    Unit u1;
    // On false, n1, u1 and n2 are still unset, so this branch uses the total seconds, which are
    // below 60 here.
    if (!Largest(p, n1, u1, n2)) {
      Piece(kPieceLast, p.S, kSeconds);
      return;
    }
    // Stays within the enum, since Largest yields minutes as its smallest unit.
    const Unit u2 = static_cast<Unit>(u1 + 1);
    // For 3,600,000 ms this writes one hour and zero minutes; without `always` the hour stands
    // alone.
    if (always) {
      Pair(n1, u1, n2, u2);
      return;
    }
    Piece(kPieceLast, n1, u1);
    if (n2 > 0) Piece(kPieceSecond, n2, u2);
  }
  void TwoFull(const Parts& p, bool always) {
    i64 n1, n2;
    Unit u1;
    if (!Largest(p, n1, u1, n2)) {
      Full(p.S, kSeconds);
      return;
    }
    Full(n1, u1);
    if (always || n2 > 0) SecondFull(n2, static_cast<Unit>(u1 + 1));
  }

  // D and h, H and m, or M and s; false when only seconds are left.
  static bool Largest(const Parts& p, i64& n1, Unit& u1, i64& n2) {
    // Testing from days down means the larger units are zero once a branch is taken, so the totals
    // H and M are then below 24 and 60 and need no remainder.
    if (p.D > 0) {
      n1 = p.D, u1 = kDays, n2 = p.h;
    } else if (p.H > 0) {
      n1 = p.H, u1 = kHours, n2 = p.m;
    } else if (p.M > 0) {
      n1 = p.M, u1 = kMinutes, n2 = p.s;
    } else {
      return false;
    }
    return true;
  }

  // Assigns the template and fills the placeholders while the text is not empty.
  void Template(const char* key, const BrokenDownTime& t, bool numericMonth, bool withTime) {
    m_out.Assign(StringView(Localize::GetText(key, m_lang)));
    StaticString32_t value;
    if (numericMonth) {
      value.Format("%02d", t.month);
      Fill("$month$", value);
    } else {
      StaticString32_t monthKey;
      monthKey.Format("format_month_%d", t.month);
      Fill("$month$", StringView(Localize::GetText(monthKey, m_lang)));
    }
    // The width 2 is a minimum, so a four-digit year is still printed whole.
    if (numericMonth)
      value.Format("%02d", t.year);
    else
      value.Format("%d", t.year);
    Fill("$year$", value);
    value.Format("%02d", t.day);
    Fill("$day$", value);
    // A date-only call leaves time placeholders in the template as they are.
    if (!withTime) return;
    value.Format("%02d", t.hour);
    Fill("$hour$", value);
    value.Format("%02d", t.minute);
    Fill("$minute$", value);
    value.Format("%02d", t.second);
    Fill("$second$", value);
  }

 private:
  void Fill(StringView placeholder, StringView value) {
    if (!m_out.Empty()) m_out.ReplaceAll(placeholder, value);
  }

  StaticString512_t& m_out;
  u32 m_lang;
};

void ReplaceDots(String& text, StringView with) {
  const StringView cur = text.View();
  if (!std::memchr(cur.ptr, '.', cur.len)) return;
  // Built apart because cur looks into text's own buffer. Inserted separators are not scanned
  // again, so one that contains a dot causes no repeat.
  String built;
  built.Reserve(cur.len);
  // Start of the run not yet copied: with "," as separator, "1.2.3" is assembled from "1", ",",
  // "2", ",", "3".
  u32 from = 0;
  for (u32 i = 0; i < cur.len; ++i) {
    if (cur.ptr[i] != '.') continue;
    built.Append(cur.ptr + from, i - from);
    built.Append(with);
    from = i + 1;
  }
  built.Append(cur.ptr + from, cur.len - from);
  text.MoveAssign(built);
}

// The second byte is read only after a dot in the first, so an empty string ends the test at its
// terminator.
bool IsPlainDot(const char* sep) { return sep[0] == '.' && sep[1] == 0; }

}  // namespace

StaticString512_t& FormatDuration(StaticString512_t& out, i64 ms, u32 kind, u32 language) {
  // Clearing first is what leaves the text empty for an unknown kind or a refused calendar
  // conversion.
  out.Clear();
  const Parts p(ms);
  Writer w(out, language);
  switch (kind) {
    case DURATION_MIN_SEC_CENTI: {
      // Seconds and hundredths are formatted apart so that the separator swap touches nothing
      // else. 65,430 ms gives M 1, s 5, c 43, which reads "1:05.43" with a plain dot; further
      // milliseconds are cut, not rounded.
      StaticString512_t secs;
      secs.Format("%02lld.%02lld", static_cast<long long>(p.s), static_cast<long long>(p.c));
      LocalizeDecimalDot(secs, language);
      out.Format("%lld:%s", static_cast<long long>(p.M), secs.c_str());
      break;
    }
    case DURATION_HMS_OR_MS:
      // 3,599,000 ms stops here as "59:59", while 3,600,000 ms falls through to "01:00:00".
      if (p.H <= 0) {
        out.Format("%02lld:%02lld", static_cast<long long>(p.M), static_cast<long long>(p.s));
        break;
      }
      [[fallthrough]];
    case DURATION_HOURS_MIN_SEC:
      out.Format("%02lld:%02lld:%02lld", static_cast<long long>(p.H), static_cast<long long>(p.m),
                 static_cast<long long>(p.s));
      break;
    case DURATION_MIN_SEC: out.Format("%02lld:%02lld", static_cast<long long>(p.M), static_cast<long long>(p.s)); break;
    case DURATION_SHORT_HMS:
      if (p.H > 0) w.Piece(kPieceMid, p.H, kHours);
      // Zero minutes are kept once hours are shown, so 3,605,000 ms reads as 1 hour, 0 minutes, 5
      // seconds. The hours are the total and may exceed 23.
      if (p.H > 0 || p.m > 0) w.Piece(kPieceMid, p.m, kMinutes);
      w.Piece(kPieceLast, p.s, kSeconds);
      break;
    case DURATION_SHORT_DHM:
      if (p.D > 0) w.Piece(kPieceMid, p.D, kDays);
      if (p.D > 0 || p.h > 0) w.Piece(kPieceMid, p.h, kHours);
      w.Piece(kPieceLast, p.m, kMinutes);
      break;
    case DURATION_SHORT_DHM_NONZERO:
      // Tests for equality with zero, so a negative count of a minute or more passes by and then
      // meets none of the "> 0" tests, leaving the text empty.
      if (p.D == 0 && p.h == 0 && p.m == 0) {
        out.Format(kLessThanOne, w.Short(kMinutes));
        break;
      }
      // Days and hours keep their trailing space even when nothing follows.
      if (p.D > 0) w.Piece(kPieceMid, p.D, kDays);
      if (p.h > 0) w.Piece(kPieceMid, p.h, kHours);
      if (p.m > 0) w.Piece(kPieceLast, p.m, kMinutes);
      break;
    case DURATION_SHORT_DHMS:
      if (p.D > 0) w.Piece(kPieceMid, p.D, kDays);
      if (p.h > 0 || p.D > 0) w.Piece(kPieceMid, p.h, kHours);
      // A unit is written when it or a larger one is above zero, so gaps inside the text show as
      // 0: 25 hours give 1 day, 1 hour, 0 minutes, 0 seconds.
      if (p.m > 0 || p.h > 0 || p.D > 0) w.Piece(kPieceMid, p.m, kMinutes);
      w.Piece(kPieceLast, p.s, kSeconds);
      break;
    case DURATION_SHORT_TWO_UNITS: w.TwoShort(p, false); break;
    case DURATION_SHORT_TWO_UNITS_ALWAYS: w.TwoShort(p, true); break;
    case DURATION_SHORT_LARGEST:
    case DURATION_FULL_LARGEST: {
      i64 n1, n2;
      Unit u1;
      // The smaller unit is dropped without rounding: 119,000 ms counts as 1 minute, and 0 ms as 0
      // seconds.
      if (!Writer::Largest(p, n1, u1, n2)) n1 = p.S, u1 = kSeconds;
      if (kind == DURATION_SHORT_LARGEST)
        w.Piece(kPieceLast, n1, u1);
      else
        w.Full(n1, u1);
      break;
    }
    case DURATION_FULL_TWO_UNITS: w.TwoFull(p, false); break;
    case DURATION_FULL_TWO_UNITS_ALWAYS: w.TwoFull(p, true); break;
    case DURATION_FULL_DHM:
    case DURATION_FULL_DHM_ALWAYS: {
      // Unlike TwoFull this layout does not go down to seconds: a time below one hour is given in
      // minutes alone, and one below a minute as 0 minutes.
      const bool always = kind == DURATION_FULL_DHM_ALWAYS;
      if (p.D > 0) {
        w.Full(p.D, kDays);
        if (always || p.h > 0) w.SecondFull(p.h, kHours);
      } else if (p.H > 0) {
        w.Full(p.H, kHours);
        if (always || p.m > 0) w.SecondFull(p.m, kMinutes);
      } else {
        w.Full(p.M, kMinutes);
      }
      break;
    }
    case DURATION_FULL_HOURS: w.Full(p.H, kHours); break;
    case DURATION_FULL_MINUTES: w.Full(p.M, kMinutes); break;
    case DURATION_HOURS_MIN:
      out.Format("%02lld:%02lld", static_cast<long long>(p.H), static_cast<long long>(p.m));
      break;
    case DURATION_DATETIME_UTC:
    case DURATION_DATETIME_LOCAL: {
      // Clamping at both ends makes out-of-range times show the nearest limit; the date-only
      // layouts below pass ms on unclamped.
      const i64 t = ms < 0 ? 0 : (ms > kDateTimeClampMs ? kDateTimeClampMs : ms);
      BrokenDownTime parts;
      const bool ok = kind == DURATION_DATETIME_UTC ? UnixMsToUtcTime(t, &parts) : UnixMsToLocalTime(t, &parts);
      if (ok) w.Template("format_datetime_format", parts, false, true);
      break;
    }
    case DURATION_DATE_LOCAL: {
      BrokenDownTime parts;
      if (UnixMsToLocalTime(ms, &parts)) w.Template("format_date_month_str_format", parts, false, false);
      break;
    }
    case DURATION_DATE_NUMERIC_UTC:
    case DURATION_DATE_NUMERIC_TIME_UTC: {
      BrokenDownTime parts;
      if (!UnixMsToUtcTime(ms, &parts)) break;
      w.Template("format_data_numbers", parts, true, false);
      // The time follows the filled template rather than being part of it, so its position and its
      // colon do not depend on the language.
      if (kind == DURATION_DATE_NUMERIC_TIME_UTC) out.AppendFormat(" %02d:%02d", parts.hour, parts.minute);
      break;
    }
    default: break;
  }
  return out;
}

void LocalizeDecimalDot(StaticString512_t& text, u32 language) {
  const char* sep = Localize::GetText("format_decimal_dot", language);
  // A plain dot needs no replacement, which spares the pass over the text.
  if (IsPlainDot(sep)) return;
  text.ReplaceAll(".", StringView(sep));
}

void LocalizeDecimalDot(String& text) {
  const char* sep = Localize::GetText("format_decimal_dot", Localize::CurrentLanguage);
  if (IsPlainDot(sep)) return;
  ReplaceDots(text, StringView(sep));
}
