// The decorations' registration: their classes, the handler of "CountOnActivated", and their place in
// the car's part activation (joined in front of the activation installed before, which keeps every
// other class), where the presentation pose's switch of the parts' effects logic is answered too.
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Game/Car/Car.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/CarParts/Decorations/ActiveDecor.h"
#include "Game/CarParts/Decorations/DecorationServices.h"
#include "Game/CarParts/Decorations/ReactiveDecor.h"
#include "Game/CarParts/Decorations/FireworkDevice.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameRpc.h"

namespace {
DecorationServices g_services;

// Front link of a chain of activations: it answers for decorations and passes other parts to
// `next`. With no next link the answers are neutral: class Other, false, null or no action.
class DecorationActivation final : public CarPartActivation {
 public:
  // The activation installed before this one, set at registration.
  CarPartActivation* next = nullptr;

  CarPartClass ClassOf(const EngineEntity& part) const override {
    if (part.IsA(ActiveDecor::s_class)) return CarPartClass::ActiveDecor;
    if (part.IsA(FireworkDevice::s_class)) return CarPartClass::FireworkDevice;
    return next ? next->ClassOf(part) : CarPartClass::Other;
  }
  bool IsActivatable(const EngineEntity& part) const override {
    if (part.IsA(ActiveDecor::s_class) || part.IsA(FireworkDevice::s_class)) return true;
    return next && next->IsActivatable(part);
  }
  // Decorations have no answer of their own for perks, item counts or skill totals, so these calls
  // are forwarded for every part.
  bool PerkReportsActivation(EngineEntity& part) override {
    return next && next->PerkReportsActivation(part);
  }
  // RequestActivation sends the counter as it stands, so uses must be added before the activation
  // that is to show them. Firework launchers are forwarded, as only ActiveDecor is counted here.
  void AddUseCount(EngineEntity& part, u32 count) override {
    if (ActiveDecor* decor = AsActiveDecor(&part)) return decor->AddUses(count);
    if (next) next->AddUseCount(part, count);
  }
  // The flags matter only to the next link; both decoration classes ignore them.
  bool Activate(EngineEntity& part, u32 flags) override {
    if (ActiveDecor* decor = AsActiveDecor(&part)) return decor->RequestActivation();
    if (FireworkDevice* launcher = AsFireworkDevice(&part)) return launcher->Activate();
    return next && next->Activate(part, flags);
  }
  void NotifyPerkActivated(EngineEntity& part) override {
    if (next) next->NotifyPerkActivated(part);
  }
  void CountItemUse(i32 slot, EngineEntity& part) override {
    if (next) next->CountItemUse(slot, part);
  }
  CarSkillPerkTotals* SkillTotals(EngineEntity& part, CarSkillKind* kind, bool* activeNotSuppressed,
                                  bool* secondFixed) override {
    return next ? next->SkillTotals(part, kind, activeNotSuppressed, secondFixed) : nullptr;
  }
  bool PerkValue(const EngineEntity& part, u32 index, u32 component, f32* out) const override {
    return next && next->PerkValue(part, index, component, out);
  }
  // A part's (or the car's) lights and light-bound effects count as on while forced, whatever the car does.
  bool SetEffectsLogicForced(EngineEntity& entity, bool on) override {
    // An entity without the component falls through to the next link, so true means that some link
    // took the switch.
    if (PartsEffectsLogicComponentType::StorageOf(&entity))
      if (PartsEffectsLogicComponent* effects = PartsEffectsLogicComponentType::Get(&entity)) {
        effects->lightsForcedOn = on;
        return true;
      }
    return next && next->SetEffectsLogicForced(entity, on);
  }
  // Only sets a flag: the part starts in a later Think, once its cooldown is over. Switching it
  // off does not stop work in progress.
  void SetActiveDecorActive(EngineEntity& part, bool on) override {
    if (ActiveDecor* decor = AsActiveDecor(&part)) return decor->SetAutoReactivate(on);
    if (next) next->SetActiveDecorActive(part, on);
  }
};
DecorationActivation g_activation;

// The cast gives null for no target or another class, and the call is then dropped. The first u32
// argument is the activation counter.
void ReceiveCountOnActivated(const RpcCall& call) {
  if (ActiveDecor* decor = AsActiveDecor(call.target)) decor->OnActivated(call.u32s[0]);
}
}  // namespace

DecorationServices& GetDecorationServices() { return g_services; }

void RegisterDecorationParts() {
  Rtti::RegisterClass(&FireworkDevice::s_class);
  Rtti::RegisterClass(&FireworkProjectile::s_class);
  Rtti::RegisterClass(&ActiveDecor::s_class);
  RegisterReactiveDecorations();
  // The handler is attached only when the call has a cell in the game module's table.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("CountOnActivated")))
    cell->handler = &ReceiveCountOnActivated;
  CarPartActivation* installed = CarPartActivation::Get();
  // Keeps a repeated registration from making the object its own `next`, which would turn every
  // forwarded call into endless recursion.
  if (installed != &g_activation) {
    g_activation.next = installed;
    CarPartActivation::Install(&g_activation);
  }
}
