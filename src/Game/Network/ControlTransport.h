// The control-state transport: a client tells the server what its player does, as numbered control
// states (message 157) delta-coded against the last state the server acknowledged (158). A second
// numbered stream carries the client's tick value (159, acknowledged by 160) for the tick delay
// estimator; the server tells the other clients when a player switches between keyboard and gamepad
// (173).
//
//   157  id 8, VarUInt32 base number (0: none), VarUInt32 number - base, 1 bit gamepad, then the
//        payload (car control, character control, camera record) through one delta coder whose
//        baseline is the base state's bits. The gamepad bit is the first bit of every state's bits.
//   158  id 8, VarUInt32 number received          159  id 8, VarUInt32 base, VarUInt32 offset, u32 value
//   160  id 8, VarUInt32 number received          173  id 8, u8 client number, 1 bit gamepad
//
// The payload belongs to player control, which installs its writer and readers (`Payload`); this
// file owns the numbering, the histories and the checks. A client keeps every unacknowledged state,
// a server keeps per client the states after its acknowledged one; a history holds at most
// kMaxStates (the oldest unacknowledged state goes first: the client then sends against a base the
// server may no longer hold, which the server refuses until an acknowledgement arrives).
//
// Nothing a client sends is trusted: a stale base, an unknown base, a number that is not newer than
// its base, a number further ahead of its base than a client's history reaches (kMaxStates), more
// control states in a second than kMaxStatesPerSecond, or a payload that fails to read is refused
// and logged; a broken payload resets the sender's records and disconnects it (NETWORK_FAIL). The
// payload's values are clamped to their ranges by its readers.
//
// One object per game world (`Current`); main thread only. Per-frame work allocates nothing after
// the first states of each history.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Network/TickDelayEstimator.h"

class BitStream;
class BitStreamDelta;
class NetworkSystem;

class ControlTransport {
 public:
  static constexpr u8 kControlId = 157;
  static constexpr u8 kControlsAckId = 158;
  static constexpr u8 kTickId = 159;
  static constexpr u8 kTickAckId = 160;
  static constexpr u8 kGamepadInUseId = 173;
  static constexpr u32 kClients = 32;
  static constexpr u32 kMaxStates = 64;
  static constexpr u32 kGapWarning = 32;
  static constexpr u32 kStateBits = 4096;  // a state longer than this is a broken payload
  // Control states a server takes from one client in a second of real time: twice the most a client
  // sends (Net.Snapshot.ClUpdateRate is at most 60), so that bunched arrivals pass.
  static constexpr u32 kMaxStatesPerSecond = 120;

  // Player control's side of the payload. Each may be null (nothing written or read).
  struct Payload {
    // Client: the local slot's car control, character control and camera record.
    void (*write)(BitStreamDelta& stream) = nullptr;
    // Server: into the sender's records (slot = client number).
    void (*read)(u32 slot, BitStreamDelta& stream) = nullptr;
    // Server: the sender's car controller, character control and camera record back to rest.
    void (*reset)(u32 slot) = nullptr;
    // Client: the gamepad is the current input device.
    bool (*gamepadInUse)() = nullptr;
    // Server, after a state was read: the sender's camera-record step of the message handler.
    void (*afterRead)(u32 slot) = nullptr;
    // Server: the tick value of message 159, for the sender's tick delay estimator.
    void (*tick)(u32 slot, u32 number, u32 value) = nullptr;
    // Every client: message 173.
    void (*gamepadChanged)(u32 slot, bool inUse) = nullptr;
    // Server: the client's player name, for the lines about it ("" without one).
    const char* (*clientName)(u32 slot) = nullptr;
  };

  ControlTransport();
  ~ControlTransport();
  ControlTransport(const ControlTransport&) = delete;
  ControlTransport& operator=(const ControlTransport&) = delete;

  void SetPayload(const Payload& payload) { m_payload = payload; }
  const Payload& GetPayload() const { return m_payload; }

  // Client: builds message 157 and sends it when anything changed against the base (or there is no
  // base). True when a message left.
  bool CL_SendControl(NetworkSystem& net, f64 now);
  // Client: message 159 with the value (always sent).
  bool CL_SendTick(NetworkSystem& net, u32 value, f64 now);
  // Client: 158 (channel 0) or 160 (channel 1). An acknowledgement that cannot be placed closes the
  // network game with NETWORK_FAIL.
  void CL_OnControlsAck(NetworkSystem& net, BitStream& stream, u32 channel);
  // Server: 157 and 159 from client `client` (below 32), stream after the id.
  void SV_ReadClientControl(NetworkSystem& net, u32 client, BitStream& stream, f64 now);
  // `localTick`: the game logic's current tick, which the sender's estimator maps its ticks to.
  void SV_ReadClientTick(NetworkSystem& net, u32 client, BitStream& stream, f64 now, i32 localTick);

  // The client's histories go (message 139, the end of the connection).
  void CL_Reset();
  // The server's records of a client go (it left).
  void ResetClient(u32 client);
  void ResetAll();

  // The stored gamepad flag of a client (server) or of a slot as told by 173 (client).
  bool UsesGamepad(u32 slot) const { return slot < kClients && m_usesGamepad[slot]; }
  // Numbers of channel `channel` of record `record` (0 on a client; the client number on a server).
  u32 AckedNumber(u32 record, u32 channel) const;
  u32 NewestNumber(u32 record, u32 channel) const;
  u32 StateCount(u32 record, u32 channel) const;
  u32 RefusedCount() const { return m_refused; }
  // Server: the local tick each client's ticks are applied at (fed by 159 as (number, value)).
  const TickDelayEstimator& Estimator(u32 client) const { return m_estimators[client < kClients ? client : 0]; }

  // The world's transport the message handlers reach (null: the messages are dropped).
  static ControlTransport* Current() { return s_current; }
  static void SetCurrent(ControlTransport* transport) { s_current = transport; }
  // Registers 157, 159 (server) and 158, 160, 173 (client) with the game message handlers; the
  // handlers act on `Current` over `GNetworkSystem` at the real time of the frame clock.
  static void InstallHandlers();
  static void RemoveHandlers();

 private:
  struct State;
  struct Channel;
  Channel& Record(u32 record, u32 channel);
  const Channel* FindRecord(u32 record, u32 channel) const;
  bool ReadBase(u32 client, u32 channel, BitStream& stream, u32& base, u32& number, bool gapWarning);

  Payload m_payload;
  Vector<Channel*> m_channels;  // [record * 2 + channel], made on first use
  bool m_usesGamepad[kClients] = {};
  TickDelayEstimator m_estimators[kClients];
  u32 m_refused = 0;
  // Per client: the start (real time) of the current second and the control states taken in it.
  f64 m_rateStart[kClients] = {};
  u32 m_rateCount[kClients] = {};
  static inline ControlTransport* s_current = nullptr;
};
