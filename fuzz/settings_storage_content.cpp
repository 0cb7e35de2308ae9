// Settings content of any bytes: the first byte picks a storage, the rest is its JSON text. Whatever
// the text, the candidate check never touches the live object, SetData takes the content only when
// the check passes, and the reading rules of every field kind run over the parsed document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "FuzzSupport.h"
#include "GameShared/DataStorage.h"
#include "GameShared/SettingsFields.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {

void Teardown() { DataStorage::Reset(); }

bool Setup() {
  RegisterDataStorages();
  DataStorage::CreateAll();
  std::atexit(Teardown);  // the storages' Dicts go back before their pools check for live objects
  return true;
}

void ReadEveryKind(const Dict& d) {
  for (u32 i = 0; i < d.Count() && i < 64; ++i) {
    const char* key = d.KeyAt(i).c_str();
    (void)Settings::ReadInt(d, key);
    (void)Settings::ReadLong(d, key);
    (void)Settings::ReadReal(d, key);
    (void)Settings::ReadText(d, key);
    (void)Settings::ReadName(d, key);
    (void)Settings::ReadTimestamp(d, key);
    TimeOfDay t;
    Settings::ReadTimeOfDay(d, key, t);
    Vector<String> texts;
    Settings::ReadTextList(d, key, texts);
    Vector<SharedString> names;
    Settings::ReadNameList(d, key, names);
    Dict raw;
    Settings::ReadRaw(d, key, raw);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size < 1 || size > 262144) return 0;
  DataStorageDesc& desc = DataStorage::At(input[0] % DataStorage::Count());
  Dict content;
  if (!ParseJSONToDict(StringView(reinterpret_cast<const char*>(input + 1), u32(size - 1)), content)) return 0;
  ReadEveryKind(content);

  Dict before;
  desc.instance->WriteToDict(before);
  CheckReport report;
  const bool passes = desc.validate(content, report);
  Dict unchanged;
  desc.instance->WriteToDict(unchanged);
  Require(Dict::Equals(before, unchanged));
  Require(report.Length() <= 512);

  const i64 version = desc.version;
  const bool taken = DataStorage::SetData(desc.type, content, 5);
  Require(taken == passes);
  // Refused content leaves the live object and its version as they were. (Taken content is not
  // compared after a write and re-read: timestamps are written without their milliseconds.)
  if (!taken) {
    Dict after;
    desc.instance->WriteToDict(after);
    Require(Dict::Equals(before, after));
    Require(desc.version == version);
  }
  return 0;
}
