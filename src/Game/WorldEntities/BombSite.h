// `BombSite`: where the attacking side of the bomb mode plants its bomb. The site is a usable object
// that nobody may use until the rules allow the bomb's carrier; the carrier's use plants the bomb of
// "installItemDef" on the ground near him, hands its defusing to the defending group, restarts the round
// timer with the bomb timer and tells the rules and players. Defenders working at the planted bomb heat
// up. When the rules end a round by the bomb going off, every site with a planted bomb explodes: the
// blast on the server, notification 0 to the clients, the effect, sound and push everywhere.
//
// The server decides; clients learn the planted bomb and, when their own slot may use the site, its
// usable state. Main thread only. Every live site is in the class list (`All`).
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"

class BitStream;
class EntityWorld;
struct PreservedAssetSet;
struct UsableComponent;

// What a site asks of the gameplay rules (installed by them; none: no rules run, the site only plants
// and explodes).
struct BombSiteRules {
  // The bomb went down: the user's player slot (-1 none). The rules count the quest event when the user
  // carried the bomb, take the portable bomb away, set the bomb state to planted, note the plant time,
  // restart the round timer with the bomb timer and tell the players.
  void (*bombPlanted)(i32 userSlot) = nullptr;
  // A defender finished defusing (user slot, -1 none): the bomb state becomes defused, the quest event.
  void (*bombDefused)(i32 userSlot) = nullptr;
};
BombSiteRules& BombSiteRulesHooks();

class BombSite : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kSlots = 32;
  static constexpr u32 kExplodeNotification = 0;
  static constexpr f32 kCalcinationHoldSeconds = 5.0f;
  // Ground under a placed bomb: a slope below 30 degrees.
  static constexpr f32 kMinGroundNormalY = 0.8660254f;

  BombSite();
  ~BombSite() override;
  static const Vector<BombSite*>& All();

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void OnEntityNotification(u32 number, BitStream& payload) override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The use radius as a white sphere, for the editor's view.
  void DebugDrawExtra(void* view, bool enabled) override;

  // The class's precache: the base entity's, the install item's class and its "explode_effect".
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);

  // The usable component's callback: the user waits for the next think.
  void OnUsed(EntityHandle user) { m_pendingUser = user; }
  // The planting for the user (one bomb per site; an unknown definition or a failed creation changes
  // nothing).
  void Plant(EntityHandle user);
  // The planted bomb's callback when a defender finished with it.
  void OnDefused(EngineEntity& bomb, EntityHandle user);
  // The heat of a defuser's car (slot 0..31), at most once per "calcination_cooldown".
  void CalcinationStep(u32 slot);
  // The round ended with the bomb gone off: blast, notification and the local explosion; nothing
  // without a planted bomb.
  void Explode();
  // The explosion as every side plays it: the push, the effect and the sound of the bomb definition.
  void PlayExplosion(StringView bombDefName, const Transform& at);
  // Back to idle: no pending user, the planted bomb removed, every time cleared (the rules' clean-up).
  void ResetSite();

  // Every site's usable component allows nobody / the slots of `mask`.
  static void ClearAllUsers() { SetAllUsersMask(0); }
  static void SetAllUsersMask(u32 mask);
  // Every site's defending group (the rules, at each round start).
  static void SetDefenderGroup(i32 group);
  static void ExplodeAll();
  static void ResetAll();
  // The latest game time any site saw the slot at a planted bomb; false when none did.
  static bool LastDefuseTime(u32 slot, f64* time);
  // A place for a bomb near `position`: the nearest ground-mesh point, a ray down onto the level's own
  // collision, a slope below 30 degrees; up along the ground normal. False when any step fails.
  static bool FindBombPlacement(EntityWorld& world, const Vec3& position, Transform& out);

  EntityHandle PendingUser() const { return m_pendingUser; }
  EngineEntity* PlantedBomb() const;
  // The planted bomb as the site holds it (a client's is the network id the server sent).
  const Game::EntityReference& PlantedBombReference() const { return m_plantedBomb; }
  i32 defenderGroup = -1;
  u32 installItemDef = 0;  // name id
  u32 siteIndex = 0;       // "bomb_site_idx"
  f32 calcinationCooldown = 0.0f;
  f32 calcinationIncrease = 0.0f;  // percent
  f64 nextCalcinationTime[kSlots] = {};
  f32 lastDefuseTime[kSlots] = {};

 private:
  UsableComponent* Usable() const;
  EntityHandle m_pendingUser = kNoEntityHandle;
  Game::EntityReference m_plantedBomb = Game::kNoEntityReference;
};
