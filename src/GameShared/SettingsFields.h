// The reading and writing rules every settings record follows over its Dict form. Readers never fail:
// a missing key gives the field's default, a value of another JSON type converts (numbers from
// strings, texts from numbers), a list is emptied before it is filled and a non-object element reads as
// a record of defaults. Writers replace what the target object holds under the same key and leave the
// other keys alone. All number texts are read and written without the C locale.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

// The settings records are the data storages' objects.
using ServiceSettings = PersistableData;

struct TimeOfDay {
  i32 hours = 0;
  i32 minutes = 0;
  i32 seconds = 0;
  i32 milliseconds = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// "h:m" or "h:m:s", and ".mmm" (exactly three characters) after the seconds; any other shape leaves
// out as it was and returns false.
bool ParseTimeOfDay(StringView text, TimeOfDay& out);
// "%02d:%02d", or with the seconds when they are not 0, or with seconds and milliseconds when those
// are not 0.
String FormatTimeOfDay(const TimeOfDay& t);

namespace Settings {

// The value under the key, or null. Keys compare by exact bytes.
const DictValue* Find(const Dict& d, const char* key);
// The object under the key, or a shared empty object.
const Dict& Nested(const Dict& d, const char* key);

i32 ReadInt(const Dict& d, const char* key, i32 defaultValue = 0);
bool ReadFlag(const Dict& d, const char* key, bool defaultValue = false);
i64 ReadLong(const Dict& d, const char* key, i64 defaultValue = 0);
f32 ReadReal(const Dict& d, const char* key, f32 defaultValue = 0.0f);
// Any scalar as text: true/false, "%lld", "%5.3f", a string as it is; other kinds the empty text.
String ValueText(const DictValue& v);
String ReadText(const Dict& d, const char* key, StringView defaultValue = StringView());
SharedString ReadName(const Dict& d, const char* key);
// Exact names; a set of flags takes "a|b" and skips unknown parts; a text naming nothing known gives
// the default.
i32 ReadEnum(const Dict& d, const char* key, const EnumInfo& info, i32 defaultValue);
// Milliseconds since 1970: an ISO 8601 date and time, else the value read as a long integer; 0 when
// absent.
i64 TimestampFromValue(const DictValue* v);
i64 ReadTimestamp(const Dict& d, const char* key);
// An ISO 8601 date and time text only: 0 when absent, not a text or not a date and time.
i64 ReadIsoTime(const Dict& d, const char* key);
// Leaves t as it was when the key is absent or its text has no time-of-day shape.
void ReadTimeOfDay(const Dict& d, const char* key, TimeOfDay& t);
// Deep copy of the object under the key; emptied for anything else.
void ReadRaw(const Dict& d, const char* key, Dict& out);
// Every element as text.
void ReadTextList(const Dict& d, const char* key, Vector<String>& out);
// String elements only; any other element gives the empty name.
void ReadNameList(const Dict& d, const char* key, Vector<SharedString>& out);
// Whether the list holds the interned name.
bool Contains(const Vector<SharedString>& list, const SharedString& name);

// One record per array element: read from the element when it is an object, from an empty object
// otherwise. `read(record, object)` fills a default-constructed record.
template <class R, class F>
void ReadRecordList(const Dict& d, const char* key, Vector<R>& out, F read) {
  out.Clear();
  const DictValue* v = Find(d, key);
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  out.Reserve(array->Count());
  static const Dict empty;
  for (const DictValue& element : *array) {
    R& record = out.EmplaceBack();
    const Dict* object = element.AsDict();
    read(record, object ? *object : empty);
  }
}
template <class R>
void ReadRecordList(const Dict& d, const char* key, Vector<R>& out) {
  ReadRecordList(d, key, out, [](R& r, const Dict& o) { r.ReadFromDict(o); });
}

void WriteInt(Dict& d, const char* key, i64 v);
void WriteFlag(Dict& d, const char* key, bool v);
void WriteReal(Dict& d, const char* key, f32 v);
void WriteText(Dict& d, const char* key, StringView v);
void WriteName(Dict& d, const char* key, const SharedString& v);
// The registered name of the value; none writes the empty text.
void WriteEnum(Dict& d, const char* key, const EnumInfo& info, i32 v);
// 0 writes the empty text; otherwise UTC "YYYY-MM-DDThh:mm:ssZ" without the milliseconds.
void WriteTimestamp(Dict& d, const char* key, i64 ms);
void WriteTimeOfDay(Dict& d, const char* key, const TimeOfDay& t);
void WriteRaw(Dict& d, const char* key, const Dict& v);
// The object under the key: reused when there is one, otherwise made (replacing another value).
Dict& WriteNested(Dict& d, const char* key);
// The array under the key, emptied (replacing another value), with room for n elements.
DictArray& WriteArray(Dict& d, const char* key, u32 n);
void WriteTextList(Dict& d, const char* key, const Vector<String>& v);
void WriteNameList(Dict& d, const char* key, const Vector<SharedString>& v);

template <class R, class F>
void WriteRecordList(Dict& d, const char* key, const Vector<R>& list, F write) {
  DictArray& array = WriteArray(d, key, list.Size());
  for (const R& record : list) write(record, array.Append().MakeDict());
}
template <class R>
void WriteRecordList(Dict& d, const char* key, const Vector<R>& list) {
  WriteRecordList(d, key, list, [](const R& r, Dict& o) { r.WriteToDict(o); });
}

}  // namespace Settings

// Two times of day from {"start", "end"}; a bound that is missing or does not parse stays as it was.
struct DailyInterval {
  TimeOfDay start;
  TimeOfDay end;
  void ReadFromDict(const Dict& d) {
    Settings::ReadTimeOfDay(d, "start", start);
    Settings::ReadTimeOfDay(d, "end", end);
  }
  void WriteToDict(Dict& d) const {
    Settings::WriteTimeOfDay(d, "start", start);
    Settings::WriteTimeOfDay(d, "end", end);
  }
};

// Two timestamps {"start", "end"} in milliseconds since 1970 UTC; 0 is none.
struct TimeInterval {
  i64 start = 0;
  i64 end = 0;
  void ReadFromDict(const Dict& d) {
    start = Settings::ReadTimestamp(d, "start");
    end = Settings::ReadTimestamp(d, "end");
  }
  void WriteToDict(Dict& d) const {
    Settings::WriteTimestamp(d, "start", start);
    Settings::WriteTimestamp(d, "end", end);
  }
  // A real window: start before end, and not both unset.
  bool IsWindow() const { return start < end && !(start == 0 && end == 0); }
  bool operator==(const TimeInterval&) const = default;
};
