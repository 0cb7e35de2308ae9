/*
 * Loads and saves records by table and id, and registers that storage globally. A load decodes the
 * row's data column in a continuation, passing query errors through unchanged; Start publishes
 * pointers to the setup's own members, which Stop withdraws.
 */
#include "GameShared/ServerObject/ServerSOContainerStorage.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Types/Json.h"
#include "Persistence/VesnoPQ/PersistStatements.h"

ErrorCode SODecodeStoredRow(const Dict& row, i32 table, u64 id, Dict& record) {
  record.Clear();
  const DictValue* data = row.Find("data");
  // A missing or null column yields OK with an empty record, so callers can't tell it from a
  // stored {}.
  if (!data || data->IsNull()) return ErrorCode::OK;
  if (const Dict* already = data->AsDict()) {
    record = *already;
    return ErrorCode::OK;
  }
  if (!data->IsString() || !ParseJSONToDict(data->AsStringView(), record)) {
    // Drops anything a failed parse left behind, so PARSE_ERROR comes with an empty record.
    record.Clear();
    CORE_LOG(LOG_ERROR, "SOPersistStorage::LoadRecord: data of id %llu in table %d is not a JSON object",
             (unsigned long long)id, int(table));
    return ErrorCode::PARSE_ERROR;
  }
  return ErrorCode::OK;
}

Future<Dict> SOPersistStorage::LoadRecord(i32 table, u64 id) {
  return PersistLoadRecord(table, id).Then([table, id](Result<Dict>& r) -> Result<Dict> {
    if (r.code != ErrorCode::OK) return Result<Dict>::Error(r.code, static_cast<DictValue&&>(r.detail));
    Dict record;
    const ErrorCode decoded = SODecodeStoredRow(r.value, table, id, record);
    if (decoded != ErrorCode::OK) return Result<Dict>::Error(decoded);
    return Result<Dict>::Ok(static_cast<Dict&&>(record));
  });
}

ResultFuture SOPersistStorage::SaveRecord(i32 table, i64 id, const Dict& record) {
  return PersistSaveJson(table, id, record);
}

bool SOPersistStorageSetup::Start(const char* connInfo, u32 connections) {
  CORE_CHECK(!m_started);
  // Failing here leaves the globals untouched and m_started false.
  if (!m_endpoint.Connect(connInfo, connections)) return false;
  SetPQEndpoint(0, &m_endpoint);
  SetPersistTables(&m_tables);
  SOStorage::SetInstance(&m_storage);
  m_started = true;
  return true;
}

void SOPersistStorageSetup::Stop() {
  if (m_started) {
    SOStorage::SetInstance(nullptr);
    SetPersistTables(nullptr);
    ClearPQEndpoints();
    m_started = false;
  }
  // Runs even when Start failed, and only after the global pointers are cleared.
  m_endpoint.Disconnect();
}
