// Usable objects and their users.
//
// `UsableComponent` marks an object that players may use (switches, pick-ups, bomb sites, doors) and
// holds who may use it now; `InteractionUserComponent` marks an entity that may use such objects (a
// car or a character on foot). `UsableObjectsSystem` is the per-world system that each frame finds for
// every user the one object it may use now and records the user in that object's list of current
// users. The objects sit in a dynamic AABB tree (two leaf sets: objects updated at least once, and
// objects just inserted) so that a user's search looks only at objects near it. The searches of an
// authority run on the task graph in batches of 4 when there are more than 3 users; they only read
// the tree and the entities and each writes only its own user's result. Main thread otherwise.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/ComponentStorages.h"

class BitStreamDelta;
class ScriptTable;
struct btDbvtNode;
struct btDbvt;
struct UsableProxy;

namespace Durnvale {
enum class EInteractionUserType : i32 { Car = 0, Character = 1, All = 2 };
}
// Registers the enumeration with the reflection registry; a second call changes nothing.
void RegisterInteractionUserType();

// One user's use of an object: running until its finish time, then done until the user leaves.
struct UseAttempt {
  EntityHandle user = kNoEntityHandle;
  f64 finish = 0.0;  // game time
  bool done = false;
};

struct UsableComponent {
  static constexpr u32 kMaxUsers = 16;
  static constexpr u32 kMaxWaitCars = 4;
  static constexpr u32 kMaxAttempts = 16;
  static constexpr u32 kMaxCandidates = 32;
  static constexpr u32 kAllPlayers = 0xFFFFFFFFu;
  // Runs once per completed use with the owner and the user (set by owner code).
  using OnUsed = void (*)(void* context, EngineEntity& owner, EntityHandle user);

  EngineEntity* entity = nullptr;
  Durnvale::EInteractionUserType userType = Durnvale::EInteractionUserType::Car;
  i32 useMode = 0;
  f32 useTime = 3.0f;
  f32 useRadius = 10.0f;
  f32 cooldown = 0.0f;
  bool useTimerIndividual = false;
  bool priority = false;  // bomb sites: found before any nearer plain object
  bool useOnlyOne = false;
  bool staticOnly = true;
  i32 exclusiveUser = -1;  // player slot that holds the object alone, -1 none
  u32 enabledMask = kAllPlayers;
  u32 inUseMask = 0;
  f64 useTimes[32] = {};       // per slot: game time from which it may use the object again
  f64 progressTimes[32] = {};  // per slot: game time at which its use completes, 0 none
  String title;
  String message;
  bool hideHint = false;
  bool showLootWnd = false;
  bool oneAtATime = false;
  u32 progressColor = 0xFFFFFFFFu;                    // ARGB
  u32 icon = 0;                                       // name table id, 0 none
  InlineVector<EntityHandle, kMaxWaitCars> waitCars;  // users excluded until they leave (cars that must go first)
  InlineVector<EntityHandle, kMaxUsers> users;        // current candidates, rebuilt every frame
  InlineVector<UseAttempt, kMaxAttempts> attempts;
  UsableProxy* proxy = nullptr;
  OnUsed onUsed = nullptr;
  void* onUsedContext = nullptr;

  // Slots outside 0..31 stand for every player and may always use it; a slot may when its enabled
  // bit is set, its use time has passed and no other slot holds the object exclusively.
  bool IsUsableBy(i32 slot) const;
  bool IsPlayerAllowed(i32 slot) const { return IsUsableBy(slot); }
  // Seconds until the use timer of player slot `index` (0..31) runs out; 0 once it has.
  f32 GetTimerLeft(u32 index) const;
  // Whether the candidate may use the object now: it has a player slot the object allows, it is live,
  // authoritative and on one of the owner's layers, and in the hold modes it holds the input asked for
  // (through the installed hook; other entities never do).
  bool CanUse(const EngineEntity* candidate) const;
  // The server's frame step (nothing on a replica or for a removed owner): the candidates this frame
  // start, keep or drop their attempts; a finished attempt sets its player's cooldown and tells the
  // user's handler, the rules, the script and the owner's callback once; then the users mask and the
  // progress times. The storage runs it for every record each frame.
  void Update();
  void Update(f32) { Update(); }
  // Replaces the callback (null: none).
  void SetOnUsed(OnUsed callback, void* context) {
    onUsed = callback;
    onUsedContext = context;
  }
  // A hangar visitor greets by horn: 0.75 s within editor_visitorGreetingDistance, no cooldown, the
  // visitor's title (the plain one without a name) and message, no loot window.
  void ConfigureForHangarVisitor(StringView visitorName);
  // The definition's keys ("user_type", "use_radius", "use_time", "use_cooldown" or the older
  // "cooldown", the hold flags "use_hold_button", "use_hold_horn", "use_wait_seen" or the older
  // "use_mode", "use_message_title", "use_message", "use_timer_individual", "use_only_one",
  // "use_one_at_a_time", "use_hide_hint", "use_show_loot_wnd", "use_icon", "use_progress_color",
  // "static_only" false when absent); bad values are logged and keep their defaults.
  void InitFromDef(const ScriptTable& table, StringView defName);
  // The state a client needs: enabled mask, in-use mask, the exclusive user.
  void WriteClientState(BitStreamDelta& stream) const;
  bool ReadClientState(BitStreamDelta& stream);
  // The state a HUD needs, as the client in player slot `clientSlot` (-1: none, which gets every
  // slot) sees it. Times travel as absolute server game times, 0 for none.
  void WriteNetState(i32 clientSlot, BitStreamDelta& stream) const;
  // Reads what WriteNetState wrote; the reader's own individual-timer setting decides the layout.
  // Times come back in local game time (serverTime: the server game time of the snapshot being
  // read). A bad record is logged, fails the stream and changes nothing.
  bool ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localNow);
  // Releases the proxy through the world's system.
  void Cleanup();

  static u32 s_typeId;
  static ComponentKind s_kind;
};
// Updated each frame; replicated (adding or removing one asks for the owner's network sync).
using UsableComponentType = ComponentType<UsableComponent, ComponentStorageKind::Pooled, 64, true, true>;

// The usable channel of an entity's snapshot for the client in player slot `clientSlot` (-1: none):
// one bit telling whether the entity has a usable record, then the record as that client sees it.
void WriteUsableSnapshot(const EngineEntity& entity, i32 clientSlot, BitStreamDelta& stream);
// The client's side. A record that comes lands in the entity's own, made from its definition when it
// has none (the definition decides the record's layout); a cleared bit removes the entity's record.
// A bad record is logged, fails the stream and leaves the entity as it was. After an applied record
// the game interface hears of it (GameplayHooks::usableRefreshed). serverTime: the server game time
// the snapshot carries; localNow: this machine's game time.
bool ReadUsableSnapshot(EngineEntity& entity, BitStreamDelta& stream, f64 serverTime, f64 localNow);
// The record alone (what UsableComponent::WriteNetState wrote), for a snapshot that tells presence
// its own way; the record is made from the definition when the entity has none.
bool ReadUsableRecord(EngineEntity& entity, BitStreamDelta& stream, f64 serverTime, f64 localNow);

// A user's reach bound for the search over a handful of objects and the local bounds and scale it
// was made from (written by that search only; NaN matches nothing, so the first search makes it).
struct UserReach {
  Vec3 lo{kNaN, kNaN, kNaN};
  Vec3 hi{kNaN, kNaN, kNaN};
  Vec3 scale{kNaN, kNaN, kNaN};
  f32 r = 0.0f;
  static constexpr f32 kNaN = __builtin_nanf("");
};

struct InteractionUserComponent {
  EngineEntity* entity = nullptr;
  Durnvale::EInteractionUserType userType = Durnvale::EInteractionUserType::Car;
  EntityHandle found = kNoEntityHandle;
  UserReach reach;

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using InteractionUserComponentType = ComponentType<InteractionUserComponent, ComponentStorageKind::Pooled, 16>;

// Registers both component types (after the entity core's).
void RegisterUsableComponentTypes();

class UsableObjectsSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kBatch = 4;
  static constexpr f32 kMoveThreshold = 0.1f;
  static constexpr f32 kRefitMargin = 0.001f;
  // Up to this many objects a search tests each proxy's box in turn instead of walking the trees.
  static constexpr u32 kLinearLimit = 8;

  UsableObjectsSystem();
  ~UsableObjectsSystem() override;
  void Initialize(EntityWorld& world) override { m_world = &world; }
  void Update(const WorldSystemContext&) override { Update(); }
  void Update();

  void RefreshProxies();
  void MatchUsers();
  void FindObjectForUser(InteractionUserComponent& user) const;
  // The same search, answering the found object's component (null: none).
  UsableComponent* Search(InteractionUserComponent& user) const;
  // The proxy of a usable component that goes.
  void ReleaseProxy(UsableProxy* proxy);

  // The world's system, or null.
  static UsableObjectsSystem* Of(const EntityWorld* world);

  // While `Game.UsableObjects.Debug` is on: every usable object the view may see (its bounding
  // sphere) draws its own debug view into `view` (an entity debug view, see DebugDrawView::Of).
  void DrawDebug(void* view) const;

  // Whether the last MatchUsers ran as a parallel job.
  bool LastMatchParallel() const { return m_lastParallel; }
  u32 ProxyCount() const { return m_proxyCount; }
  u32 NewProxyCount() const { return m_newCount; }

  struct Query {
    const EngineEntity* user = nullptr;
    Durnvale::EInteractionUserType userType = Durnvale::EInteractionUserType::Car;
    i32 player = -1;  // the user's player index, looked up when a candidate first needs it
    bool playerKnown = false;
    f32 bestDistSq = 3.4028235e38f;
    UsableComponent* best = nullptr;
    bool bestIsPriority = false;
  };
  // The candidate rule shared with every other search of the same question; always true.
  static bool TestCandidate(Query& query, UsableComponent& object);
  // The world box around the user's bounds.
  static void UserBox(const EngineEntity& user, Vec3& minimum, Vec3& maximum);

 private:
  // The bodies of RefreshProxies, MatchUsers and Search, inline in the frame's Update.
  void RefreshProxiesOf(UsableComponentType::Storage& storage);
  void MatchUsersNow();
  UsableComponent* SearchNow(InteractionUserComponent& user) const;
  bool QueryTree(const btDbvt& set, const Vec3& minimum, const Vec3& maximum, Query& query) const;
  // The search over at most kLinearLimit proxies: each proxy's box in turn.
  void SearchFew(const EngineEntity& user, UserReach& cache, Query& query) const;
  EntityWorld* m_world = nullptr;
  btDbvt* m_setA = nullptr;  // updated at least once
  btDbvt* m_setB = nullptr;  // just inserted
  ObjectPool m_proxyPool;
  u32 m_proxyCount = 0;
  u32 m_newCount = 0;
  bool m_treeDirty = false;
  bool m_wasEmpty = false;
  bool m_lastParallel = false;
  Vector<UsableComponent*> m_found;  // per user of the last match
  Vector<UsableProxy*> m_allProxies;
};

// The interaction user's found object, or null.
EngineEntity* FoundUsableObject(const InteractionUserComponent& user);
