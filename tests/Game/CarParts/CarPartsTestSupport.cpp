// The model entity class of the entity scene fixture, defined once for this test program.
#include "Engine/Entity/EntitySceneSupport.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}

// Level classes the garage's replaceable parts stand for, by the names the part physics look for.
#include "Game/Entity/BaseEntity.h"
#include "CarPartsTestClasses.h"
DURN_RTTI_CLASS_NAMED(TestCheckpoint, BaseEntity, "SkillTestCheckpoint");
DURN_RTTI_CLASS_NAMED(TestDpsMeter, BaseEntity, "DpsMeter");
