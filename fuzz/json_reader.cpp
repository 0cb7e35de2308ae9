// JSON text of any bytes through the reader: it must refuse or read without touching memory outside
// the text, and what it read must write back to text that reads to the same tree (the float form is
// lossy once, so the second writing must equal the first).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Types/Dict.h"
#include "Core/Types/Json.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 20)) return 0;
  // An exact-size copy, so that a read past the end is caught.
  char* text = new char[size ? size : 1];
  std::memcpy(text, input, size);
  const StringView view(text, static_cast<u32>(size));

  DictValue value;
  JsonParseError error;
  const bool parsed = ParseJSON(view, value, &error);
  if (parsed) {
    String first;
    value.WriteJson(first);
    DictValue again;
    Require(ParseJSON(first.View(), again));
    String second;
    again.WriteJson(second);
    Require(first == second);
    String pretty;
    again.WriteJson(pretty, true);
    DictValue fromPretty;
    Require(ParseJSON(pretty.View(), fromPretty));
    Require(DictValue::Equals(again, fromPretty));
  } else {
    Require(error.reason != nullptr && error.offset <= size);
  }

  // The object and array readers agree with the value reader; an empty text (up to a zero byte) is
  // their only extra success.
  const bool empty = size == 0 || text[0] == '\0';
  Dict dict;
  if (ParseJSONToDict(view, dict)) {
    Require(empty ? dict.Empty() : parsed && value.IsObject() && Dict::Equals(dict, *value.AsDict()));
  } else {
    Require(!empty && !(parsed && value.IsObject()));
  }
  DictArray array;
  if (ParseJSONToDictArray(view, array)) {
    Require(empty ? array.Empty() : parsed && value.IsArray() && DictArray::Equals(array, *value.AsArray()));
  } else {
    Require(!empty && !(parsed && value.IsArray()));
  }
  delete[] text;
  return 0;
}
