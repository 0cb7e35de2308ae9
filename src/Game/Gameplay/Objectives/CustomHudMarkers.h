// Custom HUD markers: the tactical marks players and the server's scripts put on the battle HUD
// (attack, defence, movement, attention), each an instance of a definition read from
// "gamedata/custom_hud_markers.xml".
//
// Sections:
//   [DEFS]   the definition table: loaded once, sorted by the name's stored FNV-1a hash (then bytes),
//            so that server and clients give every definition the same index, the index the wire
//            carries. Written only by the loader and `ClearDefs`; read-only while loaded.
//   [RULES]  which entities may carry a mark, the relationship of an entity to a team, the default
//            definition for a marker type (CustomHudMarkerRules.cpp).
//   [STORE]  the one store of a battle: 128 user markers (players place and take back) and 64 system
//            markers (the scripts place for teams), kept in place. Only the authority changes them;
//            `SV_Update` ends markers whose owner, target or time is gone, every frame.
//   [WIRE]   the client requests 200 (set) and 201 (remove), the server's 200 (marker set) and the
//            store's snapshot record (CustomHudMarkerNet.cpp; docs/custom-hud-markers-wire.md).
//
// What the store asks of the running game (network role, clock, players' cars, which entities are
// cars, sends, the UI's notification) goes through `CustomHudMarkerHooks`; the program installs its
// own, tests their own per store. Main thread only, no locks; the loader runs on a worker while
// nothing reads the table.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Memory/GlobalSystem.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/SnapshotStaticObjects.h"

class BitStream;
class EngineEntity;
class XmlDocument;

// ---- [DEFS] ----

enum class CustomHudMarkerType : u32 { attack = 0, defence = 1, movement = 2, attention = 3, none = 4 };
enum class CustomHudMarkerTargetType : u32 { coordinates = 0, entity = 1, none = 2 };

// Relationship kinds of the relationship table and their bits in a definition's mask.
constexpr u32 kMarkerRelationFriend = 0;
constexpr u32 kMarkerRelationNeutral = 1;
constexpr u32 kMarkerRelationEnemy = 2;
constexpr u32 kMarkerRelationAny = 3;  // "any" where a function takes a kind

struct CustomHudMarkerDef {
  SharedString name;
  u32 index = 0xFFFFFFFFu;  // position in the sorted table
  CustomHudMarkerType markerType = CustomHudMarkerType::none;
  CustomHudMarkerTargetType targetType = CustomHudMarkerTargetType::none;
  u32 relationship = 0xFFFFFFFFu;  // bit 0 friend, 1 neutral, 2 enemy; all bits: every one
  f32 duration = 0.0f;             // seconds; 0 or less: the mark does not expire
  bool canBeRemoved = true;
  String quickMsg;
  String quickMsg_base;
  u32 ico = 0;  // name-table ids; 0 is the empty name
  u32 effectIco = 0;
  u32 color = 0;
  String chatMsg;
  u32 sound = 0;
  String voiceSound;
  f32 min_pos_delta = 0.0f;
  u32 hud_template = 0;
  u32 hud_template_outside = 0;
  Vector<u32> map_template_list;
};

const char* CustomHudMarkerTypeText(CustomHudMarkerType type);  // "" for none
// The type whose text equals `text` in full (case counts), else none.
CustomHudMarkerType ParseCustomHudMarkerType(StringView text);
CustomHudMarkerTargetType ParseCustomHudMarkerTargetType(StringView text);
// "friend|enemy" and the like: empty gives every bit, a piece that names no kind gives 0.
u32 ParseCustomHudMarkerRelationship(StringView text);

// True when the record has that marker and target type and every bit of `relationshipMask` (0: any).
// Otherwise one ERROR naming the record and what does not fit.
bool IsCustomHudMarkerDefFit(const CustomHudMarkerDef& def, CustomHudMarkerType markerType,
                             CustomHudMarkerTargetType targetType, u32 relationshipMask);

// ---- [RULES] ----

class CustomHudMarkerHooks;

// The relationship kind of the entity to the team: neutral without entity; a domination point stands
// for its owner (none: neutral).
u32 GetRelationshipToTeam(const EngineEntity* entity, i32 team);
// The teams markers exist for, by the rules' team layout (none without rules). Refilled each call.
const Vector<i32>& GetMarkerTeams(const CustomHudMarkerHooks& hooks);
// The bit of team t in a team mask: (t - 1) mod 32, so teams 0 and 32 share bit 31.
inline u32 MarkerTeamBit(i32 team) { return 1u << (u32(team - 1) & 31u); }
bool IsRelationshipFit(const CustomHudMarkerDef& def, const EngineEntity* entity, i32 team, bool log,
                       const CustomHudMarkerHooks& hooks);
bool TreatAsLandscape(const EngineEntity* entity);
bool CanMarkEntity(const EngineEntity* entity, i32 team, bool skipConcealment, bool checkConcealment,
                   const CustomHudMarkerHooks& hooks);
bool CanLocalPlayerMarkEntity(const EngineEntity* entity, bool checkConcealment, const CustomHudMarkerHooks& hooks);
bool CanPlayerUseMarkers(i32 slot, CustomHudMarkerType type, bool targetIsEntity, const CustomHudMarkerHooks& hooks);
CustomHudMarkerType GetDefaultMarkerTypeForEntity(const EngineEntity* entity, const CustomHudMarkerHooks& hooks);
// The local team: the local slot's group when set and in use, else 1.
i32 GetMarkerLocalTeam(const CustomHudMarkerHooks& hooks);

// What the receiving side's UI hears of a placement (or a failed attempt of the local player).
struct CustomHudMarkerNotice {
  i32 player = -1;  // -1: a system marker
  u32 markerDefIdx = 0xFFFFFFFFu;
  Vec3 position;
  Game::EntityReference target = Game::kNoEntityReference;
  u32 previousOwners = 0;
  bool failed = false;
  bool notificationWanted = false;
};

// The running game as the markers see it. The defaults read the network system, the frame clock, the
// player table and the entity tables; the game logic installs a subclass that knows the rest (the
// rules' team layout, which entities are cars, the replay flag, the UI).
class CustomHudMarkerHooks {
 public:
  virtual ~CustomHudMarkerHooks() = default;
  // A network client (the server's copy of the lists arrives by snapshot).
  virtual bool IsClient() const;
  virtual bool IsReplay() const { return false; }
  virtual bool IsNetworkActive() const;
  // This process's player slot, -1 for none.
  virtual i32 LocalSlot() const { return -1; }
  virtual f64 Now() const;
  // The gameplay rules' team layout; -1 without rules.
  virtual i32 TeamLayout() const;
  virtual bool PlayerHasCar(u32 slot) const;
  virtual bool IsCar(const EngineEntity& entity) const;
  // A car deployed or nested by another car.
  virtual bool IsSpawnedByCar(const EngineEntity& entity) const;
  virtual bool IsBombSite(const EngineEntity& entity) const { (void)entity; return false; }
  virtual EngineEntity* Resolve(const Game::EntityReference& reference) const;
  virtual Game::EntityReference ReferenceOf(const EngineEntity* entity) const;
  virtual EngineEntity* EntityOfHandle(i32 handle) const;
  virtual u32 LevelSerial() const;
  virtual void SendToServer(const BitStream& message);
  virtual void SendToClient(u32 slot, const BitStream& message);
  virtual void OnMarkerSet(const CustomHudMarkerNotice& notice) { (void)notice; }
};

// ---- [STORE] ----

struct CustomHudMarker {
  u32 markerDefIdx = 0xFFFFFFFFu;
  CustomHudMarkerType markerType = CustomHudMarkerType::none;
  CustomHudMarkerTargetType targetType = CustomHudMarkerTargetType::none;
  f64 created = 0.0;   // game seconds
  f32 lifetime = 0.0f; // seconds after `created`; 0: no end
  Vec3 position;
  Game::EntityReference target = Game::kNoEntityReference;
  bool isSystem = false;
  u32 id = 0xFFFFFFFFu;
  u32 owners = 0;  // user markers: bit = player slot
  u32 team = 0;    // user markers: the creator's relationship group
  u32 teams = 0;   // system markers: team mask (MarkerTeamBit)
};

class CustomHudMarkers : public SnapshotStaticObject, public GlobalSystem<CustomHudMarkers> {
 public:
  static constexpr u32 kMaxUserMarkers = 128;
  static constexpr u32 kMaxSystemMarkers = 64;
  static constexpr u32 kNoMarker = 0xFFFFFFFFu;
  static constexpr const char* kDefsPath = "gamedata/custom_hud_markers.xml";

  // Null hooks: the installed program hooks (or the defaults).
  explicit CustomHudMarkers(CustomHudMarkerHooks* hooks = nullptr) : m_hooks(hooks) {}

  // The program's hooks for stores made without their own (null: the defaults).
  static void SetProgramHooks(CustomHudMarkerHooks* hooks) { s_programHooks = hooks; }
  static CustomHudMarkerHooks& DefaultHooks();
  CustomHudMarkerHooks& Hooks() const;

  // -- [DEFS] (process-wide) --
  // Reads the definitions file and fills the table (the definition set runs it as one of its tasks).
  static void LoadDefs();
  // The file loader's result: fills, sorts and numbers the table, sets the loaded flag.
  static void OnDefsFileLoaded(bool success, const XmlDocument& document);
  static void ClearDefs();
  static bool DefsLoaded();
  // Before the table is loaded: ERROR and null (a reload in progress must not hand out records).
  static const CustomHudMarkerDef* FindDefByName(const SharedString& name);
  static const CustomHudMarkerDef* GetDefByIndex(u32 index);
  static u32 DefCount();
  // The default table's entry that fits, then its record (null with the ERRORs of each step).
  static const CustomHudMarkerDef* GetDefaultDefInternal(CustomHudMarkerType markerType,
                                                          CustomHudMarkerTargetType targetType,
                                                          const EngineEntity* entity, u32 relationship,
                                                          const CustomHudMarkerHooks& hooks);
  static const CustomHudMarkerDef* GetDefaultDefForEntity(const EngineEntity* entity, CustomHudMarkerType markerType,
                                                          const CustomHudMarkerHooks& hooks);

  // -- [STORE] server operations (nothing on a client) --
  void SV_SetUserMarker(i32 player, u32 markerDefIdx, const Vec3& position, const Game::EntityReference& target);
  void SV_RemoveUserMarker(i32 player, CustomHudMarkerType type);
  u32 SetSystemMakerInternal(const Vec3& position, i32 entityHandle, const SharedString& defName, i32 team,
                             bool notify, bool isEntity);
  void RemoveSystemMarkerById(u32 id, i32 team);
  void RemoveSystemMarkerByEntity(i32 entityHandle, i32 team);
  void RemoveAllSystemMarkers(i32 team);
  void SV_Update();
  void Reset();

  // -- [WIRE] client entry points (the HUD calls them for the local player) --
  bool SetUserMakerInternal(CustomHudMarkerType type, const Vec3& position, i32 entityHandle,
                            const SharedString& defName, bool isEntity, bool* applied = nullptr);
  bool RemoveUserMarker(CustomHudMarkerType type);
  void NotifyMarkerSet(i32 player, u32 markerDefIdx, i32 team, const Vec3& position,
                       const Game::EntityReference& target, u32 previousOwners, bool failed, bool wanted);
  // The message handlers: a client's 200/201 on the server (the slot is the sender's), the server's 200.
  void SV_OnSetUserMarkerMsg(u32 clientSlot, BitStream& message);
  void SV_OnRemoveUserMarkerMsg(u32 clientSlot, BitStream& message);
  void CL_OnMarkerSetMsg(BitStream& message);

  // Snapshot record (one channel, sent after a dirty mark).
  void Write(BitStreamDelta& stream) override;
  bool Read(const SnapshotContext& context, BitStreamDelta& stream) override;

  u32 UserCount() const { return m_userCount; }
  u32 SystemCount() const { return m_systemCount; }
  const CustomHudMarker& User(u32 i) const { return m_user[i]; }
  const CustomHudMarker& System(u32 i) const { return m_system[i]; }
  u32 NextMarkerId() const { return m_nextMarkerId; }
  void SetNextMarkerIdForTest(u32 id) { m_nextMarkerId = id; }
  // Dirty marks since creation (a replicating process also marks the snapshot table).
  u32 DirtyMarks() const { return m_dirtyMarks; }

 private:
  void MarkDirty();
  bool IsExpired(const CustomHudMarker& m, f64 now) const;
  bool EntityMarkable(const EngineEntity* e) const;
  void RemoveUserAt(u32 i);             // swap rule
  void RemoveSystemAt(u32 i);           // swap rule
  void RemoveEmptySystemMarkersStable();
  static bool ClearTeam(CustomHudMarker& m, i32 team);
  void FinishSystemRemoval(bool changed);
  u32 CreateSystemMarker(const CustomHudMarkerDef& def, const Vec3& position, const Game::EntityReference& target,
                         i32 team);
  u32 SetEntityMarkerForTeam(const CustomHudMarkerDef& def, const Game::EntityReference& target, i32 team);
  bool PlaceUserMarker(i32 player, const CustomHudMarkerDef& def, const Vec3& position,
                       const Game::EntityReference& target, u32& previousOwners);
  void ApplyPerPlayerLimit(i32 player, u32 placed, CustomHudMarkerType type);
  bool KeepUserMarker(const CustomHudMarker& m, f64 now) const;
  void SendMarkerSet(u32 slot, const CustomHudMarkerNotice& notice);

  // A marker's snapshot record as last made: the fields it was made from, its plain bits (laid out
  // as a stream's bytes) and the bits it writes against an equal baseline. While the marker at that
  // place still has those fields, a baseline that holds the plain bits takes the record whole.
  struct RecordForm {
    CustomHudMarker source;
    u8 plain[48] = {};
    u32 plainBits = 0;  // 0: none made
    u32 unchanged = 0;
    u32 unchangedBits = 0;
  };
  static void WriteRecord(BitStreamDelta& d, const CustomHudMarker& m, RecordForm& form);

  CustomHudMarkerHooks* m_hooks;
  CustomHudMarker m_user[kMaxUserMarkers];
  CustomHudMarker m_system[kMaxSystemMarkers];
  u32 m_userCount = 0;
  u32 m_systemCount = 0;
  u32 m_nextMarkerId = 0;
  u32 m_dirtyMarks = 0;
  RecordForm m_userForms[kMaxUserMarkers];
  RecordForm m_systemForms[kMaxSystemMarkers];
  static inline CustomHudMarkerHooks* s_programHooks = nullptr;
};

// Wire constants of the marker messages.
namespace CustomHudMarkerWire {
constexpr u8 kSetMessageId = 200;     // client: set user marker; server: marker set
constexpr u8 kRemoveMessageId = 201;  // client: remove user marker
// The client and server handlers for the store `store` gives (the battle's own by default; a process
// that plays a server and its clients in turn gives the one of the side that receives).
void InstallHandlers(CustomHudMarkers* (*store)() = &CustomHudMarkers::Get);
void WriteSetRequest(BitStream& out, u32 markerDefIdx, bool isEntity, const Vec3& position, u32 targetId);
void WriteRemoveRequest(BitStream& out, CustomHudMarkerType type);
void WriteMarkerSet(BitStream& out, const CustomHudMarkerNotice& notice);
}  // namespace CustomHudMarkerWire
