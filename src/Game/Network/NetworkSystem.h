// `NetworkSystem`: the battle-traffic layer of the game, one per process, reached through
// `GNetworkSystem` (null until the game start-up creates it; a process without one sends nothing).
// It turns the transport peer into a battle server (up to 32 client sessions, client number = player
// slot) or a battle client (one session, the server). Declared here with the operations the game code
// calls so far; the sessions, admission and packet framing come with the network system itself.
//
// The named remote calls (game message 164) leave the server through `NamedCallSend` below, so every
// call follows one policy of local runs and sends.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class BitStream;

// Reliability of a send: 1 unreliable sequenced, 2 reliable ordered.
enum NetReliability : u32 {
  kNetUnreliableSequenced = 1,
  kNetReliableOrdered = 2,
};
// `Broadcast`'s excepted client number when none is excepted; player indices from here on mean all.
constexpr u32 kNetNoClient = 32;

class NetworkSystem {
 public:
  virtual ~NetworkSystem() = default;
  // The peer is started.
  virtual bool IsActive() const = 0;
  // Opened as a server (more than one session).
  virtual bool IsServer() const = 0;
  // Server: to one ready client; false when the client is not ready or the send failed.
  virtual bool SendToClient(u32 clientNum, const BitStream& stream, u32 channel, u32 reliability) = 0;
  // Server: to every ready client except `exceptClient` (kNetNoClient: none); `replay` records the
  // message for replays as a replay message. True when every send succeeded.
  virtual bool Broadcast(u32 exceptClient, const BitStream& stream, u32 channel, u32 reliability, bool replay) = 0;
  // Client: to the server while playing.
  virtual bool SendToServer(const BitStream& stream, u32 channel, u32 reliability) = 0;
};

extern NetworkSystem* GNetworkSystem;

namespace NamedCallSend {
// Game message 164's id.
constexpr u8 kMessageId = 164;
// An active server: named calls made here go to clients.
bool ServerSends();
// A server-to-client call written whole (id 164, hash, arguments): to `player` alone when it is below
// 32, else to every ready client, on channel 0, reliable ordered when `reliable`, else unreliable
// sequenced. Nothing (false) unless the server sends. Whether the handler also runs here is the
// caller's part of the call.
bool ToClients(const BitStream& message, u32 player, bool reliable);
}  // namespace NamedCallSend
