// Plug-ins of a peer: objects that watch and may intercept its traffic. Every operation does nothing
// by default. A plug-in answering true to WantsLinkEvents also sees the raw offline datagrams and the
// reliability layers' notices and traces.
//
// Threads: Tick, FilterPacket and the connection callbacks run on the thread calling Receive;
// PeerStarted/PeerStopping on the caller of Startup/Shutdown; raw-datagram and link calls on the
// peer's update thread. A plug-in of the second kind guards its own state. The peer never deletes a
// plug-in. AddPlugin and RemovePlugin may be called from any thread, the peer running or not: they
// return once every thread of the peer calls the plug-in as the change says, so a removed plug-in
// may be deleted at once (RemovePlugin waits for callbacks in flight: it is not to be called under a
// lock those callbacks take).
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/PeerTypes.h"

namespace RelNet {

class RelPeer;
struct InternalPacket;

enum class PluginVerdict : u8 {
  StopAndFree = 0,
  Continue = 1,
  StopKeep = 2,
};

enum class CloseReason : u8 {
  ClosedByUser = 0,
  ClosedByRemote = 1,
  ConnectionLost = 2,
};

enum class AttemptFailReason : u8 {
  AttemptFailed = 0,
  AlreadyConnected = 1,
  NoFreeIncomingSlots = 2,
  Unused = 3,
  Banned = 4,
  WrongPassword = 5,
  WrongProtocol = 6,
  TooSoon = 7,
  PeerNeedsPublicKey = 8,
  WeNeedSecurity = 9,
  KeyMismatch = 10,
};

class PeerPlugin {
 public:
  virtual ~PeerPlugin() = default;
  virtual void Attached() {}
  virtual void Detached() {}
  virtual void Tick() {}
  virtual PluginVerdict FilterPacket(PeerPacket* packet) {
    (void)packet;
    return PluginVerdict::Continue;
  }
  virtual void PeerStarted() {}
  virtual void PeerStopping() {}
  virtual void ConnectionClosed(const SystemAddress& address, const RelNetGUID& guid, CloseReason reason) {
    (void)address, (void)guid, (void)reason;
  }
  virtual void ConnectionOpened(const SystemAddress& address, const RelNetGUID& guid, bool isIncoming) {
    (void)address, (void)guid, (void)isIncoming;
  }
  virtual void ConnectAttemptFailed(PeerPacket* packet, AttemptFailReason reason) { (void)packet, (void)reason; }
  virtual bool WantsLinkEvents() { return false; }
  virtual void RawDatagramSent(const u8* data, u32 bits, const SystemAddress& address) {
    (void)data, (void)bits, (void)address;
  }
  virtual void RawDatagramReceived(const u8* data, u32 bits, const SystemAddress& address) {
    (void)data, (void)bits, (void)address;
  }
  virtual void LinkNotice(const char* text, u32 bits, const SystemAddress& address, bool isError) {
    (void)text, (void)bits, (void)address, (void)isError;
  }
  virtual void LinkMessageTrace(const InternalPacket* message, u32 datagramNumber, const SystemAddress& address,
                                u64 timeMs, bool isSend) {
    (void)message, (void)datagramNumber, (void)address, (void)timeMs, (void)isSend;
  }
  virtual void LinkAckTrace(u32 messageNumber, const SystemAddress& address, u64 timeMs) {
    (void)messageNumber, (void)address, (void)timeMs;
  }
  virtual void PacketPushed(const u8* data, u32 bits, const SystemAddress& address) {
    (void)data, (void)bits, (void)address;
  }

  RelPeer* peer = nullptr;
};

}  // namespace RelNet
