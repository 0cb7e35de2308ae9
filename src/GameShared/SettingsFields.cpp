/*
 * Moves typed fields in and out of a Dict by text key. The readers look the key up with Find and
 * supply a default, zero or an emptied list when nothing is there; the list readers clear their
 * target before that lookup, so old elements never survive. The writers set a value directly, or
 * take a slot from WriteNested or WriteArray and fill it in place. Times of day pass through
 * ParseTimeOfDay and FormatTimeOfDay, and enumerations through the names of an EnumInfo.
 */
#include "GameShared/SettingsFields.h"

#include "Core/Text/Parse.h"
#include "Core/Text/StaticString.h"
#include "Core/Utils/DateTimeText/IsoDateTime.h"

namespace {

// Splits at ':' without merging empty parts; false when there are more than `most` parts.
u32 SplitColons(StringView text, StringView* parts, u32 most) {
  u32 n = 0;
  u32 from = 0;
  // Runs one step past the last character so that the end of the text closes the final part.
  // "10:30" is cut at 2 and at 5, and an empty text gives one empty part.
  for (u32 i = 0; i <= text.len; ++i) {
    if (i < text.len && text.ptr[i] != ':') continue;
    // Leaves before writing past the caller's array. "1:2:3:4" with room for 3 returns 4, which
    // the caller rejects as a wrong count.
    if (n == most) return most + 1;
    parts[n++] = StringView(text.ptr + from, i - from);
    from = i + 1;
  }
  return n;
}

}  // namespace

bool ParseTimeOfDay(StringView text, TimeOfDay& out) {
  StringView parts[3];
  const u32 n = SplitColons(text, parts, 3);
  if (n != 2 && n != 3) return false;
  // Filled apart from out, which is assigned only once the shape is accepted. Seconds that are not
  // given therefore become 0 instead of keeping their former value.
  TimeOfDay t;
  t.hours = ParseInt(parts[0]);
  t.minutes = ParseInt(parts[1]);
  if (n == 3) {
    t.seconds = ParseInt(parts[2]);
    for (u32 i = 0; i < parts[2].len; ++i)
      if (parts[2].ptr[i] == '.') {
        // In "05.250" the dot is at 1 and 6 - 1 - 1 = 3 characters follow, giving 250. A shorter
        // fraction is not scaled: ".5" leaves the milliseconds at 0.
        if (parts[2].len - i - 1 == 3) t.milliseconds = ParseInt(parts[2].Sub(i + 1));
        break;
      }
  }
  out = t;
  return true;
}

String FormatTimeOfDay(const TimeOfDay& t) {
  StaticString32_t s;
  // Milliseconds are tested first, so a time with zero seconds still writes them: 7:05 and 20 ms
  // gives "07:05:00.020".
  if (t.milliseconds != 0)
    s.Format("%02d:%02d:%02d.%03d", t.hours, t.minutes, t.seconds, t.milliseconds);
  else if (t.seconds != 0)
    s.Format("%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
  else
    s.Format("%02d:%02d", t.hours, t.minutes);
  return String(s.c_str());
}

namespace Settings {

const DictValue* Find(const Dict& d, const char* key) { return d.Find(SharedStringKey(key)); }

// The fallback is static, so the reference stays valid and nested reads can be chained without a
// null check.
const Dict& Nested(const Dict& d, const char* key) {
  static const Dict empty;
  const DictValue* v = Find(d, key);
  const Dict* object = v ? v->AsDict() : nullptr;
  return object ? *object : empty;
}

// The default stands for a missing key only. A value that is present goes through the Dict's
// conversion, whatever its kind; ReadFlag, ReadLong and ReadReal follow the same rule.
i32 ReadInt(const Dict& d, const char* key, i32 defaultValue) {
  const DictValue* v = Find(d, key);
  return v ? v->ToInt32() : defaultValue;
}

bool ReadFlag(const Dict& d, const char* key, bool defaultValue) {
  const DictValue* v = Find(d, key);
  return v ? v->ToInt64() != 0 : defaultValue;
}

i64 ReadLong(const Dict& d, const char* key, i64 defaultValue) {
  const DictValue* v = Find(d, key);
  return v ? v->ToInt64() : defaultValue;
}

f32 ReadReal(const Dict& d, const char* key, f32 defaultValue) {
  const DictValue* v = Find(d, key);
  return v ? v->ToFloat() : defaultValue;
}

String ValueText(const DictValue& v) {
  // Objects and arrays are turned away before ToCString, and a null result also ends as the empty
  // text, so the String is never built from a null pointer.
  const char* text = v.IsObject() || v.IsArray() ? nullptr : v.ToCString();
  return String(text ? text : "");
}

String ReadText(const Dict& d, const char* key, StringView defaultValue) {
  const DictValue* v = Find(d, key);
  return v ? ValueText(*v) : String(defaultValue);
}

SharedString ReadName(const Dict& d, const char* key) {
  const DictValue* v = Find(d, key);
  if (!v || v->IsObject() || v->IsArray() || v->IsNull()) return SharedString();
  return v->ToSharedString();
}

i32 ReadEnum(const Dict& d, const char* key, const EnumInfo& info, i32 defaultValue) {
  const DictValue* v = Find(d, key);
  if (!v) return defaultValue;
  const String text = ValueText(*v);
  i32 value = defaultValue;
  // Returns the default itself and not value, so nothing a failed FromString may have left there
  // gets out.
  if (!info.FromString(text.View(), &value)) return defaultValue;
  return value;
}

i64 TimestampFromValue(const DictValue* v) {
  if (!v) return 0;
  if (v->IsString()) {
    i64 ms = 0;
    // A text that is not a date falls through to the number conversion, so milliseconds stored as
    // digits in a string still count. ReadIsoTime has no such second step and gives 0 for them.
    if (ParseIsoDateTime(v->AsStringView(), ms)) return ms;
  }
  return v->ToInt64();
}

i64 ReadIsoTime(const Dict& d, const char* key) {
  const DictValue* v = Find(d, key);
  i64 ms = 0;
  return v && v->IsString() && ParseIsoDateTime(v->AsStringView(), ms) ? ms : 0;
}

bool Contains(const Vector<SharedString>& list, const SharedString& name) {
  for (const SharedString& s : list)
    if (s == name) return true;
  return false;
}

i64 ReadTimestamp(const Dict& d, const char* key) { return TimestampFromValue(Find(d, key)); }

void ReadTimeOfDay(const Dict& d, const char* key, TimeOfDay& t) {
  const DictValue* v = Find(d, key);
  if (!v) return;
  const String text = ValueText(*v);
  // The result can be ignored because a failed parse does not touch t. Whatever the caller put
  // there beforehand acts as the default.
  ParseTimeOfDay(text.View(), t);
}

void ReadRaw(const Dict& d, const char* key, Dict& out) {
  const DictValue* v = Find(d, key);
  const Dict* object = v ? v->AsDict() : nullptr;
  if (object)
    out = *object;
  else
    out.Clear();
}

void ReadTextList(const Dict& d, const char* key, Vector<String>& out) {
  out.Clear();
  const DictValue* v = Find(d, key);
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  out.Reserve(array->Count());
  for (const DictValue& element : *array) out.PushBack(ValueText(element));
}

void ReadNameList(const Dict& d, const char* key, Vector<SharedString>& out) {
  out.Clear();
  const DictValue* v = Find(d, key);
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  out.Reserve(array->Count());
  for (const DictValue& element : *array) {
    SharedString name;
    if (element.IsString()) element.GetSharedString(name);
    // Pushed even for an element that is no string, so indexes match the array: ["a", 5, "b"]
    // gives three names with the middle one empty.
    out.PushBack(name);
  }
}

void WriteInt(Dict& d, const char* key, i64 v) { d.SetInt64(SharedStringKey(key), v); }
// Stored as the number 1 or 0, which ReadFlag tests against zero.
void WriteFlag(Dict& d, const char* key, bool v) { d.SetInt64(SharedStringKey(key), v ? 1 : 0); }
void WriteReal(Dict& d, const char* key, f32 v) { d.SetFloat(SharedStringKey(key), v); }
void WriteText(Dict& d, const char* key, StringView v) { d.SetString(SharedStringKey(key), v); }
void WriteName(Dict& d, const char* key, const SharedString& v) { d.SetSharedString(SharedStringKey(key), v); }

void WriteEnum(Dict& d, const char* key, const EnumInfo& info, i32 v) {
  // A value without a registered name loses its number here, as only the name is stored.
  const char* name = info.NameOf(v);
  WriteText(d, key, StringView(name ? name : ""));
}

void WriteTimestamp(Dict& d, const char* key, i64 ms) {
  StaticString32_t text;
  if (ms != 0) FormatIsoDateTime(text, ms, false);
  WriteText(d, key, StringView(text.c_str(), text.Length()));
}

void WriteTimeOfDay(Dict& d, const char* key, const TimeOfDay& t) { WriteText(d, key, FormatTimeOfDay(t).View()); }

void WriteRaw(Dict& d, const char* key, const Dict& v) { d.SetObject(SharedStringKey(key), v); }

Dict& WriteNested(Dict& d, const char* key) {
  // An existing object keeps its other keys, so a record written into it replaces only the keys it
  // knows.
  DictValue& slot = d.GetOrAdd(SharedStringKey(key));
  if (Dict* object = slot.AsDict()) return *object;
  return slot.MakeDict();
}

DictArray& WriteArray(Dict& d, const char* key, u32 n) {
  DictValue& slot = d.GetOrAdd(SharedStringKey(key));
  DictArray* array = slot.AsArray();
  if (array)
    array->Clear();
  else
    array = &slot.MakeArray();
  // Only reserves room; the array stays empty until the caller appends.
  array->Reserve(n);
  return *array;
}

void WriteTextList(Dict& d, const char* key, const Vector<String>& v) {
  DictArray& array = WriteArray(d, key, v.Size());
  for (const String& s : v) array.Append().SetString(s.View());
}

void WriteNameList(Dict& d, const char* key, const Vector<SharedString>& v) {
  DictArray& array = WriteArray(d, key, v.Size());
  for (const SharedString& s : v) array.AppendSharedString(s);
}

}  // namespace Settings
