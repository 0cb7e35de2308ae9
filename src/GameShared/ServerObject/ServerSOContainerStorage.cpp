#include "GameShared/ServerObject/ServerSOContainerStorage.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Types/Json.h"
#include "Persistence/VesnoPQ/PersistStatements.h"

Future<Dict> SOPersistStorage::LoadRecord(i32 table, u64 id) {
  return PersistLoadRecord(table, id).Then([table, id](Result<Dict>& r) -> Result<Dict> {
    if (r.code != ErrorCode::OK) return Result<Dict>::Error(r.code, static_cast<DictValue&&>(r.detail));
    const DictValue* data = r.value.Find("data");
    if (!data || data->IsNull()) return Result<Dict>::Ok(Dict());
    if (Dict* already = data->AsDict()) return Result<Dict>::Ok(Dict(*already));
    Dict record;
    if (!data->IsString() || !ParseJSONToDict(data->AsStringView(), record)) {
      CORE_LOG(LOG_ERROR, "SOPersistStorage::LoadRecord: data of id %llu in table %d is not a JSON object",
               (unsigned long long)id, int(table));
      return Result<Dict>::Error(ErrorCode::PARSE_ERROR);
    }
    return Result<Dict>::Ok(static_cast<Dict&&>(record));
  });
}

ResultFuture SOPersistStorage::SaveRecord(i32 table, i64 id, const Dict& record) {
  return PersistSaveJson(table, id, record);
}

bool SOPersistStorageSetup::Start(const char* connInfo, u32 connections) {
  CORE_CHECK(!m_started);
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
  m_endpoint.Disconnect();
}
