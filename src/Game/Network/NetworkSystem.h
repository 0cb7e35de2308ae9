// `NetworkSystem`: the battle-traffic layer of the game, one per process, reached through
// `GNetworkSystem` (null until the game start-up creates it; a process without one sends nothing).
// It turns the transport peer into a battle server (up to 32 client sessions, client number = player
// slot) or a battle client (one session, the server). Declared here with the operations the game code
// calls so far: the sends, the clients a server serves with their pings, and the two sends of a
// client's frame (its control state, and the samples it collects for the server). The sessions,
// admission and packet framing come with the network system itself.
//
// The named remote calls (game message 164) leave the server through `NamedCallSend` below, so every
// call follows one policy of local runs and sends. `RunningStats` is the running statistics record a
// server keeps of each client's values.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class BitStream;
struct LevelLoadRequest;

// Reliability of a send: 1 unreliable sequenced, 2 reliable ordered.
enum NetReliability : u32 {
  kNetUnreliableSequenced = 1,
  kNetReliableOrdered = 2,
};
// The session type the dedicated-server services open the battle server with.
constexpr u32 kNetSessionBattleServer = 1;
// `Broadcast`'s excepted client number when none is excepted; player indices from here on mean all.
constexpr u32 kNetNoClient = 32;

class NetworkSystem {
 public:
  static constexpr u32 kSlots = 32;
  // The further per-client values a server keeps statistics of, after the ping.
  static constexpr u32 kClientValues = 2;

  virtual ~NetworkSystem() = default;
  // The peer is started.
  virtual bool IsActive() const = 0;
  // Opened as a server (more than one session).
  virtual bool IsServer() const = 0;
  // A client's connection to its server.
  virtual bool IsConnected() const = 0;

  // Server: to one ready client; false when the client is not ready or the send failed.
  virtual bool SendToClient(u32 clientNum, const BitStream& stream, u32 channel, u32 reliability) = 0;
  // Server: to every ready client except `exceptClient` (kNetNoClient: none); `replay` records the
  // message for replays as a replay message. True when every send succeeded.
  virtual bool Broadcast(u32 exceptClient, const BitStream& stream, u32 channel, u32 reliability, bool replay) = 0;
  // Client: to the server while playing.
  virtual bool SendToServer(const BitStream& stream, u32 channel, u32 reliability) = 0;

  // The server's side: whether the slot's client is connected, its ping (ms) and its further values.
  virtual bool IsClientConnected(u32 slot) const = 0;
  // A connected client whose player is in the game with its level loaded (the battle's ready check).
  virtual bool IsClientInGameLoaded(u32 slot) const { return IsClientConnected(slot); }
  // Ends the client's connection with a disconnect reason (GAME_FINISHED 11, GAME_DISBANDED 33).
  virtual void DisconnectClient(u32 slot, u32 reason) {}
  virtual f32 ClientPing(u32 slot) const = 0;
  virtual f32 ClientValue(u32 slot, u32 which) const = 0;
  // The client's frame sends.
  virtual void SendControlState() = 0;
  virtual void SendClientSamples(const Vector<f32>& samples) = 0;
  // The client's sample source: whether it is active, and this frame's sample.
  virtual bool ClientSampleActive() const = 0;
  virtual f32 ClientSample() const = 0;
  // A level reset: the objects waiting to be sent or created are dropped with the level.
  virtual void ClearPendingObjects() = 0;

  // The level road's side. A network system without a level hand-shake keeps these defaults.
  // The session type the peer was opened with (kNetSessionBattleServer on a dedicated battle server).
  virtual u32 SessionType() const { return 0; }
  // The transport state (1 = running).
  virtual u32 State() const { return IsActive() ? 1u : 0u; }
  // A client has received the server's first full state of the level.
  virtual bool IsSynchronised() const { return true; }
  // While on, the connection time-out handed to the peer is 0 (a host loading a level stays connected).
  virtual void SetLoadingMode(bool) {}
  // The server broadcasts the level-load message carrying the request.
  virtual void SendLevelLoad(const LevelLoadRequest&) {}
  // The client tells its server that the level is loaded.
  virtual void SendReady() {}
  // One network step.
  virtual void Update() {}
  // One network step of the given real time (seconds), for a wait outside the frame, whose timer
  // stands still meanwhile (default: Update).
  virtual void Step(f32 realSeconds) {
    (void)realSeconds;
    Update();
  }
  // The session state block's step, later in the frame (after the game logic and the tools).
  virtual void SessionFrameStep() {}
  // A client's current ping (ms) and packet loss.
  virtual f32 Ping() const { return 0.0f; }
  virtual f32 PacketLoss() const { return 0.0f; }
  // The client's remote call "ReportLoadingTime": the duration of its level load in seconds.
  virtual void ReportLoadingTime(f32) {}

  // The snapshot manager's side.
  // A server without a playing host (it serves client number 0 too).
  virtual bool IsDedicated() const { return false; }
  // Server: the client has loaded the level and is served (snapshots, game messages).
  virtual bool IsClientReady(u32 clientNum) const { return IsClientConnected(clientNum); }
  // The connection's ping (ms) and path MTU (bytes) of a server's client.
  virtual i32 GetPing(u32) const { return 0; }
  virtual i32 GetMtu(u32) const { return 1200; }
  // Server: one snapshot chunk to a ready client, always through the compressor, on channel 0,
  // reliable ordered when `reliable` else unreliable sequenced. `fitsMtu`: the bytes sent were fewer
  // than the client's MTU. False when the client is not ready or the send failed.
  virtual bool SendSnapshot(u32 clientNum, const BitStream& chunk, bool reliable, u32 number, bool& fitsMtu) {
    (void)clientNum, (void)chunk, (void)reliable, (void)number;
    fitsMtu = true;
    return false;
  }
  // Client while playing: a line for the server's log at the given level.
  virtual bool CL_SendReport(u32 level, const char* text) {
    (void)level, (void)text;
    return false;
  }
  // Ends the whole network game with a disconnect reason.
  virtual void Close(u32 reason) { (void)reason; }
  // Searches the local network for LAN servers (their answers reach the scripts).
  virtual void StartLanSearch() {}
};

extern NetworkSystem* GNetworkSystem;

// A client's wait, after its ready message, for the server's first state of the level (or for the
// connection's end): `tick` (may be null) runs between steps, each step gets the real time since the
// one before, and each pass gives the core up for a millisecond. The frame timer stands still during
// the wait: stepped with the last frame's duration, the network counted it again on every pass and
// ran its timers (time-outs, per-second figures) far ahead of the clock, in a loop that kept a core busy.
void StepUntilSynchronised(NetworkSystem& net, void (*tick)());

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

// Count, mean and sum of squared deviations (Welford's method), minimum, maximum, last value and the
// largest rise between two consecutive values (from the second value on).
struct RunningStats {
  u32 count = 0;
  f64 mean = 0.0;
  f64 m2 = 0.0;
  f32 minimum = 0.0f;
  f32 maximum = 0.0f;
  f32 last = 0.0f;
  f32 largestRise = 0.0f;

  void Add(f32 value);
  // The population variance (0 below two values).
  f64 Variance() const { return count > 1 ? m2 / count : 0.0; }
};
