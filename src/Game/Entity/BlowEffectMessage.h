// How an entity blew up, and the game message that carries a server's blow effect to its clients.
//
// An entity without network id plays its blow effect on each machine (`PlayLocal`); a replicated one
// is blown up by the server, which plays it and broadcasts message 167 (`PlayAndBroadcast`); clients
// play it when the message arrives (`OnMessage`). The playing itself (pieces, particles, sounds) is
// the blow effects' own and reaches this code as the installed player. The message holds no blow
// table: receivers play the one of the definition with the given index. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"

class BitStream;
class EngineEntity;
class EntityWorld;
class ScriptTable;
struct EntityDef;

struct BlowEffectParams {
  Vec3 center{0, 0, 0};
  Vec3 direction{0, 0, 0};  // unit, or zero for none
  f32 force = 0.0f;
  f32 innerRadius = 0.0f;
  f32 outerRadius = 0.0f;
  Vec3 velocity{0, 0, 0};
  bool suicide = false;
  bool breakable = false;
  bool dust = false;
  bool inAir = false;

  void Write(BitStream& stream) const;
  // False when the stream ends before the fields do; `out` then holds zeros.
  static bool Read(BitStream& stream, BlowEffectParams& out);
};

// Everything the blow effect player is handed.
struct BlowEffectPlay {
  EntityWorld* world = nullptr;
  u32 layer = 1;
  const ScriptTable* table = nullptr;
  const EntityDef* def = nullptr;
  u32 skin = 0;  // name id, 0 for the empty name
  Transform transform;
  Vec3 extents{0, 0, 0};
  Vec3 centre{0, 0, 0};
  BlowEffectParams params;
  bool localPlayer = false;
  f32 zoom = 0.0f;
  bool nearFade = false;
  u32 fadeGroup = 0;
  EngineEntity* entity = nullptr;  // null on a client whose copy is gone
};

namespace BlowEffects {
constexpr u8 kMessageId = 167;
// The bits of the message: 8 + 16 + 64 + 32 + 96 + 64 + 64 + 64 + 32 + 96 + 48 + 4 + (17 or 33) + 32.
constexpr u32 MessageBits(bool wideNetworkId) { return 620u + (wideNetworkId ? 33u : 17u); }

using Player = void (*)(const BlowEffectPlay& play);
// The blow effects' player (none: nothing is played).
void SetPlayer(Player player);
// The network side: whether this machine serves clients, and the broadcast of a message (none: a
// lone machine that plays and sends nothing).
using Broadcaster = bool (*)(const BitStream& message);
void SetBroadcaster(Broadcaster broadcaster);

void PlayLocal(EngineEntity* entity, const BlowEffectParams& params, const ScriptTable* table);
// Server side of a replicated entity (a replica is a broken invariant); `def` null: its own.
void PlayAndBroadcast(EngineEntity* entity, const BlowEffectParams& params, const EntityDef* def);
// Writes the message for the entity (id included).
void WriteMessage(BitStream& out, EngineEntity* entity, const BlowEffectParams& params, const EntityDef* def);
// The client's reading, with the stream after the id. A message that does not read whole is logged
// and dropped; an index outside the definitions is dropped silently. True when it was played.
bool OnMessage(BitStream& stream, EntityWorld* world);
// Statistics of the sent messages: how many and their bits ("Msg|EntityBlowEffect").
u64 SentBits();
}  // namespace BlowEffects

// The blow effect of an entity that is blown up or killed: a networked entity's authority plays it and
// sends it to the clients, anywhere else it is played where the entity is (null: nothing).
void PlayEntityBlowEffect(EngineEntity* entity, const BlowEffectParams& params);
