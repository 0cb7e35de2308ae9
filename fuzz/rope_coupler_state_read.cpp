// The replicated records and peer calls of ropes, couplers and physics skills, on client copies.
//
// Input: a selector byte, then the record. Selector mod 8: 0 a rope's state, 1 a coupler link's state,
// 2 a coupler's notification (number = selector / 8 mod 4), 3 the push call "PhysicsCarSkillLogicAction"
// (after its hash), 4..7 the physics modifiers', dash's, jetpack's and hopping's states; with selector 7,
// selector / 8 mod 4 of 1 reads a hopping wheel's state and 2 a wheeling leg's instead. A read never
// runs past its stream; a record that is refused leaves every value a reader keeps finite; a push call
// that is accepted carries only finite values and a kind of at most 2.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Skills/CarJointSkill.h"
#include "Game/Skills/JetpackDashLogic.h"
#include "Game/Skills/MovementToggleParts.h"
#include "Game/Skills/PhysicsModifiersLogic.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Copies {
  Rope* rope = nullptr;
  FixedCarJointEntity* link = nullptr;
  CarJointSkill* coupler = nullptr;
  HoppingWheel* hoppingWheel = nullptr;
  WheelingLeg* wheelingLeg = nullptr;
  HelicoptersPropeller* rotor = nullptr;
  PhysicsModifiersLogic modifiers;
  DashLogic dash;
  JetpackLogic jetpack;
  HoppingLogic hopping;
};

Copies& Make() {
  static Copies* copies = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &CarPart::s_class, &Rope::s_class,
                                &FixedCarJointEntity::s_class, &CarJointSkill::s_class, &HoppingWheel::s_class,
                                &WheelingLeg::s_class, &HelicoptersPropeller::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Copies* c = new Copies();
    c->rope = static_cast<Rope*>(fuzz::MakeEntity(world, Rope::s_class, "fuzz_rope", true));
    c->link = static_cast<FixedCarJointEntity*>(fuzz::MakeEntity(world, FixedCarJointEntity::s_class, "fuzz_link", true));
    c->coupler = static_cast<CarJointSkill*>(fuzz::MakeEntity(world, CarJointSkill::s_class, "fuzz_coupler", true));
    c->hoppingWheel = static_cast<HoppingWheel*>(fuzz::MakeEntity(world, HoppingWheel::s_class, "fuzz_hop", true));
    c->wheelingLeg = static_cast<WheelingLeg*>(fuzz::MakeEntity(world, WheelingLeg::s_class, "fuzz_leg", true));
    c->rotor = static_cast<HelicoptersPropeller*>(fuzz::MakeEntity(world, HelicoptersPropeller::s_class, "fuzz_rotor", true));
    return c;
  }();
  return *copies;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Copies& c = Make();
  BitStream in(data + 1, static_cast<u32>(size - 1));
  BitStreamDelta delta(nullptr, nullptr, nullptr, &in);
  SnapshotContext context;
  context.serverTime = 50.0;
  switch (data[0] & 7u) {
    case 0:
      c.rope->ReadNetState(context, delta);
      Require(Finite(c.rope->attachPoint) && Finite(c.rope->hitNormal) && Finite(c.rope->hitDirection));
      Require(std::isfinite(c.rope->ttlDeadline));
      break;
    case 1:
      c.link->ReadNetState(context, delta);
      break;
    case 2:
      c.coupler->OnEntityNotification((data[0] >> 3) & 3u, in);
      break;
    case 3: {
      PhysicsSkillAction a;
      if (ReadPhysicsSkillAction(in, &a)) Require(Finite(a.vector) && Finite(a.point) && a.kind <= 2);
      break;
    }
    case 4:
      c.modifiers.ReadNetState(delta, 50.0, 10.0);
      for (u32 k = 0; k < LegsModifiers::kFloats; ++k) Require(std::isfinite(c.modifiers.current.Floats()[k]));
      Require(c.modifiers.state >= 0 && c.modifiers.state <= 5);
      break;
    case 5:
      c.dash.ReadNetState(delta, 50.0, 10.0);
      Require(std::isfinite(c.dash.cooldownEnd) && std::isfinite(c.dash.dashEnd));
      Require(c.dash.crouch >= -1.0f && c.dash.crouch <= 2.0f);
      break;
    case 6:
      c.jetpack.ReadNetState(delta, 50.0, 10.0);
      Require(std::isfinite(c.jetpack.heat));
      break;
    default:
      if (((data[0] >> 3) & 3u) == 1u) {
        c.hoppingWheel->ReadNetState(context, delta);
        break;
      }
      if (((data[0] >> 3) & 3u) == 2u) {
        c.wheelingLeg->ReadNetState(context, delta);
        Require(std::isfinite(c.wheelingLeg->switchEnd) && c.wheelingLeg->mode >= 0 && c.wheelingLeg->mode <= 3);
        break;
      }
      if (((data[0] >> 3) & 3u) == 3u) {
        c.rotor->ReadNetState(context, delta);
        const f64 now = g_FrameTimer.gameTime;
        Require(std::isfinite(c.rotor->GetCooldownLeft(now)) && std::isfinite(c.rotor->GetSpinFactor(now)));
        Require(c.rotor->GetState() >= HelicoptersPropeller::kOff && c.rotor->GetState() <= HelicoptersPropeller::kStopping);
        break;
      }
      c.hopping.ReadNetState(delta, 50.0, 10.0);
      Require(std::isfinite(c.hopping.hoppingEnd));
      break;
  }
  Require(in.readOffset <= in.bitsUsed);
  return 0;
}
