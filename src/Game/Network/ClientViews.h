// What the battle server knows of each client's view while it writes that client's snapshot: the
// camera, the player slot the client follows, and the client whose snapshot is being written. The
// snapshot writer publishes them; replicated entities read them to decide how much a client gets.
// Server game thread, during snapshot writing.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

struct ClientViewRecord {
  i32 playerIndex = 32;  // the client's player slot; 32 none
  Vec3 cameraPosition;
  Vec3 cameraForward{0.0f, 0.0f, -1.0f};
  i32 followedSlot = -1;     // the player slot the client follows, -1 none
  u32 followedEntity = 0xFFFFFFFFu;  // its entity handle, none
  bool followsPlayer = false;
};

struct ClientViewService {
  // The view of a client's player slot (0..31), null when unknown.
  const ClientViewRecord* (*viewOf)(i32 playerIndex) = nullptr;
  // The view of the client whose snapshot is being written, null outside snapshot writing.
  const ClientViewRecord* (*current)() = nullptr;
};
ClientViewService& ClientViews();

// The snapshot writer marks the client whose snapshot it writes for as long as it writes it, so that
// the installed `current` can answer with that client's view.
class ClientViewWriting {
 public:
  explicit ClientViewWriting(i32 playerIndex);
  ~ClientViewWriting();
  ClientViewWriting(const ClientViewWriting&) = delete;
  ClientViewWriting& operator=(const ClientViewWriting&) = delete;
  // The client being written, 32 outside snapshot writing.
  static i32 Client();

 private:
  i32 m_previous;
};
