#include "Persistence/VesnoPQ/TPQEndpoint.h"

#include <libpq-fe.h>

#include "Core/Base/Log.h"
#include "Core/Text/Parse.h"

namespace {

// Type numbers of the catalogue (pg_type.oid) whose values are read as integers and booleans.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;

Vector<TPQEndpoint*> g_endpoints;

DictValue ConvertValue(const PGresult* res, int row, int column, Oid type) {
  if (PQgetisnull(res, row, column)) return DictValue();
  const char* text = PQgetvalue(res, row, column);
  const u32 length = static_cast<u32>(PQgetlength(res, row, column));
  switch (type) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: return DictValue::FromInt(ParseInt64(StringView(text, length)));
    case kBoolOid: return DictValue::FromBool(length > 0 && text[0] == 't');
    default: return DictValue::FromString(StringView(text, length));
  }
}

Result<PQResult> ReadResult(PGresult* res) {
  const ExecStatusType status = PQresultStatus(res);
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    DictValue details;
    Dict& d = details.MakeDict();
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    const char* message = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    d.SetString("sqlstate", state ? state : "");
    d.SetString("message", message ? message : PQresStatus(status));
    return Result<PQResult>::Error(ErrorCode::DATABASE, std::move(details));
  }
  PQResult out;
  const int columns = PQnfields(res);
  const int rows = PQntuples(res);
  for (int c = 0; c < columns; ++c) out.columns.PushBack(SharedString(PQfname(res, c)));
  out.values.Reserve(static_cast<u32>(columns * rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) out.values.PushBack(ConvertValue(res, r, c, PQftype(res, c)));
  out.rowCount = static_cast<u32>(rows);
  out.affectedRows = ParseUint64(PQcmdTuples(res));
  return Result<PQResult>::Ok(std::move(out));
}

}  // namespace

void PQResult::RowToDict(u32 row, Dict& out) const {
  CORE_CHECK(row < rowCount);
  for (u32 c = 0; c < columns.Size(); ++c) out.GetOrAddByKey(columns[c]).Assign(At(row, c));
}

bool TPQEndpoint::Connect(const char* connInfo) {
  Disconnect();
  m_conn = PQconnectdb(connInfo);
  if (PQstatus(m_conn) != CONNECTION_OK) {
    // The connection text may hold a password: only the server's reason is logged.
    CORE_LOG(LOG_ERROR, "TPQEndpoint::Connect: %s", PQerrorMessage(m_conn));
    Disconnect();
    return false;
  }
  return true;
}

void TPQEndpoint::Disconnect() {
  if (m_conn) PQfinish(m_conn);
  m_conn = nullptr;
}

PQResultFuture TPQEndpoint::Execute(StringView sql, const PQParams& params) {
  if (!HasWorker()) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  if (PQstatus(m_conn) != CONNECTION_OK) {
    PQreset(m_conn);
    if (PQstatus(m_conn) != CONNECTION_OK) {
      CORE_LOG(LOG_WARNING, "TPQEndpoint::Execute: reconnect failed: %s", PQerrorMessage(m_conn));
      return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
    }
  }
  ++m_statements;
  String text(sql);  // libpq wants NUL-terminated text
  Vector<const char*> values;
  Vector<int> lengths;
  values.Reserve(params.Size());
  lengths.Reserve(params.Size());
  for (const String& p : params) {
    values.PushBack(p.c_str());
    lengths.PushBack(static_cast<int>(p.Length()));
  }
  PGresult* res = PQexecParams(m_conn, text.c_str(), static_cast<int>(params.Size()), nullptr, values.Data(),
                               lengths.Data(), nullptr, 0);
  Result<PQResult> r = res ? ReadResult(res) : Result<PQResult>::Error(ErrorCode::DATABASE);
  if (res) PQclear(res);
  if (r.IsError()) {
    const Dict* d = r.detail.AsDict();
    CORE_LOG(LOG_WARNING, "TPQEndpoint::Execute: %s (sqlstate %s)",
             d ? d->GetString("message", "") : PQerrorMessage(m_conn), d ? d->GetString("sqlstate", "") : "");
  }
  return MakeReadyFuture(std::move(r));
}

void SetPQEndpoint(i32 executor, TPQEndpoint* endpoint) {
  CORE_CHECK(executor >= 0 && executor < 4096);
  while (g_endpoints.Size() <= static_cast<u32>(executor)) g_endpoints.PushBack(nullptr);
  g_endpoints[static_cast<u32>(executor)] = endpoint;
}

TPQEndpoint* GetPQEndpoint(i32 executor) {
  if (executor < 0 || static_cast<u32>(executor) >= g_endpoints.Size()) return nullptr;
  return g_endpoints[static_cast<u32>(executor)];
}

u32 PQEndpointCount() { return g_endpoints.Size(); }
void ClearPQEndpoints() { g_endpoints.Free(); }

PQResultFuture PQExecute(i32 executor, StringView sql, const PQParams& params) {
  TPQEndpoint* e = GetPQEndpoint(executor);
  if (!e || e->IsStopping() || !e->HasWorker()) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  return e->Execute(sql, params);
}
