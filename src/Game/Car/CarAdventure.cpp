// A car's adventure offer: the script methods fill or drop its component, and the car's network state
// carries it in the component block (mask bit 2) while the car has one.
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/AdventureComponent.h"

namespace caradventure {
namespace {
bool s_installed = false;
bool (*s_otherComponents)(const Car& car, u8 bit) = nullptr;  // the mask's other owners

void SetData(Car& car, const ScriptTable& data) { SetAdventureData(&car, data); }
void ResetData(Car& car) { AdventureComponentType::Remove(&car); }

void Write(const Car& car, BitStreamDelta& s) {
  // A car without the component writes nothing, the same case in which HasComponent answers false
  // for bit 2.
  if (const AdventureComponent* c = AdventureComponentType::Get(&car)) c->WriteNetState(s);
}
// Reads into a local record first, so a failed read neither changes the held component nor adds
// one.
bool Read(Car& car, BitStreamDelta& s, f64 serverTime) {
  AdventureComponent in;
  // Only the reward carries over from the held component; the other fields start from their
  // defaults.
  if (const AdventureComponent* held = AdventureComponentType::Get(&car)) in.reward = held->reward;
  if (!in.ReadNetState(s, serverTime)) return false;
  AdventureComponent* held = AdventureComponentType::GetOrAdd(&car);
  // Set before the assignment below, which replaces the held record as a whole.
  in.entity = &car;
  *held = static_cast<AdventureComponent&&>(in);
  return true;
}
// Answers bit 2 itself and passes other bits to the saved hook, or says false without one.
bool HasComponent(const Car& car, u8 bit) {
  if (bit == 2) return AdventureComponentType::Get(&car) != nullptr;
  return s_otherComponents && s_otherComponents(car, bit);
}
}  // namespace
}  // namespace caradventure

void InstallCarAdventure() {
  using namespace caradventure;
  if (s_installed) return;
  s_installed = true;
  CarScriptOps().setAdventureData = &SetData;
  CarScriptOps().resetAdventureData = &ResetData;
  CarNetBlockHooks& hooks = CarNetBlocks();
  hooks.writeAdventure = &Write;
  hooks.readAdventure = &Read;
  // Saving HasComponent as its own predecessor would make it call itself endlessly for bits other
  // than 2.
  if (hooks.hasComponent != &HasComponent) s_otherComponents = hooks.hasComponent;
  hooks.hasComponent = &HasComponent;
}

void RemoveCarAdventure() {
  using namespace caradventure;
  if (!s_installed) return;
  s_installed = false;
  // Each slot is cleared only while it still holds this function, so a later replacement stays.
  if (CarScriptOps().setAdventureData == &SetData) CarScriptOps().setAdventureData = nullptr;
  if (CarScriptOps().resetAdventureData == &ResetData) CarScriptOps().resetAdventureData = nullptr;
  CarNetBlockHooks& hooks = CarNetBlocks();
  if (hooks.writeAdventure == &Write) hooks.writeAdventure = nullptr;
  if (hooks.readAdventure == &Read) hooks.readAdventure = nullptr;
  // Hands the mask back to the earlier hook, possibly null, before the saved pointer is cleared.
  if (hooks.hasComponent == &HasComponent) hooks.hasComponent = s_otherComponents;
  s_otherComponents = nullptr;
}
