// The registry of game data storages: one named block of service settings per row, created at start,
// filled from its default file, replaced when a new version arrives, destroyed at shutdown.
//
// New content is always read into a temporary object and checked there first; the live object takes it
// only when the check passes, so a bad file or a bad peer never costs what a process already holds.
//
// Game thread only; nothing is locked.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/UserRoles.h"

using PersistableDataType = u32;
// Checks append one message per fault (a few replace the report with their one message); text past
// 512 characters is cut off.
using CheckReport = StaticString512_t;

enum DataStorageKind : u32 {
  DSK_CLIENT_REQUESTS = 1u << 0,  // the game client asks for it after log-in; the only storages a peer may read
  DSK_RECORDED = 1u << 1,         // recorded with the row, read by nothing
};

// FNV-1a 32 of the key; "ip_sets" is 0x3a258dd4.
PersistableDataType PersistableDataTypeOf(StringView key);

struct DataStorageDesc {
  const char* key = nullptr;
  const char* name = nullptr;
  const char* schemaType = nullptr;
  PersistableDataType type = 0;
  u32 kind = 0;
  PersistableData* (*create)() = nullptr;                                // traps when the instance exists
  void (*destroy)() = nullptr;                                           // no-op without an instance
  bool (*validate)(const Dict& content, CheckReport& report) = nullptr;  // on a temporary object only
  i32 auxA = 0;
  i32 auxB = 0;
  PersistableData* instance = nullptr;
  i64 version = 0;
  // File read by the start-up defaults pass instead of the object's own Load; null for none.
  const char* defaultFile = nullptr;
  bool defaultFileBackEndOnly = false;  // read only in a back-end process (program kind 2)
};

struct DataStorageVersion {
  PersistableDataType type = 0;
  i64 version = 0;
};

namespace DataStorage {

// Appends a copy of the row with no instance and version 0. A type of 0 or 0xFFFFFFFF, a negative auxA
// or a type, key, name or schema type that another row has already is a broken invariant.
void Register(const DataStorageDesc& desc, i32 auxA, i32 auxB);
// Drops every row (destroying live instances first); for tests and the final teardown.
void Reset();
// True the first time only (until Reset): the fixed table is registered once.
bool MarkTableRegistered();

u32 Count();
DataStorageDesc& At(u32 index);
DataStorageDesc* Find(PersistableDataType type);
DataStorageDesc* FindByKey(StringView key);

// Creates every instance in registration order (version 0), then runs the defaults pass in the same order.
void CreateAll();
// Reads the default file where the row names one (back-end-only files only when backEnd), otherwise the
// object's own Load.
void LoadDefaults(bool backEnd);
void DestroyAll();

// Replaces the content of the storage of this type. The content is checked on a temporary object first;
// when it fails, the live object and the version stay and an ERROR names the key and the report. Returns
// true when the content was taken; an unknown type changes nothing and returns false.
bool SetData(PersistableDataType type, const Dict& content, i64 version);

// Reads a JSON file into the storage through the same check. A missing file is a WARNING and keeps
// what the storage holds; text that does not parse or check is an ERROR with key, path and report.
bool LoadFromFile(DataStorageDesc& desc, StringView path);

// The {type, version} pairs the game client asks for: rows whose kind has bit 0, in registration order.
void ClientRequestList(Vector<DataStorageVersion>& out);

// The content of a storage for a peer that asked for it. Only storages a client may ask for are given
// out: key material, cluster tokens and address lists never leave the process this way.
bool ReadForPeer(PersistableDataType type, Dict& out);

// Role descriptions that came with a log-in answer: checked on a temporary object, and taken with
// version 0 when they pass. An unknown type writes its own message into the report.
bool CheckGameDataDict(PersistableDataType type, const Dict& content, CheckReport& report);

}  // namespace DataStorage

// The live object of the storage with this key, as its class; null when it is not registered or not
// made. T must be the row's class.
template <class T>
const T* LiveStorage(StringView key) {
  const DataStorageDesc* desc = DataStorage::FindByKey(key);
  return desc ? static_cast<const T*>(desc->instance) : nullptr;
}

// Appends a checker's free-form messages to a report, cut at its capacity.
void AppendToReport(CheckReport& report, const String& messages);

// The create, destroy and validate callbacks of a storage class T whose one live instance lives here.
template <class T>
struct StorageImpl {
  static inline T* s_instance = nullptr;

  static PersistableData* Create() {
    CORE_CHECK(s_instance == nullptr);
    s_instance = new T();
    return s_instance;
  }
  static void Destroy() {
    delete s_instance;
    s_instance = nullptr;
  }
  // The checker works on the report's text: most append a line per fault, a few replace the whole
  // report with their one message.
  static bool Validate(const Dict& content, CheckReport& report) {
    T candidate;
    candidate.ReadFromDict(content);
    String messages(report.View());
    const bool ok = candidate.Validate(messages);
    report.Clear();
    AppendToReport(report, messages);
    return ok;
  }
};

// Registers the 57 storages of the service settings in their fixed order; later calls do nothing.
void RegisterDataStorages();
