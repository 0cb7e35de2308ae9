// Number lists and always-written times of the settings records, beside the field readers of
// SettingsFields.h. Readers clear the list first; only an array fills it, each element converted as the
// Dict converts it (a value of no number kind reads as 0).
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Types/Dict.h"
#include "Core/Types/SharedString.h"

namespace Settings {

void ReadIntList(const Dict& d, const char* key, Vector<i32>& out);
void ReadUIntList(const Dict& d, const char* key, Vector<u32>& out);
void ReadRealList(const Dict& d, const char* key, Vector<f32>& out);
// Every element as its text (a number or boolean as written, an object, array or null as the empty
// text), interned.
void ReadNameTextList(const Dict& d, const char* key, Vector<SharedString>& out);
void WriteIntList(Dict& d, const char* key, const Vector<i32>& v);
void WriteUIntList(Dict& d, const char* key, const Vector<u32>& v);
void WriteRealList(Dict& d, const char* key, const Vector<f32>& v);

// UTC "YYYY-MM-DDThh:mm:ssZ" without the milliseconds, also for 0 (1970-01-01T00:00:00Z).
void WriteIsoTime(Dict& d, const char* key, i64 ms);

}  // namespace Settings
