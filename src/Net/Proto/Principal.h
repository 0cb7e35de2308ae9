// `Principal`: on whose behalf a service request is made: an object of the service network (`pt` 1 or
// 2, named by `netObjId`) or a user of an identity issuer (`pt` 3, `iss` and `sub`).
//
// Bit stream: pt u8; pt 0 is no principal and nothing follows. Then at u8, role text, and for pt 3 iss
// and sub, otherwise netObjId and, when at is 2, iss. A principal whose pt or at is outside 1..3 is
// written as none (the single 0). Read from outside, such a pt or at leaves the principal reset and
// fails the stream, since nothing tells where the fields after it begin.
// Dict: "pt", "at", "netObjId" (when the id is not all zero), "role", "iss" and "sub" (when not empty).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/SharedString.h"
#include "Net/Proto/ProtoIds.h"

class BitStream;
class Dict;

struct Principal {
  i32 pt = 0;  // 1..3, 0 unset
  i32 at = 0;  // 1..3, 0 unset
  NetObjID netObjId;
  SharedString role;
  StaticString<63> iss;
  StaticString<63> sub;
  StringView altName;  // display fallback of a user principal with at 2; not serialised

  static constexpr u32 kTextLimit = 64;  // bytes read per text, terminator included

  void Reset() { *this = Principal(); }
  bool IsSet() const { return pt != 0; }

  StaticString<255> GetName() const;
  void WriteToDict(Dict& dict) const;
  void ReadFromDict(const Dict& dict);
  void Write(BitStream& stream) const;
  // False when the stream ran out; a principal read from a short stream stays reset.
  bool Read(BitStream& stream);
};
