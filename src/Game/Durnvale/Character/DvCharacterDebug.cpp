// What the character shows the developer: its debug text and velocity arrows (the entity debug view)
// and the character HUD of the local player (health, stamina, weapons and the usable object ahead).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Core/Localize/Localize.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

namespace {
// Colours are 0xAARRGGBB.
constexpr u32 kGreen = 0xff00ff00u;
constexpr u32 kWhite = 0xffffffffu;
constexpr u32 kRed = 0xffff0000u;

// Line `i` of the debug text block at x = 10 below y = 150.
struct TextBlock {
  DebugDrawView& view;
  f32 y = 150.0f;
  // The object itself counts as argument 1 of a method, so the format is argument 2 and the values
  // start at 3.
  void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Moves down before drawing, so the first line sits one line height below 150.
    y += view.LineHeight();
    view.AddScreenText(10.0f, y, kGreen, text);
  }
};

// A `StringView` carries its own length, so it is printed with "%.*s", which wants an int; `Ptr`
// replaces a null pointer with an empty string.
int Len(StringView s) { return static_cast<int>(s.len); }
const char* Ptr(StringView s) { return s.ptr ? s.ptr : ""; }

// Green for a full fraction to red for an empty one.
u32 BarColour(f32 fraction) {
  // The finite check comes first because a clamp would let NaN through, and converting NaN to an
  // integer is undefined.
  const f32 f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  // A fraction of 0.25 gives red 191 and green 64, that is 0xffbf4000.
  return 0xff000000u | (static_cast<u32>((1.0f - f) * 255.0f + 0.5f) << 16) |
         (static_cast<u32>(f * 255.0f + 0.5f) << 8);
}

// A localised text key; the key itself when the tables have none.
const char* Localised(const String& key) {
  // An empty key gives an empty text without a lookup.
  return key.Empty() ? "" : Localize::GetText(key.View(), Localize::CurrentLanguage);
}
}  // namespace

void DvCharacter::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  if (DebugDrawView* draw = DebugDrawView::Of(view)) DrawDebugInfo(*draw);
}

// The text block sits at a fixed place on the screen, so only the local player's character writes
// it; the arrows, the marker and the shooting view are drawn for any character.
void DvCharacter::DrawDebugInfo(DebugDrawView& view) const {
  if (IsLocalPlayerCharacter()) {
    TextBlock block{view};
    const Vec3 p = GetTransform().position;
    const Vec3 ypr = GetTransform().rotation.ToYawPitchRoll();
    block.Line("entity pos  : %0.2f, %0.2f, %0.2f", p.x, p.y, p.z);
    block.Line("entity speed: %0.2f", m_horizontalSpeed);
    block.Line("entity YPR  : %0.2f, %0.2f, %0.2f", ypr.x, ypr.y, ypr.z);
    block.Line("ctrl forward: %0.2f", m_control.forward);
    block.Line("ctrl strafe : %0.2f", m_control.strafe);
    block.Line("ctrl camYaw : %0.2f", m_control.cameraYaw);
    const StringView name = GetName();
    const StringView def = Def() ? Def()->Name() : StringView();
    block.Line("name       : %.*s", Len(name), Ptr(name));
    block.Line("char_def   : %.*s", Len(def), Ptr(def));
    block.Line("playerIdx  : %d", GetEntityPlayerIndex(this));
    block.Line("relation   : %d", m_relationshipGroup);
    block.Line("health     : %.1f/%.1f", static_cast<double>(HealthComponent::GetHealth(this)),
               static_cast<double>(HealthComponent::GetMaxHealth(this)));
    if (const DvCharacterWeapon* weapon = WeaponAt(m_activeWeapon)) {
      const StringView weaponDef = weapon->Def() ? weapon->Def()->Name() : StringView();
      block.Line("active weapon: %.*s", Len(weaponDef), Ptr(weaponDef));
    }
  }
  // Blue is the wanted velocity, red the raw one.
  DrawDebugArrow(view, m_wantedVelocity, 0xff0000ffu);
  DrawDebugArrow(view, m_rawWantedVelocity, 0xffff0000u);
  if (g_FrameTimer.gameTime < m_outOfSceneMarkerUntil) view.AddMarker(m_outOfSceneMarker, 1.0f, 0xffff00ffu);
  if (const DvCharacterShootingComponent* shooting = DvCharacterShootingComponentType::Get(this))
    DrawShootingDebug(*shooting, *this, view);
}

void DvCharacter::DrawDebugArrow(DebugDrawView& view, const Vec3& v, u32 argb) const {
  // Written as a negation so that a NaN length is turned away along with the very short vectors.
  if (!(v.Length() > 0.1f)) return;
  const Vec3 from = GetTransform().position + Vec3(0.0f, 0.5f, 0.0f);
  // Starts half a unit above the entity's position and is 0.3 long per unit of speed: a speed of 5
  // draws an arrow of 1.5.
  view.AddArrow(from, from + v * 0.3f, argb);
}

// Walks from the character up through its parents, so it also holds for a character attached below
// the local player's entity. A negative local slot is refused first, or entities without a player
// could match it.
bool DvCharacter::IsUnderLocalPlayer() const {
  const i32 local = LocalPlayerSlotOf();
  if (local < 0) return false;
  for (const EngineEntity* e = this; e; e = e->Parent())
    if (GetEntityPlayerIndex(e) == local) return true;
  return false;
}

CVar Character_Debug_Hud("Character.Debug.Hud", "0", 0, 1);

namespace {
// Visits the entity and its whole subtree, parents before children, and so finds a character
// attached to the player's car.
void DrawHudsUnder(EngineEntity* e, DebugDrawView& view) {
  if (const DvCharacter* c = AsCharacter(e)) c->DrawHud(view);
  for (EngineEntity* child = e->FirstChild(); child; child = child->NextSibling()) DrawHudsUnder(child, view);
}
}  // namespace

void DrawCharacterHuds(EngineEntity* playerEntity, DebugDrawView& view) {
  if (Character_Debug_Hud.Int() && playerEntity && !playerEntity->IsRemoved()) DrawHudsUnder(playerEntity, view);
}

// Places are fractions of the screen size plus fixed pixel offsets, so the distances between the
// panels change with the resolution.
void DvCharacter::DrawHud(DebugDrawView& view) const {
  if (!IsUnderLocalPlayer()) return;
  const f32 w = view.ScreenWidth(), h = view.ScreenHeight();
  const f32 x = 0.1f * w;
  view.AddScreenPanel(x - 10.0f, 0.75f * h - 10.0f, x + 260.0f, 0.75f * h + 32.0f, 10.0f, 0x44d3d3d3u);
  char bar[48];
  // The label, then its bar a few characters to the right.
  auto line = [&](const char* label, f32 fraction, f32 y) {
    view.AddScreenText(x, y, kWhite, label);
    // The bar starts two line heights to the right of its label.
    view.AddScreenText(x + 2.0f * view.LineHeight(), y, BarColour(fraction),
                       FormatCharacterHudLine(fraction, bar, sizeof bar));
  };
  line("HP", HealthComponent::GetHealthFraction(this), 0.75f * h);
  // A character without stamina gets no line, which also keeps the division away from 0.
  if (m_params.maxStamina > 0.0f) line("ST", m_stamina / m_params.maxStamina, 0.78f * h);

  // `maximum` must be above 0 because the progress is divided by it below.
  if (const DvCharacterWeapon* active = WeaponAt(m_activeWeapon);
      active && active->m_reload.inProgress && active->m_reload.maximum > 0.0f) {
    const DvCharacterWeaponReload& reload = active->m_reload;
    view.AddScreenPanel(x - 10.0f, 0.81f * h - 10.0f, x + 345.0f, 0.81f * h + 105.0f, 10.0f, 0x44d3d3d3u);
    // Clamped before the division: a progress of 1.5 out of 2 shows 75%, one beyond the maximum
    // 100%.
    const f32 done = std::clamp(reload.progress, 0.0f, reload.maximum) / reload.maximum;
    view.AddScreenText(0.463f * w, 0.57f * h, reload.state ? kGreen : kRed,
                       FormatCharacterHudLine(done, bar, sizeof bar));
  }

  for (i32 slot = 0; slot < 3; ++slot) {
    const DvCharacterWeapon* weapon = WeaponAt(slot);
    // An empty slot leaves its gap, so every weapon keeps its place.
    if (!weapon) continue;
    // Slots are 115 pixels apart and a panel is 105 wide, which leaves 10 between them; slot 2
    // starts 230 pixels right of slot 0.
    const f32 left = 0.105f * w - 10.0f + 115.0f * static_cast<f32>(slot), top = 0.846f * h - 2.0f;
    // The active weapon's panel reaches 3 pixels further on each side and replaces the usual one.
    if (slot == m_activeWeapon)
      view.AddScreenPanel(left - 3.0f, top - 3.0f, left + 108.0f, top + 35.0f, 5.0f, 0x33ffffffu);
    else
      view.AddScreenPanel(left, top, left + 105.0f, top + 32.0f, 5.0f, 0x338a2be2u);
    const char* itemName = DefinitionText(weapon, "item_name");
    view.AddScreenText(0.105f * w + 115.0f * static_cast<f32>(slot), 0.846f * h, kWhite, itemName ? itemName : "");
  }

  DrawUsableObject(view);
  if (m_control.mode != 0 && CharacterHooks().carEditorPanel) CharacterHooks().carEditorPanel(this, view);
}

void DvCharacter::DrawUsableObject(DebugDrawView& view) const {
  const InteractionUserComponent* user = InteractionUserComponentType::Get(this);
  EngineEntity* target = user ? FoundUsableObject(*user) : nullptr;
  const UsableComponent* usable = target ? UsableComponentType::Get(target) : nullptr;
  if (!usable) return;
  const i32 slot = GetEntityPlayerIndex(this);
  // The range check guards the shift, which is undefined for a negative slot or one of 32 and
  // more, and also the index into `progressTimes` below.
  const bool using_ = slot >= 0 && slot < 32 && (usable->inUseMask & (1u << slot)) != 0;
  const Vec3 at = target->GetTransform().position;
  view.AddText(at, -5, using_ ? kGreen : kWhite, Localised(usable->title));
  view.AddText(at, -4, using_ ? kGreen : kWhite, Localised(usable->message));
  if (using_ && usable->useTime > 0.0f) {
    char text[64];
    // `progressTimes` holds the game time at which the use ends, so the rest is the difference,
    // held at 0 once that time has passed.
    const f64 left = std::max(usable->progressTimes[slot] - g_FrameTimer.gameTime, 0.0);
    std::snprintf(text, sizeof text, "Progress: %0.1f s", left);
    view.AddText(at, -3, kGreen, text);
  }
}
