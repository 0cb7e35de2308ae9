// `TPQEndpoint`: one PostgreSQL server connection that statements are handed to, and `PQExecute`,
// the one hand-off every statement builder uses.
//
// A statement is SQL text with numbered parameters ($1, $2, ...) and their texts; no value is ever
// spliced into the text. Its answer is a `PQResultFuture`: OK with a `PQResult` (column names and the
// rows, values converted by column type: int2/int4/int8 integers, bool booleans, NULL null, anything
// else, json and jsonb included, its text), or DATABASE (18) with details {"sqlstate", "message"}.
//
// This endpoint runs each statement synchronously over libpq on the caller's thread and completes
// the future before `Execute` returns; the asynchronous connection pool driven by the event loop
// takes its place behind the same interface (`PQExecute`, the stopping flag, the worker check). A
// statement that finds the connection lost (a server restart) fails with DATABASE, and the next one
// reconnects first.
//
// Endpoints are numbered by executor index in a process-wide list (`SetPQEndpoint`); `PQExecute`
// answers DATABASE at once when the index has no endpoint, the endpoint is stopping or its
// connection is gone. Main thread only; no locks.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"

struct pg_conn;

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

  // Opens the connection (libpq connection text); false with the server's reason logged.
  bool Connect(const char* connInfo);
  void Disconnect();

  // Whether the connection worker exists (connected once and not disconnected since).
  bool HasWorker() const { return m_conn != nullptr; }
  bool IsStopping() const { return m_stopping; }
  void SetStopping(bool stopping) { m_stopping = stopping; }

  // Runs the statement and completes the future with its answer.
  PQResultFuture Execute(StringView sql, const PQParams& params);

  u64 StatementCount() const { return m_statements; }

 private:
  pg_conn* m_conn = nullptr;
  bool m_stopping = false;
  u64 m_statements = 0;
};

// The endpoint list: index -> endpoint (null to remove). The caller keeps ownership.
void SetPQEndpoint(i32 executor, TPQEndpoint* endpoint);
TPQEndpoint* GetPQEndpoint(i32 executor);
u32 PQEndpointCount();
void ClearPQEndpoints();

// Hands the statement to the endpoint of the executor index; DATABASE at once without a usable one.
PQResultFuture PQExecute(i32 executor, StringView sql, const PQParams& params);
