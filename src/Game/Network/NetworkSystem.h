// The battle network system as the game-logic update reaches it: whether it runs and in which role,
// the clients a server serves with their pings, and the two sends of a client's frame (its control
// state, and the samples it collects for the server). The network start-up installs it; until then
// (and in a process without one) no network traffic runs.
//
// `RunningStats` is the running statistics record a server keeps of each client's values.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct LevelLoadRequest;

class NetworkSystem {
 public:
  static constexpr u32 kSlots = 32;
  // The further per-client values a server keeps statistics of, after the ping.
  static constexpr u32 kClientValues = 2;

  virtual ~NetworkSystem() = default;
  // A transport peer exists and is active.
  virtual bool IsActive() const = 0;
  virtual bool IsServer() const = 0;
  // A client's connection to its server.
  virtual bool IsConnected() const = 0;
  // The server's side: whether the slot's client is connected, its ping (ms) and its further values.
  virtual bool IsClientConnected(u32 slot) const = 0;
  virtual f32 ClientPing(u32 slot) const = 0;
  virtual f32 ClientValue(u32 slot, u32 which) const = 0;
  // The client's sends.
  virtual void SendControlState() = 0;
  virtual void SendClientSamples(const Vector<f32>& samples) = 0;
  // The client's sample source: whether it is active, and this frame's sample.
  virtual bool ClientSampleActive() const = 0;
  virtual f32 ClientSample() const = 0;
  // A level reset: the objects waiting to be sent or created are dropped with the level.
  virtual void ClearPendingObjects() = 0;

  // The level road's side. A network system without a level hand-shake keeps these defaults.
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
  // The client's remote call "ReportLoadingTime": the duration of its level load in seconds.
  virtual void ReportLoadingTime(f32) {}

  // The installed network system, or null.
  static NetworkSystem* Get();
  static void Set(NetworkSystem* network);
  // Active and acting as server.
  static bool IsServerActive();
};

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
