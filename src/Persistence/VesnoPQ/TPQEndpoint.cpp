/*
 * Runs parameterised SQL statements over a pool of libpq connections and delivers the results
 * through futures. Execute gives a statement to an idle connection, to a lost one that is then
 * opened again, or to a waiting queue that OnIdle drains as connections become free. With the
 * socket service present, opening, sending and reading are driven by loop events; without it the
 * same steps block the caller in WaitHere. A completed statement passes through Collect and
 * Finish, which free the connection before the promise runs, because a continuation may call
 * Execute again at once. A registry at the end maps executor indexes to endpoints for PQExecute.
 */
#include "Persistence/VesnoPQ/TPQEndpoint.h"

#include <errno.h>
#include <libpq-fe.h>
#include <poll.h>

#include <utility>

#include <arpa/inet.h>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Stats/StatsTable.h"
#include "Core/Text/Parse.h"
#include "Core/Time/Timer.h"
#include "Net/AsyncFdPoll.h"
#include "Net/AsyncService.h"
#include "Net/EndpointConfig.h"
#include "Net/MetricsRegistry.h"
#include "Net/StatsdClient.h"
#include "Persistence/VesnoPQ/PersistTables.h"

namespace {

// Type numbers of the catalogue (pg_type.oid) whose values are read as integers and booleans.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;

// Indexed by executor number, with null in the gaps. The registry doesn't own the endpoints:
// clearing it deletes none of them.
Vector<TPQEndpoint*> g_endpoints;

// Only the first endpoint that is set receives the rate; the others are left alone.
void PostgresBenchHook(f64 rate) {
  for (TPQEndpoint* e : g_endpoints)
    if (e) return e->SetBanchmarkRate(rate);
}

// Relies on results in text format, which Send asks for. SQL NULL has to be tested first, since
// libpq returns an empty string for it and it would look like an empty text value. Types outside
// the switch, such as numeric or timestamp, stay as the server's text.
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

// Builds the error shape that LogFailure and the finalisation callback read back: a dictionary
// with "sqlstate" and "message". The state is empty when the failure didn't come from the server,
// for example on a lost connection.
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

// Leaves the result to the caller, and Finish clears it. Values are stored row by row: with 3
// columns, row 2 column 1 is value 2 * 3 + 1 = 7.
Result<PQResult> ReadResult(PGresult* res) {
  if (IsErrorResult(res)) {
    // The primary message can be absent from an error result; the name of the status then stands
    // in for it.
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

i64 NowMs() { return static_cast<i64>(ClockMilliseconds()); }

// A host that libpq would look up itself: a name (not a literal address, a socket folder or a list).
bool HostNeedsLookup(const String& host) {
  // An empty host, a socket folder and an abstract socket need no name lookup. A comma means a
  // list of hosts, which is left to libpq to walk through.
  if (host.Length() == 0 || host[0] == '/' || host[0] == '@') return false;
  for (u32 i = 0; i < host.Length(); ++i)
    if (host[i] == ',') return false;
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, host.c_str(), &v4) != 1 && inet_pton(AF_INET6, host.c_str(), &v6) != 1;
}

// "name" or "schema.name", each a plain lower-case identifier.
bool IsFunctionName(StringView name) {
  // Splits at the first dot only, so "a.b.c" is refused because the rest "b.c" is no identifier,
  // and ".f" because its schema part is empty. The check matters because BeginFinalization writes
  // the name straight into the SQL text.
  u32 dot = 0;
  while (dot < name.len && name.ptr[dot] != '.') ++dot;
  if (dot == name.len) return IsSqlIdentifier(name);
  return IsSqlIdentifier(StringView(name.ptr, dot)) &&
         IsSqlIdentifier(StringView(name.ptr + dot + 1, name.len - dot - 1));
}

bool CollectStats() { return Net::EndpointSettings::DbPqCollectStats.Int() != 0; }

}  // namespace

// One place of the pool: a server connection and the statement it carries. Sending, reading and
// completing a statement are the same whether the loop's poll or WaitHere waits for the socket.
struct PQConnection {
  TPQEndpoint* endpoint = nullptr;
  u32 id = 0;
  // Null until a connection attempt starts and again after Close, so code that may run in between
  // has to check it.
  pg_conn* conn = nullptr;
  Vesnor::async::AsyncFdPoll poll;
  bool busy = false;           // holds `current`: sent, or waiting for the connection to open
  bool broken = false;         // lost, or could not be opened: opened again for the next statement
  bool opening = false;        // being looked up or connected on the loop
  bool closed = false;         // closed by the pool's shrink; opened again when the pool grows
  // Lets WaitHere tell its own statement from a later one that a continuation has sent on the same
  // connection.
  u64 serial = 0;              // rises with every statement sent
  PGresult* answer = nullptr;  // kept until libpq has no more results for the statement
  i64 idleSinceMs = 0;
  TPQEndpoint::Request current;

  // Reflects the flags kept here, not libpq's own status; Start therefore asks PQstatus as well
  // before it sends.
  bool Up() const { return conn && !broken && !opening && !closed; }
  bool Idle() const { return Up() && !busy; }
  bool Open();
  // PQflush; false when the connection was lost. *more: bytes are still to be written.
  bool Flush(bool& more);
  void Collect();
  void Finish();
  void Lost();
  void Close();
  void WaitHere();
  void OnEvents(i32 status, bool readable, bool writable);
  void OnOpenEvents();
  bool WatchOpen(PostgresPollingStatusType step);
};

// Last step of every way of connecting: after PQconnectdb, after PQreset and after the handshake
// on the loop. Non-blocking mode is what lets PQflush return with bytes left over instead of
// stalling the loop.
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

// PQflush gives 0 when all is written, 1 when bytes remain and -1 on failure. When this returns
// false, Lost has already failed the statement, so the caller must just return.
bool PQConnection::Flush(bool& more) {
  const int f = PQflush(conn);
  more = f == 1;
  if (f >= 0) return true;
  Lost();
  return false;
}

void PQConnection::Collect() {
  // PQgetResult would block while PQisBusy is true, hence the test. The null result marks the end
  // of the statement, and libpq accepts no new one before it has been read.
  while (busy && !PQisBusy(conn)) {
    PGresult* r = PQgetResult(conn);
    if (!r) return Finish();
    // One statement gives one result; should more come, an error among them is what counts.
    if (!answer || (IsErrorResult(r) && !IsErrorResult(answer))) std::swap(answer, r);
    // After a swap this is the result kept before, or null the first time; otherwise it is the
    // surplus one just read.
    if (r) PQclear(r);
  }
}

void PQConnection::Finish() {
  // With no result at all, the connection's own error message becomes the failure.
  Result<PQResult> r = answer ? ReadResult(answer) : Failure("", PQerrorMessage(conn));
  if (answer) PQclear(answer);
  answer = nullptr;
  if (r.IsError()) LogFailure(conn, r);
  // Counted from the moment Execute accepted the statement, so time spent in the queue or on
  // opening a connection is included.
  const f64 ms = static_cast<f64>(CoreTimer::ReadTicks() - current.startTicks) * CoreTimer::MsPerTick();
  // Threshold in milliseconds; zero or less turns the slow statement log off.
  const i32 slow = Net::EndpointSettings::DbPqLogQuerries.Int();
  if (slow > 0 && ms > slow)
    CORE_LOG(LOG_WARNING, "TPQEndpoint: statement took %.1f ms: %.200s", ms, current.sql.c_str());
  endpoint->OnAnswered(current, r.IsOk(), ms);
  // Idle before the promise runs its continuation, which may hand this connection the next statement.
  busy = false;
  idleSinceMs = NowMs();
  // The promise leaves the connection before it is fulfilled, since a continuation that calls
  // Execute may store a new request in `current`.
  PQResultPromise promise = std::move(current.promise);
  current = TPQEndpoint::Request();
  promise.SetResult(std::move(r));
  // Does nothing if the continuation has already put this connection to work again.
  endpoint->OnIdle(this);
}

// Marks the connection for reopening and fails the statement it carried. The statement is not sent
// again: from here it can't be known whether the server had already run it. An idle connection is
// only marked, and a later statement opens it again.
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
  // Runs after busy and `current` are reset, as in Finish, because the continuation may call
  // Execute.
  promise.SetResult(Failure("", PQerrorMessage(conn)));
  endpoint->OnIdle(this);
}

void PQConnection::Close() {
  poll.Close();  // before libpq closes the socket
  if (answer) PQclear(answer);
  answer = nullptr;
  if (conn) PQfinish(conn);
  conn = nullptr;
}

void PQConnection::OnEvents(i32 status, bool readable, bool writable) {
  if (status != 0) return Lost();
  if (writable) {
    bool more = false;
    if (!Flush(more)) return;
    // A socket with room in its buffer reports writable constantly, so interest in writing ends as
    // soon as everything is flushed.
    if (!more) poll.SetEvents(true, false);
  }
  // A closed server connection stays readable: it must end here, or the loop would spin on it.
  if (readable && (!PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK)) return Lost();
  Collect();
}

bool PQConnection::WatchOpen(PostgresPollingStatusType step) {
  // libpq closes its socket and opens another while it tries the server's addresses, and the new one
  // often gets the same number: the old poll handle would watch a descriptor the kernel no longer
  // knows (libuv's rule: no descriptor closed under an active poll). So each step starts a new handle.
  poll.Close();
  const int fd = PQsocket(conn);
  return fd >= 0 && poll.Watch(Vesnor::async::AsyncService::Get(), fd, step == PGRES_POLLING_READING,
                               step == PGRES_POLLING_WRITING, [this](i32, bool, bool) { OnOpenEvents(); });
}

void PQConnection::OnOpenEvents() {
  // A refused connect shows as an error event (libuv reports EBADF for it). libpq must see it all the
  // same: it reads the socket's error itself and goes on to the next address or host.
  const PostgresPollingStatusType step = PQconnectPoll(conn);
  if (step == PGRES_POLLING_READING || step == PGRES_POLLING_WRITING) {
    if (!WatchOpen(step)) endpoint->OnOpenFailed(this, "cannot watch the socket");
    return;
  }
  poll.Close();
  // Has to be cleared before OnOpened, because Up and OnIdle both turn down a connection that is
  // still opening.
  opening = false;
  if (step != PGRES_POLLING_OK || !Open()) return endpoint->OnOpenFailed(this, PQerrorMessage(conn));
  endpoint->OnOpened(this);
}

// Completes the statement on the calling thread when there is no loop. It ends when the statement
// is answered or lost, with no time limit.
void PQConnection::WaitHere() {
  const u64 mine = serial;
  while (busy && serial == mine) {
    bool more = false;
    if (!Flush(more)) return;
    // POLLOUT is requested only while bytes are left, otherwise poll would return at once each
    // time. revents starts at 0, so an interrupted poll skips the read below and goes round again.
    pollfd p{PQsocket(conn), static_cast<short>(POLLIN | (more ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, -1) < 0 && errno != EINTR) return Lost();
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && !PQconsumeInput(conn)) return Lost();
    Collect();
  }
}

// Columns sharing a name end up in one entry, which holds the value of the last of them.
void PQResult::RowToDict(u32 row, Dict& out) const {
  CORE_CHECK(row < rowCount);
  for (u32 c = 0; c < columns.Size(); ++c) out.GetOrAddByKey(columns[c]).Assign(At(row, c));
}

// ---- statistics ----

StatsTable& TPQEndpoint::Stats() {
  // One table for the whole process, so the figures of all endpoints are added together.
  static StatsTable table("DB", 32, 10000);
  return table;
}

void TPQEndpoint::OnAnswered(const Request& request, bool ok, f64 ms) {
  if (!CollectStats()) return;
  StatsTable& stats = Stats();
  // The table takes whole milliseconds, rounded to nearest: 1.6 becomes 2 and 0.4 becomes 0. The
  // histogram below gets the exact value.
  const u64 wholeMs = static_cast<u64>(ms + 0.5);
  stats.Add("query-count", kStatsdMetricQueryCount, 1, ok ? "result=ok" : "result=error");
  stats.Add("query-time", kStatsdMetricQueryTime, wholeMs);
  stats.SetMax("query-time-max", kStatsdMetricQueryTimeMax, wholeMs);
  stats.SetMax("connpool-size", kStatsdMetricConnpoolSize, OpenConnectionCount());
  stats.Publish(NowMs());
  if (m_queryTime) m_queryTime->Observe(ms);
}

// ---- the pool ----

TPQEndpoint::TPQEndpoint() : m_alive(PromiseRef::Create(this)) {}

// Disconnect comes first because the promises it fails may run continuations that still use this
// object. Releasing the owner afterwards tells deferred timers and pending lookups that the
// endpoint is gone.
TPQEndpoint::~TPQEndpoint() {
  Disconnect();
  m_alive.ReleaseOwner();
}

// On the loop this returns true before any connection is up, and a later failure shows up in the
// statements. Without the loop it blocks, fails if the first connection can't be opened, and
// accepts a smaller pool if a later one can't.
bool TPQEndpoint::Connect(const char* connInfo, u32 connections) {
  Disconnect();
  m_async = Vesnor::async::AsyncService::Get() != nullptr;
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo, &parseError);
  if (!options) {
    // libpq's reason may quote the text, password included: not logged.
    if (parseError) PQfreemem(parseError);
    CORE_LOG(LOG_ERROR, "TPQEndpoint::Connect: the connection text does not parse");
    return false;
  }
  bool hasHostAddr = false;
  for (PQconninfoOption* o = options; o->keyword; ++o) {
    // The parser lists every option libpq knows; those the text doesn't set have a null value.
    if (!o->val) continue;
    m_keywords.PushBack(String(o->keyword));
    m_values.PushBack(String(o->val));
    if (StringView(o->keyword) == StringView("hostaddr") && o->val[0]) hasHostAddr = true;
    if (StringView(o->keyword) == StringView("host")) m_host = String(o->val);
  }
  PQconninfoFree(options);
  if (hasHostAddr || !HostNeedsLookup(m_host)) m_host = String();
  m_finalized = false;
  m_injectedHostAddr[0] = 0;

  if (CollectStats()) {
    if (!StatsdClient::IsRegistered(Stats().MetricId()))
      StatsdClient::RegisterMetric(Stats().MetricId(), kStatsdCategoryDb, nullptr);
    MetricsRegistry& metrics = MetricsRegistry::Get();
    if (metrics.IsStarted()) {
      std::lock_guard<std::recursive_mutex> guard(metrics.Lock());
      m_queryTime = metrics.GetHistogram(StringView("pq_query_time_ms"), StringView(), 1);
      m_waitingGauge = metrics.GetSeries(kMetricsGauge, StringView("pq_waiting_statements"), StringView());
    }
  }

  const i32 configured = Net::EndpointSettings::DbPqConnPoolMult.Int();
  // An explicit count wins over the setting, and the pool has at least one connection.
  const u32 count = connections ? connections : static_cast<u32>(configured > 0 ? configured : 1);
  for (u32 i = 0; i < count; ++i) {
    PQConnection* c = new PQConnection();
    c->endpoint = this;
    // The counter isn't reset by Disconnect, so a callback holding an id from an earlier pool
    // finds nothing through Find.
    c->id = ++m_nextId;
    if (m_async) {
      // Added before opening starts: an attempt can fail at once, and OnOpenFailed looks the
      // connection up in the pool.
      m_connections.PushBack(c);
      BeginOpen(c);
      continue;
    }
    c->conn = PQconnectdb(connInfo);
    if (!c->Open()) {
      c->Close();
      delete c;
      if (i == 0) return false;
      break;  // a smaller pool still serves
    }
    m_connections.PushBack(c);
  }
  // On the loop, OnOpened does this with the first connection that comes up.
  if (!m_async && !m_connections.Empty()) BeginFinalization(m_connections[0]);
  return true;
}

void TPQEndpoint::Disconnect() {
  if (m_bench.Rate() > 0) m_bench.SetRate(0, "postgres_bench", {});
  // Taken out first: promises failed below may run continuations that call Execute again.
  Vector<PQConnection*> connections = std::move(m_connections);
  m_connections.Free();
  Vector<Request> waiting = std::move(m_waiting);
  m_waiting.Free();
  // Entries before the head have already been handed out and hold no live promise.
  const u32 head = m_waitingHead;
  m_waitingHead = 0;
  m_keywords.Free();
  m_values.Free();
  m_finalizing = false;
  for (PQConnection* c : connections) {
    c->Close();
    if (c->busy) c->current.promise.SetResult(Failure("", "the endpoint was closed"));
    delete c;
  }
  for (u32 i = head; i < waiting.Size(); ++i) waiting[i].promise.SetResult(Failure("", "the endpoint was closed"));
}

// Statements parked on a connection that is still opening are not counted: with 3 busy
// connections, one of them opening, the result is 2.
u32 TPQEndpoint::InFlight() const {
  u32 n = 0;
  for (const PQConnection* c : m_connections) n += c->busy && c->Up() ? 1 : 0;
  return n;
}

u32 TPQEndpoint::OpenConnectionCount() const {
  u32 n = 0;
  for (const PQConnection* c : m_connections) n += c->Up() ? 1 : 0;
  return n;
}

// Callbacks that outlive a call keep the id rather than the pointer, since Disconnect deletes the
// connections.
PQConnection* TPQEndpoint::Find(u32 id) const {
  for (PQConnection* c : m_connections)
    if (c->id == id) return c;
  return nullptr;
}

// A connection on its way up counts too, because it will take waiting statements once open.
bool TPQEndpoint::HasLiveConnection() const {
  for (const PQConnection* c : m_connections)
    if (c->Up() || c->opening) return true;
  return false;
}

// The statement goes to the first idle connection, else to a lost one that gets reopened, else to
// the queue. While the finalisation runs, everything is queued. Without the loop the statement has
// already been carried out when an idle connection's Start returns.
PQResultFuture TPQEndpoint::Execute(StringView sql, const PQParams& params) {
  if (!HasWorker()) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  ++m_statements;
  if (CollectStats()) Stats().Add("exec-count", kStatsdMetricExecCount, 1);
  Request request;
  request.sql = String(sql);  // libpq wants NUL-terminated text
  request.params = params;
  request.startTicks = CoreTimer::ReadTicks();
  // Taken before the request is moved away, as the promise goes with it.
  PQResultFuture future = request.promise.GetFuture();
  if (!m_finalizing) {
    for (PQConnection* c : m_connections) {
      if (c->Idle()) {
        Start(c, std::move(request));
        return future;
      }
    }
    // A lost connection is opened again for this statement, unless another is on its way up.
    bool opening = false;
    for (PQConnection* c : m_connections) opening = opening || c->opening;
    for (PQConnection* c : m_connections) {
      if (!opening && c->broken && !c->busy) {
        Start(c, std::move(request));
        return future;
      }
    }
  }
  PushWaiting(std::move(request), false);
  MaybeExpand();
  return future;
}

// The queue is a vector with a head index, and entries before the head are used up. Putting a
// request first reuses the slot just before the head: with the head at 3 it goes into slot 2 and
// the head becomes 2. Only with the head at 0 must the others be shifted.
void TPQEndpoint::PushWaiting(Request&& request, bool first) {
  if (!first)
    m_waiting.PushBack(std::move(request));
  else if (m_waitingHead > 0)
    m_waiting[--m_waitingHead] = std::move(request);
  else
    m_waiting.Insert(0, std::move(request));
  if (m_waitingGauge) m_waitingGauge->sum.store(static_cast<f64>(Waiting()));
}

void TPQEndpoint::FailWaiting(const char* why) {
  // Emptied before any promise fails, so a statement queued by a continuation isn't caught up in
  // this round.
  Vector<Request> waiting = std::move(m_waiting);
  m_waiting.Free();
  const u32 head = m_waitingHead;
  m_waitingHead = 0;
  for (u32 i = head; i < waiting.Size(); ++i) waiting[i].promise.SetResult(Failure("", why));
  if (m_waitingGauge) m_waitingGauge->sum.store(0);
}

// Gives a free connection the oldest waiting statement, or considers shrinking when there is none.
// A broken connection is let through on purpose, since Start opens it again.
void TPQEndpoint::OnIdle(PQConnection* c) {
  if (c->busy || c->opening || c->closed || m_finalizing) return;
  if (Waiting() == 0) return ScheduleShrink();
  Request next = std::move(m_waiting[m_waitingHead++]);
  if (m_waitingHead == m_waiting.Size()) {
    m_waiting.Clear();
    m_waitingHead = 0;
  }
  if (m_waitingGauge) m_waitingGauge->sum.store(static_cast<f64>(Waiting()));
  Start(c, std::move(next));
}

// Sends on a working connection and otherwise reopens it first. On the loop the request is parked
// in `current` with busy set, so nothing else takes the connection until OnOpened sends it.
void TPQEndpoint::Start(PQConnection* c, Request&& request) {
  if (!c->Up() || PQstatus(c->conn) != CONNECTION_OK) {
    if (m_async) {
      // Opened again on the loop; the statement goes once the connection is up.
      c->busy = true;
      c->current = std::move(request);
      return BeginOpen(c);
    }
    c->poll.Close();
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
  // These hold pointers into the request's own strings, so the request may only be moved after
  // libpq has copied them in the call below.
  Vector<const char*> values;
  Vector<int> lengths;
  values.Reserve(request.params.Size());
  lengths.Reserve(request.params.Size());
  for (const String& p : request.params) {
    values.PushBack(p.c_str());
    lengths.PushBack(static_cast<int>(p.Length()));
  }
  // No parameter types are given, so the server infers them from the statement. Null formats mean
  // text parameters, for which libpq ignores the lengths, and the final 0 asks for text results.
  // This call accepts a single statement per text.
  if (!PQsendQueryParams(c->conn, request.sql.c_str(), static_cast<int>(request.params.Size()), nullptr, values.Data(),
                         lengths.Data(), nullptr, 0)) {
    Result<PQResult> r = Failure("", PQerrorMessage(c->conn));
    LogFailure(c->conn, r);
    // A refused send doesn't by itself mean a lost connection; it is reopened only if libpq
    // reports it bad.
    c->broken = PQstatus(c->conn) != CONNECTION_OK;
    c->busy = false;
    request.promise.SetResult(std::move(r));
    return OnIdle(c);
  }
  c->busy = true;
  ++c->serial;
  c->current = std::move(request);
  // The statement is finished, or has failed, by the time this returns.
  if (!m_async) return c->WaitHere();
  bool more = false;
  if (!c->Flush(more)) return;
  if (!c->poll.Watch(Vesnor::async::AsyncService::Get(), PQsocket(c->conn), true, more,
                     [c](i32 status, bool readable, bool writable) { c->OnEvents(status, readable, writable); }))
    c->Lost();
}

// ---- opening on the loop ----

void TPQEndpoint::BeginOpen(PQConnection* c) {
  // Drops the old connection but leaves busy and `current` alone, so a statement parked by Start
  // survives the reopening.
  c->Close();
  c->opening = true;
  c->closed = false;
  c->broken = false;
  // The name is resolved through the service because libpq's own lookup would block the loop.
  if (m_host.Length() == 0 || Net::EndpointSettings::DbPqInjectHostaddr.Int() == 0) return StartConnect(c, nullptr);
  const u32 id = c->id;
  Vesnor::async::AsyncService::Get()->DNSResolve(m_host.View()).Then(m_alive, [this, id](Result<Net::NetAddress>& r) {
    PQConnection* c = Find(id);
    // By the time the lookup answers, the pool may have been replaced or another attempt may
    // already have created a connection.
    if (!c || !c->opening || c->conn) return;
    if (r.IsError() || r.value.host == 0) {
      CORE_LOG(LOG_ERROR, "TPQEndpoint::Connect: cannot resolve '%s'", m_host.c_str());
      return OnOpenFailed(c, "the host name did not resolve");
    }
    const u32 h = r.value.host;
    char address[16];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", h >> 24, (h >> 16) & 255, (h >> 8) & 255, h & 255);
    StartConnect(c, address);
  });
}

// With an address, "hostaddr" is added and "host" is kept: libpq connects to the address but still
// uses the name for certificate checks and the password file.
void TPQEndpoint::StartConnect(PQConnection* c, const char* hostAddr) {
  Vector<const char*> keywords, values;
  for (u32 i = 0; i < m_keywords.Size(); ++i) {
    keywords.PushBack(m_keywords[i].c_str());
    values.PushBack(m_values[i].c_str());
  }
  if (hostAddr) {
    keywords.PushBack("hostaddr");
    values.PushBack(hostAddr);
    std::snprintf(m_injectedHostAddr, sizeof m_injectedHostAddr, "%s", hostAddr);
  }
  // libpq reads both arrays up to a null keyword.
  keywords.PushBack(nullptr);
  values.PushBack(nullptr);
  c->conn = PQconnectStartParams(keywords.Data(), values.Data(), 0);
  if (!c->conn) return OnOpenFailed(c, "out of memory");
  if (PQstatus(c->conn) == CONNECTION_BAD) return OnOpenFailed(c, PQerrorMessage(c->conn));
  // libpq's rule for a fresh attempt is to wait for writability before the first PQconnectPoll.
  if (!c->WatchOpen(PGRES_POLLING_WRITING)) return OnOpenFailed(c, "cannot watch the socket");
}

void TPQEndpoint::OnOpened(PQConnection* c) {
  CORE_LOG(LOG_INFO, "TPQEndpoint: connection %u up (%u of %u)", c->id, OpenConnectionCount(), m_connections.Size());
  c->idleSinceMs = NowMs();
  if (!m_finalized && c->busy) {
    // The finalisation goes first: the statement this connection was opened for waits at the front.
    c->busy = false;
    PushWaiting(std::move(c->current), true);
    c->current = Request();
  }
  // True means the connection is now taken by the finalisation. If none is configured, a statement
  // put back above is picked up again by OnIdle below.
  if (BeginFinalization(c)) return;
  if (c->busy) {
    Request request = std::move(c->current);
    c->current = Request();
    c->busy = false;
    return Send(c, std::move(request));
  }
  OnIdle(c);
}

void TPQEndpoint::OnOpenFailed(PQConnection* c, const char* reason) {
  // Copied: libpq's message lives in the connection, which a continuation below may open again.
  const String kept(reason);
  const char* why = kept.c_str();
  // Read now because the continuation below may disconnect and delete this connection; Find then
  // reveals whether it is still in the pool.
  const u32 id = c->id;
  CORE_LOG(LOG_ERROR, "TPQEndpoint::Connect: connection %u could not be opened: %s", id, why);
  c->poll.Close();
  c->opening = false;
  c->broken = true;
  if (c->busy) {
    c->busy = false;
    PQResultPromise promise = std::move(c->current.promise);
    c->current = Request();
    promise.SetResult(Failure("", why));
  }
  // Nothing else would serve them: the waiting statements fail rather than hang.
  if (Find(id) && !HasLiveConnection()) FailWaiting(why);
}

// Runs the configured function once per Connect, ahead of other statements, and returns true if it
// took the connection. The flag is set before the name is checked, so an invalid name or a failed
// run isn't tried again.
bool TPQEndpoint::BeginFinalization(PQConnection* c) {
  if (m_finalized) return false;
  m_finalized = true;
  const StringView name(Net::EndpointSettings::DbPqMigrationFinalization.GetString());
  if (name.len == 0) return false;
  if (!IsFunctionName(name)) {
    CORE_LOG(LOG_ERROR, "TPQEndpoint: db_pqMigrationFinalization '%.64s' is not a function name ([a-z_][a-z0-9_]*)",
             Net::EndpointSettings::DbPqMigrationFinalization.GetString());
    return false;
  }
  Request request;
  request.sql.Format("SELECT %.*s()", static_cast<int>(name.len), name.ptr);
  request.startTicks = CoreTimer::ReadTicks();
  // Set, with the continuation attached, before Send: without the loop the answer arrives inside
  // Send, and the callback clears the flag.
  m_finalizing = true;
  std::move(request.promise.GetFuture()).Then(m_alive, [this](Result<PQResult>& r) {
    if (r.IsError()) {
      const Dict* d = r.detail.AsDict();
      CORE_LOG(LOG_ERROR, "TPQEndpoint: migration finalisation failed: %s", d ? d->GetString("message", "") : "");
    } else {
      CORE_LOG(LOG_INFO, "TPQEndpoint: migration finalisation done");
    }
    // Cleared on failure too, so waiting statements go ahead either way. It must precede the loop,
    // since OnIdle returns while it is set.
    m_finalizing = false;
    // Every idle connection takes its share of what waited behind it.
    for (u32 i = 0; i < m_connections.Size(); ++i) OnIdle(m_connections[i]);
  });
  Send(c, std::move(request));
  return true;
}

// Keeps at most one timer pending, and starts one only if a connection other than the first is
// idle.
void TPQEndpoint::ScheduleShrink() {
  const i32 delay = Net::EndpointSettings::DbPqConnPoolShrinkDelay.Int();
  if (!m_async || delay <= 0 || m_shrinkQueued) return;
  bool candidate = false;
  for (u32 i = 1; i < m_connections.Size(); ++i) candidate = candidate || m_connections[i]->Idle();
  if (!candidate) return;
  m_shrinkQueued = true;
  Vesnor::async::AsyncService::Defer(
      [alive = m_alive.Weak()] {
        if (alive.IsAlive()) static_cast<TPQEndpoint*>(alive.Owner())->Shrink();
      },
      static_cast<i64>(delay) * 1000);
}

// Closes connections that have been idle for the whole delay. With a delay of 60 s, one idle since
// second 20 has waited 40 s when the timer fires at 60, so it stays and falls to the next pass at
// 120.
void TPQEndpoint::Shrink() {
  m_shrinkQueued = false;
  const i64 idleMs = static_cast<i64>(Net::EndpointSettings::DbPqConnPoolShrinkDelay.Int()) * 1000;
  if (idleMs <= 0 || Waiting() > 0) return;
  const i64 now = NowMs();
  // The first connection stays, so that the next statement finds one at once.
  for (u32 i = 1; i < m_connections.Size(); ++i) {
    PQConnection* c = m_connections[i];
    if (c->Idle() && now - c->idleSinceMs >= idleMs) {
      c->Close();
      // The place stays in the pool so that MaybeExpand can open it again.
      c->closed = true;
      CORE_LOG(LOG_INFO, "TPQEndpoint: closed idle connection %u (%u up)", c->id, OpenConnectionCount());
    }
  }
  if (CollectStats()) Stats().SetMax("connpool-size", kStatsdMetricConnpoolSize, OpenConnectionCount());
  ScheduleShrink();
}

// Reopens a place closed by Shrink once the oldest waiting statement has waited long enough; the
// pool doesn't grow past the count made in Connect. With a delay of 2 s and 500 ms already waited,
// it checks again in 1500 ms.
void TPQEndpoint::MaybeExpand() {
  if (!m_async || m_expandQueued || Waiting() == 0) return;
  PQConnection* place = nullptr;
  for (PQConnection* c : m_connections)
    if (c->closed && !place) place = c;
  if (!place) return;
  const i64 delayMs = static_cast<i64>(Net::EndpointSettings::DpPqConnPoolExpandDelay.Int()) * 1000;
  const i64 waitedMs = static_cast<i64>(static_cast<f64>(CoreTimer::ReadTicks() - m_waiting[m_waitingHead].startTicks) *
                                        CoreTimer::MsPerTick());
  if (waitedMs >= delayMs) {
    CORE_LOG(LOG_INFO, "TPQEndpoint: statements waited %lld ms: opening connection %u again",
             static_cast<long long>(waitedMs), place->id);
    return BeginOpen(place);
  }
  m_expandQueued = true;
  Vesnor::async::AsyncService::Defer(
      [alive = m_alive.Weak()] {
        if (!alive.IsAlive()) return;
        TPQEndpoint* e = static_cast<TPQEndpoint*>(alive.Owner());
        // Must be cleared first, or the call below would return at once.
        e->m_expandQueued = false;
        e->MaybeExpand();
      },
      delayMs - waitedMs);
}

// Registers or, with null, removes an endpoint without taking ownership. Setting executor 3 in an
// empty registry makes four entries, three of them null. The benchmark hook stays installed while
// at least one endpoint is set.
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

// Counts places, including null ones, so it is an upper bound for executor indexes rather than a
// number of endpoints.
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
  // Each call sends its serial as the text of a bigint parameter. Failed statements aren't
  // reported as answered.
  m_bench.SetRate(rate, "postgres_bench", [this](u64 serial) {
    PQParams params;
    params.PushBack(String());
    params[0].Format("%llu", static_cast<unsigned long long>(serial));
    std::move(Execute("SELECT $1::bigint", params)).Then(m_bench.Alive(), [this](Result<PQResult>& r) {
      if (r.IsOk()) m_bench.Answered();
    });
  });
}

// True only for a non-empty password in the text itself; one from the environment or a password
// file isn't seen. A text that doesn't parse gives false.
bool PQConnInfoHasPassword(const char* connInfo) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(connInfo, &parseError);
  if (parseError) PQfreemem(parseError);
  if (!options) return false;
  bool found = false;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val && o->val[0] && StringView(o->keyword) == StringView("password")) found = true;
  PQconninfoFree(options);
  return found;
}

// Fails at once, without queueing, when the executor has no endpoint or its endpoint is stopping
// or has no worker.
PQResultFuture PQExecute(i32 executor, StringView sql, const PQParams& params) {
  TPQEndpoint* e = GetPQEndpoint(executor);
  if (!e || e->IsStopping() || !e->HasWorker()) return MakeFailedFuture<PQResult>(ErrorCode::DATABASE);
  return e->Execute(sql, params);
}
