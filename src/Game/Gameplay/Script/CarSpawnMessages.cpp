#include "Game/Gameplay/Script/CarSpawnMessages.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>

#include "Core/Base/Log.h"
#include "Game/Network/RefusalLog.h"
#include "Core/Console/CmdSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Gameplay/Rules/ThreadKeptLists.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpares.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Editor/Designs/CarDesignRatings.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Editor/CarDesignNet.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/UI/GameUi.h"
#include "Game/WorldEntities/SpawnSpot.h"
#include "Game/WorldEntities/SpawnSpotSearch.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace CarSpawnMessages {
namespace {
SpawnSpot g_spot = nullptr;
CarNames g_names = nullptr;
void (*g_spawnedEvent)(u32 slot) = nullptr;

bool CarLives(u32 slot) {
  EngineEntity* e = PlayerControl::GetPlayerEntity(slot);
  return e && !e->IsRemoved() && e->IsA(Car::s_class) && !static_cast<Car*>(e)->IsKilled();
}

// The car's item as the item forms know it (names as texts).
ItemRef SharedItem(const DamageItems::ItemRef& item) {
  ItemRef r;
  if (item.name) r.name.AssignText(StringView(NameTable::GetText(item.name), NameTable::GetLength(item.name)));
  if (item.qualifier)
    r.qualifier.AssignText(StringView(NameTable::GetText(item.qualifier), NameTable::GetLength(item.qualifier)));
  r.time = static_cast<i64>(item.value);
  r.absolute = item.flag;
  return r;
}

DamageItems::ItemRef GameItem(const ItemRef& item) {
  DamageItems::ItemRef r;
  if (item.name.Empty()) return r;
  r.name = NameTable::Intern(item.name.View());
  r.qualifier = item.qualifier.Empty() ? 0 : NameTable::Intern(item.qualifier.View());
  r.value = static_cast<u64>(item.time);
  r.flag = item.absolute;
  return r;
}

// The announced names are the car's own, as the server's car holds them.
void KeepCarNames(Car& car, const char* uiName, const char* designName) {
  car.SetTextField(0, uiName);
  car.SetTextField(1, designName);
}

// The first player spot of the main world that belongs to the slot's team.
bool LevelSpawnSpot(u32 slot, Transform& out) {
  EntityWorld* world = GameLogic::MainWorld();
  if (!world || !world->HasContainer() || slot >= PlayerTable::kSlots) return false;
  SpawnSpotSearch search;
  search.group = PlayerTable::At(slot).relationshipGroup;
  search.filter = SPOT_ONLY_ALLY;
  search.type = SPAWN_SPOT_PLAYER;
  const ::SpawnSpot* spot = FindSpawnSpot(*world, search);
  if (!spot) return false;
  out = spot->GetSpawnTransform();
  return true;
}

// "Net.RequestCarDesignSpawn <design file> [x y z]": a client asks for a car of the file's design for
// its own slot, at the spawn spot of its team when no position is given.
void OnRequestCommand(const CmdArgs& args) {
  CarSpawning* spawning = CarSpawning::Get();
  const i32 slot = GameLogic::IsInitialised() ? GameLogic::LocalPlayerSlot() : -1;
  if (args.Count() < 2 || !spawning || !GameLogic::IsClient() || slot < 0) {
    CORE_LOG(LOG_WARNING, "Net.RequestCarDesignSpawn <design file> [x y z]: only a connected client asks");
    return;
  }
  CarDesign design;
  spawning->ReadDesignFile(args.Arg(1), design.data);
  Transform at = Transform::Identity();
  if (args.Count() >= 5) {
    at.position = Vec3(std::strtof(args.ArgText(2), nullptr), std::strtof(args.ArgText(3), nullptr),
                       std::strtof(args.ArgText(4), nullptr));
  }
  if (!at.position.IsValid() || !CL_SendCarDesignSpawnRequest(u32(slot), design, at))
    CORE_LOG(LOG_WARNING, "Net.RequestCarDesignSpawn: no request went for '%s'", args.ArgText(1));
}
ConsoleCommand s_requestCommand("Net.RequestCarDesignSpawn", &OnRequestCommand);
}  // namespace

void SetSpawnSpot(SpawnSpot spot) { g_spot = spot; }
void SetCarNames(CarNames names) { g_names = names; }
void SetCarSpawnedEvent(void (*event)(u32 slot)) { g_spawnedEvent = event; }

bool CL_SendCarDesignSpawnRequest(u32 slot, const CarDesign& design, const Transform& at) {
  if (!GNetworkSystem || !GNetworkSystem->IsActive() || GNetworkSystem->IsServer() || slot >= PlayerTable::kSlots)
    return false;
  BitStream s;
  s.WriteU8(kSpawnRequestId);
  s.WriteU8(u8(slot));
  if (!CarDesignNet::WriteNet(design, s)) return false;
  s.WriteTransform(at);
  return GNetworkSystem->SendToServer(s, 0, kNetReliableOrdered);
}

void SV_OnCarDesignSpawnRequest(u32 clientNum, BitStream& stream) {
  const u32 slot = stream.ReadU8Value();
  if (!stream.m_lastReadOK) return;
  const char* name = clientNum < PlayerTable::kSlots ? PlayerTable::At(clientNum).name.c_str() : "";
  if (slot != clientNum) {
    if (RefusalLog::Take(clientNum, RefusalLog::kForeignSlot))
      CORE_LOG(LOG_WARNING, "CheatDetected: client %d '%s'. send contol for wrong player '%d'", int(clientNum), name,
               int(slot));
    stream.readOffset = stream.bitsUsed;
    return;
  }
  CarDesign design;
  Transform at = Transform::Identity();
  if (!CarDesignNet::ReadNet(design, stream) || !stream.ReadTransform(at)) {
    CORE_LOG(LOG_ERROR, "server: MP_CAR_DESIGN_SPAWN_REQUEST from clientNum %u does not read; refused", clientNum);
    stream.readOffset = stream.bitsUsed;
    return;
  }
  CORE_LOG(LOG_INFO, "server: got MP_CAR_DESIGN_SPAWN_REQUEST. playerIdx %d. asLeviathan %d", int(slot),
           CarDesignNet::IsLeviathan(design) ? 1 : 0);
  if (slot >= PlayerTable::kSlots || PlayerTable::At(slot).state != PlayerTable::PLAYER_ACTIVE) return;
  if (CarLives(slot)) {
    CORE_LOG(LOG_WARNING, "server: clientNum %u asks for a car while its car lives; refused", clientNum);
    return;
  }
  if (at.position.x == 0.0f && at.position.y == 0.0f && at.position.z == 0.0f && g_spot) {
    Transform spot = Transform::Identity();
    if (g_spot(slot, spot)) {
      at = spot;
      at.position.y += 1.0f;
      CORE_CHECK(at.position.IsValid());
    }
  }
  CarSpawning* spawning = CarSpawning::Get();
  if (!spawning) return;
  const u32 id = spawning->AdoptDesign(slot, design);
  if (!id) {
    CORE_LOG(LOG_ERROR, "server: the design clientNum %u sent is no car; nothing is spawned", clientNum);
    return;
  }
  spawning->SpawnPlayerCar(slot, id, at, PlayerCarOptions{.storeDesign = true});
}

bool WritePlayerCarSpawned(u32 slot, EngineEntity& car, const CarDesign* design, BitStream& out) {
  static const CarDesign kEmpty;
  const u32 netId = car.NetworkId();
  out.WriteU8(u8(slot));
  out.WriteCompactIndex(netId == EntityList::kNone ? -1 : i32(netId));
  out.WriteU16(u16(car.Def() ? car.Def()->index : 0));
  out.WriteTransform(car.GetTransform());
  if (!CarDesignNet::WriteItem(SharedItem(GetEntityKepItem(&car)), out)) return false;
  // The car's display name and second name text, each cut to what a client reads back.
  const Car* asCar = AsCar(&car);
  const String empty;
  const String& uiName = asCar ? asCar->m_script.uiName : empty;
  const String& secondName = asCar ? asCar->m_script.designName : empty;
  out.WriteCString(uiName.c_str(), std::min<u32>(u32(uiName.Length()), kNameBytes - 1));
  out.WriteCString(secondName.c_str(), std::min<u32>(u32(secondName.Length()), kNameBytes - 1));
  return CarDesignNet::WriteNet(design ? *design : kEmpty, out);
}

bool SV_SendPlayerCarSpawned(u32 slot, EngineEntity& car, const CarDesign* design) {
  if (!NamedCallSend::ServerSends() || slot >= PlayerTable::kSlots) return false;
  BitStream s;
  s.WriteU8(kCarSpawnedId);
  if (!WritePlayerCarSpawned(slot, car, design, s)) {
    CORE_LOG(LOG_ERROR, "server: the car of player %u cannot be announced", slot);
    return false;
  }
  return NamedCallSend::ToClients(s, kNetNoClient, true);
}

EngineEntity* CL_OnPlayerCarSpawned(BitStream& stream) {
  const u32 slot = stream.ReadU8Value();
  const i32 netId = stream.ReadCompactIndex();
  const u32 defIndex = stream.ReadU16Value();
  Transform at = Transform::Identity();
  const bool head = stream.m_allReadOk && stream.ReadTransform(at);
  // While the spawning service keeps the same design as the slot's record (the one announced last), the
  // record's copy goes before the new design is read: a respawn then holds at most the service's old copy
  // and the new design at once. A refused announcement takes the record's design back from the service.
  CarSpawning* spawning = CarSpawning::Get();
  const CarDesign* kept = nullptr;
  if (head && slot < PlayerTable::kSlots && spawning) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    const CarDesign* same = spawning->DesignRecord(r.carDesign);
    if (same && same != &r.design && !r.design.data.Empty() && Dict::Equals(same->data, r.design.data)) {
      kept = same;
      r.design.Clear();
    }
  }
  ItemRef item;
  CarDesign design;
  char uiName[kNameBytes] = {}, designName[kNameBytes] = {};
  const bool ok = head && CarDesignNet::ReadItem(item, stream) && stream.ReadCString(uiName, kNameBytes) &&
                  stream.ReadCString(designName, kNameBytes) && CarDesignNet::ReadNet(design, stream);
  stream.readOffset = stream.bitsUsed;  // nothing after the announcement is anyone else's
  if (!ok || slot >= PlayerTable::kSlots) {
    if (kept) PlayerTable::At(slot).design = *kept;
    CORE_LOG(LOG_ERROR, "client: car announcement (177) for player %u does not read; refused", slot);
    return nullptr;
  }
  PlayerTable::Record& record = PlayerTable::At(slot);
  // The design read is the record's own: it moves in before the spawning service copies it, so a respawn
  // holds no design tree beyond the ones the slot keeps and the one read.
  record.design = std::move(design);
  u64 sparesKey = 0;  // 0: the design has no layout
  {
    // The layout is the thread's kept one, let go before the spawning service reads the design's layout
    // for itself: it holds room for the largest design, so a design larger than any before takes none.
    ThreadKeptLists<CarDesignLayout> kept;
    CarDesignLayout& layout = kept.Get();
    const bool laidOut = ReadCarDesignLayout(record.design.data, layout, "player design");
    record.designUr = laidOut ? CarDesignRatings::CalcUniversalRating(layout) : 0;
    if (laidOut) sparesKey = CarDesignSpares::KeyOf(layout);
  }
  record.blueprintType = CarDesignNet::IsLeviathan(record.design) ? 1 : 0;
  if (spawning) {
    record.carDesign = spawning->AdoptDesign(slot, record.design);
    spawning->HoldSpawnedDesign(slot, record.design);
  }

  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs && defIndex < defs->Count() ? defs->At(defIndex) : nullptr;
  StaticString512_t name;
  if (record.name.Length())
    name.Assign(record.name.View());
  else
    name.Format("player_%u", slot);
  EntityWorld* world = GameLogic::MainWorld();
  // A car of no network id is the client's own (-1 travels for it). Made as the snapshots make a
  // replica: its physics comes with its parts.
  u32 id = netId < 0 ? EntityList::kNone : u32(netId);
  // The snapshots may have made the car under its id already: that car is the one announced.
  EngineEntity* e = netId < 0 ? nullptr : EntityList::GetByNetworkId(id);
  const bool made = e && !e->IsRemoved();
  if (!made) {
    e = def && world && world->HasContainer()
            ? world->Container().CreateEntity(def, Car::s_class, Guid(), NameTable::Intern(name.View()), 1, nullptr,
                                              at, ENTITY_CREATE_NO_PHYSICS | (netId < 0 ? ENTITY_CREATE_NO_NETWORK_ID : 0u),
                                              netId < 0 ? nullptr : &id, false)
            : nullptr;
  }
  Car* car = e && !e->IsRemoved() ? AsCar(e) : nullptr;
  if (!car) {
    const StringView defName = def ? def->Name() : StringView("?");
    CORE_LOG(LOG_ERROR, "Failed to spawn car for player %d from def '%.*s'", int(slot), int(defName.len), defName.ptr);
    if (e && !made) e->Remove();
    PlayerControl::SetPlayerControlledEntity(slot, Game::kNoEntityReference);
    return nullptr;
  }
  car->SetRelationshipGroup(record.relationshipGroup);
  PlayerControl::SetPlayerControlledEntity(slot, Game::MakeEntityReference(car));
  SetEntityKepItem(car, GameItem(item));
  if (g_names)
    g_names(*car, uiName, designName);
  else
    KeepCarNames(*car, uiName, designName);
  record.entityNetId = car->NetworkId();
  // The replica's parts and physics come with the next snapshots: its design's spare serves them.
  if (sparesKey) CarDesignSpares::NoteReplica(*car, sparesKey);
  if (GameplayRules* rules = CurrentGameplayRules()) rules->OnPlayerCarSpawned(slot, *car);
  if (GameUi* ui = GameUi::Get()) ui->OnPlayerCarSpawned(slot);
  if (g_spawnedEvent) g_spawnedEvent(slot);
  return car;
}

void Install() {
  if (!g_spot) g_spot = &LevelSpawnSpot;
  GameMessages::SetServerHandler(kSpawnRequestId, &SV_OnCarDesignSpawnRequest);
  GameMessages::SetClientHandler(kCarSpawnedId, [](BitStream& s) { CL_OnPlayerCarSpawned(s); });
}
}  // namespace CarSpawnMessages
