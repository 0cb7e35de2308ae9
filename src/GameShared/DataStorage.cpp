/*
 * Keeps the table of storages and passes content that comes from a file or a caller through
 * TakeIfValid. Register fills the table, CreateAll makes the instances, LoadDefaults gives them
 * their first content, and SetData, LoadFromFile and CheckGameDataDict replace it later, until
 * DestroyAll. These three differ in what they do with the version and the report. The rows and the
 * registered flag are shared state, and Reset clears both.
 */
#include "GameShared/DataStorage.h"

#include "Core/Containers/Hash.h"
#include "Core/Base/Log.h"
#include "GameShared/Durnvale/QueueRotationCache.h"

namespace {

// At and Find hand out references into this vector, so one held across a later Register or Reset
// may dangle.
Vector<DataStorageDesc>& Rows() {
  static Vector<DataStorageDesc> rows;
  return rows;
}

bool g_tableRegistered = false;

bool SameText(const char* a, const char* b) { return StringView(a) == StringView(b); }

// The content checks out on a temporary object: the live one takes it.
bool TakeIfValid(DataStorageDesc& desc, const Dict& content, CheckReport& report) {
  // A row without a validate callback takes any content, and a row without an instance still
  // returns true after the check although nothing stores the content.
  if (desc.validate && !desc.validate(content, report)) return false;
  if (desc.instance) desc.instance->ReadFromDict(content);
  return true;
}

}  // namespace

PersistableDataType PersistableDataTypeOf(StringView key) { return Fnv1a32(key); }

void AppendToReport(CheckReport& report, const String& messages) { report.Append(messages.View()); }

namespace DataStorage {

void Register(const DataStorageDesc& desc, i32 auxA, i32 auxB) {
  CORE_CHECK(desc.key && desc.name && desc.schemaType);
  CORE_CHECK(desc.type != 0 && desc.type != 0xFFFFFFFFu);
  CORE_CHECK(auxA >= 0);
  for (const DataStorageDesc& row : Rows()) {
    CORE_CHECK(row.type != desc.type);
    CORE_CHECK(!SameText(row.key, desc.key));
    CORE_CHECK(!SameText(row.name, desc.name));
    CORE_CHECK(!SameText(row.schemaType, desc.schemaType));
  }
  DataStorageDesc copy = desc;
  copy.auxA = auxA;
  copy.auxB = auxB;
  copy.instance = nullptr;
  copy.version = 0;
  Rows().PushBack(copy);
}

void Reset() {
  // Must come before Clear, because the rows hold the destroy callbacks needed to release the live
  // instances.
  DestroyAll();
  Rows().Clear();
  g_tableRegistered = false;
}

u32 Count() { return Rows().Size(); }

DataStorageDesc& At(u32 index) {
  CORE_CHECK(index < Rows().Size());
  return Rows()[index];
}

DataStorageDesc* Find(PersistableDataType type) {
  for (DataStorageDesc& row : Rows())
    if (row.type == type) return &row;
  return nullptr;
}

DataStorageDesc* FindByKey(StringView key) {
  for (DataStorageDesc& row : Rows())
    if (StringView(row.key) == key) return &row;
  return nullptr;
}

void CreateAll() {
  for (DataStorageDesc& row : Rows()) {
    row.version = 0;
    row.instance = row.create();
  }
}

void LoadDefaults(bool backEnd) {
  for (DataStorageDesc& row : Rows()) {
    if (!row.instance) continue;
    if (row.defaultFile) {
      // A back-end-only file in another process is skipped without falling back to Load, so the
      // object keeps the state it had.
      if (backEnd || !row.defaultFileBackEndOnly) LoadFromFile(row, StringView(row.defaultFile));
    } else {
      row.instance->Load();
    }
  }
}

void DestroyAll() {
  for (DataStorageDesc& row : Rows()) {
    if (row.instance && row.destroy) row.destroy();
    // Cleared even when the row has no destroy callback, so a second call finds nothing to
    // destroy.
    row.instance = nullptr;
  }
}

bool SetData(PersistableDataType type, const Dict& content, i64 version) {
  DataStorageDesc* desc = Find(type);
  if (!desc) return false;
  CheckReport report;
  if (!TakeIfValid(*desc, content, report)) {
    CORE_LOG(LOG_ERROR, "DataStorage: refused data with type='%s' version='%lld', content kept:\n%s", desc->key,
             static_cast<long long>(version), report.c_str());
    return false;
  }
  if (version != 0)
    CORE_LOG(LOG_INFO, "DataStorage: set data with type='%s' version='%lld'", desc->key,
             static_cast<long long>(version));
  // Stored as given, with no comparison to the previous version, so a lower number replaces a
  // higher one.
  desc->version = version;
  // Rotations worked out from the previous settings are stale now.
  static const PersistableDataType queueRotation = PersistableDataTypeOf(StringView("queue_rotation"));
  if (type == queueRotation) QueueRotationCache::Reset();
  return true;
}

bool LoadFromFile(DataStorageDesc& desc, StringView path) {
  // A StringView need not end in a zero byte, so the %s in the log below needs this copy.
  const String where(path);
  Dict parsed;
  if (!PersistableData_ReadJsonFile(path, parsed, desc.key)) return false;
  CheckReport report;
  if (!TakeIfValid(desc, parsed, report)) {
    CORE_LOG(LOG_ERROR, "PersistableData_LoadFromFile: %s: '%s' contain errors, content kept:\n%s", desc.key,
             where.c_str(), report.c_str());
    return false;
  }
  // The row's version stays as it was, unlike after SetData.
  return true;
}

void ClientRequestList(Vector<DataStorageVersion>& out) {
  out.Clear();
  for (const DataStorageDesc& row : Rows())
    if (row.kind & DSK_CLIENT_REQUESTS) out.PushBack(DataStorageVersion{row.type, row.version});
}

bool ReadForPeer(PersistableDataType type, Dict& out) {
  out.Clear();
  const DataStorageDesc* desc = Find(type);
  if (!desc || !desc->instance) return false;
  if (!(desc->kind & DSK_CLIENT_REQUESTS)) {
    CORE_LOG(LOG_WARNING, "DataStorage: storage '%s' is not given to peers", desc->key);
    return false;
  }
  desc->instance->WriteToDict(out);
  return true;
}

bool CheckGameDataDict(PersistableDataType type, const Dict& content, CheckReport& report) {
  DataStorageDesc* desc = Find(type);
  if (!desc) {
    report.AppendFormat("DataStorage::CheckGameDataDict: unknown PersistableDataType %d\n", static_cast<i32>(type));
    return false;
  }
  // On failure the caller's report holds the messages, and nothing is logged here.
  if (!TakeIfValid(*desc, content, report)) return false;
  desc->version = 0;
  return true;
}

bool MarkTableRegistered() {
  if (g_tableRegistered) return false;
  g_tableRegistered = true;
  return true;
}

}  // namespace DataStorage
