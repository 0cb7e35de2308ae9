// The storage of a back-end node's server objects: one row per object in its class's table,
// (id bigint, data jsonb) with the storage form as the JSON object, through the PostgreSQL
// statements of the persistence layer.
#pragma once
#include "GameShared/ServerObject/ServerObject.h"

class SOPersistStorage final : public SOStorage {
 public:
  // The record of the id: its "data" read back as the storage form; an id without row gives an
  // empty record, and a row whose data does not parse gives PARSE_ERROR (logged with table and id).
  Future<Dict> LoadRecord(i32 table, u64 id) override;
  ResultFuture SaveRecord(i32 table, i64 id, const Dict& record) override;
};
