// `TPQEndpoint`: a pool of PostgreSQL server connections that statements are handed to, and
// `PQExecute`, the one hand-off every statement builder uses.
//
// A statement is SQL text with numbered parameters ($1, $2, ...) and their texts; no value is ever
// spliced into the text. Its answer is a `PQResultFuture`: OK with a `PQResult` (column names and the
// rows, values converted by column type: int2/int4/int8 integers, bool booleans, NULL null, anything
// else, json and jsonb included, its text), or DATABASE (18) with details {"sqlstate", "message"}.
//
// Statements go out through libpq's asynchronous interface (PQsendQueryParams) on an idle connection
// of the pool, or wait in order for one. When the socket service runs (AsyncService::Get() at
// Connect), everything happens on its loop and nothing blocks it: Connect only starts the
// connections (PQconnectStartParams, then PQconnectPoll on each readiness event) and statements wait
// until one is up; each connection's socket is watched (AsyncFdPoll) and answers complete the futures
// inside AsyncService::Poll. Without the service (tools) Connect blocks until the connections are up,
// and a statement waits for its answer on the caller's thread (the future is complete when Execute
// returns). A statement that finds its connection lost (a server restart) fails with DATABASE, and the
// next one on it opens it again first. A connection that cannot be opened fails the statement it was
// opened for, and every waiting statement when no other connection is up or opening.
//
// Opening: libpq tries each address of each host in turn (a "localhost" that gives ::1 before
// 127.0.0.1 reaches a server on IPv4 only); a connection that cannot be opened is logged with libpq's
// reason, never with the connection text. A text without a password leaves it to libpq: PGPASSWORD,
// or the password file (PGPASSFILE, else ~/.pgpass), matched by the host name even where the address
// is handed over as "hostaddr"; so are the other PG* variables for what the text does not give.
//
// Settings (console variables, read when they are used):
//   `db_pqConnPoolMult`: connections of the pool when Connect is given no count.
//   `db_pqInjectHostaddr` (1): on the loop, a host name of the connection text is looked up by the
//     socket service's resolver (off the main thread) and handed to libpq as "hostaddr", so libpq's
//     own lookup never blocks the loop. Not for numeric hosts, socket folders, host lists or a text
//     that gives hostaddr itself.
//   `db_pqConnPoolShrinkDelay` (30 s; 0: never): on the loop, a connection beyond the first that had
//     no statement for that long is closed; its place stays in the pool.
//   `dp_pqConnPoolExpandDelay` (5 s; 0: at once): a closed place is opened again once a statement
//     has waited that long for a connection.
//   `db_pqMigrationFinalization` (empty): the name of a SQL function (`name` or `schema.name`, plain
//     lower-case identifiers) that the endpoint calls once after Connect, on its first connection,
//     before any statement runs; a failure is logged at ERROR and the statements run after it.
//   `db_pqCollectStats` (1): statistics in the process's "DB" table (published to statsd under "db"):
//     counters "exec-count" (statements handed over), "query-count" (answers, tag "result=ok" or
//     "result=error"), "query-time" (milliseconds, summed), gauges "query-time-max" (the period's
//     slowest statement, ms) and "connpool-size" (connections up); and, while the metrics registry
//     runs, the histogram "pq_query_time_ms" and the gauge "pq_waiting_statements".
//   `db_pqLogQuerries` (2000 ms; 0: none): slower statements are logged with their time (never their
//     parameters).
//
// `postgres_bench rate` has the first endpoint of the list send that many "SELECT $1::bigint" a second
// (on the loop only), with a report line each second; 0 stops.
//
// Endpoints are numbered by executor index in a process-wide list (`SetPQEndpoint`); `PQExecute`
// answers DATABASE at once when the index has no endpoint, the endpoint is stopping or has no
// connection. An endpoint on the loop is disconnected before AsyncService::Shutdown. Main thread only;
// no locks.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Net/BenchmarkLoad.h"

struct pg_conn;
struct PQConnection;
class StatsTable;
struct MetricsInstance;

struct PQResult {
  Vector<SharedString> columns;
  Vector<DictValue> values;  // row-major, columns.Size() per row
  u32 rowCount = 0;
  u64 affectedRows = 0;  // for INSERT, UPDATE and DELETE

  const DictValue& At(u32 row, u32 column) const { return values[row * columns.Size() + column]; }
  // The row as a `Dict` of column name to value.
  void RowToDict(u32 row, Dict& out) const;
};

using PQResultFuture = Future<PQResult>;
using PQResultPromise = PromiseWriter<PQResult>;
// Parameter texts, $1 first.
using PQParams = Vector<String>;

class TPQEndpoint {
 public:
  TPQEndpoint();
  TPQEndpoint(const TPQEndpoint&) = delete;
  TPQEndpoint& operator=(const TPQEndpoint&) = delete;
  ~TPQEndpoint();

  // Opens the pool's connections (libpq connection text; connections 0: `db_pqConnPoolMult`). On the
  // loop it only starts them and is false only for a text that does not parse; without the loop it
  // is false, with the server's reason logged, when the first cannot be opened.
  bool Connect(const char* connInfo, u32 connections = 0);
  // Closes every connection; statements in flight or waiting fail with DATABASE.
  void Disconnect();

  // Whether the pool exists (connected once and not disconnected since).
  bool HasWorker() const { return !m_connections.Empty(); }
  bool IsStopping() const { return m_stopping; }
  void SetStopping(bool stopping) { m_stopping = stopping; }
  // Whether answers arrive through the socket service's loop.
  bool IsAsync() const { return m_async; }

  PQResultFuture Execute(StringView sql, const PQParams& params);

  // The benchmark load (see above).
  void SetBanchmarkRate(f64 rate);
  const Vesnor::async::BenchmarkLoad& Benchmark() const { return m_bench; }

  u64 StatementCount() const { return m_statements; }
  // Places in the pool, and the connections among them that are up.
  u32 ConnectionCount() const { return m_connections.Size(); }
  u32 OpenConnectionCount() const;
  // The address handed to libpq as "hostaddr" by the last connection opened ("" when none was).
  const char* InjectedHostAddr() const { return m_injectedHostAddr; }
  // The process's "DB" statistics table (see above).
  static StatsTable& Stats();
  // Statements sent and not yet answered, and those waiting for a connection.
  u32 InFlight() const;
  u32 Waiting() const { return m_waiting.Size() - m_waitingHead; }

 private:
  friend struct PQConnection;
  struct Request {
    String sql;
    PQParams params;
    PQResultPromise promise;
    u64 startTicks = 0;
  };
  void Start(PQConnection* connection, Request&& request);
  void Send(PQConnection* connection, Request&& request);
  void OnIdle(PQConnection* connection);
  void PushWaiting(Request&& request, bool first);
  void FailWaiting(const char* why);
  PQConnection* Find(u32 id) const;
  bool HasLiveConnection() const;
  // Opening on the loop: name look-up when asked for, PQconnectStartParams, then PQconnectPoll.
  void BeginOpen(PQConnection* connection);
  void StartConnect(PQConnection* connection, const char* hostAddr);
  void OnOpened(PQConnection* connection);
  void OnOpenFailed(PQConnection* connection, const char* why);
  bool BeginFinalization(PQConnection* connection);
  void ScheduleShrink();
  void Shrink();
  void MaybeExpand();
  void OnAnswered(const Request& request, bool ok, f64 ms);

  Vector<PQConnection*> m_connections;
  Vector<Request> m_waiting;
  u32 m_waitingHead = 0;
  // The connection text as libpq's keywords and values (kept for every later open).
  Vector<String> m_keywords;
  Vector<String> m_values;
  String m_host;  // the host to look up for "hostaddr" (empty: none)
  char m_injectedHostAddr[16] = {};
  PromiseRef m_alive;
  u32 m_nextId = 0;
  bool m_stopping = false;
  bool m_async = false;
  bool m_finalizing = false;  // the migration finalisation runs; statements wait behind it
  bool m_finalized = false;
  bool m_shrinkQueued = false;
  bool m_expandQueued = false;
  u64 m_statements = 0;
  Vesnor::async::BenchmarkLoad m_bench;
  MetricsInstance* m_queryTime = nullptr;
  MetricsInstance* m_waitingGauge = nullptr;
};

// The endpoint list: index -> endpoint (null to remove). The caller keeps ownership.
void SetPQEndpoint(i32 executor, TPQEndpoint* endpoint);
TPQEndpoint* GetPQEndpoint(i32 executor);
u32 PQEndpointCount();
void ClearPQEndpoints();

// Whether a libpq connection text (keywords or URI) gives a password itself; false when it does not parse.
bool PQConnInfoHasPassword(const char* connInfo);

// Hands the statement to the endpoint of the executor index; DATABASE at once without a usable one.
PQResultFuture PQExecute(i32 executor, StringView sql, const PQParams& params);
