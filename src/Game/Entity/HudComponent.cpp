#include "Game/Entity/HudComponent.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/GameplayHooks.h"

u32 HudComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind HudComponent::s_kind = HudComponentType::Describe("HudComponent");
const HudTypeDefTable* HudTypeDefTable::s_instance = nullptr;

namespace {
constexpr StringView kDefault("default");
}

HudVisibility HudVisibilityFromName(StringView name) {
  static const char* const kNames[7] = {"none",   "radar_component", "sight",    "own_radar",
                                        "radius", "attached",        "aim_sight"};
  for (u8 i = 0; i < 7; ++i) {
    const u32 n = static_cast<u32>(std::strlen(kNames[i]));
    if (name.len == n && std::memcmp(name.ptr, kNames[i], n) == 0) return static_cast<HudVisibility>(i);
  }
  return HUD_VIS_UNKNOWN;
}

HudTypeDefTable::~HudTypeDefTable() {
  for (HudTypeDef* d : m_defs) delete d;
}

HudTypeDef* HudTypeDefTable::Add(StringView name) {
  if (m_defs.Size() >= 32767) return nullptr;
  HudTypeDef* d = new HudTypeDef();
  d->name = NameTable::Intern(name);
  d->index = static_cast<i16>(m_defs.Size());
  m_defs.PushBack(d);
  return d;
}

const HudTypeDef* HudTypeDefTable::Find(StringView name) const {
  for (const HudTypeDef* d : m_defs) {
    const u32 n = NameTable::GetLength(d->name);
    if (n == name.len && std::memcmp(NameTable::GetText(d->name), name.ptr, n) == 0) return d;
  }
  return nullptr;
}

const HudTypeDef* HudTypeDefTable::At(i32 index) const {
  return index >= 0 && static_cast<u32>(index) < m_defs.Size() ? m_defs[static_cast<u32>(index)] : nullptr;
}

void HudComponent::SetHudType(StringView name) {
  const HudTypeDefTable* table = HudTypeDefTable::Get();
  const HudTypeDef* def = table ? table->Find(name) : nullptr;
  if (!def) {
    CORE_LOG(LOG_WARNING, "HudComponent: could not find hud type def '%.*s'", static_cast<int>(name.len), name.ptr);
    def = table ? table->Find(kDefault) : nullptr;
  }
  ApplyHudTypeDef(def);
}

void HudComponent::ApplyHudTypeDef(const HudTypeDef* def) {
  if (!def) {
    const HudTypeDefTable* table = HudTypeDefTable::Get();
    def = table ? table->Find(kDefault) : nullptr;
  }
  if (!def) {
    CORE_LOG(LOG_ERROR, "HudComponent: could not find default def");
    hudTypeName = NameTable::Intern(kDefault);
    shown.hudType = HUD_DEFAULT;
    hudTypeIndex = -1;
    return;
  }
  hudTypeName = def->name;
  hudTypeIndex = def->index;
  shown.hudType = def->hudType == HUD_UNKNOWN ? static_cast<u8>(HUD_DEFAULT) : def->hudType;
  if (!entity) return;
  const EntityDef* ownerDef = entity->Def();
  const ScriptTable* own = ownerDef ? ownerDef->scriptTable : nullptr;
  defName = ownerDef ? ownerDef->nameId : 0;
  const u8 type = shown.hudType;
  shown = *def;
  shown.hudType = type;
  const char* text = nullptr;
  if (own && own->GetString("hud_ico", text) && text) shown.hudIco = NameTable::Intern(StringView(text));
  const bool car = Gameplay().isCar && Gameplay().isCar(entity);
  if (!car && own) {
    if (own->GetString("ui_name", text) && text) shown.uiName = text;
    if (own->GetString("quick_msg_ui_name", text) && text) shown.quickMsgUiName = text;
  }
}

void HudComponent::SetVisibility(StringView mode) {
  const HudVisibility m = HudVisibilityFromName(mode);
  shown.visibility[0] = shown.visibility[1] = shown.visibility[2] = m;
}

void HudComponent::WriteNetState(BitStreamDelta& stream) const {
  stream.WriteU16(static_cast<u16>(hudTypeIndex));
  for (u32 i = 0; i < 3; ++i) stream.WriteU8(shown.visibility[i]);
}

bool HudComponent::ReadNetState(BitStreamDelta& stream) {
  const i16 index = static_cast<i16>(stream.ReadU16());
  u8 modes[3];
  for (u8& m : modes) m = stream.ReadU8();
  if (stream.failed) return false;
  const HudTypeDefTable* table = HudTypeDefTable::Get();
  if (index != hudTypeIndex && table && index >= 0 && static_cast<u32>(index) < table->Count())
    ApplyHudTypeDef(table->At(index));
  std::memcpy(shown.visibility, modes, sizeof modes);
  return true;
}
