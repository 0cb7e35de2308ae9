// The script methods of `PathObject`: the path and area queries level scripts ask. A nil self answers
// nothing.
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Game/GameEntity/PathObject.h"

namespace {
// Slot 0 is self and the script's own arguments start at 1. On null the callers push nothing, so
// the script gets no result.
const EntityPath* Path(ScriptMethodArgs& a) {
  const PathObject* p = static_cast<PathObject*>(a.GetObject(0, PathObject::s_class));
  return p ? &p->Path() : nullptr;
}
// A negative index is past every point.
u32 Index(ScriptMethodArgs& a, i32 i) {
  // An index of -1 becomes 0xFFFFFFFF; without the test the other negative values would also turn
  // into large unsigned ones, but not all into the same one.
  const i32 index = a.GetInt(i);
  return index < 0 ? 0xFFFFFFFFu : static_cast<u32>(index);
}

void GetNum(ScriptMethodArgs& a) {
  if (const EntityPath* p = Path(a)) a.PushInt(p->Count());
}
void GetFullLength(ScriptMethodArgs& a) {
  if (const EntityPath* p = Path(a)) a.PushFloat(p->FullLength());
}
void GetWayPoint(ScriptMethodArgs& a) {
  // The argument is read before self is looked up, so it is fetched even when there is no path to
  // ask. The other methods that take an argument keep this order.
  const u32 index = Index(a, 1);
  if (const EntityPath* p = Path(a)) a.PushVec3(p->WayPoint(index));
}
void GetWayPointDir(ScriptMethodArgs& a) {
  const u32 index = Index(a, 1);
  if (const EntityPath* p = Path(a)) a.PushVec3(p->WayPointDir(index));
}
void GetPointDistAlong(ScriptMethodArgs& a) {
  const Vec3 position = a.GetVec3(1);
  if (const EntityPath* p = Path(a)) a.PushFloat(p->PointDistAlong(position));
}
void GetPointAlong(ScriptMethodArgs& a) {
  // Passed on as given; no range is enforced here.
  const f32 fraction = a.GetFloat(1);
  if (const EntityPath* p = Path(a)) a.PushVec3(p->PointAlong(fraction));
}
void AreaGetSize(ScriptMethodArgs& a) {
  if (const EntityPath* p = Path(a)) a.PushFloat(p->AreaSize());
}
void AreaIsPointInside(ScriptMethodArgs& a) {
  const Vec3 position = a.GetVec3(1);
  if (const EntityPath* p = Path(a)) a.PushBool(p->AreaContains(position));
}
void AreaGetRandomPoint(ScriptMethodArgs& a) {
  if (const EntityPath* p = Path(a)) a.PushVec3(p->AreaRandomPoint());
}

// The names are what scripts call, so renaming one breaks the scripts that use it. The null pair
// ends the list and must stay last.
const ScriptMethodDesc kPathObjectMethods[] = {
    {"GetNum", &GetNum},
    {"GetFullLength", &GetFullLength},
    {"GetWayPoint", &GetWayPoint},
    {"GetWayPointDir", &GetWayPointDir},
    {"GetPointDistAlong", &GetPointDistAlong},
    {"GetPointAlong", &GetPointAlong},
    {"AreaGetSize", &AreaGetSize},
    {"AreaIsPointInside", &AreaIsPointInside},
    {"AreaGetRandomPoint", &AreaGetRandomPoint},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_pathObjectMethods(&PathObject::s_class, kPathObjectMethods);
}  // namespace
