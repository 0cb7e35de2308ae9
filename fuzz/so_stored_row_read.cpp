// Arbitrary bytes as the "data" cell of a server object's row read back from PostgreSQL: the row
// decoder of the node's storage, then the stored form read into a note of the back-end node.
//
// Input: byte 0 bit 0 set gives a row without data (a null cell), clear a row whose data is the rest
// as text. Invariants: nothing crashes; a decoded row is OK or PARSE_ERROR with an empty record; the
// note keeps at most its longest text and never a reservation below zero; its stored form settles
// after one pass (writing it and reading it into a new note writes the same).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Types/Json.h"
#include "FuzzSupport.h"
#include "Game/App/BackEndNode.h"
#include "GameShared/ServerObject/ServerSOContainerStorage.h"

using fuzz::Require;

namespace {

std::string StoredForm(const NodeNote& note) {
  Dict out;
  note.WriteStorage(out);
  return fuzz::JsonText(out);
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  Dict row;
  row.SetString("id", StringView("5"));
  if ((input[0] & 1) == 0)
    row.SetString("data", StringView(reinterpret_cast<const char*>(input + 1), u32(size - 1)));
  else
    row.GetOrAddByKey(SharedString(StringView("data")));  // a null cell
  Dict record;
  const ErrorCode code = SODecodeStoredRow(row, 1, 5, record);
  Require(code == ErrorCode::OK || code == ErrorCode::PARSE_ERROR);
  if (code != ErrorCode::OK) {
    Require(record.Count() == 0);
    return 0;
  }
  NodeNote first;
  first.ReadStorage(record);
  Require(first.text.Length() <= NodeNote::kMaxText);
  Require(first.ReservedRevision() >= 0);
  const std::string stored = StoredForm(first);
  Dict parsed;
  Require(ParseJSONToDict(StringView(stored.c_str(), u32(stored.size())), parsed));
  NodeNote second;
  second.ReadStorage(parsed);
  Require(StoredForm(second) == stored);
  return 0;
}
