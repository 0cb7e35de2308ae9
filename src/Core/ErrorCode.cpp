/*
 * Translates error codes to texts and back, using one table generated by including the code list
 * with a row-producing macro. Lookups by code binary-search that table, so its order is checked at
 * compile time. The lookup by name searches a second array, sorted by short name and built on the
 * first call that reaches it. Both directions fall back to UNKNOWN, which has no table row and is
 * added to the name array alone.
 */
#include "Core/ErrorCode.h"

#include <algorithm>
#include <cstring>

namespace {

struct Row {
  i32 value;
  const char* fullName;  // "ErrorCode::" + short name
  const char* message;
};

constexpr Row kRows[] = {
#define ERROR_CODE(value, name, message) {value, "ErrorCode::" #name, message},
#include "Core/ErrorCodes.inc"
#undef ERROR_CODE
};
constexpr u32 kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// Has to match the length of the pasted prefix: fullName plus 11 is how a short name is obtained
// without storing a second string.
constexpr u32 kPrefixLength = 11;  // "ErrorCode::"

// The comparison is strict, so two codes sharing one value also stop the build.
constexpr bool RowsAscending() {
  for (u32 i = 1; i < kRowCount; ++i)
    if (kRows[i - 1].value >= kRows[i].value) return false;
  return true;
}
static_assert(RowsAscending(), "the table is searched by value");

const Row* FindRow(i32 value) {
  const Row* end = kRows + kRowCount;
  const Row* it = std::lower_bound(kRows, end, value, [](const Row& r, i32 v) { return r.value < v; });
  // lower_bound yields the first row not below the value. With neighbouring codes 5 and 8, a
  // search for 6 lands on 8 and must be rejected here.
  return (it != end && it->value == value) ? it : nullptr;
}

struct NameEntry {
  const char* name;
  i32 value;
};

bool NameLess(const char* a, const char* b) {
  return std::strcmp(a ? a : "", b ? b : "") < 0;  // strcmp compares as unsigned bytes
}

// Sorted by short name once, on first use; a function-local static makes concurrent first calls safe.
const NameEntry* NameIndex() {
  static const NameEntry* index = [] {
    static NameEntry entries[kRowCount + 1];
    for (u32 i = 0; i < kRowCount; ++i) entries[i] = {kRows[i].fullName + kPrefixLength, kRows[i].value};
    entries[kRowCount] = {"UNKNOWN", static_cast<i32>(ErrorCode::UNKNOWN)};
    std::sort(entries, entries + kRowCount + 1,
              [](const NameEntry& a, const NameEntry& b) { return NameLess(a.name, b.name); });
    return entries;
  }();
  return index;
}

}  // namespace

const char* ErrorCodeName(ErrorCode code) {
  const Row* r = FindRow(static_cast<i32>(code));
  return r ? r->fullName : "ErrorCode::UNKNOWN";
}

const char* ErrorCodeShortName(ErrorCode code) {
  const Row* r = FindRow(static_cast<i32>(code));
  return r ? r->fullName + kPrefixLength : "UNKNOWN";
}

const char* ErrorCodeMessage(ErrorCode code) {
  const Row* r = FindRow(static_cast<i32>(code));
  return r ? r->message : "unknown error";
}

ErrorCode ErrorCodeFromName(const char* name) {
  const char* text = name ? name : "";
  // The index holds bare short names, so a full name has to lose its prefix before the search.
  if (std::strncmp(text, "ErrorCode::", kPrefixLength) == 0) text += kPrefixLength;
  if (*text == 0) return ErrorCode::UNKNOWN;
  const NameEntry* index = NameIndex();
  const NameEntry* end = index + kRowCount + 1;
  const NameEntry* it =
      std::lower_bound(index, end, text, [](const NameEntry& e, const char* t) { return NameLess(e.name, t); });
  if (it != end && std::strcmp(it->name, text) == 0) return static_cast<ErrorCode>(it->value);
  return ErrorCode::UNKNOWN;
}

u32 ErrorCodeCount() { return kRowCount; }
ErrorCode ErrorCodeAt(u32 index) {
  return index < kRowCount ? static_cast<ErrorCode>(kRows[index].value) : ErrorCode::UNKNOWN;
}
