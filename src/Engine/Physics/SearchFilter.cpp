/*
 * Turns a typed search into SQL filter text and the value bound to $1. BuildSearchFilter clears
 * both outputs, trims blanks and then takes one of two paths. With a colon, the name before it
 * must match one column exactly, and that column alone gives the clause. Without one, the whole
 * text is escaped for LIKE and the clauses of the fitting columns are joined by OR. Where it
 * answers FALSE, the parameter stays empty.
 */
#include "Engine/Physics/SearchFilter.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Core/Text/String.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }

void Append(String& out, const char* text) { out.Append(text, static_cast<u32>(std::strlen(text))); }

// The whole value as a non-zero 64-bit integer: blanks before it, an optional sign, decimal digits and
// nothing after them. Text such as "42abc" would reach the server's integer cast and fail there.
bool ReadWholeInteger(const char* p, const char* end, i64& out) {
  while (p < end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p == end) return false;
  u64 magnitude = 0;
  // A negative number may reach one further than a positive one: 9223372036854775808 against
  // 9223372036854775807.
  const u64 limit = negative ? static_cast<u64>(INT64_MAX) + 1u : static_cast<u64>(INT64_MAX);
  for (; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    const u64 digit = static_cast<u64>(*p - '0');
    // Tests before multiplying, so the sum cannot wrap. At 922337203685477580 a positive number
    // still takes a 7, but an 8 lowers the quotient to 922337203685477579 and is refused.
    if (magnitude > (limit - digit) / 10u) return false;
    magnitude = magnitude * 10u + digit;
  }
  if (magnitude == 0) return false;
  // Negates while unsigned, because the lowest i64 has no positive signed counterpart.
  out = negative ? static_cast<i64>(0u - magnitude) : static_cast<i64>(magnitude);
  return true;
}

bool DigitsOnly(const String& s) {
  const char* p = s.c_str();
  for (u32 i = 0; i < s.Length(); ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return s.Length() > 0;
}

}  // namespace

void SearchColumn::AppendClause(String& out) const {
  const char* e = expression ? expression : name;
  if (!e) return;
  // Prefix matching wins over isText, so a column with both set gets the LIKE clause.
  if (prefixMatch) {
    Append(out, "( (lower(");
    Append(out, e);
    Append(out, ")) LIKE lower($1::text)||'%')");
  } else if (isText) {
    Append(out, "( (");
    Append(out, e);
    Append(out, ")::text = $1::text)");
  } else {
    Append(out, "( (");
    Append(out, e);
    Append(out, ")::bigint = $1::bigint)");
  }
}

void BuildSearchFilter(const char* searchText, const SearchColumn* columns, String& filterOut, String& paramOut) {
  filterOut.Clear();
  paramOut.Clear();
  const char* begin = searchText ? searchText : "";
  const char* end = begin + std::strlen(begin);
  while (begin < end && IsBlank(*begin)) ++begin;
  while (end > begin && IsBlank(end[-1])) --end;
  if (begin == end) {
    Append(filterOut, "FALSE");
    return;
  }
  filterOut.Reserve(1024);
  const char* colon = static_cast<const char*>(std::memchr(begin, ':', static_cast<size_t>(end - begin)));
  if (colon) {
    const size_t nameLength = static_cast<size_t>(colon - begin);
    const SearchColumn* column = nullptr;
    for (const SearchColumn* c = columns; c && c->name; ++c) {
      // The typed name is not null-terminated, hence the length check before comparing bytes; case
      // counts.
      if (std::strlen(c->name) == nameLength && std::memcmp(c->name, begin, nameLength) == 0) {
        column = c;
        break;
      }
    }
    const char* value = colon + 1;
    if (!column || value == end) {
      Append(filterOut, "FALSE");
      return;
    }
    if (!column->isText) {
      i64 number = 0;
      if (!ReadWholeInteger(value, end, number)) {
        Append(filterOut, "FALSE");
        return;
      }
      char digits[24];
      // Prints the parsed number afresh, so "+007" is bound as "7".
      std::snprintf(digits, sizeof(digits), "%" PRId64, number);
      Append(paramOut, digits);
    } else {
      paramOut.Append(value, static_cast<u32>(end - value));
    }
    column->AppendClause(filterOut);
    return;
  }
  // Free text matches literally in LIKE patterns: the pattern characters and the escape itself.
  for (const char* p = begin; p < end; ++p) {
    // For example, 50%_a becomes 50\%\_a.
    if (*p == '_' || *p == '%' || *p == '\\') paramOut.PushBack('\\');
    paramOut.PushBack(*p);
  }
  const bool digits = DigitsOnly(paramOut);
  for (const SearchColumn* c = columns; c && c->name; ++c) {
    // Text with a non-digit would fail the bigint cast and with it the whole query, so integer
    // columns drop out.
    if (!c->isText && !digits) continue;
    if (!filterOut.Empty()) Append(filterOut, " OR ");
    c->AppendClause(filterOut);
  }
}
