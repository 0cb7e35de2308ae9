/*
 * Answers the rules' and the PvE placement's spawn questions from the SpawnSpot entities of the
 * main world. Install puts function pointers into the rules' external table, one PveSpawnWorld
 * object into its static slot and a camera callback into SpawnSpot. The rules' search turns a
 * query into a SpawnSpotSearch and copies the found spot back as plain values. The PvE side works
 * by handle: ListSpots gives the handles out, and each later question about a spot resolves its
 * handle again through SpotOf, so no spot pointer is kept between calls. The main world is looked
 * up per call, and without one the search fails and the lists add nothing.
 */
#include "Game/Gameplay/Modes/SpawnSpotServices.h"

#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Modes/PveSpawnWorld.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/Camera.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Game/WorldEntities/SpawnSpotSearch.h"

namespace spawn_spot_services {
// The signed test has to come before the cast, since -1 as u32 would index far past the table. A
// slot outside the table reads as party 0.
u64 PartyOf(i32 slot) {
  return slot >= 0 && slot < static_cast<i32>(PlayerTable::kSlots) ? PlayerTable::At(static_cast<u32>(slot)).partyId
                                                                     : 0;
}

const char* NameOf(const SpawnSpot* spot) {
  // Entity names are interned texts, so the pointer outlives the search.
  return spot ? spot->GetName().ptr : "";
}

// On failure `out` stays untouched, but `history` may still have grown.
bool Find(const Rules::SpawnSpotQuery& query, Rules::SpawnSpotFound* out, std::vector<Rules::SpawnSearchRecord>* history) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world) return false;
  SpotSearchHistory records;
  SpawnSpotSearch search;
  search.group = query.team;
  search.filter = query.filter;
  search.type = query.tag;
  // Points into the caller's query, which outlives this local search. Null stands for a query
  // without a reference position.
  search.position = query.hasReference ? &query.reference : nullptr;
  search.respectBusy = query.checkBusy;
  search.partyId = query.partyId;
  search.history = history ? &records : nullptr;
  search.partyOf = &PartyOf;
  SpawnSpot* spot = FindSpawnSpot(*world, search);
  // Copied before the result is tested, so that a search that found nothing still hands over its
  // records. They are appended; earlier entries in `history` stay.
  if (history)
    for (const SpotSearchRecord& r : records) history->push_back(Rules::SpawnSearchRecord{NameOf(r.spot), r.searchCase});
  if (!spot) return false;
  out->transform = spot->GetSpawnTransform();
  out->name = NameOf(spot);
  // hasFreePlace is written only when it was asked for; otherwise the caller's value stands.
  if (query.wantFreePlace) out->hasFreePlace = spot->GetAreaSpawnTransform(out->freePlace, true);
  return true;
}

// A null `at` answers false before the spot code is reached.
bool RandomPlace(Transform* at, f32 radius, f32 margin) {
  // The rules' places (a race's checkpoint, a point on the ground) stand on the ground they find.
  return at && SpawnSpot::GetRandomSpawnTransform(*at, GameLogic::MainWorld(), radius, margin, true, true);
}

// The main world's spawn spots, in the world's order (null: no world).
const Vector<EngineEntity*>* MainWorldSpots() {
  EntityWorld* world = GameLogic::MainWorld();
  return world && world->HasContainer() ? world->Container().GetEntitiesOfClass(SpawnSpot::s_class) : nullptr;
}

// Appends the handles that match both type and group. Unlike ListSpots it does not clear the
// output first.
void List(i32 team, i32 tag, std::vector<u32>* ids) {
  const Vector<EngineEntity*>* spots = MainWorldSpots();
  if (!spots) return;
  for (EngineEntity* e : *spots) {
    const SpawnSpot* spot = static_cast<const SpawnSpot*>(e);
    if (spot->Type() == tag && spot->RelationshipGroup() == team) ids->push_back(spot->Handle());
  }
}

// The PvE placement's view of the main world's spots and cars.
const SpawnSpot* SpotOf(u32 handle) {
  // A handle can outlive its spot, so it is resolved on each use. The class test must pass before
  // the cast, because the handle may belong to an entity of another kind. A spot without a valid
  // placement is treated like a lost one; ListSpots does not test this, so a listed handle can
  // still fail here.
  EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle));
  if (!e || e->IsRemoved() || !e->IsA(SpawnSpot::s_class)) return nullptr;
  const SpawnSpot* spot = static_cast<const SpawnSpot*>(e);
  return spot->HasValidPlacement() ? spot : nullptr;
}

// Holds no state of its own: each answer is read from the entities at the time of the call, and
// the busy time is stored on the spot itself.
class LevelPveSpawnWorld final : public PveSpawnWorld {
 public:
  void ListSpots(Vector<SpotEntry>& out) const override {
    out.Clear();
    const Vector<EngineEntity*>* spots = MainWorldSpots();
    if (!spots) return;
    for (EngineEntity* e : *spots) {
      const SpawnSpot* spot = static_cast<const SpawnSpot*>(e);
      SpotEntry entry;
      entry.handle = spot->Handle();
      entry.group = spot->RelationshipGroup();
      entry.type = spot->Type();
      entry.spawnArea = spot->IsSpawnArea();
      // Without a valid script table the entry keeps its default, false.
      if (const EntityDef* def = spot->Def(); def && def->scriptTable && def->scriptTable->IsValid())
        def->scriptTable->GetBool("spawn_inactive", entry.spawnInactive);
      out.PushBack(entry);
    }
  }
  bool SpotPosition(u32 handle, Vec3& out) const override {
    const SpawnSpot* spot = SpotOf(handle);
    if (spot) out = spot->GetTransform().position;
    return spot != nullptr;
  }
  const char* SpotName(u32 handle) const override { return NameOf(SpotOf(handle)); }
  bool SpotHasArea(u32 handle) const override {
    const SpawnSpot* spot = SpotOf(handle);
    return spot && spot->IsSpawnArea();
  }
  bool IsOccupied(u32 handle) const override {
    const SpawnSpot* spot = SpotOf(handle);
    return !spot || spot->IsBusy();
  }
  f64 BusyUntil(u32 handle) const override {
    const SpawnSpot* spot = SpotOf(handle);
    // A lost handle reads 0.0, so this value alone cannot tell a caller that the spot is gone;
    // SpotPosition can, by returning false.
    return spot ? spot->busyUntil : 0.0;
  }
  void SetBusyUntil(u32 handle, f64 gameTime) override {
    // The cast only drops the const that SpotOf adds; the id table hands the entity out as
    // mutable.
    if (const SpawnSpot* spot = SpotOf(handle)) const_cast<SpawnSpot*>(spot)->busyUntil = gameTime;
  }
  bool SpawnTransform(u32 handle, Transform& out) const override {
    const SpawnSpot* spot = SpotOf(handle);
    if (spot) out = spot->GetSpawnTransform();
    return spot != nullptr;
  }
  bool AreaSpawnTransform(u32 handle, Transform& out) const override {
    const SpawnSpot* spot = SpotOf(handle);
    return spot && spot->GetAreaSpawnTransform(out, true);
  }
  void LiveCars(Vector<CarEntry>& out) const override {
    out.Clear();
    EntityWorld* world = GameLogic::MainWorld();
    if (!world || !Gameplay().forEachCar) return;
    // The lambda captures nothing, so that it can be passed as a plain callback; the output vector
    // travels through the context pointer.
    Gameplay().forEachCar(
        world,
        [](EngineEntity* car, void* context) {
          // The class test guards the cast to BaseEntity, which supplies the group. A skipped car
          // returns the same true as a listed one.
          if ((car->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0 || !car->IsA(BaseEntity::s_class)) return true;
          static_cast<Vector<CarEntry>*>(context)->PushBack(
              CarEntry{car->Handle(), static_cast<const BaseEntity*>(car)->RelationshipGroup()});
          return true;
        },
        &out);
  }
  bool HiddenFrom(u32 car, u32 spot) const override {
    const SpawnSpot* s = SpotOf(spot);
    GameEntityServices* services = s ? FindGameEntityServices(s->World()) : nullptr;
    // A lost spot, or a world without these services, counts as hidden rather than seen.
    if (!services) return true;
    // The mask covers bit 0 and bits 4 to 7, and one of them is enough: a result of 0x10 means
    // hidden, 0x02 does not.
    constexpr u32 kHiddenBits = 0xF1u;  // blocked, or any of the relationship blocks
    return (services->visibility.CheckVisible(static_cast<EntityHandle>(car), s->Handle(), SpawnSpot::kSightMaxAge,
                                              g_FrameTimer.gameTime) &
            kHiddenBits) != 0;
  }
  bool EntityPosition(u32 handle, Vec3& out) const override {
    const EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle));
    // Takes an entity of whatever class, not just spots, so SpotOf is not used here.
    if (!e || e->IsRemoved()) return false;
    out = e->GetTransform().position;
    return true;
  }
};
// Static, so the pointer given to PveSpawnWorld::Install stays valid while the program runs, and
// Remove can recognise it by address.
LevelPveSpawnWorld s_pveWorld;

// The camera the view draws from now.
bool ActiveCameraPosition(Vec3* out) {
  // Without a current camera `out` is left unchanged.
  const Camera* camera = CurrentCamera();
  if (!camera) return false;
  *out = camera->position;
  return true;
}
}  // namespace spawn_spot_services

namespace SpawnSpotServices {
// Overwrites whatever was installed before. A second call stores the same pointers again.
void Install() {
  Rules::RulesExternal().findSpawnSpot = &spawn_spot_services::Find;
  Rules::RulesExternal().randomSpawnPlace = &spawn_spot_services::RandomPlace;
  Rules::RulesExternal().listSpawnSpots = &spawn_spot_services::List;
  PveSpawnWorld::Install(&spawn_spot_services::s_pveWorld);
  SpawnSpot::s_activeCameraPosition = &spawn_spot_services::ActiveCameraPosition;
}
// Each entry is cleared only while it still holds this file's own answer, so a replacement
// installed later, such as a test's recording world, survives the call.
void Remove() {
  if (Rules::RulesExternal().findSpawnSpot == &spawn_spot_services::Find) Rules::RulesExternal().findSpawnSpot = nullptr;
  if (Rules::RulesExternal().randomSpawnPlace == &spawn_spot_services::RandomPlace)
    Rules::RulesExternal().randomSpawnPlace = nullptr;
  if (Rules::RulesExternal().listSpawnSpots == &spawn_spot_services::List) Rules::RulesExternal().listSpawnSpots = nullptr;
  if (PveSpawnWorld::Get() == &spawn_spot_services::s_pveWorld) PveSpawnWorld::Install(nullptr);
  if (SpawnSpot::s_activeCameraPosition == &spawn_spot_services::ActiveCameraPosition)
    SpawnSpot::s_activeCameraPosition = nullptr;
}
}  // namespace SpawnSpotServices
