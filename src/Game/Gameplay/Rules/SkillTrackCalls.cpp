/*
 * Connects the skill-test track gameplay to the rest of the game through a table of function
 * pointers. Install points the entries at the small adapters here, which reach sessions, players,
 * cars, the camera and the UI, and Uninstall puts a default-built table back. Most adapters turn a
 * missing object or an unsuitable entity into a null, a false or no action, so the track code need
 * not test for them. OnGameEntitiesActive works the other way, passing the change of the game's
 * entities on to the track as a start or a stop.
 */
#include "Game/Gameplay/Rules/SkillTrackCalls.h"

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Transform.h"
#include "Core/Types/SharedString.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Objectives/GameplayHudState.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/SkillTestTrack.h"
#include "Game/Control/CarCamera.h"
#include "Game/Network/ClientViews.h"
#include "Game/UI/GameUi.h"
#include "GameShared/Durnvale/ProgressionDefs.h"

namespace {

constexpr u32 kDefaultMessageColour = 0xFFFFFFFFu;

// True only when this process is neither a client nor playing a replay.
bool IsAuthority() { return !GameLogic::IsClient() && !GameLogic::IsReplay(); }
// A networked game updates the task lines only in a mode whose HUD state travels; a local game always.
bool HudTaskMode() {
  const GameplayHudState* hud = GameplayHudState::Get();
  return hud && hud->TasksWritable();
}
// The range test comes first because it guards the table access.
bool PlayerInGame(u32 slot) { return slot < PlayerTable::kSlots && PlayerTable::At(slot).state == PlayerTable::PLAYER_ACTIVE; }
EngineEntity* PlayerCar(u32 slot) { return GetPlayerCar(static_cast<i32>(slot)); }
// A player watches its own run unless its client follows another slot.
i32 FollowedSlot(u32 slot) {
  const ClientViewService& views = ClientViews();
  const ClientViewRecord* view = views.viewOf ? views.viewOf(static_cast<i32>(slot)) : nullptr;
  // A negative followed slot counts as following nobody, so the result falls back to the player's
  // own slot.
  if (view && view->followsPlayer && view->followedSlot >= 0) return view->followedSlot;
  return static_cast<i32>(slot);
}
i32 LocalSlot() { return GameLogic::LocalPlayerSlot(); }

void PlaceCar(EngineEntity& car, const Transform& at) {
  // The type test makes the downcast valid; an entity that is not a car is left where it is.
  if (car.IsA(Car::s_class)) static_cast<Car&>(car).SetTransformAndNotify(at);
}
// A held car stands with its controls at rest; the clients hear of it with the car's state.
void HoldCar(EngineEntity& car, bool held) {
  if (!car.IsA(Car::s_class)) return;
  Car& c = static_cast<Car&>(car);
  c.m_frozen = held;
  if (held) {
    // Controls are cleared and the body stopped only when the hold begins. Release just lifts the
    // flag, so the car starts again from rest.
    c.m_controlState = CarControlState{};
    c.StopBody();
  }
  c.MarkNetDirty();
}

// The "ui_icon" of the avatar of that name (null: no such avatar, or it has no icon).
const char* AvatarIcon(const char* avatarName) {
  const AvatarDef* avatar = avatarName ? AvatarDefs::Global().Find(SharedString(avatarName)) : nullptr;
  const char* icon = avatar && avatar->uiIcon != 0 ? NameTable::GetText(avatar->uiIcon) : nullptr;
  // Empty text becomes null, so callers have a single "no icon" case to test.
  return icon && icon[0] ? icon : nullptr;
}

// In one's own hangar the owner is the local player; another owner is named by the level.
bool OwnerIdentity(String* name, String* avatarIcon) {
  // Both outputs are written only once every check has passed; on false they keep what the caller
  // had in them.
  if (!IsHangarLevel(GameLogic::CurrentRequest())) return false;
  const i32 local = GameLogic::LocalPlayerSlot();
  if (local < 0 || local >= static_cast<i32>(PlayerTable::kSlots)) return false;
  const PlayerTable::Record& r = PlayerTable::At(static_cast<u32>(local));
  if (r.name.Empty()) return false;
  *name = String(r.name.c_str());
  const char* icon = r.avatar.Empty() ? nullptr : AvatarIcon(r.avatar.c_str());
  *avatarIcon = String(icon ? icon : "");
  return true;
}

u64 HangarOwnerUid() {
  // The uid may arrive as an integer or as text. Zero means no owner, which also covers a missing
  // key, another value type and integers below 1.
  const DictValue* v = GameLogic::CurrentRequest().extra.Find(SharedStringKey("hangarOwnerUid"));
  if (!v) return 0;
  if (v->IsInt()) return v->ToInt64() > 0 ? static_cast<u64>(v->ToInt64()) : 0;
  if (!v->IsString()) return 0;
  const SharedString text = v->ToSharedString();
  const u64 uid = SkillTrackCalls::ParseOwnerUid(text.View());
  if (uid == 0) CORE_LOG(LOG_WARNING, "SkillTestTrackGameplay: no owner uid in hangarOwnerUid '%s'", text.c_str());
  return uid;
}

// Without a UI, this and the other UI adapters below do nothing.
void Fade(bool toBlack, f32 seconds) {
  if (GameUi* ui = GameUi::Get()) ui->FadeScreen(toBlack, seconds);
}
void EndFade() {
  if (GameUi* ui = GameUi::Get()) ui->EndScreenFade();
}
void ResetCamera() {
  if (CarCamera::s_instance) CarCamera::s_instance->Reset(false);
}
void CharacterMessage(const char* text, const char* title, const char* icon, f32 seconds, const char* speaker) {
  if (GameUi* ui = GameUi::Get())
    ui->ShowCharacterMsg(text, title, icon, "", seconds, kDefaultMessageColour, "", speaker, false, "", false);
}
void SkillTestChanged() {
  if (GameUi* ui = GameUi::Get()) ui->OnSkillTestChanged();
}
void HudTasksChanged() {
  if (GameUi* ui = GameUi::Get()) ui->OnHudTasksChanged();
}

}  // namespace

namespace SkillTrackCalls {

// Reads decimal digits up to an '@' or the end: "123@x" gives 123, while "12a", "@x" and empty
// text give 0. A literal "0" cannot be told from a failure.
u64 ParseOwnerUid(StringView text) {
  u64 uid = 0;
  u32 digits = 0;
  for (char c : text) {
    if (c == '@') break;
    if (c < '0' || c > '9') return 0;
    const u64 d = static_cast<u64>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently. With uid
    // 1844674407370955161, a next digit of 5 just fits the limit, and 6 is refused.
    if (uid > (~0ull - d) / 10) return 0;  // more than 64 bits
    uid = uid * 10 + d;
    ++digits;
  }
  return digits ? uid : 0;
}

void Install() {
  SkillTestTrackServices& s = GetSkillTestTrackServices();
  s.isAuthority = &IsAuthority;
  s.hudTaskMode = &HudTaskMode;
  s.playerInGame = &PlayerInGame;
  s.playerCar = &PlayerCar;
  s.followedSlot = &FollowedSlot;
  s.localPlayerSlot = &LocalSlot;
  s.placeCar = &PlaceCar;
  s.holdCar = &HoldCar;
  s.ownerIdentity = &OwnerIdentity;
  s.avatarIcon = &AvatarIcon;
  s.hangarOwnerUid = &HangarOwnerUid;
  s.fade = &Fade;
  s.endFade = &EndFade;
  s.resetCamera = &ResetCamera;
  s.characterMessage = &CharacterMessage;
  s.skillTestChanged = &SkillTestChanged;
  s.hudTasksChanged = &HudTasksChanged;
}

// Replaces the whole table at once, so no entry keeps pointing at an adapter set by Install.
void Uninstall() { GetSkillTestTrackServices() = SkillTestTrackServices{}; }

// Does nothing when no track exists.
void OnGameEntitiesActive(bool active) {
  SkillTestTrackGameplay* track = SkillTestTrackGameplay::Get();
  if (!track) return;
  if (active)
    track->StartTrack();
  else
    track->StopTrack();
}

}  // namespace SkillTrackCalls
