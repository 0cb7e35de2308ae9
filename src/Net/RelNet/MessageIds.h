// One-byte message identifiers of the transport (0-30) and the first identifier free for the
// application, with the constants of the offline handshake.
#pragma once
#include "Core/Base/Types.h"

namespace RelNet {

namespace MessageId {
enum : u8 {
  ConnectedPing = 0,
  UnconnectedPing = 1,
  UnconnectedPingOpenOnly = 2,
  ConnectedPong = 3,
  LostLinkProbe = 4,
  OpenRequest1 = 5,
  OpenReply1 = 6,
  OpenRequest2 = 7,
  OpenReply2 = 8,
  ConnectRequest = 9,
  PeerNeedsPublicKey = 10,
  WeNeedSecurity = 11,
  KeyMismatch = 12,
  OutOfBand = 13,
  ReceiptAcked = 14,
  ReceiptLost = 15,
  ConnectAccepted = 16,
  ConnectFailed = 17,
  AlreadyConnected = 18,
  NewIncoming = 19,
  NoFreeSlots = 20,
  Disconnected = 21,
  ConnectionLost = 22,
  Banned = 23,
  WrongPassword = 24,
  WrongProtocol = 25,
  TooSoonFromAddress = 26,
  Timestamp = 27,
  UnconnectedPong = 28,
  Advertise = 29,
  SplitProgress = 30,
  FirstUserId = 134,
};
}  // namespace MessageId

// Every offline message carries these 16 bytes at a fixed offset.
inline constexpr u8 kOfflineMarker[16] = {0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE,
                                          0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78};
constexpr u8 kProtocolVersion = 6;
// Path-size probes, largest first (bytes including IP and UDP headers).
inline constexpr u16 kProbeSizes[3] = {1350, 1300, 1200};
constexpr u32 kUdpHeaderBytes = 28;
constexpr u32 kMaxOfflinePayload = 399;
constexpr int kDefaultMtu = 1200;
constexpr u32 kLocalAddressCount = 10;

}  // namespace RelNet
