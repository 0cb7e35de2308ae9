/*
 * Describes the cinematic commands to the type registry, moves them to and from XML attributes,
 * and runs a loaded sequence against the clock. WriteXml and ReadXml walk the field declarations
 * made in the namespace at the top, so a new field needs a declaration there to be saved. Load
 * makes commands by class name through the class registry, where RegisterCinematicCommands enters
 * them. Play clears, loads and activates, Update advances the elapsed time, and Stop ends the run
 * but leaves the commands in the list. CinematicSystem owns the commands it loads.
 */
#include "Game/GameEntity/CinematicCommands.h"

#include <cstring>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/ReflectionXml/XmlArchive.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Entity/GameWorldSystems.h"

DURN_RTTI_CLASS(CinematicCmd_Base, RttiBase);
DURN_RTTI_CLASS(CinematicCmd_CameraAnimation, CinematicCmd_Base);
DURN_RTTI_CLASS(CinematicCmd_Fade, CinematicCmd_Base);
DURN_RTTI_CLASS(CinematicCmd_SpawnEntity, CinematicCmd_Base);
DURN_RTTI_CLASS(CinematicCmd_ActionEvent, CinematicCmd_Base);
DURN_RTTI_CLASS(CinematicSystem, EntityWorldSystem);

// The type keys below give Color4f and Vec3 a width of 16 as a plain number; this stops the build
// if either struct changes size.
static_assert(sizeof(CinematicColor) == 16 && sizeof(Vec3) == 16, "the reflected widths");

namespace cinematic_commands {

// Offsets through a default-made probe: the command classes are not standard-layout. The root is
// only made as a part of a kind, so its probe is a bare kind of its own.
struct RootProbe : CinematicCmd_Base {
  RootProbe() {}
};
template <class S>
struct ProbeOf {
  using Type = S;
};
// Without this specialisation FieldOffset(&CinematicCmd_Base::startTime) would try to build the
// root itself, whose constructor is protected.
template <>
struct ProbeOf<CinematicCmd_Base> {
  using Type = RootProbe;
};
// Subtracts the object's address from the member's address inside a real object. The probe is a
// function-local static, made at the first call of an instantiation and then reused. Binding it to
// const S& measures from the S part, since the root's probe is of a derived type.
template <class S, class M>
u64 FieldOffset(M S::*member) {
  static const typename ProbeOf<S>::Type probe{};
  const S& object = probe;
  return static_cast<u64>(reinterpret_cast<const char*>(&(object.*member)) - reinterpret_cast<const char*>(&object));
}

// The width in a key must equal the size of the member it describes: AssetName is 4 because those
// members are u32.
constexpr TypeKey kFloat = TypeKey::Make("float", 4);
constexpr TypeKey kAssetName = TypeKey::Make("AssetName", 4);
constexpr TypeKey kColor = TypeKey::Make("Color4f", 16);
constexpr TypeKey kVec3 = TypeKey::Make("Vec3", 16);
constexpr TypeKey kString = TypeKey::Make("String", sizeof(String));

template <class T>
constexpr TypeKey KeyOf(const char* name) {
  return TypeKey::Make(name, static_cast<u32>(sizeof(T)));
}

// Passed by address as field defaults, so they live here and not inside the Declare functions.
// Keep them equal to the member initialisers in the header: scale and fadeTime start at 1, and
// kBlack is 0 0 0 1 because the colour's alpha starts at 1.
const f32 kZero = 0.0f;
const f32 kOne = 1.0f;
const CinematicColor kBlack{};
const Vec3 kOrigin{0.0f, 0.0f, 0.0f};
const FieldAttribute kStartTimeAttributes[] = {{"min", "0.0f"}, {"drag_speed", "0.1f"}};
const FieldAttribute kScaleAttributes[] = {{"min", "0.0f"}};
const FieldAttribute kAngleAttributes[] = {{"min", "-180.0f"}, {"max", "180.0f"}};

// Takes the array by reference so that N comes from its type and the count cannot disagree with
// the array.
template <u32 N>
FieldDecl WithAttributes(FieldDecl decl, const FieldAttribute (&attributes)[N]) {
  decl.attributes = attributes;
  decl.attributeCount = N;
  return decl;
}

// The field count check keeps a second run from setting the fields again. The base record is found
// or created by key, so a kind may be declared before its root. That key uses the size of
// CinematicCmd_Base, so base must name that class or be null.
template <u32 N>
TypeInfo* DeclareCommand(TypeRegistry& reg, const TypeKey& self, const char* base, const FieldDecl (&fields)[N]) {
  TypeInfo* t = reg.FindOrCreate(self);
  if (t->FieldCount() == 0) t->SetFields(fields, N, reg);
  if (base) t->SetBase(reg.FindOrCreate(TypeKey::Make(base, static_cast<u32>(sizeof(CinematicCmd_Base)))), 0);
  return t;
}

TypeInfo* DeclareBase(TypeRegistry& reg) {
  const TypeKey self = KeyOf<CinematicCmd_Base>("CinematicCmd_Base");
  const FieldDecl fields[] = {
      WithAttributes(FieldDecl::Make("startTime", FieldOffset(&CinematicCmd_Base::startTime), kFloat, self, 0, &kZero,
                                     "Время запуска команды."),
                     kStartTimeAttributes)};
  // The base is null here because DeclareCommand would give it the size of CinematicCmd_Base;
  // RttiBase is set below with its own size.
  TypeInfo* t = DeclareCommand(reg, self, nullptr, fields);
  // The commands' common root is the class registry's base object.
  t->SetBase(reg.FindOrCreate(KeyOf<RttiBase>("RttiBase")), 0);
  return t;
}

TypeInfo* DeclareCameraAnimation(TypeRegistry& reg) {
  using C = CinematicCmd_CameraAnimation;
  const TypeKey self = KeyOf<C>("CinematicCmd_CameraAnimation");
  const FieldDecl fields[] = {
      FieldDecl::Make("cameraName", FieldOffset(&C::cameraName), kAssetName, self, 0, nullptr,
                      "Имя анимации камеры."),
      WithAttributes(FieldDecl::Make("scale", FieldOffset(&C::scale), kFloat, self, 0, &kOne,
                                     "Множитель скорости воспроизведения анимации."),
                     kScaleAttributes)};
  return DeclareCommand(reg, self, "CinematicCmd_Base", fields);
}

TypeInfo* DeclareFade(TypeRegistry& reg) {
  using C = CinematicCmd_Fade;
  const TypeKey self = KeyOf<C>("CinematicCmd_Fade");
  const FieldDecl fields[] = {FieldDecl::Make("color", FieldOffset(&C::color), kColor, self, 0, &kBlack),
                              FieldDecl::Make("fadeTime", FieldOffset(&C::fadeTime), kFloat, self, 0, &kOne)};
  return DeclareCommand(reg, self, "CinematicCmd_Base", fields);
}

TypeInfo* DeclareSpawnEntity(TypeRegistry& reg) {
  using C = CinematicCmd_SpawnEntity;
  const TypeKey self = KeyOf<C>("CinematicCmd_SpawnEntity");
  const FieldDecl fields[] = {
      FieldDecl::Make("defName", FieldOffset(&C::defName), kAssetName, self),
      FieldDecl::Make("entityTag", FieldOffset(&C::entityTag), kAssetName, self),
      FieldDecl::Make("spawnPos", FieldOffset(&C::spawnPos), kVec3, self, 0, &kOrigin),
      WithAttributes(FieldDecl::Make("yaw", FieldOffset(&C::yaw), kFloat, self, 0, &kZero), kAngleAttributes),
      WithAttributes(FieldDecl::Make("pitch", FieldOffset(&C::pitch), kFloat, self, 0, &kZero), kAngleAttributes),
      WithAttributes(FieldDecl::Make("roll", FieldOffset(&C::roll), kFloat, self, 0, &kZero), kAngleAttributes)};
  return DeclareCommand(reg, self, "CinematicCmd_Base", fields);
}

TypeInfo* DeclareActionEvent(TypeRegistry& reg) {
  using C = CinematicCmd_ActionEvent;
  const TypeKey self = KeyOf<C>("CinematicCmd_ActionEvent");
  const FieldDecl fields[] = {
      FieldDecl::Make("entityTag", FieldOffset(&C::entityTag), kAssetName, self, 0, nullptr,
                      "EntityDef или tag."),
      FieldDecl::Make("actionName", FieldOffset(&C::actionName), kAssetName, self),
      FieldDecl::Make("param", FieldOffset(&C::param), kString, self)};
  return DeclareCommand(reg, self, "CinematicCmd_Base", fields);
}

// Each object pairs a Declare function with the key of the type it fills. The name must equal the
// class's registry name, because ReflectedType finds the record by it.
TypeDeclaration s_baseType(&DeclareBase, KeyOf<CinematicCmd_Base>("CinematicCmd_Base"));
TypeDeclaration s_cameraType(&DeclareCameraAnimation, KeyOf<CinematicCmd_CameraAnimation>("CinematicCmd_CameraAnimation"));
TypeDeclaration s_fadeType(&DeclareFade, KeyOf<CinematicCmd_Fade>("CinematicCmd_Fade"));
TypeDeclaration s_spawnType(&DeclareSpawnEntity, KeyOf<CinematicCmd_SpawnEntity>("CinematicCmd_SpawnEntity"));
TypeDeclaration s_actionType(&DeclareActionEvent, KeyOf<CinematicCmd_ActionEvent>("CinematicCmd_ActionEvent"));

// RegisterCinematicCommands walks this list, so a new kind has to be added here for Load to make
// it by name.
ClassDescriptor* const kCommandClasses[] = {&CinematicCmd_Base::s_class, &CinematicCmd_CameraAnimation::s_class,
                                            &CinematicCmd_Fade::s_class, &CinematicCmd_SpawnEntity::s_class,
                                            &CinematicCmd_ActionEvent::s_class};
}  // namespace cinematic_commands

// A kind's constructor runs after the root's and overwrites the class set there, so the finished
// object reports its own kind. A kind that left this out would be written and reflected as
// CinematicCmd_Base.
CinematicCmd_Base::CinematicCmd_Base() { SetClass(&s_class); }
CinematicCmd_CameraAnimation::CinematicCmd_CameraAnimation() { SetClass(&s_class); }
CinematicCmd_Fade::CinematicCmd_Fade() { SetClass(&s_class); }
CinematicCmd_SpawnEntity::CinematicCmd_SpawnEntity() { SetClass(&s_class); }
CinematicCmd_ActionEvent::CinematicCmd_ActionEvent() { SetClass(&s_class); }

// Returns a pointer into className, not a copy. The prefix has 13 characters, so for
// "CinematicCmd_Fade" the result points at "Fade".
const char* CinematicCmd::KindName(const char* className) {
  if (!className) return nullptr;
  const size_t prefix = std::strlen(CinematicCmd_Base::kClassPrefix);
  // A name that is the prefix alone names no kind.
  if (std::strlen(className) <= prefix || std::memcmp(className, CinematicCmd_Base::kClassPrefix, prefix) != 0)
    return nullptr;
  return className + prefix;
}

StringView CinematicCmd_Base::TypeText() const {
  const char* name = GetClass()->Name();
  const char* kind = CinematicCmd::KindName(name);
  return StringView(kind ? kind : name);
}

CinematicCmd_ActionEvent::~CinematicCmd_ActionEvent() {
  // Without a Lua state there is no registry to release the reference from, so the call is
  // skipped.
  if (scriptRef != kNoScriptRef)
    if (lua_State* L = ScriptSystem::GetState()) luaL_unref(L, LUA_REGISTRYINDEX, scriptRef);
}

// Goes by the object's actual class, so one WriteXml and one ReadXml serve the different kinds. On
// null both skip the reflected fields but still handle the duration.
const TypeInfo* CinematicCmd_Base::ReflectedType() const {
  return TypeRegistry::Global().FindByName(GetClass()->Name());
}

void CinematicCmd_Base::WriteXml(XmlNode& element) const {
  if (const TypeInfo* type = ReflectedType()) {
    XmlAttributeArchive archive(kXmlArchiveWrite, element);
    // Writing only reads the object.
    ReflectionArchive::Visit(archive, type, const_cast<CinematicCmd_Base*>(this));
  }
  // Left out for a default duration, so that reading the document back does not turn it into one
  // the user set.
  if (m_userDuration) element.AppendAttribute("duration", m_duration);
}

void CinematicCmd_Base::ReadXml(const XmlNode& element) {
  if (const TypeInfo* type = ReflectedType()) {
    XmlAttributeArchive archive(kXmlArchiveRead, element);
    ReflectionArchive::Visit(archive, type, this);
  }
  if (element.HasAttribute("duration")) SetUserDuration(element.GetFloatAttribute("duration", 0.0f));
}

void RegisterCinematicCommands() {
  for (ClassDescriptor* cd : cinematic_commands::kCommandClasses) Rtti::RegisterClass(cd);
  Rtti::RegisterClass(&CinematicSystem::s_class);
  AddGameWorldSystemClass(&CinematicSystem::s_class, GameWorldSystemPlace::Content);
}

// ---- CinematicSystem ----

CinematicSystem::CinematicSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 0, 0});
}

CinematicSystem::~CinematicSystem() { DestroyCommands(); }

// Compares class pointers for equality, so a subclass is not found; the match is also what
// justifies the static cast.
CinematicSystem* CinematicSystem::Of(const EntityWorld* world) {
  if (!world) return nullptr;
  for (EntityWorldSystem* s : world->Systems())
    if (s && s->GetClass() == &s_class) return static_cast<CinematicSystem*>(s);
  return nullptr;
}

// Tests the start time and not the duration, so a started camera command counts until the sequence
// stops or is held. With startTime 2 the answer is false at 1.5 seconds and true at 2.
bool CinematicSystem::CameraCommandStarted() const {
  if (!IsPlaying()) return false;
  for (const CinematicCmd_Base* c : m_commands)
    if (c && c->startTime <= m_elapsed && c->IsA(CinematicCmd_CameraAnimation::s_class)) return true;
  return false;
}

// Adds dt in phase 0 alone, so calls for other phases do not advance the time. With length 10 and
// dt 0.5 the 20th counted update stops the sequence. A length of 0, which Load sets when "time" is
// missing, ends it on the first.
void CinematicSystem::Update(const WorldSystemContext& context) {
  if (!m_active || m_hold != 0 || context.phase != 0) return;
  m_elapsed += context.dt;
  if (m_elapsed >= m_length) Stop();
}

// Clear runs before Load, so a failed load leaves no commands behind. The hold word is not
// touched: a sequence started while held is active but does not advance until the hold is 0.
CinematicSystem::PlayResult CinematicSystem::Play(const XmlDocument& document) {
  if (m_active) return PlayResult::StillActive;
  Clear();
  if (!Load(document)) return PlayResult::LoadFailed;
  m_elapsed = 0.0f;
  m_active = true;
  return PlayResult::Started;
}

void CinematicSystem::Stop() {
  m_active = false;
  m_elapsed = 0.0f;
}

void CinematicSystem::Clear() {
  Stop();
  DestroyCommands();
}

void CinematicSystem::DestroyCommands() {
  for (CinematicCmd_Base* c : m_commands) Rtti::Destroy(c);
  m_commands.Clear();
}

// Collects the new commands in a local list and installs them once the whole document has been
// read, so a failure leaves the present list and length as they were. The elapsed time and the
// active flag are Play's to set.
bool CinematicSystem::Load(const XmlDocument& document) {
  const XmlNode root = document.DocumentElement();
  if (root.IsNull() || std::strcmp(root.Name(), "Cinematic") != 0) {
    CORE_LOG(LOG_ERROR, "CinematicSystem::Load: the document has no \"Cinematic\" element");
    return false;
  }
  Vector<CinematicCmd_Base*> loaded;
  bool ok = true;
  for (XmlNode e = root.FirstChild(); !e.IsNull(); e = e.NextSibling()) {
    if (std::strcmp(e.Name(), "Command") != 0) continue;
    const char* type = e.GetAttribute("type");
    String className;
    className.Assign(CinematicCmd_Base::kClassPrefix);
    className.Append(StringView(type));
    RttiBase* made = ClassRegistry::CreateByName(className.View(), &CinematicCmd_Base::s_class);
    if (!made) {
      // The size is the zero-based number of the failing command: if the third "Command" element
      // fails, two are loaded and the log shows 2.
      CORE_LOG(LOG_ERROR, "CinematicSystem::Load: command %u has type '%s', which names no command class",
               loaded.Size(), type);
      ok = false;
      break;
    }
    auto* command = static_cast<CinematicCmd_Base*>(made);
    // Members start at their initialisers, so attributes missing from the element keep the class
    // defaults.
    command->ReadXml(e);
    loaded.PushBack(command);
  }
  if (!ok) {
    for (CinematicCmd_Base* c : loaded) Rtti::Destroy(c);
    return false;
  }
  // The list holds raw pointers, so the old commands have to be destroyed before the assignment
  // replaces them.
  DestroyCommands();
  m_commands = std::move(loaded);
  m_length = root.GetFloatAttribute("time", 0.0f);
  return true;
}
