// The test class's table in a real PostgreSQL, made afresh with one row, for the tests that run nodes
// against it.
#pragma once
#include <string>

#include "Persistence/VesnoPQ/PersistTables.h"
#include "SOTestObjects.h"
#include "Support/TestServers.h"

namespace sotest {

inline std::string PartyTableName() {
  const StringView name = PersistTableName(TestParty::kTable);
  return std::string(name.ptr, name.len);
}

// Drops and creates the table (id bigint, data jsonb) with the row {id, json}; false when psql failed.
inline bool MakePartyTable(const TestServers::PostgresServer& pg, u64 id, const std::string& json) {
  const std::string table = PartyTableName();
  bool ok = false;
  pg.Psql("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table + " (id bigint PRIMARY KEY, data jsonb); " +
              "INSERT INTO " + table + " VALUES (" + std::to_string(id) + ", '" + json + "');",
          &ok);
  return ok;
}

}  // namespace sotest
