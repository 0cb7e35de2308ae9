// The car hero's sounds: "PlayCarHeroSound" from the server to the owning player only.
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarHero.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/NetworkSystem.h"

CVar Game_HeroPerkSoundEnabled("Game.HeroPerkSoundEnabled", "1", 0, 1, CVAR_ARCHIVE | CVAR_SERVICE_SYNC);

namespace {
constexpr i32 kHeroSoundChannel = 49;
constexpr u32 kNoSlot = 32;

i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }

void OnCall(const RpcCall& call) {
  CarHeroSounds::OnPlayCarHeroSound(call.entities[0].index, call.strings[0].c_str(), call.strings[1].c_str());
}
}  // namespace

namespace CarHeroSounds {

// The fields go out in the order OnCall takes them: the id first, then the two strings. Neither
// string may be null, since strlen measures both.
void WriteCall(BitStream& out, u32 networkId, const char* heroName, const char* key) {
  out.WriteU8(NamedCallSend::kMessageId);
  out.WriteUInt32(GameRpcManager::RpcHash(StringView("PlayCarHeroSound")));
  out.WriteCompactIndex(static_cast<i32>(networkId));
  out.WriteCString(heroName, static_cast<u32>(std::strlen(heroName)));
  out.WriteCString(key, static_cast<u32>(std::strlen(key)));
}

void SendCarHeroSound(i32 slot, u32 networkId, const char* heroName, const char* key) {
  if (!heroName) heroName = "";
  const u32 target = slot < 0 || slot >= i32(kNoSlot) ? kNoSlot : u32(slot);
  // The listening player on this machine needs no message, so the sound plays directly and the
  // call ends.
  if (target < kNoSlot && i32(target) == LocalSlot()) {
    OnPlayCarHeroSound(static_cast<i32>(networkId), heroName, key);
    return;
  }
  // Without a single slot the sound is tried here too; OnPlayCarHeroSound drops it unless the car
  // is the local player's own, and a receiving client makes the same check on its copy.
  if (target == kNoSlot) OnPlayCarHeroSound(static_cast<i32>(networkId), heroName, key);
  if (!NamedCallSend::ServerSends()) return;
  BitStream m;
  WriteCall(m, networkId, heroName, key);
  NamedCallSend::ToClients(m, target == kNoSlot ? kNetNoClient : target, false);  // flags 0
}

void OnPlayCarHeroSound(i32 networkId, const char* heroName, const char* key) {
  (void)heroName;
  const i32 local = LocalSlot();
  if (networkId == -1 || local < 0 || Game_HeroPerkSoundEnabled.Int() == 0) return;
  EngineEntity* e = EntityList::GetByNetworkId(static_cast<u32>(networkId));
  Car* car = e ? AsCar(e) : nullptr;
  // Only the listening player's own car sounds its hero.
  if (!car || !Gameplay().playerEntity || Gameplay().playerEntity(local) != car) return;
  const CarHeroDef* def = car->m_hero.def;
  if (!def) return;
  // The key's position among the CarHeroSound values also picks the cue in def->sounds. A cue of 0
  // stays silent, and a key that matches none of the three does nothing.
  for (u32 i = 0; i < 3; ++i)
    if (std::strcmp(key, CarHeroSoundKey(static_cast<CarHeroSound>(i))) == 0) {
      if (def->sounds[i] != 0) car->PlaySound(kHeroSoundChannel, def->sounds[i]);
      return;
    }
}

void Install() {
  // Without a cell under this name nothing is installed; the name must equal the one WriteCall
  // hashes.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("PlayCarHeroSound"))) cell->handler = &OnCall;
}

}  // namespace CarHeroSounds
