#include "Persistence/VesnoPQ/TPQEndpoint.h"

#include <errno.h>
#include <libpq-fe.h>
#include <poll.h>

#include <utility>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Text/Parse.h"
#include "Core/Time/Timer.h"
#include "Net/AsyncFdPoll.h"
#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"

namespace {

// Type numbers of the catalogue (pg_type.oid) whose values are read as integers and booleans.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;

Vector<TPQEndpoint*> g_endpoints;

void PostgresBenchHook(f64 rate) {
  for (TPQEndpoint* e : g_endpoints)
    if (e) return e->SetBanchmarkRate(rate);
}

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

Result<PQResult> Failure(const char* state, const char* message) {
  DictValue details;
  Dict& d = details.MakeDict();
  d.SetString("sqlstate", state ? state : "");
  d.SetString("message", message ? message : "");
  return Result<PQResult>::Error(ErrorCode::DATABASE, std::move(details));
}

bool IsErrorResult(const PGresult* res) {
  const ExecStatusType status = PQresultStatus(res);
  return status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK;
}

Result<PQResult> ReadResult(PGresult* res) {
  if (IsErrorResult(res)) {
    const char* message = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    return Failure(PQresultErrorField(res, PG_DIAG_SQLSTATE), message ? message : PQresStatus(PQresultStatus(res)));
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

void LogFailure(PGconn* conn, const Result<PQResult>& r) {
  const Dict* d = r.detail.AsDict();
  CORE_LOG(LOG_WARNING, "TPQEndpoint::Execute: %s (sqlstate %s)",
           d ? d->GetString("message", "") : PQerrorMessage(conn), d ? d->GetString("sqlstate", "") : "");
}

}  // namespace

// One server connection of the pool and the statement it carries. Sending, reading and completing a
// statement are the same whether the loop's poll or WaitHere waits for the socket.
struct PQConnection {
  TPQEndpoint* endpoint = nullptr;
  pg_conn* conn = nullptr;
  Vesnor::async::AsyncFdPoll poll;
  bool busy = false;
  bool broken = false;
  bool resetting = false;      // reconnecting on the loop; `current` waits to be sent
  u64 serial = 0;              // rises with every statement sent
  PGresult* answer = nullptr;  // kept until libpq has no more results for the statement
  TPQEndpoint::Request current;

  bool Open();
  // PQflush; false when the connection was lost. *more: bytes are still to be written.
  bool Flush(bool& more);
  void Collect();
  void Finish();
  void Lost();
  void WaitHere();
  void OnEvents(i32 status, bool readable, bool writable);
  void OnResetEvents(i32 status);
  bool WatchReset(PostgresPollingStatusType step);
};

bool PQConnection::Open() {
  if (PQstatus(conn) != CONNECTION_OK || PQsetnonblocking(conn, 1) != 0) {
    // The connection text may hold a password: only the server's reason is logged.
    CORE_LOG(LOG_ERROR, "TPQEndpoint::Connect: %s", PQerrorMessage(conn));
    broken = true;
    return false;
  }
  broken = false;
  return true;
}

bool PQConnection::Flush(bool& more) {
  const int f = PQflush(conn);
  more = f == 1;
  if (f >= 0) return true;
  Lost();
  return false;
}

void PQConnection::Collect() {
  while (busy && !PQisBusy(conn)) {
    PGresult* r = PQgetResult(conn);
    if (!r) return Finish();
    // One statement gives one result; should more come, an error among them is what counts.
    if (!answer || (IsErrorResult(r) && !IsErrorResult(answer))) std::swap(answer, r);
    if (r) PQclear(r);
  }
}

void PQConnection::Finish() {
  Result<PQResult> r = answer ? ReadResult(answer) : Failure("", PQerrorMessage(conn));
  if (answer) PQclear(answer);
  answer = nullptr;
  if (r.IsError()) LogFailure(conn, r);
  const f64 ms = static_cast<f64>(CoreTimer::ReadTicks() - current.startTicks) * CoreTimer::MsPerTick();
  const i32 slow = Net::EndpointSettings::DbPqLogQuerries.Int();
  if (slow > 0 && ms > slow)
    CORE_LOG(LOG_WARNING, "TPQEndpoint: statement took %.1f ms: %.200s", ms, current.sql.c_str());
  // Idle before the promise runs its continuation, which may hand this connection the next statement.
  busy = false;
  PQResultPromise promise = std::move(current.promise);
  current = TPQEndpoint::Request();
  promise.SetResult(std::move(r));
  endpoint->OnIdle(this);
}

void PQConnection::Lost() {
  CORE_LOG(LOG_WARNING, "TPQEndpoint: connection lost: %s", PQerrorMessage(conn));
  broken = true;
  poll.Close();
  if (answer) PQclear(answer);
  answer = nullptr;
  if (!busy) return;
  busy = false;
  PQResultPromise promise = std::move(current.promise);
  current = TPQEndpoint::Request();
  promise.SetResult(Failure("", PQerrorMessage(conn)));
  endpoint->OnIdle(this);
}

void PQConnection::OnEvents(i32 status, bool readable, bool writable) {
  if (status != 0) return Lost();
  if (writable) {
    bool more = false;
    if (!Flush(more)) return;
    if (!more) poll.SetEvents(true, false);
  }
  // A closed server connection stays readable: it must end here, or the loop would spin on it.
  if (readable && (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK)) return Lost();
  Collect();
}

bool PQConnection::WatchReset(PostgresPollingStatusType step) {
  // libpq may move to another socket while it tries the server's addresses: watched anew each step.
  const int fd = PQsocket(conn);
  return fd >= 0 &&
         poll.Watch(Vesnor::async::AsyncService::Get(), fd, step == PGRES_POLLING_READING,
                    step == PGRES_POLLING_WRITING, [this](i32 status, bool, bool) { OnResetEvents(status); });
}

void PQConnection::OnResetEvents(i32 status) {
  const PostgresPollingStatusType step = status != 0 ? PGRES_POLLING_FAILED : PQresetPoll(conn);
  if (step == PGRES_POLLING_READING || step == PGRES_POLLING_WRITING) {
    if (!WatchReset(step)) {
      resetting = false;
      Lost();
    }
    return;
  }
  resetting = false;
  if (step != PGRES_POLLING_OK || !Open()) {
    CORE_LOG(LOG_WARNING, "TPQEndpoint::Execute: reconnect failed");
    return Lost();
  }
  CORE_LOG(LOG_INFO, "TPQEndpoint: reconnected");
  busy = false;
  TPQEndpoint::Request request = std::move(current);
  current = TPQEndpoint::Request();
  endpoint->Send(this, std::move(request));
}

void PQConnection::WaitHere() {
  const u64 mine = serial;
  while (busy && serial == mine) {
    bool more = false;
    if (!Flush(more)) return;
    pollfd p{PQsocket(conn), static_cast<short>(POLLIN | (more ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return Lost();
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !PQconsumeInput(conn)) return Lost();
    Collect();
  }
}

void PQResult::RowToDict(u32 row, Dict& out) const {
  CORE_CHECK(row < rowCount);
  for (u32 c = 0; c < columns.Size(); ++c) out.GetOrAddByKey(columns[c]).Assign(At(row, c));
}

bool TPQEndpoint::Connect(const char* connInfo, u32 connections) {
  Disconnect();
  m_async = Vesnor::async::AsyncService::Get() != nullptr;
  const i32 configured = Net::EndpointSettings::DbPqConnPoolMult.Int();
  const u32 count = connections ? connections : static_cast<u32>(configured > 0 ? configured : 1);
  for (u32 i = 0; i < count; ++i) {
    PQConnection* c = new PQConnection();
    c->endpoint = this;
    c->conn = PQconnectdb(connInfo);
    if (!c->Open()) {
      PQfinish(c->conn);
      delete c;
      if (i == 0) return false;
      break;  // a smaller pool still serves
    }
    m_connections.PushBack(c);
  }
  return true;
}

void TPQEndpoint::Disconnect() {
  if (m_bench.Rate() > 0) m_bench.SetRate(0, "postgres_bench", {});
  // Taken out first: promises failed below may run continuations that call Execute again.
  Vector<PQConnection*> connections = std::move(m_connections);
  m_connections.Free();
  Vector<Request> waiting = std::move(m_waiting);
  m_waiting.Free();
  const u32 head = m_waitingHead;
  m_waitingHead = 0;
  for (PQConnection* c : connections) {
    c->poll.Close();
    if (c->answer) PQclear(c->answer);
    PQfinish(c->conn);
    if (c->busy) c->current.promise.SetResult(Failure("", "the endpoint was closed"));
    delete c;
  }
  for (u32 i = head; i < waiting.Size(); ++i) waiting[i].promise.SetResult(Failure("", "the endpoint was closed"));
}

u32 TPQEndpoint::InFlight() const {
  u32 n = 0;
  for (const PQConnection* c : m_connections) n += c->busy ? 1 : 0;
  return n;
}

PQResultFuture TPQEndpoint::Execute(StringView sql, const PQParams& params) {
  if (!HasWorker()) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  ++m_statements;
  Request request;
  request.sql = String(sql);  // libpq wants NUL-terminated text
  request.params = params;
  request.startTicks = CoreTimer::ReadTicks();
  PQResultFuture future = request.promise.GetFuture();
  for (PQConnection* c : m_connections) {
    if (!c->busy) {
      Start(c, std::move(request));
      return future;
    }
  }
  m_waiting.PushBack(std::move(request));
  return future;
}

void TPQEndpoint::OnIdle(PQConnection* c) {
  if (c->busy || Waiting() == 0) return;
  Request next = std::move(m_waiting[m_waitingHead++]);
  if (m_waitingHead == m_waiting.Size()) {
    m_waiting.Clear();
    m_waitingHead = 0;
  }
  Start(c, std::move(next));
}

void TPQEndpoint::Start(PQConnection* c, Request&& request) {
  if (c->broken || PQstatus(c->conn) != CONNECTION_OK) {
    c->poll.Close();  // before libpq closes the old socket
    if (m_async) {
      // Reconnected on the loop; the statement goes once the connection is back.
      c->busy = true;
      c->current = std::move(request);
      if (PQresetStart(c->conn) && c->WatchReset(PGRES_POLLING_WRITING)) {
        c->resetting = true;
        return;
      }
      return c->Lost();
    }
    PQreset(c->conn);
    if (!c->Open()) {
      CORE_LOG(LOG_WARNING, "TPQEndpoint::Execute: reconnect failed");
      request.promise.SetResult(Failure("", PQerrorMessage(c->conn)));
      return OnIdle(c);
    }
  }
  Send(c, std::move(request));
}

void TPQEndpoint::Send(PQConnection* c, Request&& request) {
  Vector<const char*> values;
  Vector<int> lengths;
  values.Reserve(request.params.Size());
  lengths.Reserve(request.params.Size());
  for (const String& p : request.params) {
    values.PushBack(p.c_str());
    lengths.PushBack(static_cast<int>(p.Length()));
  }
  if (!PQsendQueryParams(c->conn, request.sql.c_str(), static_cast<int>(request.params.Size()), nullptr, values.Data(),
                         lengths.Data(), nullptr, 0)) {
    Result<PQResult> r = Failure("", PQerrorMessage(c->conn));
    LogFailure(c->conn, r);
    c->broken = PQstatus(c->conn) != CONNECTION_OK;
    c->busy = false;
    request.promise.SetResult(std::move(r));
    return OnIdle(c);
  }
  c->busy = true;
  ++c->serial;
  c->current = std::move(request);
  if (!m_async) return c->WaitHere();
  bool more = false;
  if (!c->Flush(more)) return;
  if (!c->poll.Watch(Vesnor::async::AsyncService::Get(), PQsocket(c->conn), true, more,
                     [c](i32 status, bool readable, bool writable) { c->OnEvents(status, readable, writable); }))
    c->Lost();
}

void SetPQEndpoint(i32 executor, TPQEndpoint* endpoint) {
  CORE_CHECK(executor >= 0 && executor < 4096);
  while (g_endpoints.Size() <= static_cast<u32>(executor)) g_endpoints.PushBack(nullptr);
  g_endpoints[static_cast<u32>(executor)] = endpoint;
  bool any = false;
  for (TPQEndpoint* e : g_endpoints) any = any || e != nullptr;
  Net::EndpointHooks().postgresBenchRate = any ? &PostgresBenchHook : nullptr;
}

TPQEndpoint* GetPQEndpoint(i32 executor) {
  if (executor < 0 || static_cast<u32>(executor) >= g_endpoints.Size()) return nullptr;
  return g_endpoints[static_cast<u32>(executor)];
}

u32 PQEndpointCount() { return g_endpoints.Size(); }
void ClearPQEndpoints() {
  g_endpoints.Free();
  Net::EndpointHooks().postgresBenchRate = nullptr;
}

void TPQEndpoint::SetBanchmarkRate(f64 rate) {
  if (!m_async) {
    CORE_LOG(LOG_ERROR, "postgres_bench: needs the socket service (this endpoint answers on its caller)");
    return;
  }
  m_bench.SetRate(rate, "postgres_bench", [this](u64 serial) {
    PQParams params;
    params.PushBack(String());
    params[0].Format("%llu", static_cast<unsigned long long>(serial));
    std::move(Execute("SELECT $1::bigint", params)).Then(m_bench.Alive(), [this](Result<PQResult>& r) {
      if (r.IsOk()) m_bench.Answered();
    });
  });
}

PQResultFuture PQExecute(i32 executor, StringView sql, const PQParams& params) {
  TPQEndpoint* e = GetPQEndpoint(executor);
  if (!e || e->IsStopping() || !e->HasWorker()) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  return e->Execute(sql, params);
}
