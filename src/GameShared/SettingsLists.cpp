/*
 * Reads and writes lists of numbers and interned texts under a Dict key, and times that are
 * written even when zero. The readers share one template and differ only in how they convert an
 * element; the writers take an emptied array from WriteArray and append to it.
 */
#include "GameShared/SettingsLists.h"

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/SettingsFields.h"

namespace Settings {

namespace {

template <class T, class F>
void ReadList(const Dict& d, const char* key, Vector<T>& out, F convert) {
  out.Clear();
  const DictValue* v = Find(d, key);
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  out.Reserve(array->Count());
  // Each element yields one entry, so the list is as long as the array even where a conversion
  // finds nothing useful.
  for (const DictValue& element : *array) out.PushBack(convert(element));
}

}  // namespace

void ReadIntList(const Dict& d, const char* key, Vector<i32>& out) {
  ReadList(d, key, out, [](const DictValue& e) { return e.ToInt32(); });
}

void ReadUIntList(const Dict& d, const char* key, Vector<u32>& out) {
  // Goes through 64 bits because values above 2147483647, such as 4000000000, do not fit a signed
  // 32-bit read.
  ReadList(d, key, out, [](const DictValue& e) { return u32(e.ToInt64()); });
}

void ReadRealList(const Dict& d, const char* key, Vector<f32>& out) {
  ReadList(d, key, out, [](const DictValue& e) { return e.ToFloat(); });
}

void ReadNameTextList(const Dict& d, const char* key, Vector<SharedString>& out) {
  ReadList(d, key, out, [](const DictValue& e) { return SharedString(ValueText(e).View()); });
}

void WriteIntList(Dict& d, const char* key, const Vector<i32>& v) {
  DictArray& array = WriteArray(d, key, v.Size());
  for (i32 x : v) array.Append().SetInt(x);
}

void WriteUIntList(Dict& d, const char* key, const Vector<u32>& v) {
  DictArray& array = WriteArray(d, key, v.Size());
  for (u32 x : v) array.Append().SetInt(i64(x));
}

void WriteRealList(Dict& d, const char* key, const Vector<f32>& v) {
  DictArray& array = WriteArray(d, key, v.Size());
  for (f32 x : v) array.Append().SetFloat(x);
}

void WriteIsoTime(Dict& d, const char* key, i64 ms) {
  StaticString32_t text;
  // Has no test for 0, unlike WriteTimestamp, which stores empty text for it.
  WriteText(d, key, FormatIsoDateTime(text, ms, false));
}

}  // namespace Settings
