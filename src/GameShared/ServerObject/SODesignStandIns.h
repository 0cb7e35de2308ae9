// Designs that service records carry, declared here with what those records need until their owners'
// folders give them their own forms: a CarDesign travels whole: its Dict object is kept as it came and
// sent on as it is (binary: the Dict's own bit form), so nothing a peer sent is lost on the way.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOMessageTable.h"

// A record kept as its Dict form: the object under its key (an empty one when the key holds no object).
template <class R>
struct SOWholeDictCodec {
  using WireCodec = SOCodec<Dict>;
  static constexpr SOFieldKind kKind = SOFieldKind::DICT;
  static void Write(const R& v, BitStream& s) { SOCodec<Dict>::Write(v.data, s); }
  static void Read(R& v, BitStream& s) { SOCodec<Dict>::Read(v.data, s); }
  static void ToDict(const R& v, Dict& d, const char* key) { SOCodec<Dict>::ToDict(v.data, d, key); }
  static void FromDict(R& v, const Dict& d, const char* key) { SOCodec<Dict>::FromDict(v.data, d, key); }
  static const SOFieldTable* Record() { return nullptr; }
};

struct CarDesign {
  Dict data;
};
template <>
struct SOCodec<CarDesign> : SOWholeDictCodec<CarDesign> {};
