// The storage of a back-end node's server objects: one row per object in its class's table,
// (id bigint, data jsonb) with the storage form as the JSON object, through the PostgreSQL
// statements of the persistence layer.
#pragma once
#include "GameShared/ServerObject/ServerObject.h"
#include "Persistence/VesnoPQ/PersistTables.h"
#include "Persistence/VesnoPQ/TPQEndpoint.h"

// The record stored in a row (column name -> value, as the endpoint gives it) of the table and id: its
// "data" as a JSON object. No row or a null data gives an empty record; data that is not a JSON object
// gives PARSE_ERROR, logged with the table and the id, and leaves `record` empty.
ErrorCode SODecodeStoredRow(const Dict& row, i32 table, u64 id, Dict& record);

class SOPersistStorage final : public SOStorage {
 public:
  // The record of the id: its "data" read back as the storage form; an id without row gives an
  // empty record, and a row whose data does not parse gives PARSE_ERROR (logged with table and id).
  Future<Dict> LoadRecord(i32 table, u64 id) override;
  ResultFuture SaveRecord(i32 table, i64 id, const Dict& record) override;
};

// A node's storage over one PostgreSQL endpoint: `Start` connects the endpoint and installs it as
// executor 0, the process's table configuration and the object storage over it; `Stop` (and the
// destructor) takes them down again in reverse. Main thread.
class SOPersistStorageSetup {
 public:
  SOPersistStorageSetup() = default;
  SOPersistStorageSetup(const SOPersistStorageSetup&) = delete;
  SOPersistStorageSetup& operator=(const SOPersistStorageSetup&) = delete;
  ~SOPersistStorageSetup() { Stop(); }

  // False, with nothing installed, when the endpoint does not take the connection text (connections
  // 0: `db_pqConnPoolMult`).
  bool Start(const char* connInfo, u32 connections = 0);
  void Stop();
  bool Started() const { return m_started; }
  TPQEndpoint& Endpoint() { return m_endpoint; }

 private:
  TPQEndpoint m_endpoint;
  PersistTables m_tables;
  SOPersistStorage m_storage;
  bool m_started = false;
};
