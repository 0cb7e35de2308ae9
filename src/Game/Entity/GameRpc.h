// Named remote calls of the game (game message 164): a 32-bit hash of the call's name, then the call's
// arguments. Each call is a static registration on one of two lists — calls the server sends to its
// clients (handled on a client) and calls a client sends to the server (handled on the server, with the
// sender's client number). At game start `GameRpcManager::BuildIndexes` indexes both lists by hash;
// a received message is dispatched through them.
//
// The hash is FNV-1a 32 over every byte of the name, each byte sign-extended to 32 bits before the
// exclusive-or; for ASCII names it equals plain FNV-1a 32.
//
// Arguments are read in the order the sender wrote them, by the call's argument text (below); a call
// addressed to an entity starts with the target's network id, and the target must be a `BaseEntity` of
// the call's declared class. Received data never stops the program: a short message, a list count
// that the bits left cannot hold, or a transform that does not unpack to a valid one drops the call with
// an error naming the call; an unknown hash or a missing target is logged and dropped as well.
//
// Handlers live in cells that start empty; the owning classes fill them. A call whose cell is empty is
// read in full (so it is checked) and then dropped without a word.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Math/Transform.h"
#include "Core/Text/String.h"

class BitStream;
class EngineEntity;
struct ClassDescriptor;

namespace Game {
// A reference to an entity of the current level: {kind 0, level serial, index}; index -1 for none.
struct EntityReference {
  u8 kind = 0;
  u32 levelSerial = 0;
  i32 index = -1;
};
constexpr EntityReference kNoEntityReference = {0, 0xFFFFFFFFu, -1};
// Kind 1 with the handle for an entity without network id, kind 0 with the level serial and the network
// id for one with; none for null or a removed entity.
EntityReference MakeEntityReference(const EngineEntity* entity);
// The live (not removed) entity it names: kind 1 by handle, kind 0 by network id while its level serial
// is the current one; null for index -1, any other kind, or otherwise.
EngineEntity* ResolveEntityReference(const EntityReference& reference);
}  // namespace Game

enum class RpcSide : u8 { ToClient, ToServer };

// The arguments of one received call, filled by the invoker in wire order (each kind in its own array).
struct RpcCall {
  static constexpr u32 kMaxFixed = 4;
  const struct GameRpcNode* node = nullptr;
  EngineEntity* target = nullptr;  // calls addressed to an entity
  i32 clientNum = -1;              // calls handled on the server
  u32 u32s[kMaxFixed]{};
  u64 u64s[2]{};
  bool bit = false;
  Game::EntityReference entities[2];
  Transform transform;
  String strings[2];
  // Lists (after a var-u32 count): {entity, transform} pairs or triples of u32.
  struct Projectile {
    Game::EntityReference entity;
    Transform transform;
  };
  Projectile* projectiles = nullptr;
  struct Triple {
    u32 v[3];
  };
  Triple* triples = nullptr;
  u32 listCount = 0;
  // Calls whose record the handler reads itself get the stream, positioned after the hash.
  BitStream* rest = nullptr;
};

struct RpcHandlerCell {
  void (*handler)(const RpcCall& call) = nullptr;
  i32 adjustment = 0;
};

// Argument text, one letter per value: N network id of the target (first), U u32, Q u64, V var-u32,
// B bit, S string, E entity index, T transform; "(ET)" and "(UUU)" after a V repeat that group V
// times; R hands the rest of the stream to the handler.
struct GameRpcNode {
  const char* name;
  u32 hash;
  RpcSide side;
  const char* arguments;
  const char* targetClass;  // null: the call resolves no entity
  RpcHandlerCell* cell;
  GameRpcNode* next;
  const ClassDescriptor* resolvedClass;  // set by BuildIndexes
};

// A static registration: pushes the node on its side's list before main.
class GameRpcRegistration {
 public:
  GameRpcRegistration(const char* name, RpcSide side, const char* arguments, const char* targetClass,
                      RpcHandlerCell* cell);
  GameRpcRegistration(const GameRpcRegistration&) = delete;
  GameRpcRegistration& operator=(const GameRpcRegistration&) = delete;
  GameRpcNode node;
};

namespace GameRpcManager {
u32 RpcHash(StringView name);
// Indexes both lists by hash and resolves the declared classes; a second call rebuilds. Two calls of
// one side with one hash are a broken invariant.
void BuildIndexes();
const GameRpcNode* Find(RpcSide side, u32 hash);
u32 CallCount(RpcSide side);
const GameRpcNode* CallAt(RpcSide side, u32 index);
// The level serial put into entity references read from calls.
void SetLevelSerial(u32 serial);
u32 LevelSerial();
// One message 164 (positioned at the hash). True when a handler ran.
bool ClientReceive(BitStream& message);
bool ServerReceive(BitStream& message, i32 clientNum);
}  // namespace GameRpcManager
