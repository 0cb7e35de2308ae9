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
// Connect), each connection's socket is watched on its loop (AsyncFdPoll) and answers complete the
// futures inside AsyncService::Poll; without it (tools) the same path waits for the answer on the
// caller's thread and the future is complete when Execute returns. A statement that finds its
// connection lost (a server restart) fails with DATABASE, and the next one on it reconnects first: on
// the loop without blocking it, without the service blocking like Connect. Connect itself blocks.
//
// Pool size: Connect's count, else `db_pqConnPoolMult` connections. Statements slower than
// `db_pqLogQuerries` milliseconds (0: none) are logged with their time (never their parameters).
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
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Net/BenchmarkLoad.h"

struct pg_conn;
struct PQConnection;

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
  TPQEndpoint() = default;
  TPQEndpoint(const TPQEndpoint&) = delete;
  TPQEndpoint& operator=(const TPQEndpoint&) = delete;
  ~TPQEndpoint() { Disconnect(); }

  // Opens the pool's connections (libpq connection text; connections 0: `db_pqConnPoolMult`); false
  // with the server's reason logged when the first cannot be opened.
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
  u32 ConnectionCount() const { return m_connections.Size(); }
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

  Vector<PQConnection*> m_connections;
  Vector<Request> m_waiting;
  u32 m_waitingHead = 0;
  bool m_stopping = false;
  bool m_async = false;
  u64 m_statements = 0;
  Vesnor::async::BenchmarkLoad m_bench;
};

// The endpoint list: index -> endpoint (null to remove). The caller keeps ownership.
void SetPQEndpoint(i32 executor, TPQEndpoint* endpoint);
TPQEndpoint* GetPQEndpoint(i32 executor);
u32 PQEndpointCount();
void ClearPQEndpoints();

// Hands the statement to the endpoint of the executor index; DATABASE at once without a usable one.
PQResultFuture PQExecute(i32 executor, StringView sql, const PQParams& params);
