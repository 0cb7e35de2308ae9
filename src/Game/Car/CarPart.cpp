#include "Game/Car/CarPart.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Renderer/RenderModel.h"

DURN_RTTI_CLASS(CarPart, AnimatedEntity);

namespace {
constexpr const char* kWheelTypeNames[] = {"Hover", "HoverPlatform", "Track", "Regular", "Steering",
                                           "Leg", "WheelingLeg", "Propeller", "TailPropeller", "VerticalLeg"};
}

EWheelType WheelTypeFromName(StringView name) {
  for (u32 i = 0; i < sizeof(kWheelTypeNames) / sizeof(kWheelTypeNames[0]); ++i)
    if (name == StringView(kWheelTypeNames[i])) return static_cast<EWheelType>(i);
  return kWheelNone;
}

CarPart::CarPart() {
  SetClass(&s_class);
  // Channel 0 (the battle state) is offered at every snapshot, channel 1 (the set-up) when asked for.
  DeclareReplicationChannels(2);
  SetReplicationChannel(0, 0);
  SetReplicationChannel(1, 1);
}

void CarPart::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  if (defTable && defTable->IsTable()) {
    const char* type = nullptr;
    kind = defTable->GetString("type", type) && type ? WheelTypeFromName(StringView(type)) : kWheelNone;
    defTable->GetBool("works_with_hovers", worksWithHovers);
    defTable->GetBool("works_with_platforms", worksWithPlatforms);
    defTable->GetBool("individual_collision", individualCollision);
    Vec3 v;
    if (defTable->GetVec3("cmass_translation", v)) cmassTranslation = Vec3(v.x, v.y, v.z);
  }
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
}

u32 CarPart::GetPhysicsAttachMode() const {
  if (multiPart) return 0;
  switch (kind) {
    case kWheelHoverPlatform:
    case kWheelLeg:
    case kWheelWheelingLeg:
    case kWheelVerticalLeg:
      return 2;
    case kWheelTrack:
    case kWheelRegular:
    case kWheelSteering:
      return 1;
    default:
      return 0;
  }
}

const CollisionModel* CarPart::GetCollisionModel() const { return m_renderModel ? m_renderModel->collision : nullptr; }

CarPart* AsCarPart(EngineEntity* entity) {
  return entity && entity->IsA(CarPart::s_class) ? static_cast<CarPart*>(entity) : nullptr;
}
