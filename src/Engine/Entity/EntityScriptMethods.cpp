// The script methods of `EngineEntity`: transforms, identity, hierarchy, visibility, bounds, skins
// and bones, velocities, forces and mass.
//
// Every method reads and checks all its arguments (the raising readers) before it builds anything with
// a destructor, so a script error never skips one. A nil self answers nothing.
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"

namespace {
// Argument 0 is the receiver, so a method's own arguments start at 1. The cast is unchecked: the
// class handed to GetObject is what guards the type, and callers must test the result for null.
EngineEntity* Self(ScriptMethodArgs& a) { return static_cast<EngineEntity*>(a.GetObject(0, EngineEntity::s_class)); }

// A view with a null pointer is pushed as "", so PushString is not given a null pointer. The
// length comes from the view and is not measured again.
void PushView(ScriptMethodArgs& a, StringView s) { a.PushString(s.ptr ? s.ptr : "", s.len); }

// `Push` is pasted in as the body of the `if`, so it can use both `a` and `e`. With a nil self
// nothing is pushed and the script call has no result, which differs from pushing a zero or an
// empty string.
#define DURN_ENTITY_GETTER(Fn, Push)     \
  void Fn(ScriptMethodArgs& a) {         \
    if (EngineEntity* e = Self(a)) Push; \
  }
// The two directions are rotated unit axes, forward being -Z and up +Y: an identity rotation gives
// (0, 0, -1) from GetDir and (0, 1, 0) from GetUpDir. The ids pass through a cast to i32, so one
// with bit 31 set reaches the script as a negative number.
DURN_ENTITY_GETTER(GetPos, a.PushVec3(e->GetTransform().position))
DURN_ENTITY_GETTER(GetLocalPos, a.PushVec3(e->GetLocalTransform().position))
DURN_ENTITY_GETTER(GetCenterPos, a.PushVec3(e->GetCenter()))
DURN_ENTITY_GETTER(GetRot, a.PushQuat(e->GetTransform().rotation))
DURN_ENTITY_GETTER(GetScale, a.PushVec3(e->GetTransform().scale))
DURN_ENTITY_GETTER(GetDir, a.PushVec3(e->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f))))
DURN_ENTITY_GETTER(GetUpDir, a.PushVec3(e->GetTransform().rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f))))
DURN_ENTITY_GETTER(GetId, a.PushInt(static_cast<i32>(e->Handle())))
DURN_ENTITY_GETTER(GetNetworkId, a.PushInt(static_cast<i32>(e->NetworkId())))
DURN_ENTITY_GETTER(IsHidden, a.PushBool((e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0))
DURN_ENTITY_GETTER(IsRemoved, a.PushBool(e->IsRemoved()))
DURN_ENTITY_GETTER(IsDead, a.PushBool((e->m_stateFlags & ENTITY_DEAD) != 0))
DURN_ENTITY_GETTER(GetParent, a.PushObject(e->Parent()))
DURN_ENTITY_GETTER(GetLinearVelocity, a.PushVec3(e->GetLinearVelocity()))
DURN_ENTITY_GETTER(GetAngularVelocity, a.PushVec3(e->GetAngularVelocity()))
DURN_ENTITY_GETTER(GetMass, a.PushFloat(e->GetMass()))
DURN_ENTITY_GETTER(GetPhysicsCMassPos, a.PushVec3(e->GetPhysicsCMassPos()))
DURN_ENTITY_GETTER(GetCMassLocalPos, a.PushVec3(e->GetCMassLocalPos()))
#undef DURN_ENTITY_GETTER

void GetName(ScriptMethodArgs& a) {
  // The entity's own name: empty when unnamed ("GetDefName" gives the definition's).
  if (EngineEntity* e = Self(a)) PushView(a, e->m_name ? e->GetName() : StringView(""));
}
void GetDefName(ScriptMethodArgs& a) {
  // An entity without a definition pushes an empty string, while a nil self pushes nothing, so a
  // script can tell the two apart.
  if (EngineEntity* e = Self(a)) PushView(a, e->Def() ? e->Def()->Name() : StringView(""));
}
void GetBoneWorldPos(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  // Read before the nil test, so a bad bone argument raises even when self is nil.
  const char* bone = a.GetRequiredString(1);
  if (!e) return;
  // A bone the model lacks is bone 0, the entity's origin.
  const i32 index = *bone ? e->GetBoneIndex(NameTable::Intern(StringView(bone))) : -1;
  // An empty name is never interned; it gives -1 directly. A negative index from either path
  // becomes 0 here, so a wrong bone name yields the origin's position and no error.
  a.PushVec3(e->BoneWorldMatrix(index < 0 ? 0 : index).Translation());
}
void GetSkin(ScriptMethodArgs& a) {
  if (EngineEntity* e = Self(a)) {
    // Skin id 0 means no skin, and it is not looked up. That case and an id without text both push
    // an empty string, so a live entity always gives one result.
    const u32 skin = e->GetSkinName();
    const char* t = skin ? NameTable::GetText(skin) : "";
    a.PushString(t ? t : "", t ? static_cast<u32>(std::strlen(t)) : 0);
  }
}
void SetSkin(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  const char* skin = a.GetRequiredString(1);
  // An empty string becomes id 0, the value GetSkin reports as an empty string, so SetSkin("")
  // clears what GetSkin shows.
  if (e) e->SetSkin(*skin ? NameTable::Intern(StringView(skin)) : 0);
}
// A number argument as an integer (raising for another kind).
i32 RequiredInt(ScriptMethodArgs& a, i32 i) {
  (void)a.GetFloat(i);
  // The GetFloat call above looks unused but must stay: it is there for its check, while the value
  // returned comes from GetInt.
  return a.GetInt(i);
}
void SetLockedAxes(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  const i32 axes = RequiredInt(a, 1);
  // The cast keeps the bit pattern of the mask: a script's -1 arrives as 0xFFFFFFFF, every bit
  // set.
  if (e) e->SetLockedAxes(static_cast<u32>(axes));
}
void SetGravityEnabled(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  const bool on = a.GetRequiredBool(1);
  if (e) e->SetGravityEnabled(on);
}
// Force, position, mode.
template <void (EngineEntity::*Fn)(const Vec3&, const Vec3&, i32)>
void ForceMethod(ScriptMethodArgs& a) {
  // The engine method is a template argument, not a run-time one, so each use is a separate plain
  // function whose address fits the method table. The three values are read in order before self
  // is tested, so a wrong kind raises on a nil self too.
  EngineEntity* e = Self(a);
  const Vec3 force = a.GetVec3(1);
  const Vec3 point = a.GetVec3(2);
  const i32 mode = RequiredInt(a, 3);
  if (e) (e->*Fn)(force, point, mode);
}

// Methods of one or two arguments: read (raising on a wrong kind), then act on a non-nil self.
#define DURN_ENTITY_CALL1(Fn, Type, Read, Call) \
  void Fn(ScriptMethodArgs& a) {                \
    EngineEntity* e = Self(a);                  \
    const Type v = a.Read(1);                   \
    if (e) Call;                                \
  }
// The reads are separate statements so that argument 1 is checked before argument 2. Written
// inside one call's argument list, their order would be unspecified, and so would which error is
// raised first.
#define DURN_ENTITY_CALL2(Fn, Read, Call) \
  void Fn(ScriptMethodArgs& a) {          \
    EngineEntity* e = Self(a);            \
    const Vec3 v = a.Read(1);             \
    const Vec3 w = a.Read(2);             \
    if (e) Call;                          \
  }
// In the expansions `v` is argument 1 and `w` argument 2. The `Read` column decides which kind of
// value the script must pass, and `Type` has to match what that reader returns. Values are handed
// to the entity as read, with no range applied here.
DURN_ENTITY_CALL1(SetPos, Vec3, GetVec3, e->SetPos(v))
DURN_ENTITY_CALL1(SetRot, Quat, GetQuat, e->SetRot(v))
DURN_ENTITY_CALL1(MovePos, Vec3, GetVec3, e->MovePos(v))
DURN_ENTITY_CALL1(MoveRot, Quat, GetQuat, e->MoveRot(v))
DURN_ENTITY_CALL1(SetHidden, bool, GetRequiredBool, e->SetHidden(v))
DURN_ENTITY_CALL1(SetOpacity, f32, GetFloat, e->SetOpacity(v))
DURN_ENTITY_CALL1(SetLinearVelocity, Vec3, GetVec3, e->SetLinearVelocity(v))
DURN_ENTITY_CALL1(SetAngularVelocity, Vec3, GetVec3, e->SetAngularVelocity(v))
DURN_ENTITY_CALL2(SetPosDir, GetVec3, e->SetPosDir(v, w))
DURN_ENTITY_CALL2(SetPosUpDir, GetVec3, e->SetPosUpDir(v, w))
DURN_ENTITY_CALL2(MovePosDir, GetVec3, e->MovePosDir(v, w))
#undef DURN_ENTITY_CALL1
#undef DURN_ENTITY_CALL2

void SetScale(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  const f32 s = a.GetFloat(1);
  if (!e) return;
  // The whole transform is read, its scale replaced and the result written back, so position and
  // rotation stay as they were. One number serves all three axes: SetScale(2) sets (2, 2, 2).
  Transform t = e->GetTransform();
  t.scale = Vec3(s, s, s);
  e->SetTransform(t);
}
void Teleport(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  const Vec3 p = a.GetVec3(1);
  const Quat q = a.GetQuat(2);
  const Vec3 s = a.GetVec3(3);
  // Position, rotation and scale are set by one call. Unlike SetScale, the scale here is a vector,
  // so the axes may differ.
  if (e) e->SetPosRotScale(p, q, s);
}
void Remove(ScriptMethodArgs& a) {
  if (EngineEntity* e = Self(a)) e->Remove();
}
void DetachChild(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  EngineEntity* child = static_cast<EngineEntity*>(a.GetObject(1, EngineEntity::s_class));
  if (e) e->DetachChild(child);
}

// Both entities are checked before the hierarchy is touched; a failed check logs and returns.
bool CheckAttach(EngineEntity* parent, EngineEntity* child) {
  // True guarantees that both pointers are non-null and neither entity is removed, so callers can
  // use them without a further nil test.
  if (parent && !parent->IsRemoved() && child && !child->IsRemoved()) return true;
  // These buffers are built on the failure path only and must live until the log call, since
  // Describe writes the text into them. A null entity is shown as "n/a".
  StaticString512_t p, c;
  const char* pt = parent ? parent->Describe(p) : "n/a";
  const char* ct = child ? child->Describe(c) : "n/a";
  // The parent is judged first: when both entities are bad, only the parent message is logged.
  if (!parent || parent->IsRemoved())
    CORE_LOG(LOG_ERROR,
             "EngineEntity::AttachChild(): lua call: invalid (or removed) parent entity. parent: %s, child: %s", pt,
             ct);
  else
    CORE_LOG(LOG_ERROR,
             "EngineEntity::AttachChild(): lua call: invalid (or removed) child entity. parent: %s, child: %s", pt, ct);
  return false;
}
void AttachChild(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  EngineEntity* child = static_cast<EngineEntity*>(a.GetObject(1, EngineEntity::s_class));
  // A nil self is not silent here as it is in the getters: CheckAttach logs it as an invalid
  // parent. The 0 is the same value AttachToBone passes for an empty bone name.
  if (CheckAttach(e, child)) e->AttachChild(child, 0);
}
void AttachToBone(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  EngineEntity* child = static_cast<EngineEntity*>(a.GetObject(1, EngineEntity::s_class));
  // The bone must be read before CheckAttach, which logs and builds strings; a raise after that
  // would come too late, with an error already logged.
  const char* bone = a.GetRequiredString(2);
  if (!CheckAttach(e, child)) return;
  // An empty bone name makes this the same as AttachChild.
  if (*bone)
    e->AttachChildToBone(child, NameTable::Intern(StringView(bone)));
  else
    e->AttachChild(child, 0);
}

void GetBoundSphereRadius(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  if (!e) return;
  // The radius is half the diagonal of the local box after scaling each axis. A box from -0.5 to
  // 0.5 with scale (2, 2, 1) has extent (2, 2, 1), length 3 and radius 1.5.
  const Vec3 extent = (e->m_localBoundsMax - e->m_localBoundsMin) * e->GetTransform().scale;
  a.PushFloat(0.5f * extent.Length());
}
void GetAabb(ScriptMethodArgs& a) {
  EngineEntity* e = Self(a);
  if (!e) return;
  // Two results, minimum first. They are the local bounds without the entity's scale, whereas
  // GetBoundSphereRadius applies it.
  a.PushVec3(e->m_localBoundsMin);
  a.PushVec3(e->m_localBoundsMax);
}

// A method can be called from script only if it is listed here, and the string is the name scripts
// use, so renaming one breaks its callers. No count is passed on, so the null pair marks the end
// and new entries go before it.
const ScriptMethodDesc kEntityMethods[] = {
    {"GetPos", &GetPos},
    {"GetLocalPos", &GetLocalPos},
    {"GetCenterPos", &GetCenterPos},
    {"GetRot", &GetRot},
    {"GetScale", &GetScale},
    {"SetPos", &SetPos},
    {"SetRot", &SetRot},
    {"SetScale", &SetScale},
    {"Teleport", &Teleport},
    {"GetDir", &GetDir},
    {"GetUpDir", &GetUpDir},
    {"SetPosDir", &SetPosDir},
    {"SetPosUpDir", &SetPosUpDir},
    {"MovePos", &MovePos},
    {"MoveRot", &MoveRot},
    {"MovePosDir", &MovePosDir},
    {"GetId", &GetId},
    {"GetNetworkId", &GetNetworkId},
    {"GetName", &GetName},
    {"Remove", &Remove},
    {"GetLinearVelocity", &GetLinearVelocity},
    {"SetLinearVelocity", &SetLinearVelocity},
    {"GetAngularVelocity", &GetAngularVelocity},
    {"SetAngularVelocity", &SetAngularVelocity},
    {"GetSkin", &GetSkin},
    {"SetSkin", &SetSkin},
    {"SetLockedAxes", &SetLockedAxes},
    {"SetGravityEnabled", &SetGravityEnabled},
    {"GetDefName", &GetDefName},
    {"AttachChild", &AttachChild},
    {"AttachToBone", &AttachToBone},
    {"DetachChild", &DetachChild},
    {"IsHidden", &IsHidden},
    {"SetHidden", &SetHidden},
    {"SetOpacity", &SetOpacity},
    {"IsRemoved", &IsRemoved},
    {"IsDead", &IsDead},
    {"GetBoundSphereRadius", &GetBoundSphereRadius},
    {"GetBoneWorldPos", &GetBoneWorldPos},
    {"GetParent", &GetParent},
    {"AddForceAtPos", &ForceMethod<&EngineEntity::AddForceAtPos>},
    {"AddLocalForceAtLocalPos", &ForceMethod<&EngineEntity::AddLocalForceAtLocalPos>},
    {"GetMass", &GetMass},
    {"GetPhysicsCMassPos", &GetPhysicsCMassPos},
    {"GetCMassLocalPos", &GetCMassLocalPos},
    {"GetAabb", &GetAabb},
    {nullptr, nullptr},
};
// Being a namespace-scope object, it registers the table during static initialisation, without a
// call from elsewhere. The class and the table are passed by address, and both have static
// storage, so they last as long as the program.
ScriptMethodRegistration s_entityMethods(&EngineEntity::s_class, kEntityMethods);
}  // namespace
