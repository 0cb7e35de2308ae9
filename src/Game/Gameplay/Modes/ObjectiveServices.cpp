/*
 * Connects the objective points, checkpoints and cars of the level with the battle rules, in both
 * directions. Captures and reached checkpoints come in through the capture and checkpoint hooks
 * and go to the current GameplayRules_Kep, or are dropped when there is none. The other way, the
 * rules read a fresh snapshot of the points from Points and act on one of them by kind and index,
 * which the four resolvers turn back into an entity. An index is therefore only a place in the
 * snapshot's order, and both sides must list the points alike. Install sets all the hooks.
 */
#include "Game/Gameplay/Modes/ObjectiveServices.h"

#include <algorithm>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Containers/SmallSort.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Modes/PlayerDrops.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPrecache.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/CheckpointEntity.h"
#include "Game/Gameplay/Objectives/ConquerPoint.h"
#include "Game/Gameplay/Objectives/ControlPoint.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/RivalryPoint.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"

namespace objective_services {
// Turns the point into the rules' own record, so that they see a handle and a name and not the
// entity class. A point without name text is passed with an empty string, as in the other three
// capture handlers. The last field is fixed to true, since a domination capture has no partial
// step here.
void DominationCaptured(EngineEntity* point, const i32* slots, u32 count) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !point) return;
  const StringView name = point->GetName();
  rules->OnDominationPointCaptured(Rules::CapturedPoint{point->Handle(), name.ptr ? name.ptr : "", true}, slots, count);
}

// The quick tables apply with "quick_pvp" in the team modes and free-for-all (not PvE).
bool QuickCapture() {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  return rules && rules->quickPvp && rules->GetTeamLayout() != Rules::LAYOUT_PVE;
}

// The rules address domination points by their place in "domination_point_idx" order (the level's
// own order on equal indices), which decides the points a mode keeps.
const std::vector<DominationPoint*>& Ordered() {
  // One shared list, refilled on each call: the returned reference shows the points as of the
  // latest call and should not be kept. With level order A (index 2), B (0), C (0) the result is
  // B, C, A, so the rules' point 0 is B.
  static std::vector<DominationPoint*> order;
  const Vector<DominationPoint*>& all = DominationPoint::All();
  order.assign(all.begin(), all.end());
  // Asked every tick: kept from tick to tick and sorted without a heap buffer.
  StableSortSmall(order.begin(), order.end(),
                  [](const DominationPoint* a, const DominationPoint* b) { return a->pointIndex < b->pointIndex; });
  return order;
}

// Here the caller says whether the capture completed the point, and the flag goes through
// unchanged, where the domination and conquer handlers report true each time.
void ControlSectorCaptured(EngineEntity* point, const i32* slots, u32 count, bool completed) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !point) return;
  const StringView name = point->GetName();
  rules->OnControlPointCaptured(Rules::CapturedPoint{point->Handle(), name.ptr ? name.ptr : "", completed}, slots,
                                count);
}

void ConquerCaptured(EngineEntity* point, const i32* slots, const f32* shares, u32 count) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !point) return;
  // The slots and shares come as two parallel arrays and are joined pair by pair into a fixed
  // buffer. With a count of 40 the first 32 pairs are kept, and the rules are told 32, not 40.
  Rules::CaptureShare list[32];
  const u32 n = std::min<u32>(count, 32);
  for (u32 i = 0; i < n; ++i) list[i] = Rules::CaptureShare{slots[i], shares[i]};
  const StringView name = point->GetName();
  rules->OnConquerPointCaptured(Rules::CapturedPoint{point->Handle(), name.ptr ? name.ptr : "", true}, list, n);
}

void RivalrySectorCaptured(EngineEntity* point, const i32* slots, u32 count, bool completed) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !point) return;
  const StringView name = point->GetName();
  rules->OnRivalryPointCaptured(Rules::CapturedPoint{point->Handle(), name.ptr ? name.ptr : "", completed}, slots,
                                count);
}

// Every car of the level stops (its controls back at rest) or is released; the clients hear of it.
void SetCarsFrozen(bool frozen) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || !world->HasContainer()) return;
  world->Container().ForEachLive([frozen](EngineEntity* e) {
    // Replicas are left out because their state comes from the side that owns them; removed cars
    // are skipped as well.
    if (!e->IsA(Car::s_class) || e->IsRemoved() || e->IsReplica()) return;
    Car* car = static_cast<Car*>(e);
    car->m_frozen = frozen;
    // Only a freeze resets the controls. Without it the car would keep the last input it was given
    // while it is held.
    if (frozen) car->m_controlState = CarControlState{};
    car->MarkNetDirty();
  });
}

// A car's body is woken so that a held or released car settles at once rather than hanging asleep.
void WakeCarBody(Car* car) {
  // The vehicle physics body comes first; the rigid object's main body is the fallback for a car
  // without one. A car that has neither is left as it is.
  if (car->Vehicle() && car->Vehicle()->body) {
    car->Vehicle()->body->WakeUp();
  } else if (car->HasComponent(RigidObjectComponent::s_typeId) && car->GetRigidObject()->mainBody) {
    car->GetRigidObject()->mainBody->WakeUp();
  }
}

// One player's car held or released (the battle's start and its spawns before it).
void SetSlotCarFrozen(u32 slot, bool frozen) {
  if (slot >= PlayerTable::kSlots) return;
  // The slot leads to the car through the player table's entity handle. A handle that resolves to
  // nothing, or to something other than a car, ends the call without effect.
  EngineEntity* e = EntityIdTable::Get(PlayerTable::At(slot).entity);
  if (!e || !e->IsA(Car::s_class) || e->IsRemoved() || e->IsReplica()) return;
  Car* car = static_cast<Car*>(e);
  car->m_frozen = frozen;
  if (frozen) car->m_controlState = CarControlState{};
  // Only the release wakes the body here, because a sleeping body would not start to move merely
  // because the flag was cleared.
  if (!frozen) WakeCarBody(car);
  car->MarkNetDirty();
}

// The battle's end stops every car of the game view where it stands: held, its controls at rest, its
// body awake so that it settles, and no AI left driving it or any of its parts; each car's clients hear
// that its battle is over (their camera's end-of-battle switch).
void StopLevelCars() {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || !world->HasContainer()) return;
  world->Container().ForEachLive([](EngineEntity* e) {
    // Bit 0 of the layer mask stands for the game view: a car with mask 3 is stopped, one with
    // mask 2 is passed over.
    if (!e->IsA(Car::s_class) || e->IsRemoved() || e->IsReplica() || (e->m_layerMask & 1u) == 0) return;
    Car* car = static_cast<Car*>(e);
    car->m_frozen = true;
    car->m_controlState = CarControlState{};
    WakeCarBody(car);
    car->m_aiActive = false;
    // Parts of a car can be cars themselves with an AI of their own, so each direct child is
    // switched off and marked for the network separately. The loop does not go down to the
    // children's children.
    for (EngineEntity* child = car->FirstChild(); child; child = child->NextSibling())
      if (child->IsA(Car::s_class) && !child->IsReplica()) {
        static_cast<Car*>(child)->m_aiActive = false;
        static_cast<Car*>(child)->MarkNetDirty();
      }
    car->MarkNetDirty();
    SendCarCall(CarRemoteCall::ToggleCarCameraOnGameplayFinish, *car);
  });
}

// Builds the snapshot the rules work from. The lists live in one static object that is cleared and
// filled again on each call, so the returned pointer stays valid but its contents change with the
// next call. Disabled and removed points are listed too, with their flags set: leaving one out
// would shift the places after it, and the rules' indices would then name the wrong points.
const Rules::ObjectivePointLists* Points() {
  static Rules::ObjectivePointLists lists;
  lists.controlPoints.clear();
  for (const ControlPoint* p : ControlPoint::All()) {
    Rules::ObjectivePoint& o = lists.controlPoints.emplace_back();
    o.team = p->Team();
    o.state = p->Sectors();
    o.progress = p->Progress();
    // Contested means that attackers are present but the capture is not running: two attackers
    // with Capturing false give true, no attackers give false.
    o.contested = !p->Capturing() && p->Attackers() > 0;
    o.disabled = p->Disabled();
    o.removing = p->IsRemoved();
    o.centre = CapturePointRules::BoxCentre(*p);
    o.radius = p->volume.radius;
  }
  lists.conquerPoints.clear();
  for (const ConquerPoint* p : ConquerPoint::All()) {
    Rules::ObjectivePoint& o = lists.conquerPoints.emplace_back();
    o.team = p->Team();
    o.progress = p->Progress();
    o.tiebreaker = p->tiebreaker;
    o.entity = p->Handle();
    // The slot mask tells a disputed point from an empty one: neither is occupied, but only the
    // disputed one has slots in its mask.
    o.contested = !p->Occupied() && p->SlotMask() != 0;
    o.disabled = p->Disabled();
    o.removing = p->IsRemoved();
    o.centre = CapturePointRules::BoxCentre(*p);
    o.radius = p->volume.radius;
    o.capturingTeam = p->Team();
  }
  lists.rivalryPoints.clear();
  for (const RivalryPoint* p : RivalryPoint::All()) {
    Rules::ObjectivePoint& o = lists.rivalryPoints.emplace_back();
    // The raw value is kept here, while capturingTeam below is raised to 0. With nobody capturing,
    // a CapturingTeam of -1 gives team -1 and capturingTeam 0.
    o.team = p->CapturingTeam();
    o.progress = p->Progress();
    o.decided = p->Closed();
    o.contested = p->Contested();
    o.disabled = p->Disabled();
    o.removing = p->IsRemoved();
    // Sized before the loop writes by index, one entry per team, with team t at place t.
    o.capturedSectors.resize(RivalryPoint::kTeams);
    for (i32 t = 0; t < RivalryPoint::kTeams; ++t) o.capturedSectors[static_cast<size_t>(t)] = p->Sectors(t);
    o.centre = CapturePointRules::BoxCentre(*p);
    o.radius = p->volume.radius;
    o.capturingTeam = p->CapturingTeam() < 0 ? 0 : p->CapturingTeam();
  }
  lists.dominationPoints.clear();
  // Walks the sorted order and not the class's list, because At resolves a domination index
  // through the same order.
  for (const DominationPoint* p : Ordered()) {
    Rules::ObjectivePoint& o = lists.dominationPoints.emplace_back();
    // A negative owner is reported as team 0, and the capturing team below is treated in the same
    // way.
    o.team = p->GetOwner() < 0 ? 0 : p->GetOwner();
    o.progress = p->Progress();
    // A present team of -1 alone does not make a point contested; the weight must be above 0 as
    // well, so a point with no weight on it is not reported.
    o.contested = p->PresentTeam() == -1 && p->Weight() > 0;
    o.disabled = p->Disabled();
    o.removing = p->IsRemoved();
    o.centre = CapturePointRules::BoxCentre(*p);
    o.radius = p->volume.radius;
    o.capturingTeam = p->CapturingTeam() < 0 ? 0 : p->CapturingTeam();
  }
  return &lists;
}

// Answers only for its own kind and for an index inside the list. The hooks can thus try all four
// resolvers in a row with the same kind and index, and at most one of them gives a point.
ControlPoint* ControlAt(i32 kind, u32 index) {
  return kind == Rules::POINT_CONTROL && index < ControlPoint::All().Size() ? ControlPoint::All()[index] : nullptr;
}

// The rules name a checkpoint by its entity handle, not by a place in a list. An id that no longer
// resolves, or resolves to another class, gives null, and the hooks then do nothing.
CheckpointEntity* CheckpointById(u32 id) {
  EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(id));
  return e && e->IsA(CheckpointEntity::s_class) ? static_cast<CheckpointEntity*>(e) : nullptr;
}

void ListCheckpoints(std::vector<Rules::RaceCheckpointInfo>* out) {
  out->clear();
  for (const CheckpointEntity* c : CheckpointEntity::All()) {
    Rules::RaceCheckpointInfo& info = out->emplace_back();
    info.id = c->Handle();
    const StringView name = c->GetName();
    info.name = name.ptr ? name.ptr : "";
    const CheckpointEntity* next = c->NextCheckpoint();
    // A next of 0 marks a checkpoint that has no successor; otherwise it is the handle that the
    // successor carries as its own id.
    info.next = next ? next->Handle() : 0;
    info.removing = c->IsRemoved();
  }
}

ConquerPoint* ConquerAt(i32 kind, u32 index) {
  return kind == Rules::POINT_CONQUER && index < ConquerPoint::All().Size() ? ConquerPoint::All()[index] : nullptr;
}

RivalryPoint* RivalryAt(i32 kind, u32 index) {
  return kind == Rules::POINT_RIVALRY && index < RivalryPoint::All().Size() ? RivalryPoint::All()[index] : nullptr;
}

// The index is a place in the sorted order, unlike the other three resolvers, which index the
// class's own list.
DominationPoint* At(i32 kind, u32 index) {
  if (kind != Rules::POINT_DOMINATION) return nullptr;
  const std::vector<DominationPoint*>& order = Ordered();
  return index < order.size() ? order[index] : nullptr;
}
}  // namespace objective_services

namespace ObjectiveServices {
void Install() {
  using namespace objective_services;
  CapturePoints().dominationCaptured = &DominationCaptured;
  CapturePoints().quickCapture = &QuickCapture;
  // The result is dropped: the call is made only so that the read happens during the car's
  // precaching.
  CarPrecacheHooks().rulesKeys = [](const EntityDef& car) { (void)CapturePointRules::ReadFastCapture(&car); };
  CapturePoints().controlSectorCaptured = &ControlSectorCaptured;
  CapturePoints().conquerCaptured = &ConquerCaptured;
  CapturePoints().rivalrySectorCaptured = &RivalrySectorCaptured;
  CapturePoints().gameplayType = [] {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules ? rules->gameplayType : 0;
  };
  // Null when no rules are running, so the reader has to check before it indexes.
  CapturePoints().bombHandles = []() -> const i32* {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules ? rules->GetBombEntityRefs() : nullptr;
  };
  CapturePoints().timelineEvent = [](const char* name) {
    const Rules::RulesServices& r = Rules::RulesExternal();
    // The timeline hooks are optional. Without timelineActive the event is added regardless; with
    // it, only while it returns true.
    if (r.timelineAddPresetEvent && (!r.timelineActive || r.timelineActive())) r.timelineAddPresetEvent(name);
  };
  Checkpoints().reached = [](CheckpointEntity* checkpoint, EngineEntity* car) {
    if (GameplayRules_Kep* rules = GameplayRules_Kep::Current()) rules->OnRaceCheckpointReached(checkpoint->Handle(), car);
  };
  PlayerDrops::Install();
  Rules::RulesServices& s = Rules::RulesExternal();
  s.objectivePoints = &Points;
  s.colourControlPoint = [](u32 index, u32 rgb) {
    if (index < ControlPoint::All().Size()) ControlPoint::All()[index]->ShowTeamColour(rgb);
  };
  s.markDominationVisualsDirty = [] {
    for (DominationPoint* p : DominationPoint::All()) p->effectsDirty = true;
  };
  s.raceCheckpoints = &ListCheckpoints;
  s.setCarsFrozen = &SetCarsFrozen;
  s.setCarFrozen = &SetSlotCarFrozen;
  s.freezeLevelCars = &StopLevelCars;
  s.setHurtEntitiesDamage = &HurtEntitiesBox::OverrideStrength;
  s.removeCheckpoint = [](u32 id) {
    if (CheckpointEntity* c = CheckpointById(id)) c->Remove();
  };
  s.setCheckpointActive = [](u32 id, u32 slot, bool active) {
    CheckpointEntity* c = CheckpointById(id);
    if (!c) return;
    // The slot is added to or taken from this checkpoint's target players, so activation is per
    // player and leaves the other slots alone.
    active ? c->AddTargetPlayer(slot) : c->RemoveTargetPlayer(slot);
  };
  s.setObjectivePointEnabled = [](i32 kind, u32 index, bool enabled) {
    if (DominationPoint* p = At(kind, index)) p->SetDisabled(!enabled);
    if (ControlPoint* p = ControlAt(kind, index)) p->SetDisabled(!enabled);
    // A conquer point switched on or off starts again from nothing, hidden while off.
    if (ConquerPoint* p = ConquerAt(kind, index)) p->ResetForRules(!enabled);
    // A rivalry point switched off is closed and hidden, switched on reopened from nothing.
    if (RivalryPoint* p = RivalryAt(kind, index)) p->ResetForRules(!enabled);
  };
  // The argument of ResetForRules is the closed state, so true leaves the point started over and
  // switched off.
  s.resetConquerPoint = [](u32 index) {
    if (ConquerPoint* p = ConquerAt(Rules::POINT_CONQUER, index)) p->ResetForRules(true);
  };
  // The sudden death closes every objective point but the tiebreak conquer point, each started over.
  s.resetPointsForTiebreak = [] {
    for (ControlPoint* p : ControlPoint::All()) {
      // The capture is reset only on points that are not replicas, while the visuals are marked
      // dirty and the point disabled on both kinds.
      if (!p->IsReplica()) p->ResetCapture();
      p->effectsDirty = true;
      p->SetDisabled(true);
    }
    for (ConquerPoint* p : ConquerPoint::All()) {
      // Every conquer point is closed first, then the tiebreaker is reset once more as open, so it
      // ends as the only open one.
      p->ResetForRules(true);
      if (p->tiebreaker) p->ResetForRules(false);
    }
    for (RivalryPoint* p : RivalryPoint::All()) p->ResetForRules(true);
    for (DominationPoint* p : DominationPoint::All()) p->SetDisabled(true);
  };
  s.resetPointsForRound = [] {
    for (ControlPoint* p : ControlPoint::All()) {
      // Teams 1 and 2 swap their points for the new round: 3 - 1 gives 2 and 3 - 2 gives 1. A
      // point of any other team, such as 0, keeps its group.
      if (p->Team() == 1 || p->Team() == 2) p->SetRelationshipGroup(3 - p->Team());
      if (!p->IsReplica()) p->ResetCapture();
      p->effectsDirty = true;
    }
    // Each keeps whether it is open.
    for (ConquerPoint* p : ConquerPoint::All()) p->ResetForRules(p->Disabled());
    // A rivalry point's open state is read from Closed, where the conquer points above use
    // Disabled.
    for (RivalryPoint* p : RivalryPoint::All()) p->ResetForRules(p->Closed());
    for (DominationPoint* p : DominationPoint::All()) p->SetDisabled(p->Disabled());
  };
  // Once the tiebreak's point delay is over its point starts again from nothing, open.
  s.resetDelayedTiebreakPoints = [] {
    for (ConquerPoint* p : ConquerPoint::All())
      if (p->tiebreaker) p->ResetForRules(false);
  };
  // The times are passed on as given, with their count, to the one point that matches the kind and
  // index.
  s.setPointCaptureTimes = [](i32 kind, u32 index, const f32* times, u32 count) {
    if (DominationPoint* p = At(kind, index)) p->SetCaptureTimes(times, count);
    if (ControlPoint* p = ControlAt(kind, index)) p->SetCaptureTimes(times, count);
    if (ConquerPoint* p = ConquerAt(kind, index)) p->SetCaptureTimes(times, count);
    if (RivalryPoint* p = RivalryAt(kind, index)) p->SetCaptureTimes(times, count);
  };
  // The PvE rules' automatic spawns: a free mob spot near the players, hidden from them, and a mob of
  // the definition there in group 2 with its AI on (the brigand's when the definition gives none).
  s.findMobSpawnTransform = [](Transform* out) {
    const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    // False without rules or without a place to write to; the caller should use the transform only
    // when this returns true.
    return rules && out && rules->GetMobSpawnTransform(*out, true);
  };
  s.spawnAutoMob = [](const char* mobDef, const Transform& at) -> EngineEntity* {
    CarSpawning* cars = CarSpawning::Get();
    // Null when there is no spawner or no definition name, and that null is returned to the rules.
    EngineEntity* mob = cars && mobDef ? cars->SpawnMob(StringView(mobDef), at, 2, true) : nullptr;
    if (mob && mob->IsA(Car::s_class)) {
      Car* car = static_cast<Car*>(mob);
      // Setting the behaviour starts the mob's state machine; the bare field left it standing.
      if (car->m_ai.behavior == BEHAVIOR_NONE) car->m_ai.SetBehavior(BEHAVIOR_BRIGAND, nullptr);
    }
    return mob;
  };
  s.removeObjectivePoint = [](i32 kind, u32 index) {
    // A point removed here can still appear in the next snapshot, flagged as removing, for as long
    // as its class lists it.
    if (DominationPoint* p = At(kind, index)) p->Remove();
    if (ControlPoint* p = ControlAt(kind, index)) p->Remove();
    if (ConquerPoint* p = ConquerAt(kind, index)) p->Remove();
    if (RivalryPoint* p = RivalryAt(kind, index)) p->Remove();
  };
}
}  // namespace ObjectiveServices
