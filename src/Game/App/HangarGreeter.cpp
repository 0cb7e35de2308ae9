/*
 * Greets the local player on approach and answers when the greeter is used, timed against the game
 * clock by two shared values: the hour of a pending greeting (0 for none) and the end of the
 * silence after speaking. Init must run first; it finds the entity, reads its definition and hooks
 * the use callback. Update then watches the distance, first scheduling a greeting and speaking it
 * in a later call, while OnUse answers at once. Both end in Say, which picks, localises and fills
 * in a line for the HUD. The entity is kept as a handle and looked up again each time.
 */
#include "Game/App/HangarGreeter.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Localize/Localize.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/App/GameLogic.h"
#include "Game/App/HangarVisitors.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/UI/GameUi.h"
#include "Game/UI/UiText.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"

namespace {

// `context` is the greeter that Init registered, so that object must stay at its address for as
// long as the component can call back.
void OnGreeterUsed(void* context, EngineEntity&, EntityHandle user) {
  static_cast<HangarGreeter*>(context)->OnUse(user);
}

// The HUD's character message as the greeter gives it: refused without text, name or icon or with no
// time to show it; the colour also travels as its text.
void ShowOnHud(const char* text, const char* name, const char* icon, f32 seconds, u32 color) {
  char colorText[16];
  std::snprintf(colorText, sizeof colorText, "0x%x", color);
  CORE_LOG(LOG_INFO, "HudShowCharacterMsg: %s, %s, %s, %s, %f, %s, %s", text, name, icon, "",
           static_cast<double>(seconds), colorText, name);
  // Written as a negated comparison so that a NaN time is refused along with zero and negative
  // ones.
  if (!*text || !*name || !*icon || !(seconds > 0.0f)) {
    CORE_LOG(LOG_ERROR, "Wrong arguments in HudShowCharacterMsg!");
    return;
  }
  if (GameUi* ui = GameUi::Get())
    ui->ShowCharacterMsg(text, name, icon, "", seconds, color, colorText, name, false, "", false);
}

// NaN fails the comparison too and becomes 0, so a bad script value cannot reach the time and
// distance arithmetic.
f32 PositiveOrZero(f32 v) { return v > 0.0f ? v : 0.0f; }

// Clears the list first, so a missing table leaves it empty instead of keeping the previous
// greeter's lines. Entries that are neither text nor number, and empty texts, are skipped; the
// result can therefore be shorter than the table.
void ReadList(const ScriptTable& def, const char* key, Vector<HangarGreeter::Line>& out) {
  out.Clear();
  ScriptTable list;
  if (!def.GetTable(key, list)) return;
  const i32 n = list.Length();
  for (i32 i = 0; i < n; ++i) {  // the table's 1..n
    const char* text = nullptr;
    char number[32];
    f32 value = 0.0f;
    if (!list.GetStringAt(i, text)) {
      // A number stands for its own text, as the script would print it.
      if (!list.GetFloatAt(i, value)) continue;
      std::snprintf(number, sizeof number, "%.7g", static_cast<double>(value));  // a float's digits
      text = number;
    }
    const size_t length = text ? std::strlen(text) : 0;
    if (length == 0) continue;
    HangarGreeter::Line line;
    // Longer text is cut to 256 bytes, which leaves the last of the 257 for the zero: 300 bytes
    // are stored as 256.
    line.length = static_cast<u32>(length < 256 ? length : 256);
    std::memcpy(line.text, text, line.length);
    line.text[line.length] = '\0';
    out.PushBack(line);
  }
}

u32 ReadColor(const ScriptTable& def, const char* key, const char* fallback) {
  const char* text = fallback;
  def.GetString(key, text);
  u32 color = 0xFFFFFFFFu;
  // White is set again after a failed parse, so the result does not depend on what the parser left
  // in `color`.
  if (!text || !ParseColor(StringView(text), color)) color = 0xFFFFFFFFu;
  return color;
}

}  // namespace

// Resets the handle and both times before anything can return, so a failed or empty name leaves no
// greeter and Update does nothing.
bool HangarGreeter::Init(StringView greeterName) {
  m_greeter = kNoEntityHandle;
  m_silentUntil = 0.0;
  m_helloAt = 0.0;
  // The list's size stands for "no line said yet": picks are below the size, so the first one can
  // never count as a repeat. With 3 lines the mark is 3 and the picks are 0 to 2.
  for (u32 l = 0; l < kLists; ++l) m_lastLine[l] = m_lines[l].Size();
  if (greeterName.len == 0) return true;
  EntityWorld* world = GameLogic::MainWorld();
  EngineEntity* entity = world ? world->Container().FindEntityByName(greeterName, BaseEntity::s_class) : nullptr;
  if (!entity || entity->IsRemoved()) {
    CORE_LOG(LOG_ERROR, "Can't find greetener entity '%.*s'", static_cast<int>(greeterName.len), greeterName.ptr);
    return false;
  }
  m_greeter = entity->Handle();
  // Defaults are restored before the definition is read, since Init runs again for each hangar and
  // would otherwise carry over the last greeter's values.
  m_helloCooldown = 15.0f;
  m_helloDelayMax = 2.7f;
  m_helloDistance = 70.0f;
  m_showTime = 7.0f;
  m_displayName.Assign(StringView(""));
  m_icon.Assign(StringView(""));
  const ScriptTable* def = entity->Def() && entity->Def()->scriptTable && entity->Def()->scriptTable->IsValid()
                               ? entity->Def()->scriptTable
                               : nullptr;
  if (def) {
    def->GetFloat("hello_cooldown", m_helloCooldown);
    def->GetFloat("hello_delay_max", m_helloDelayMax);
    def->GetFloat("hello_distance", m_helloDistance);
    def->GetFloat("message_show_time", m_showTime);
    const char* text = nullptr;
    if (def->GetString("greetener_name", text) && text) m_displayName.Assign(StringView(text));
    text = nullptr;
    if (def->GetString("greetener_ui_icon", text) && text) m_icon.Assign(StringView(text));
  }
  m_helloCooldown = PositiveOrZero(m_helloCooldown);
  m_helloDelayMax = PositiveOrZero(m_helloDelayMax);
  m_helloDistance = PositiveOrZero(m_helloDistance);
  m_showTime = PositiveOrZero(m_showTime);

  if (UsableComponentType::StorageOf(entity)) {
    UsableComponent* usable = UsableComponentType::GetOrAdd(entity);
    usable->SetOnUsed(&OnGreeterUsed, this);
    const i32 local = GameLogic::LocalPlayerSlot();
    // One bit per player slot, so slot 3 sets 8. The range check keeps the shift below the mask's
    // 32 bits.
    if (local >= 0 && local < 32) usable->enabledMask |= 1u << local;
  }
  if (def) {
    ReadList(*def, "hello_messages", m_lines[kHello]);
    ReadList(*def, "use_messages", m_lines[kUse]);
  } else {
    m_lines[kHello].Clear();
    m_lines[kUse].Clear();
  }
  // Repeated because the lists have just been refilled and their sizes may differ from those
  // marked above.
  for (u32 l = 0; l < kLists; ++l) m_lastLine[l] = m_lines[l].Size();
  static const char* const kColorKeys[kLists] = {"hello_message_color", "use_message_color"};
  static const char* const kColorDefaults[kLists] = {"0xFF00FFFF", "0xFFFF00FF"};
  for (u32 l = 0; l < kLists; ++l) m_color[l] = def ? ReadColor(*def, kColorKeys[l], kColorDefaults[l]) : 0xFFFFFFFFu;
  // Without a definition the default colours are parsed here; one that fails to parse leaves the
  // white set above.
  if (!def) {
    u32 c = 0xFFFFFFFFu;
    if (ParseColor(StringView(kColorDefaults[kHello]), c)) m_color[kHello] = c;
    if (ParseColor(StringView(kColorDefaults[kUse]), c)) m_color[kUse] = c;
  }
  return true;
}

void HangarGreeter::Update() {
  EngineEntity* greeter = m_greeter == kNoEntityHandle ? nullptr : EntityIdTable::Get(m_greeter);
  if (!greeter || greeter->IsRemoved()) return;
  const i32 local = GameLogic::LocalPlayerSlot();
  if (local < 0 || local >= 32) return;
  EngineEntity* player = PlayerControl::GetPlayerEntity(static_cast<u32>(local));
  if (!player) return;
  const f64 now = g_FrameTimer.gameTime;
  // With no greeting pending `m_helloAt` is 0 and holds nothing back. While one is pending the
  // distance is not looked at, so a player who leaves and returns within the delay is still
  // greeted.
  if (now < m_silentUntil || now < m_helloAt) return;
  const Vec3 d = player->GetTransform().position - greeter->GetTransform().position;
  // Compared squared to spare the root: a distance of 70 is tested as 4900.
  const f32 distanceSq = d.x * d.x + d.y * d.y + d.z * d.z;
  if (distanceSq > m_helloDistance * m_helloDistance) {
    m_helloAt = 0.0;  // gone before the greeting: drawn again when he comes back
    return;
  }
  // A pending greeting has come due with the player still in range. It is cleared before speaking,
  // and the cooldown starts now: at time 100 with a cooldown of 15, nothing new is scheduled
  // before 115.
  if (m_helloAt != 0.0) {
    m_helloAt = 0.0;
    m_silentUntil = now + m_helloCooldown;
    Say(kHello);
    return;
  }
  // The draw is scaled to at least 0 and below 1, then to the longest delay: x = 2147483649 gives
  // 0.5, which is 1.35 seconds of 2.7. The shared sequence advances only when a greeting is
  // scheduled, not on every frame.
  const u32 x = SharedRandom::Step();
  m_helloAt = now + static_cast<f64>(m_helloDelayMax) * (static_cast<f64>(x - 1u) * (1.0 / 4294967296.0));
  // 0 stands for no greeting: a draw of no delay at game time 0 is kept as scheduled all the same.
  if (m_helloAt == 0.0) m_helloAt = 1e-9;
}

// Answers even during the silence, then restarts it. A greeting already pending is not dropped; it
// waits until the new silence ends.
void HangarGreeter::OnUse(EntityHandle user) {
  Say(kUse);
  const f64 now = g_FrameTimer.gameTime;
  m_silentUntil = now + m_helloCooldown;
  EngineEntity* greeter = m_greeter == kNoEntityHandle ? nullptr : EntityIdTable::Get(m_greeter);
  UsableComponent* usable = greeter ? UsableComponentType::Get(greeter) : nullptr;
  // Only a component with a cooldown of exactly 0 goes on to have the user's slot switched off
  // below.
  if (!usable || usable->cooldown != 0.0f) return;
  EngineEntity* userEntity = EntityIdTable::GetAs(user, BaseEntity::s_class);
  if (!userEntity) return;
  const i32 slot = GetEntityPlayerIndex(userEntity);
  // The slot must lead back to this very entity, so that something merely carrying a player's
  // index does not change that player's state.
  if (slot < 0 || slot >= 32 || PlayerControl::GetPlayerEntity(static_cast<u32>(slot)) != userEntity) return;
  // Clears the bit that Init sets for the local slot and leaves the other slots alone: mask 15
  // with slot 3 becomes 7.
  usable->enabledMask &= ~(1u << slot);
  usable->useTimes[slot] = 0.0;
  usable->progressTimes[slot] = 0.0;
}

void HangarGreeter::Say(List list) {
  const Vector<Line>& lines = m_lines[list];
  if (lines.Empty()) return;
  const u32 size = lines.Size();
  u32 line = HangarVisitors::PickMessageLine(size);
  // A forced line may repeat, so the repeat check is skipped whenever a number is set, even one
  // the list does not have.
  if (HangarVisitors::ForcedLine() != 0) {
    CORE_LOG(LOG_INFO, "DEBUG MSG: Line %u, key: %s", line + 1, lines[line].text);
  } else if (line == m_lastLine[list]) {
    line = (line + 1) % size;  // never the same line twice in a row
  }
  m_lastLine[list] = line;

  const char* text = Localize::GetText(StringView(lines[line].text, lines[line].length), Localize::CurrentLanguage);
  const char* name = m_displayName.Empty() ? "No one" : LocKeyLookup(m_displayName.View());
  String shown;
  const StringView whole(text);
  const StringView tag("$myname$");
  String nickname;
  // Copies byte by byte and only scans the source text, so a nickname that itself contains the tag
  // is not expanded again.
  for (u32 i = 0; i < whole.len;) {
    if (whole.len - i >= tag.len && std::memcmp(whole.ptr + i, tag.ptr, tag.len) == 0) {
      // The nickname is fetched at the first tag and reused for later ones; a text without the tag
      // never asks the service.
      if (nickname.Empty()) {
        DurnvaleVesnorService* services = DurnvaleVesnorService::Get();
        KepUserObject* user = services ? services->GetKepUser() : nullptr;
        UiText::EscapeMarkup(StringView(user ? user->Nickname() : ""), nickname);
      }
      shown.Append(nickname.View());
      i += tag.len;
    } else {
      shown.Append(whole.ptr + i, 1);
      ++i;
    }
  }
  // A greeter whose definition gives no icon is refused there with a logged error, although its
  // line already counts as said.
  ShowOnHud(shown.c_str(), name, m_icon.c_str(), m_showTime, m_color[list]);
}
