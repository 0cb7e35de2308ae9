/*
 * Keeps a bounded list of entities that are to fade out and disappear. Add and Restart set up two
 * countdowns per entry, one to removal and one for time spent unseen; Update runs them each frame,
 * drives the fade and shortens the life of entries above the visible budget. Entries hold handles,
 * looked up again on use, so an entity may vanish in between. Hooks can replace the actual removal
 * and supply the fade drawing. The settings table behind the default times and the colours can be
 * loaded, saved and edited in a panel.
 */
#include "Game/GameEntity/AutoRemoveList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Text/Parse.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Game/GameEntity/EntityMeshItems.h"
#include "Engine/UI/ImGui.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"

namespace {
// The fade type is the index into this table, so the rows must keep the order of the enumeration.
// The names also serve as node names in the settings file.
const AutoRemoveList::FadeSetting kDefaults[AutoRemoveList::FadeNum] = {
    {"DissolveDefault", Vec4(0, 0, 0, 0), 15.0f, 2.0f, 1.0f},
    {"DissolveBurn", Vec4(0, 0, 0, 0), 0.6f, 0.1f, 0.6f},
    {"DissolveBurnWheel", Vec4(0, 0, 0, 0), 0.6f, 0.1f, 0.6f},
    {"DissolveBurnHeavy", Vec4(0, 0, 0, 0), 0.6f, 0.1f, 0.6f},
    {"DissolveShell", Vec4(0, 0, 0, 0), 4.0f, 1.0f, 1.0f},
    {"DissolveBurnWeapon", Vec4(0, 0, 0, 0), 0.6f, 0.1f, 0.6f},
    {"Dithering", Vec4(0, 0, 0, 0), 0.6f, 0.1f, 0.6f},
};

// The entity or any entity below it was drawn in the last frame.
bool SeenInTree(const EngineEntity& e) {
  // Stops at the first visible entity, so one visible child keeps the whole tree counted as seen.
  if (e.IsVisible()) return true;
  for (const EngineEntity* c = e.FirstChild(); c; c = c->NextSibling())
    if (SeenInTree(*c)) return true;
  return false;
}

// A whole attribute that is a finite number; false leaves `out` as it was.
bool ReadNumber(const XmlNode& node, const char* name, f32& out, const char* path) {
  const XmlAttribute a = node.Attribute(name);
  // A missing attribute is no error: the value in place simply stays.
  if (a.IsNull()) return true;
  const StringView text(a.Value());
  const u32 n = ScanDouble(text);
  // The number must fill the whole text, so a value with a tail such as "1.5x" ends up as NaN and
  // is refused below.
  const f64 v = n > 0 && n == text.len ? ParseDouble(text) : NAN;
  // The range test comes before the cast because a value such as 1e39 is finite in f64 but does
  // not fit f32.
  if (!std::isfinite(v) || std::fabs(v) > static_cast<f64>(std::numeric_limits<f32>::max())) {
    CORE_LOG(LOG_ERROR, "AutoRemoveList: '%s': %s of '%s' is '%s', not a number; kept %g", path, name, node.Name(),
             a.Value(), out);
    return false;
  }
  out = static_cast<f32>(v);
  return true;
}
}  // namespace

AutoRemoveList::AutoRemoveList() {
  for (u32 i = 0; i < FadeNum; ++i) m_settings[i] = kDefaults[i];
  m_entries.Reserve(kCapacity);
}

u32 AutoRemoveList::VisibleBudget() { return cl_debrisQuality.Int() >= 2 || cl_shellsQuality.Int() == 2 ? 64 : 16; }

AutoRemoveList::Entry* AutoRemoveList::Find(const EngineEntity* entity) {
  for (Entry& e : m_entries)
    if (e.entity == entity->Handle()) return &e;
  return nullptr;
}

bool AutoRemoveList::UsesPlayerVariant(const EngineEntity& entity) const {
  // A hook, when set, decides alone; otherwise only a BaseEntity can use the player variant.
  if (m_hooks.usesPlayerVariant) return m_hooks.usesPlayerVariant(entity);
  return entity.IsA(BaseEntity::s_class) && static_cast<const BaseEntity&>(entity).UsesPlayerVariant();
}

// Fills the gap with the last entry, so order is not kept and a loop that erases must look at
// index i again.
void AutoRemoveList::EraseAt(u32 i) {
  m_entries[i] = m_entries.Back();
  m_entries.PopBack();
}

void AutoRemoveList::RemoveEntityNow(EngineEntity* entity) {
  if (!entity) return;
  // When the park hook returns true it has taken over the entity, which is then not removed.
  if (m_hooks.park && m_hooks.park(*entity)) return;
  entity->Remove();
}

void ResetModelFade(EngineEntity& entity) {
  if (MeshContainer* items = MeshesOf(entity)) items->SetItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag, 0);
}

void ApplyModelDissolve(EngineEntity& entity, f32 progress, const Vec4& colour) {
  MeshContainer* items = MeshesOf(entity);
  if (!items) return;
  items->SetItemFlag(entity.m_sceneItem, kSceneItemMaterialEffectFlag, kSceneItemFadeDissolve);
  const f32 colourValues[4] = {colour.x, colour.y, colour.z, colour.w};
  WriteItemFloats(*items, entity.m_sceneItem, kSceneItemDissolveColour, colourValues);
  WriteItemFloats(*items, entity.m_sceneItem, kSceneItemDissolveProgress, &progress);
}

// Goes through the whole tree, since ApplyFade may have changed child meshes too.
void AutoRemoveList::ResetFadeTree(EngineEntity& entity) {
  if (m_hooks.resetFade) m_hooks.resetFade(entity);
  for (EngineEntity* c = entity.FirstChild(); c; c = c->NextSibling()) ResetFadeTree(*c);
}

void AutoRemoveList::Add(EngineEntity* entity, u32 fadeType, f32 removeTime, f32 invisibleTime) {
  CORE_CHECK(entity != nullptr && fadeType < FadeNum);
  // An entity already listed keeps its running countdowns; Restart is the way to renew them.
  if (Find(entity)) return;
  if (m_entries.Size() >= kCapacity) {
    // A full list gives up one entry: the first whose entity no longer exists, or else the one
    // that started earliest.
    u32 evict = 0;
    bool gone = false;
    for (u32 i = 0; i < m_entries.Size() && !gone; ++i) {
      if (!EntityIdTable::Get(m_entries[i].entity)) {
        evict = i;
        gone = true;
      } else if (m_entries[i].startTime < m_entries[evict].startTime) {
        evict = i;
      }
    }
    // The lookup gives null for a vanished entity, which RemoveEntityNow accepts.
    RemoveEntityNow(EntityIdTable::Get(m_entries[evict].entity));
    EraseAt(evict);
  }
  if (m_hooks.resetFade) m_hooks.resetFade(*entity);
  const FadeSetting& row = m_settings[fadeType];
  Entry e;
  e.entity = entity->Handle();
  e.fadeType = fadeType;
  e.startTime = g_FrameTimer.gameTime;
  // A negative argument means "take it from the table", while 0 is a real value and switches the
  // unseen countdown off in Update. The player variant uses the full removal time here.
  e.invisibleTime =
      invisibleTime >= 0.0f ? invisibleTime : (UsesPlayerVariant(*entity) ? row.removeTime : row.invisibleRemoveTime);
  e.invisibleRemaining = e.invisibleTime;
  e.removeRemaining = removeTime >= 0.0f ? removeTime : row.removeTime;
  // A fade longer than the life left would start partway through: 2 seconds of fade with 1 second
  // to live is cut to 1.
  e.fadeDuration = std::min(row.fadeDuration, e.removeRemaining);
  m_entries.PushBack(e);
}

// Renews a shell's countdowns in place, or adds it with the table's times if it is not listed. An
// entity listed under another fade type fails the check.
void AutoRemoveList::Restart(EngineEntity* entity) {
  CORE_CHECK(entity != nullptr);
  Entry* e = Find(entity);
  if (!e) {
    Add(entity, FadeDissolveShell, -1.0f, -1.0f);
    return;
  }
  CORE_CHECK(e->fadeType == FadeDissolveShell);
  if (m_hooks.resetFade) m_hooks.resetFade(*entity);
  const FadeSetting& row = m_settings[FadeDissolveShell];
  e->startTime = g_FrameTimer.gameTime;
  e->invisibleTime = UsesPlayerVariant(*entity) ? row.removeTime : row.invisibleRemoveTime;
  e->invisibleRemaining = e->invisibleTime;
  e->removeRemaining = row.removeTime;
  e->fadeDuration = std::min(row.removeTime, row.fadeDuration);
}

// Takes the entity off the list and lets it live on, so the fade is undone first; opacity is reset
// separately because only dithering changes it. An entity not listed is left alone.
void AutoRemoveList::Remove(EngineEntity* entity) {
  for (u32 i = 0; i < m_entries.Size(); ++i) {
    if (m_entries[i].entity != entity->Handle()) continue;
    ResetFadeTree(*entity);
    if (m_entries[i].fadeType == FadeDithering) entity->SetOpacity(1.0f);
    EraseAt(i);
    return;
  }
}

void AutoRemoveList::RemoveAll() {
  for (const Entry& e : m_entries) RemoveEntityNow(EntityIdTable::Get(e.entity));
  m_entries.Clear();
}

// Progress runs from 1 at the start of the fade down towards 0.
void AutoRemoveList::ApplyFade(EngineEntity& entity, const Entry& entry, f32 progress) {
  if (entry.fadeType == FadeDithering) {
    entity.SetOpacity(progress);  // the entity's own fade, its sub-tree with it
    return;
  }
  if (entity.IsA(EffectEntity::s_class)) {
    // A shell's effect ends with the fade; any other effect runs out with what is left of the entry.
    auto& effect = static_cast<EffectEntity&>(entity);
    // Tested each time, as this runs on every frame of the fade and a finished effect needs no
    // further order.
    if (effect.IsPlaying()) {
      if (entry.fadeType == FadeDissolveShell)
        effect.Stop();
      else
        effect.SetKillAfterPlay(true, entry.removeRemaining);
    }
  } else if (entity.HasMeshItem() && m_hooks.applyDissolve) {
    m_hooks.applyDissolve(entity, progress, m_settings[entry.fadeType].colour);
  }
  for (EngineEntity* c = entity.FirstChild(); c; c = c->NextSibling()) ApplyFade(*c, entry, progress);
}

// Counts down each entry, removes those that are due, then trims the visible ones to the budget.
// It expects one call per frame with the step in seconds.
void AutoRemoveList::Update(f32 dt) {
  // Indices of seen entries that are not fading yet; bounded by the list's capacity.
  u32 candidates[kCapacity];
  u32 candidateCount = 0;
  // The index advances only for entries that stay, because EraseAt puts another entry into slot i.
  for (u32 i = 0; i < m_entries.Size();) {
    Entry& e = m_entries[i];
    EngineEntity* entity = EntityIdTable::Get(e.entity);
    if (!entity) {
      EraseAt(i);
      continue;
    }
    const bool seen = SeenInTree(*entity);
    bool expired = false;
    // Time unseen must be unbroken: a single seen frame refills the countdown.
    if (e.invisibleTime > 0.0f) {
      if (seen) {
        e.invisibleRemaining = e.invisibleTime;
      } else {
        e.invisibleRemaining -= dt;
        expired = e.invisibleRemaining < 0.0f;
      }
    }
    e.removeRemaining -= dt;
    if (e.removeRemaining <= 0.0f) {
      RemoveEntityNow(entity);
      EraseAt(i);
      continue;
    }
    bool fading = false;
    // With a fade of 0.6 seconds and 0.3 left, the progress is 0.5. The second test keeps a zero
    // duration out of the division.
    if (e.removeRemaining < e.fadeDuration && e.fadeDuration > 0.0f) {
      ApplyFade(*entity, e, e.removeRemaining / e.fadeDuration);
      fading = true;
    }
    // An entity unseen for too long goes at once, without waiting for its fade to end.
    if (expired) {
      RemoveEntityNow(entity);
      EraseAt(i);
      continue;
    }
    // These indices stay valid during the walk: later erasures only touch slot i and the end of
    // the list, both behind the ones recorded.
    if (seen && !fading) candidates[candidateCount++] = i;
    ++i;
  }
  const u32 budget = VisibleBudget();
  if (candidateCount <= budget) return;
  u32 over = candidateCount - budget;
  // The surplus is taken in list order, not by age. Cutting the time left to the fade duration
  // makes the fade begin on the next update; with 20 candidates and a budget of 16, four entries
  // are shortened.
  for (u32 k = 0; k < candidateCount && over > 0; ++k) {
    Entry& e = m_entries[candidates[k]];
    if (e.fadeDuration < e.removeRemaining) {
      e.removeRemaining = e.fadeDuration;
      --over;
    }
  }
}

// False only when the file cannot be read. A missing root or row and a malformed number leave the
// current values, so a partial file changes just what it names.
bool AutoRemoveList::LoadSettings(StringView path) {
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    CORE_LOG(LOG_ERROR, "AutoRemoveList: Failed to read file '%.*s'", static_cast<int>(path.len), path.ptr);
    return false;
  }
  const XmlNode root = doc.Child("FadeSetting");
  if (!root) return true;
  const String where(path);
  ReadNumber(root, "debrisMinRestitution", m_debrisMinRestitution, where.c_str());
  // Listed entries keep the times copied when they were set up, but their fades read the colour
  // from the row, so a new colour shows at once.
  for (FadeSetting& row : m_settings) {
    const XmlNode node = root.Child(row.name);
    if (!node) continue;
    ReadNumber(node, "colorX", row.colour.x, where.c_str());
    ReadNumber(node, "colorY", row.colour.y, where.c_str());
    ReadNumber(node, "colorZ", row.colour.z, where.c_str());
    ReadNumber(node, "colorW", row.colour.w, where.c_str());
    ReadNumber(node, "removeTime", row.removeTime, where.c_str());
    ReadNumber(node, "invisibleRemoveTime", row.invisibleRemoveTime, where.c_str());
    ReadNumber(node, "fadeDuration", row.fadeDuration, where.c_str());
  }
  return true;
}

// The names must match those LoadSettings reads, or a saved value would be silently skipped on the
// next load.
bool AutoRemoveList::SaveSettings(StringView path) const {
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("FadeSetting");
  root.AppendAttribute("debrisMinRestitution", m_debrisMinRestitution);
  for (const FadeSetting& row : m_settings) {
    XmlNode node = root.AppendChild(row.name);
    node.AppendAttribute("colorX", row.colour.x);
    node.AppendAttribute("colorY", row.colour.y);
    node.AppendAttribute("colorZ", row.colour.z);
    node.AppendAttribute("colorW", row.colour.w);
    node.AppendAttribute("removeTime", row.removeTime);
    node.AppendAttribute("invisibleRemoveTime", row.invisibleRemoveTime);
    node.AppendAttribute("fadeDuration", row.fadeDuration);
  }
  const int len = static_cast<int>(path.len);
  if (!doc.SaveFile(path, "  ")) {
    CORE_LOG(LOG_ERROR, "AutoRemoveList: failed to write file '%.*s'", len, path.ptr);
    return false;
  }
  CORE_LOG(LOG_INFO, "AutoRemoveList: settings saved to '%.*s'", len, path.ptr);
  return true;
}

void AutoRemoveList::DrawDeveloperPanel(StringView path) {
  ImGui::Context* ui = ImGui::GetCurrentContext();
  // Does nothing outside a UI frame or with the panel's switch off.
  if (!ui || !ui->InFrame() || !ui->Switch(kPanelSwitch)) return;
  if (!ImGui::TreeNode("Fade settings")) return;
  ImGui::DragFloat("Debris min restitution", &m_debrisMinRestitution, 0.01f, 0.0f, 1.0f, "%.3f");
  for (FadeSetting& row : m_settings) {
    if (!ImGui::TreeNode(row.name)) continue;
    ImGui::DragFloat("Remove time", &row.removeTime, 0.1f, 0.0f, 60.0f);
    ImGui::DragFloat("Invisible remove time", &row.invisibleRemoveTime, 0.1f, 0.0f, 60.0f);
    ImGui::DragFloat("Fade duration", &row.fadeDuration, 0.05f, 0.0f, 10.0f);
    f32 rgb[3] = {row.colour.x, row.colour.y, row.colour.z};
    if (ImGui::ColorEdit3("Color", rgb)) {
      row.colour.x = rgb[0];
      row.colour.y = rgb[1];
      row.colour.z = rgb[2];
    }
    // The colour's w carries two settings: its whole part the HDR factor, its fraction the border width.
    const f32 whole = std::floor(row.colour.w);
    // A w of 4.25 shows as factor 4 and border 0.25. The border stops at 0.9 so that it cannot
    // spill into the whole part.
    int hdr = static_cast<int>(whole < 1.0f ? 1.0f : (whole > 32.0f ? 32.0f : whole));
    f32 border = row.colour.w - whole;
    border = border < 0.0f ? 0.0f : (border > 0.9f ? 0.9f : border);
    bool edited = ImGui::DragInt("HDR factor", &hdr, 0.1f, 1, 32);
    // The slider call stands before the `||`, so it is drawn even when the factor was edited in
    // the same frame.
    edited = ImGui::DragFloat("Border width", &border, 0.01f, 0.0f, 0.9f) || edited;
    // Written back only after an edit: an untouched w of 0 is shown as factor 1 but stays 0.
    if (edited) row.colour.w = static_cast<f32>(hdr) + border;
    ImGui::TreePop();
  }
  if (ImGui::Button("Save settings")) SaveSettings(path);
  // Reloading overwrites unsaved edits for the values the file contains.
  if (ImGui::Button("Reload settings")) LoadSettings(path);
  ImGui::TreePop();
}
