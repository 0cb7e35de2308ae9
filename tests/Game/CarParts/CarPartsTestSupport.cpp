// The model entity class of the entity scene fixture, defined once for this test program.
#include "Engine/Entity/EntitySceneSupport.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}
