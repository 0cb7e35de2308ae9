// The sockets a car part offers to the parts mounted on it, as the car parts' socket component will
// answer (none installed until it exists: no part has sockets, so a socket design builds only its
// cabin). Groups: 0 weapons, 1 wheels, 3 the other mounted parts.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class EngineEntity;
struct Transform;

class CarPartSockets {
 public:
  virtual ~CarPartSockets() = default;
  // The placement, relative to `parent`, of its socket `index` (0-based) in `group`; false when the
  // parent has no such socket or the socket is disabled.
  virtual bool SocketTransform(const EngineEntity& parent, u32 group, u32 index, Transform& out) = 0;

  static CarPartSockets* Get() { return s_instance; }
  static void Install(CarPartSockets* sockets) { s_instance = sockets; }

 private:
  static inline CarPartSockets* s_instance = nullptr;
};
