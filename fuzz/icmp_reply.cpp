// ICMP packets of any bytes, as a raw socket delivers them: the reader never reads past the packet,
// and it takes a packet for the probe's answer only when the packet names the probe's identifier and
// sequence (in an echo reply, or in the probe an error quotes).
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Net/MTR.h"
#include "FuzzSupport.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 4 || size > 4096) return 0;
  const u16 id = u16((input[0] << 8) | input[1]), seq = u16((input[2] << 8) | input[3]);
  const u8* packet = input + 4;
  const u32 length = static_cast<u32>(size - 4);
  const IcmpReply r = ParseIcmpReply(packet, length, id, seq);
  if (r.kind == IcmpReplyKind::NotOurs) return 0;
  Require(length >= 28);
  const u32 ihl = u32(packet[0] & 15) * 4;
  const u8* icmp = packet + ihl;
  if (r.kind == IcmpReplyKind::EchoReply) {
    Require(icmp[0] == 0 && u16((icmp[4] << 8) | icmp[5]) == id && u16((icmp[6] << 8) | icmp[7]) == seq);
  } else {
    Require(icmp[0] == 3 || icmp[0] == 11);
    const u8* inner = icmp + 8;
    const u8* probe = inner + u32(inner[0] & 15) * 4;
    Require(probe + 8 <= packet + length);
    Require(probe[0] == 8 && u16((probe[4] << 8) | probe[5]) == id && u16((probe[6] << 8) | probe[7]) == seq);
  }
  return 0;
}
