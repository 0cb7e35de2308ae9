// Arbitrary bytes through the readers of the handshake messages, principals and object addresses.
//
// Input: byte 0 picks the reader, the rest is the stream. Invariants: no crash or leak, no read past the
// bytes, no count over its limit accepted, and whatever reads whole writes back to bytes that read
// again to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Net/Proto/Principal.h"
#include "Net/Proto/ProtoHandshake.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

// Order matters: the same ids in another sequence count as different.
bool SameIds(const Vector<ObjID>& a, const Vector<ObjID>& b) {
  if (a.Size() != b.Size()) return false;
  for (u32 i = 0; i < a.Size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  // The selector byte must exist before input[0] is read; the upper limit counts it too.
  if (size < 1 || size > 0x40000) return 0;
  // The stream gets its own copy without the selector; a one-byte input leaves it empty and passes
  // a null pointer with length 0.
  std::vector<u8> bytes(input + 1, input + size);
  BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  // The remainder maps every byte to a reader: 7 picks case 2, the ProtoFin, and 4 or 9 the
  // default, a NetObjID.
  switch (input[0] % 5) {
    case 0: {
      ProtoHello m;
      if (ProtoHandshakeMsg::ReadHello(in, m) != PEC_OK) return 0;
      Require(m.sets.Size() <= ProtoHandshakeMsg::kMaxSets && m.servedIds.Size() <= ProtoHandshakeMsg::kMaxServedIds);
      BitStream out;
      ProtoHandshakeMsg::WriteHello(out, m);
      ProtoHello back;
      // The stream just written is read back without a rewind, because the read position is
      // separate from the write position and still at the start.
      Require(ProtoHandshakeMsg::ReadHello(out, back) == PEC_OK);
      // Sets are compared by count alone, served ids one by one.
      Require(back.role == m.role && back.sets.Size() == m.sets.Size() && SameIds(back.servedIds, m.servedIds));
      break;
    }
    case 1: {
      ProtoHelloAck m;
      if (ProtoHandshakeMsg::ReadHelloAck(in, m) != PEC_OK) return 0;
      BitStream out;
      ProtoHandshakeMsg::WriteHelloAck(out, m);
      ProtoHelloAck back;
      Require(ProtoHandshakeMsg::ReadHelloAck(out, back) == PEC_OK);
      Require(back.channels.Size() == m.channels.Size() && SameIds(back.servedIds, m.servedIds));
      Require(back.ownPeerId == m.ownPeerId && back.givenPeerId == m.givenPeerId);
      Require(std::memcmp(back.signature, m.signature, 64) == 0);
      break;
    }
    case 2: {
      ProtoFin m;
      if (ProtoHandshakeMsg::ReadFin(in, m) != PEC_OK) return 0;
      BitStream out;
      ProtoHandshakeMsg::WriteFin(out, m);
      ProtoFin back;
      Require(ProtoHandshakeMsg::ReadFin(out, back) == PEC_OK && back.ownPeerId == m.ownPeerId);
      break;
    }
    case 3: {
      Principal p;
      if (!p.Read(in)) return 0;
      Require(p.pt >= 0 && p.pt <= 3 && p.at >= 0 && p.at <= 3);
      BitStream out;
      p.Write(out);
      Principal back;
      Require(back.Read(out) && back.pt == p.pt && back.at == p.at && back.netObjId == p.netObjId);
      Require(back.role == p.role && back.iss == p.iss && back.sub == p.sub);
      // The reader must consume exactly what Write produced; a field written but not read would
      // leave bits over even if the compared fields matched.
      Require(out.readOffset == out.bitsUsed);
      break;
    }
    default: {
      NetObjID n;
      n.Read(in);
      // Read's outcome is taken from the stream's m_allReadOk, so the offset is checked first and
      // covers short input as well.
      Require(in.readOffset <= in.bitsUsed);
      if (!in.m_allReadOk) return 0;
      BitStream out;
      n.Write(out);
      NetObjID back;
      back.Read(out);
      Require(out.m_allReadOk && back == n);
      break;
    }
  }
  return 0;
}
