/*
 * Defines the runtime class records of the support header's classes, with their parents.
 */
#include "EntityTestSupport.h"

namespace entitytest {
DURN_RTTI_CLASS(TestEntity, EngineEntity);
DURN_RTTI_CLASS(DerivedEntity, TestEntity);
DURN_RTTI_CLASS(SiblingEntity, EngineEntity);
DURN_RTTI_CLASS(NotAnEntity, RttiBase);
}  // namespace entitytest
