/*
 * Receives remote calls and converts between entities and entity references. Registrations link
 * their nodes into one list per side during static initialisation, and BuildIndexes later resolves
 * target classes and sorts the nodes by hash. A message passes from Receive, which reads the hash
 * and finds the node, to Invoke, which reads and checks the target, then to ReadArguments, which
 * fills an RpcCall, and last to the handler in the node's cell. All stages consume the same
 * stream, so their order is the message layout. The indexes and the level serial are shared
 * without locks.
 */
#include "Game/Entity/GameRpc.h"

#include <algorithm>
#include <vector>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Hash.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/BaseEntity.h"

namespace {
// Constant initialisation makes these null before any constructor runs, so registrations in other
// files can link themselves in whatever order the files are initialised.
GameRpcNode* g_lists[2] = {nullptr, nullptr};

struct IndexEntry {
  u32 hash;
  GameRpcNode* node;
};
std::vector<IndexEntry> g_index[2];
u32 g_levelSerial = 0;

// The fewest bits one element of a list group can take: a count that these cannot cover is a lie.
u32 MinimumBits(char letter) {
  switch (letter) {
    case 'N':
    case 'U': return 32;
    case 'Q': return 64;
    case 'V': return 9;
    case 'B': return 1;
    case 'S': return 8;
    case 'E': return 17;
    case 'T': return 64 + 32 + 96;
    // A letter without a known minimum adds nothing, which only loosens the count check.
    default: return 0;
  }
}

// The message carries only the index; the serial is the one given to SetLevelSerial. A network
// reference resolves only while its serial equals EntityList::LevelSerial(), so the two must be
// kept in step.
Game::EntityReference ReadEntity(BitStream& s) {
  Game::EntityReference r;
  r.levelSerial = g_levelSerial;
  r.index = s.ReadCompactIndex();
  return r;
}

void ReadError(const GameRpcNode& node, const char* what) {
  CORE_LOG(LOG_ERROR, "GameRpcManager: call '%s' dropped: %s", node.name, what);
}

// Reads the call's arguments after the target; false drops the call.
// A call's list lives on the stack while it runs: a character's volley (at most eight pellets) takes
// no heap memory; a longer list moves to the heap.
using ProjectileList = InlineVector<RpcCall::Projectile, 8>;
using TripleList = InlineVector<RpcCall::Triple, 8>;

// Follows the letters from left to right, each reading where the last one stopped, so they must
// match the sender's order. Letters of one kind fill successive slots: "ESS" fills entities[0],
// strings[0] and strings[1]. The lists belong to the caller because the call points into them and
// they must outlive the handler.
bool ReadArguments(const GameRpcNode& node, BitStream& s, RpcCall& call, ProjectileList& projectiles,
                   TripleList& triples) {
  u32 nU = 0, nQ = 0, nE = 0, nS = 0;
  for (const char* p = node.arguments; *p; ++p) {
    switch (*p) {
      case 'N': break;  // the target, read before
      case 'U':
        CORE_CHECK(nU < RpcCall::kMaxFixed);
        call.u32s[nU++] = s.ReadUInt32Value();
        break;
      case 'Q':
        CORE_CHECK(nQ < 2);
        call.u64s[nQ++] = s.Read64Value();
        break;
      // A flag the sender left off the end reads as false: the call still runs.
      case 'B': call.bit = s.BitsLeftToRead() > 0 && s.ReadBool(); break;
      case 'E':
        CORE_CHECK(nE < 2);
        call.entities[nE++] = ReadEntity(s);
        break;
      case 'S':
        CORE_CHECK(nS < 2);
        if (!s.ReadString(call.strings[nS++])) return ReadError(node, "string ends early"), false;
        break;
      case 'T':
        if (!s.ReadTransform(call.transform)) return ReadError(node, "bad transform"), false;
        break;
      // The handler reads the rest of the stream itself, so no letter may follow this one. Those
      // reads happen after the check at the end of this function, so the handler has to test them
      // on its own.
      case 'R': call.rest = &s; break;
      case 'V': {
        const u32 n = s.ReadVarUInt32();
        if (!s.m_allReadOk) return ReadError(node, "message ends early"), false;
        const char* group = p + 1;
        CORE_CHECK(*group == '(');
        const char* close = group;
        u32 groupBits = 0;
        while (*++close != ')') groupBits += MinimumBits(*close);
        // The check comes before Resize so that a false count cannot request a huge list. A group
        // "(UUU)" needs 96 bits, so 1000 remaining bits allow at most 10 elements. The product is
        // 64-bit because 44739243 × 96 would wrap to 32 in 32 bits and pass.
        if (static_cast<u64>(n) * groupBits > s.BitsLeftToRead())
          return ReadError(node, "count exceeds the message"), false;
        // Only two group shapes are read: an entity with a transform, or three integers. A group
        // of another shape needs its own branch here.
        const bool pairs = group[1] == 'E';
        if (pairs)
          projectiles.Resize(n);
        else
          triples.Resize(n);
        for (u32 i = 0; i < n; ++i) {
          if (pairs) {
            projectiles[i].entity = ReadEntity(s);
            if (!s.ReadTransform(projectiles[i].transform)) return ReadError(node, "bad transform"), false;
          } else {
            for (u32 k = 0; k < 3; ++k) triples[i].v[k] = s.ReadUInt32Value();
          }
        }
        call.listCount = n;
        // Taken after Resize, which may have moved the list to the heap.
        call.projectiles = pairs ? projectiles.begin() : nullptr;
        call.triples = pairs ? nullptr : triples.begin();
        // Leaves p on the closing parenthesis, so the loop's increment moves past the group;
        // otherwise its letters would be read again as single arguments.
        p = close;
        break;
      }
      default: CORE_CHECK(false);
    }
  }
  // The integer and entity reads above are not checked one by one; this single test catches a
  // failure in any of them.
  if (!s.m_allReadOk) return ReadError(node, "message ends early"), false;
  return true;
}

// A call naming an entity this side does not have repeats with every update of its sender: said once
// per call and network id (the most recent 64 such pairs are remembered).
bool FirstMissingTarget(const GameRpcNode& node, u32 networkId) {
  struct Seen {
    const GameRpcNode* node;
    u32 networkId;
  };
  static Seen seen[64] = {};
  static u32 next = 0;
  for (const Seen& e : seen)
    if (e.node == &node && e.networkId == networkId) return false;
  // Replaces the oldest pair once the array is full: the 65th pair takes slot 0, and the pair it
  // displaces would be reported again. Zeroed slots never match, since the address of a node is
  // not null.
  seen[next] = {&node, networkId};
  next = (next + 1) % 64;
  return true;
}

// Returns true only when a handler ran. A target of the wrong class, or a target class that the
// registry did not know, is treated like a missing entity.
bool Invoke(const GameRpcNode& node, BitStream& s, i32 clientNum) {
  RpcCall call;
  call.node = &node;
  call.clientNum = clientNum;
  ProjectileList projectiles;
  TripleList triples;
  if (node.targetClass) {
    const u32 networkId = s.ReadUInt32Value();
    if (!s.m_allReadOk) return ReadError(node, "message ends early"), false;
    EngineEntity* entity = EntityList::GetByNetworkId(networkId);
    if (!entity || !entity->IsA(BaseEntity::s_class) || !node.resolvedClass || !entity->IsA(*node.resolvedClass)) {
      // The arguments are still read, so the message is consumed whole.
      ReadArguments(node, s, call, projectiles, triples);
      if (FirstMissingTarget(node, networkId))
        CORE_LOG(LOG_WARNING, "RPC error: No such entity with networkId=%d", static_cast<i32>(networkId));
      return false;
    }
    call.target = entity;
  }
  if (!ReadArguments(node, s, call, projectiles, triples)) return false;
  // A call nobody handles is dropped without a log line, after its arguments have been read.
  if (!node.cell || !node.cell->handler) return false;
  node.cell->handler(call);
  return true;
}

bool Receive(RpcSide side, BitStream& message, i32 clientNum) {
  const u32 hash = message.ReadUInt32Value();
  if (!message.m_lastReadOK) {
    CORE_LOG(LOG_ERROR, "GameRpcManager: message without a call hash");
    return false;
  }
  const GameRpcNode* node = GameRpcManager::Find(side, hash);
  if (!node) {
    if (side == RpcSide::ToClient)
      CORE_LOG(LOG_ERROR, "GameRpcManager::CL_OnReceive. Got unknown Rpc hash = %x", hash);
    else
      CORE_LOG(LOG_ERROR, "GameRpcManager::SV_OnReceive. Got unknown Rpc hash = %x", hash);
    return false;
  }
  return Invoke(*node, message, clientNum);
}
}  // namespace

// Puts the node at the head of its side's list, so the list runs in reverse order of registration.
// Only pointers are kept: the strings, the cell and this object must live as long as the list is
// used. The last field, the resolved class, waits for BuildIndexes.
GameRpcRegistration::GameRpcRegistration(const char* name, RpcSide side, const char* arguments, const char* targetClass,
                                         RpcHandlerCell* cell) {
  GameRpcNode*& head = g_lists[static_cast<u32>(side)];
  node = {name, GameRpcManager::RpcHash(StringView(name)), side, arguments, targetClass, cell, head, nullptr};
  head = &node;
}

namespace GameRpcManager {
u32 RpcHash(StringView name) { return Fnv1a32(name); }  // sign-extended bytes, as the calls are hashed

// May run again, as each index is cleared first. Classes registered after a run stay unresolved
// until the next one.
void BuildIndexes() {
  for (u32 side = 0; side < 2; ++side) {
    std::vector<IndexEntry>& index = g_index[side];
    index.clear();
    for (GameRpcNode* n = g_lists[side]; n; n = n->next) {
      n->resolvedClass = n->targetClass ? ClassRegistry::FindByName(n->targetClass) : nullptr;
      index.push_back({n->hash, n});
    }
    std::sort(index.begin(), index.end(), [](const IndexEntry& a, const IndexEntry& b) { return a.hash < b.hash; });
    // Sorting puts equal hashes side by side, so comparing neighbours finds every collision. The
    // same name may exist on both sides, because each side has its own index.
    for (size_t i = 1; i < index.size(); ++i) CORE_CHECK(index[i - 1].hash != index[i].hash);
  }
}

const GameRpcNode* Find(RpcSide side, u32 hash) {
  const std::vector<IndexEntry>& index = g_index[static_cast<u32>(side)];
  auto it = std::lower_bound(index.begin(), index.end(), hash, [](const IndexEntry& e, u32 h) { return e.hash < h; });
  // lower_bound gives the first entry not below the hash, which may be the end or a larger hash,
  // so both are tested.
  return it != index.end() && it->hash == hash ? it->node : nullptr;
}

u32 CallCount(RpcSide side) { return static_cast<u32>(g_index[static_cast<u32>(side)].size()); }
// The position follows the sorted hashes, not the order of registration.
const GameRpcNode* CallAt(RpcSide side, u32 index) {
  const std::vector<IndexEntry>& entries = g_index[static_cast<u32>(side)];
  return index < entries.size() ? entries[index].node : nullptr;
}

void SetLevelSerial(u32 serial) { g_levelSerial = serial; }
u32 LevelSerial() { return g_levelSerial; }

bool ClientReceive(BitStream& message) { return Receive(RpcSide::ToClient, message, -1); }
bool ServerReceive(BitStream& message, i32 clientNum) { return Receive(RpcSide::ToServer, message, clientNum); }
}  // namespace GameRpcManager

namespace Game {
// An entity without a network id is named by its local handle as kind 1, whose serial is not
// checked on resolving. Others become kind 0, with the network id and the current level serial.
EntityReference MakeEntityReference(const EngineEntity* entity) {
  if (!entity || entity->IsRemoved()) return kNoEntityReference;
  if (entity->NetworkId() == kNoNetworkId) return EntityReference{1, 0xFFFFFFFFu, static_cast<i32>(entity->Handle())};
  return EntityReference{0, EntityList::LevelSerial(), static_cast<i32>(entity->NetworkId())};
}

// A kind 0 reference with serial 7 and id 42 gives null once the level serial is 8, even if id 42
// is in use again. Removed entities give null too, matching MakeEntityReference.
EngineEntity* ResolveEntityReference(const EntityReference& reference) {
  EngineEntity* e = nullptr;
  // Only the two kinds this side writes name an entity; any other kind (a peer's stray byte) names none.
  if (reference.index == -1) return nullptr;
  if (reference.kind == 1)
    e = EntityIdTable::Get(static_cast<EntityHandle>(reference.index));
  else if (reference.kind == 0 && reference.levelSerial == EntityList::LevelSerial())
    e = EntityList::GetByNetworkId(static_cast<u32>(reference.index));
  return e && !e->IsRemoved() ? e : nullptr;
}
}  // namespace Game
