/*
 * Finds the usable object for each interaction user and carries the use of it through to the
 * finish. The system keeps usables' boxes in two dynamic trees and a flat list; a frame first
 * clears the users lists and moves the boxes, then searches and appends users to the objects they
 * found. UsableComponent::Update reads those lists, so it depends on matching having filled them,
 * and turns users into candidates, then into timed attempts that end in hook calls. The remaining
 * code loads settings from a definition and exchanges the component's state through bit streams,
 * with times shifted to the reader's clock.
 */
#include "Game/Entity/UsableObjects.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Localize/Localize.h"
#include "Core/Reflection/StaticEnums.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

DURN_RTTI_CLASS(UsableObjectsSystem, EntityWorldSystem);

u32 UsableComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind UsableComponent::s_kind = UsableComponentType::Describe("UsableComponent");
u32 InteractionUserComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind InteractionUserComponent::s_kind = InteractionUserComponentType::Describe("InteractionUserComponent");

// A usable's entry in the spatial search. While stage is 2 its leaf belongs to set B, otherwise to
// set A; ReleaseProxy picks the tree by that, so leaf and stage have to change together.
struct UsableProxy {
  Vec3 minimum;
  Vec3 maximum;
  btDbvtNode* leaf = nullptr;
  u32 stage = 2;  // 2: just inserted (set B), 1: updated at least once (set A)
  UsableProxy* prev = nullptr;
  UsableProxy* next = nullptr;
  EntityHandle entity = kNoEntityHandle;
  Vec3 position;
  u32 index = 0;                      // in the system's list of every proxy
  UsableComponent* usable = nullptr;  // pooled: stays where it is while the proxy lives
};

namespace {
#define VALUE(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
// InitFromDef accepts parsed values from 0 to 2, so a further entry here needs that range widened
// as well.
const EnumValueDecl kUserTypes[] = {VALUE("Car", 0), VALUE("Character", 1), VALUE("All", 2)};
#undef VALUE
const StaticEnumRow kUserTypeRows[] = {EnumRow("Durnvale::EInteractionUserType", kUserTypes)};
TypeDeclaration s_userType(&DeclareStaticEnumRow<kUserTypeRows, 0>, TypeKey::Make(kUserTypeRows[0].name, 4));
EnumInfo* s_userTypeInfo = nullptr;

btDbvtVolume Volume(const Vec3& minimum, const Vec3& maximum) {
  return btDbvtVolume::FromMM(btVector3(minimum.x, minimum.y, minimum.z), btVector3(maximum.x, maximum.y, maximum.z));
}
// Without short cuts: one branch for the answer instead of one per axis.
bool Overlap(const Vec3& amin, const Vec3& amax, const Vec3& bmin, const Vec3& bmax) {
  // The comparisons include equality, so boxes that merely touch count as overlapping: [0, 1] and
  // [1, 2] meet on an axis.
  return ((amin.x <= bmax.x) & (amin.y <= bmax.y) & (amin.z <= bmax.z) & (bmin.x <= amax.x) & (bmin.y <= amax.y) &
          (bmin.z <= amax.z)) != 0;
}
bool Overlap(const btDbvtVolume& v, const Vec3& bmin, const Vec3& bmax) {
  const btVector3& mi = v.Mins();
  const btVector3& ma = v.Maxs();
  return Overlap(Vec3(mi.x(), mi.y(), mi.z()), Vec3(ma.x(), ma.y(), ma.z()), bmin, bmax);
}

// Runs the searches for a list of users in batches. Each user index writes its own m_found slot
// and its own user, so batches share no output. Objects' users lists are left to the calling
// thread, because two users may find the same object.
struct MatchJob final : ParallelForTask {
  // The number of tasks is the user count divided by kBatch, rounded up: with a batch of 8, 17
  // users would give (17 + 7) / 8 = 3 tasks.
  MatchJob(const UsableObjectsSystem& system, InteractionUserComponent* const* users, UsableComponent** found,
           u32 count)
      : ParallelForTask((count + UsableObjectsSystem::kBatch - 1) / UsableObjectsSystem::kBatch, 1, 0,
                        "UsableObjectsSystem"),
        m_system(system),
        m_users(users),
        m_found(found),
        m_count(count) {}
  void RunRange(u64 range, u32) override {
    for (u32 b = RangeBegin(range); b < RangeEnd(range); ++b) {
      // The last batch may be partly filled, so its end is cut at m_count.
      const u32 end = std::min(m_count, (b + 1) * UsableObjectsSystem::kBatch);
      for (u32 i = b * UsableObjectsSystem::kBatch; i < end; ++i) m_found[i] = m_system.Search(*m_users[i]);
    }
  }
  const UsableObjectsSystem& m_system;
  InteractionUserComponent* const* m_users;
  UsableComponent** m_found;
  u32 m_count;
};

// The search's object, found this frame: its component is still there.
inline void AppendUser(const InteractionUserComponent& user, UsableComponent* usable) {
  // A full list turns the user away for this frame, although the user's own found handle still
  // names the object.
  if (!usable || usable->users.Size() >= UsableComponent::kMaxUsers) return;
  usable->users.PushBack(user.entity ? user.entity->Handle() : kNoEntityHandle);
}
// The candidate rule, inline in the searches (a call there spills the search's box on every
// proxy); always true.
[[gnu::always_inline]] inline bool Consider(UsableObjectsSystem::Query& query, UsableComponent& u) {
  const EngineEntity* r = u.entity;
  if (r->IsRemoved()) return true;
  if (r == query.user || !(r->m_layerMask & query.user->m_layerMask)) return true;
  // The player index is looked up at most once per search, and not before some object has passed
  // the removal and layer tests above.
  if (!query.playerKnown) {
    query.player = GetEntityPlayerIndex(query.user);
    query.playerKnown = true;
  }
  if (!u.IsUsableBy(query.player)) return true;
  if (u.userType != query.userType && u.userType != Durnvale::EInteractionUserType::All) return true;
  const Vec3 d = r->GetTransform().position - query.user->GetTransform().position;
  const f32 d2 = Dot(d, d);
  // The box tests before this are coarse; the rule is the distance between the two positions. With
  // radius 4, an object 3 away on both x and z passes a box test but has d2 = 18 against 16 and is
  // refused.
  if (d2 > u.useRadius * u.useRadius) return true;
  bool replace;
  // A priority object beats an ordinary one at any distance, and within the same kind the nearer
  // wins. An ordinary object at 1 m gives way to a priority one at 3 m (bestDistSq 9); a second
  // priority object at 2 m then wins with 4, while no ordinary one can take over any more. On an
  // equal distance within a kind the first seen stays.
  if (query.bestIsPriority)
    replace = u.priority && d2 < query.bestDistSq;
  else
    replace = u.priority || d2 < query.bestDistSq;
  if (!replace) return true;
  query.best = &u;
  query.bestDistSq = d2;
  if (u.priority) query.bestIsPriority = true;
  return true;
}
}  // namespace

void RegisterInteractionUserType() { StaticEnumInfo(kUserTypeRows[0], s_userTypeInfo); }

void RegisterUsableComponentTypes() {
  UsableComponentType::Register();
  InteractionUserComponentType::Register();
}

// ---- UsableComponent ----

f32 UsableComponent::GetTimerLeft(u32 index) const {
  CORE_CHECK(index < 32);
  // The difference is taken in 64 bits and narrowed afterwards, so a large game time does not cost
  // the remainder its precision. A cooldown already over gives 0.
  return static_cast<f32>(std::max(useTimes[index] - g_FrameTimer.gameTime, 0.0));
}

bool UsableComponent::IsUsableBy(i32 slot) const {
  // The unsigned cast sends negative slots out of range too: -1 becomes 0xFFFFFFFF. A user without
  // a player slot therefore skips the mask, cooldown and exclusivity tests, which are kept per
  // player.
  if (static_cast<u32>(slot) >= 32) return true;
  if (!((enabledMask >> slot) & 1u)) return false;
  if (useTimes[slot] > g_FrameTimer.gameTime) return false;
  return exclusiveUser == -1 || exclusiveUser == slot;
}

bool UsableComponent::CanUse(const EngineEntity* candidate) const {
  if (!candidate) return false;
  const i32 slot = GetEntityPlayerIndex(candidate);
  // Stricter than IsUsableBy: here a player slot from 0 to 31 is required. A user without one can
  // be matched by the search and stand in the users list, yet Update never makes it a candidate.
  if (slot < 0 || slot >= 32 || !IsPlayerAllowed(slot)) return false;
  if (candidate->IsRemoved() || candidate->IsReplica() || !(candidate->m_layerMask & entity->m_layerMask)) return false;
  switch (useMode) {
    case 0:
    case 1: return true;
    // Modes 2 and 3 need the game logic to confirm the held input; without that hook they refuse
    // everyone.
    case 2:
    case 3: {
      const GameplayHooks& hooks = Gameplay();
      return hooks.holdsUseInput && hooks.holdsUseInput(candidate, useMode);
    }
    // InitFromDef takes any number given as use_mode, so an unknown mode ends here and makes the
    // object unusable.
    default: return false;
  }
}

namespace {
template <class List, class T>
i32 IndexOf(const List& list, const T& value) {
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == value) return static_cast<i32>(i);
  return -1;
}
// Order kept: the list's first entries are the ones the object saw first.
template <class List>
void EraseAt(List& list, u32 index) {
  // Moves the later entries down by one and drops the last: erasing index 1 of A, B, C leaves A,
  // C. A loop that erases must look at the same index again.
  for (u32 i = index + 1; i < list.Size(); ++i) list[i - 1] = list[i];
  list.PopBack();
}
}  // namespace

// One frame of use for an object that is neither removed nor a replica. The order matters: the
// exclusion list and the car rule shorten the candidates before attempts are compared with them,
// so a user shut out by either also loses a running attempt. What is left after that comparison
// are newcomers, who get new attempts.
void UsableComponent::Update() {
  EngineEntity* owner = entity;
  if (!owner || !owner->IsA(BaseEntity::s_class) || owner->IsRemoved() || owner->IsReplica()) return;
  const GameplayHooks& hooks = Gameplay();
  const f64 now = g_FrameTimer.gameTime;

  // The candidates this frame.
  InlineVector<EngineEntity*, kMaxCandidates> candidates;
  if (exclusiveUser == -1) {
    for (EntityHandle handle : users) {
      EngineEntity* e = EntityIdTable::Get(handle);
      if (!e || !CanUse(e)) continue;
      candidates.PushBack(e);
      if (useOnlyOne) {
        // The first user able to use the object takes it for itself. From the next frame on the
        // other branch runs, until this player leaves or may no longer use the object.
        exclusiveUser = GetEntityPlayerIndex(e);
        break;
      }
      if (candidates.Size() == kMaxCandidates) break;
    }
  } else {
    // The player's entity; without the game logic's answer, the candidate of that player.
    EngineEntity* player = nullptr;
    if (hooks.playerEntity) {
      player = hooks.playerEntity(exclusiveUser);
    } else {
      for (EntityHandle handle : users) {
        EngineEntity* e = EntityIdTable::Get(handle);
        if (e && GetEntityPlayerIndex(e) == exclusiveUser) {
          player = e;
          break;
        }
      }
    }
    // The holder keeps the object only while it is among this frame's users and passes CanUse.
    // Otherwise the hold is released with no candidate this frame, so running attempts end below
    // and someone else can take over on the next update.
    if (player && IndexOf(users, player->Handle()) >= 0 && CanUse(player))
      candidates.PushBack(player);
    else
      exclusiveUser = -1;
  }

  // Excluded users stay out while they are candidates; the others leave the exclusion list.
  for (u32 i = 0; i < waitCars.Size();) {
    EngineEntity* e = EntityIdTable::Get(waitCars[i]);
    const i32 at = e ? IndexOf(candidates, e) : -1;
    if (at >= 0) {
      EraseAt(candidates, static_cast<u32>(at));
      ++i;
    } else {
      EraseAt(waitCars, i);
    }
  }

  // Held or one-at-a-time use: a car only uses the object its interaction points at.
  if (useMode == 2 || oneAtATime) {
    for (u32 i = 0; i < candidates.Size();) {
      EngineEntity* e = candidates[i];
      const InteractionUserComponent* interaction = InteractionUserComponentType::Get(e);
      // Without the isCar hook no candidate counts as a car, and the list stays as it is.
      if (hooks.isCar && hooks.isCar(e) && !(interaction && interaction->found == owner->Handle()))
        EraseAt(candidates, i);
      else
        ++i;
    }
  }

  // Attempts of users still here go on; the others end without effect.
  for (u32 i = 0; i < attempts.Size();) {
    EngineEntity* user = EntityIdTable::Get(attempts[i].user);
    const i32 at = user ? IndexOf(candidates, user) : -1;
    if (at >= 0) {
      // Taking the user out of the candidates keeps the loop further down from starting a second
      // attempt for it.
      EraseAt(candidates, static_cast<u32>(at));
      ++i;
    } else {
      // The order of attempts carries no meaning, so the last one fills the gap. The index stays,
      // since the moved attempt has not been looked at yet.
      attempts[i] = attempts[attempts.Size() - 1];
      attempts.PopBack();
    }
  }
  for (EngineEntity* e : candidates) {
    // Newcomers beyond the limit are not queued; they are considered afresh on the next update if
    // they are still here.
    if (attempts.Size() >= kMaxAttempts) break;
    // With gameTime 100 and useTime 0.75 the attempt finishes at 100.75. With useTime 0 it
    // finishes in the loop below, within the same update.
    attempts.PushBack(UseAttempt{e->Handle(), now + useTime, false});
  }

  // Rebuilt on every update from attempts not yet done. A slot's bit is set before the finish
  // test, so it still shows in the update that completes the use and is gone in the following one.
  inUseMask = 0;
  for (u32 i = 0; i < attempts.Size(); ++i) {
    if (attempts[i].done) continue;
    EngineEntity* user = EntityIdTable::Get(attempts[i].user);
    const i32 slot = GetEntityPlayerIndex(user);
    if (slot >= 0 && slot < 32) inUseMask |= 1u << slot;
    if (now < attempts[i].finish) continue;
    attempts[i].done = true;  // stays until the user leaves: one use per visit
    // While the cooldown runs, IsUsableBy makes the search pass over this object for the slot. The
    // user then drops out of the users list and its done attempt is removed, so a user who stays
    // in place can start again once the time is over.
    if (slot >= 0 && slot < 32 && cooldown > 0.0f) useTimes[slot] = now + cooldown;
    // Copied before the handlers run, so the later calls do not depend on what a handler did to
    // the attempts list.
    const EntityHandle userHandle = attempts[i].user;
    if (hooks.runUseHandler) hooks.runUseHandler(user, owner);
    if (hooks.rulesObjectUsed) hooks.rulesObjectUsed(owner, user);
    if (hooks.postEntityUsed) hooks.postEntityUsed(owner->Handle(), userHandle, slot);
    if (onUsed) onUsed(onUsedContext, *owner, userHandle);
  }

  // With individual timers each slot shows the finish of its own attempt, and slots without one
  // show 0.
  if (useTimerIndividual) {
    for (f64& t : progressTimes) t = 0.0;
    for (const UseAttempt& a : attempts) {
      const i32 slot = GetEntityPlayerIndex(EntityIdTable::Get(a.user));
      if (slot >= 0 && slot < 32) progressTimes[slot] = a.finish;
    }
  } else {
    // A shared timer shows the soonest finish in every slot: at time 100, finishes of 102 and 104
    // leave 2 and 4, so all slots get 102. A done attempt has 0 left and pulls the shared time to
    // now. The -1 stands for no attempt at all, which is shown as 0.
    f64 soonest = -1.0;
    for (const UseAttempt& a : attempts) {
      const f64 left = std::min(std::max(0.0, a.finish - now), static_cast<f64>(useTime));
      if (soonest < 0.0 || left < soonest) soonest = left;
    }
    for (f64& t : progressTimes) t = soonest < 0.0 ? 0.0 : now + soonest;
  }
}

// Replaces the use settings and texts with those of a hangar visitor. Mode 3 needs the
// holdsUseInput hook in CanUse, and the zero cooldown means a finished use blocks no slot.
void UsableComponent::ConfigureForHangarVisitor(StringView visitorName) {
  useMode = 3;
  useTime = 0.75f;
  useRadius = editor_visitorGreetingDistance.Float();
  cooldown = 0.0f;
  showLootWnd = false;
  if (visitorName.len > 0) {
    // One leading '#' is cut off, as the lookup is made with the bare key.
    if (visitorName.ptr[0] == '#') visitorName = StringView(visitorName.ptr + 1, visitorName.len - 1);
    String name(LocKeyLookup(visitorName));
    const char* pattern = LocKeyLookup(StringView("HangarVisitor_UsableComponent_Title_WithName"));
    // The name goes where the title says "$name$" (every place).
    String text;
    const char* from = pattern;
    // The scan moves through the pattern and not through the result, so a name that itself
    // contains the marker is not expanded again. "Talk to $name$!" with Bob becomes "Talk to
    // Bob!"; the 6 is the marker's length.
    while (const char* at = std::strstr(from, "$name$")) {
      text.Append(from, static_cast<u32>(at - from));
      text.Append(name.c_str(), name.Length());
      from = at + 6;
    }
    text.Append(StringView(from));
    title = static_cast<String&&>(text);
  } else {
    title = LocKeyLookup(StringView("HangarVisitor_UsableComponent_Title"));
  }
  message = LocKeyLookup(StringView("HangarVisitor_UsableComponent_Message"));
}

// Lays a definition's values over the current ones. A number or flag that is absent leaves its
// field alone, and a bad one is logged and skipped, so one mistake does not spoil the rest of the
// definition.
void UsableComponent::InitFromDef(const ScriptTable& table, StringView defName) {
  const char* text = nullptr;
  if (table.GetString("user_type", text)) {
    i32 value = 0;
    const EnumInfo& info = StaticEnumInfo(kUserTypeRows[0], s_userTypeInfo);
    if (info.Parse(StringView(text), &value) && value >= 0 && value <= 2)
      userType = static_cast<Durnvale::EInteractionUserType>(value);
    else
      CORE_LOG(LOG_ERROR, "UsableComponent: def '%.*s' has unknown user_type '%s'", static_cast<int>(defName.len),
               defName.ptr, text);
  }
  // Refuses NaN, infinities and values below low. A use_radius of -1 is logged and the previous
  // radius stays.
  auto number = [&](const char* key, f32& field, f32 low) {
    f32 v = 0.0f;
    if (!table.GetFloat(key, v)) return;
    if (std::isfinite(v) && v >= low)
      field = v;
    else
      CORE_LOG(LOG_ERROR, "UsableComponent: def '%.*s' has bad %s %g", static_cast<int>(defName.len), defName.ptr, key,
               static_cast<double>(v));
  };
  number("use_radius", useRadius, 0.0f);
  number("use_time", useTime, 0.0f);
  number("cooldown", cooldown, 0.0f);
  // Both keys fill the same field; use_cooldown is read last and wins when both are given and
  // valid.
  number("use_cooldown", cooldown, 0.0f);
  i32 mode = 0;
  if (table.GetInt("use_mode", mode)) useMode = mode;
  auto on = [&](const char* key) {
    bool v = false;
    return table.GetBool(key, v) && v;
  };
  // A definition that names a hold flag decides by them alone, the button before the horn.
  bool flag = false;
  // Naming one flag is enough to enter here, even with the value false, and that overrides
  // use_mode: a use_mode of 2 together with use_hold_button = false ends as mode 0.
  if (table.GetBool("use_hold_button", flag) || table.GetBool("use_hold_horn", flag) ||
      table.GetBool("use_wait_seen", flag))
    useMode = on("use_hold_button") ? 2 : on("use_hold_horn") ? 3 : on("use_wait_seen") ? 1 : 0;
  if (table.GetBool("use_timer_individual", flag)) useTimerIndividual = flag;
  if (table.GetBool("use_only_one", flag)) useOnlyOne = flag;
  if (table.GetBool("use_one_at_a_time", flag)) oneAtATime = flag;
  if (table.GetBool("use_hide_hint", flag)) hideHint = flag;
  if (table.GetBool("use_show_loot_wnd", flag)) showLootWnd = flag;
  // Unlike the flags above, this one is set to false when the key is absent.
  staticOnly = table.GetBool("static_only", flag) && flag;
  table.GetString("use_message_title", title);
  table.GetString("use_message", message);
  // An empty text clears the icon to 0, while an absent key keeps the one already set.
  if (table.GetString("use_icon", text)) icon = *text ? NameTable::Intern(StringView(text)) : 0;
  // A colour may come signed (-1 for white) or unsigned; anything past 32 bits is a mistake.
  if (table.HasKey("use_progress_color")) {
    // Read in 64 bits so that both spellings fit before the range test: -1 and 4294967295 both end
    // as 0xFFFFFFFF after the cast.
    i64 colour = 0;
    if (table.GetInt("use_progress_color", colour) && colour >= -0x80000000ll && colour <= 0xFFFFFFFFll)
      progressColor = static_cast<u32>(colour);
    else
      CORE_LOG(LOG_ERROR, "UsableComponent: def '%.*s' has a use_progress_color that is no 32-bit colour",
               static_cast<int>(defName.len), defName.ptr);
  }
}

void UsableComponent::WriteClientState(BitStreamDelta& stream) const {
  stream.WriteUInt32(enabledMask);
  stream.WriteUInt32(inUseMask);
  // The value -1 for nobody travels as 0xFFFFFFFF and comes back through the opposite cast in
  // ReadClientState.
  stream.WriteUInt32(static_cast<u32>(exclusiveUser));
}

bool UsableComponent::ReadClientState(BitStreamDelta& stream) {
  const u32 enabled = stream.ReadUInt32();
  const u32 inUse = stream.ReadUInt32();
  const i32 exclusive = static_cast<i32>(stream.ReadUInt32());
  if (stream.failed) return false;
  // The value is used as a player slot, so only -1 and 0 to 31 are accepted. The fields are
  // assigned after this test, and a refused record changes none of them.
  if (exclusive < -1 || exclusive >= 32) {
    CORE_LOG(LOG_ERROR, "UsableComponent::ReadClientState: exclusive user %d out of range", exclusive);
    stream.OnReadFailed();
    return false;
  }
  enabledMask = enabled;
  inUseMask = inUse;
  exclusiveUser = exclusive;
  return true;
}

namespace {
constexpr u32 kNetTextMax = 255;
// The wire form of exclusiveUser == -1, as WriteNetState casts it to unsigned.
constexpr u32 kNoSlot = 0xFFFFFFFFu;

bool ReadNetTime(BitStreamDelta& stream, const char* what, f64 serverTime, f64 localNow, f64& out) {
  const f32 t = stream.ReadFloat();
  if (stream.failed) return false;
  if (!std::isfinite(t)) {
    CORE_LOG(LOG_ERROR, "UsableComponent::ReadNetState: non-finite %s time", what);
    stream.OnReadFailed();
    return false;
  }
  // Moves a time from the server's clock to the local one, keeping the distance to now: 105 at
  // server time 100 becomes 45 at local time 40. Zero means no time and has to stay zero, so it is
  // not shifted.
  out = t != 0.0f ? static_cast<f64>(t) - serverTime + localNow : 0.0;
  return true;
}

bool ReadNetText(BitStreamDelta& stream, String& out) {
  // One byte more than the longest text the writer sends, for the terminating zero.
  char text[kNetTextMax + 1];
  if (!stream.ReadCString(text, sizeof(text))) return false;
  out = text;
  return true;
}
}  // namespace

// ReadNetState must read these fields in exactly this order. The slot goes first because it
// selects the layout: a value of 32 or more, which includes -1 after the cast, sends the full mask
// and all 32 progress times, while a player's own record carries just that slot's time.
void UsableComponent::WriteNetState(i32 clientSlot, BitStreamDelta& stream) const {
  const u32 slot = static_cast<u32>(clientSlot);
  stream.WriteUInt32(slot);
  if (slot >= 32) {
    stream.WriteUInt32(inUseMask);
    for (f64 t : progressTimes) stream.WriteFloat(static_cast<f32>(t));
  } else {
    // The flag itself is not sent. The reader branches on its own copy, so both sides need the
    // same setting from the definition, or every later field is read from the wrong place.
    if (useTimerIndividual)
      stream.WriteBool(((inUseMask >> slot) & 1u) != 0);
    else
      stream.WriteUInt32(inUseMask);
    stream.WriteFloat(static_cast<f32>(progressTimes[slot]));
  }
  // The reader keeps 255 bytes; a text stops at its first zero byte on the wire anyway.
  stream.WriteCString(title.c_str(), static_cast<u32>(strnlen(title.c_str(), std::min(title.Length(), kNetTextMax))));
  stream.WriteCString(message.c_str(),
                      static_cast<u32>(strnlen(message.c_str(), std::min(message.Length(), kNetTextMax))));
  stream.WriteBool(priority);
  stream.WriteBool(hideHint);
  stream.WriteBool(showLootWnd);
  stream.WriteVarUInt32(static_cast<u32>(exclusiveUser));
  stream.WriteUInt32(enabledMask);
  for (f64 t : useTimes) stream.WriteFloat(static_cast<f32>(t));
}

// Reads the record of WriteNetState and rebases its times from serverTime to localNow. False means
// the stream ended early or held a value out of range.
bool UsableComponent::ReadNetState(BitStreamDelta& stream, f64 serverTime, f64 localNow) {
  // Everything lands in locals first: a record that fails half way leaves the component as it was.
  const u32 slot = stream.ReadUInt32();
  if (stream.failed) return false;
  u32 users = 0;
  f64 progress[32] = {};
  if (slot >= 32) {
    users = stream.ReadUInt32();
    for (f64& t : progress)
      if (!ReadNetTime(stream, "progress", serverTime, localNow, t)) return false;
  } else {
    if (useTimerIndividual)
      users = stream.ReadBool() ? 1u << slot : 0u;
    else
      users = stream.ReadUInt32();
    f64 mine = 0.0;
    if (!ReadNetTime(stream, "progress", serverTime, localNow, mine)) return false;
    // With a shared timer every slot shows the same time; with its own only the slot is known.
    if (useTimerIndividual)
      progress[slot] = mine;
    else
      for (f64& t : progress) t = mine;
  }
  String newTitle, newMessage;
  if (!ReadNetText(stream, newTitle) || !ReadNetText(stream, newMessage)) return false;
  const bool newPriority = stream.ReadBool();
  const bool newHideHint = stream.ReadBool();
  const bool newShowLoot = stream.ReadBool();
  const u32 latched = stream.ReadVarUInt32();
  const u32 allowed = stream.ReadUInt32();
  if (stream.failed) return false;
  // Anything from 32 up, other than the mark for nobody, is no player slot and would not fit the
  // 32-entry tables.
  if (latched != kNoSlot && latched >= 32) {
    CORE_LOG(LOG_ERROR, "UsableComponent::ReadNetState: latched player slot %u out of range", latched);
    stream.OnReadFailed();
    return false;
  }
  f64 cooldowns[32];
  for (f64& t : cooldowns)
    if (!ReadNetTime(stream, "cooldown", serverTime, localNow, t)) return false;

  // The whole record has been read and checked by now; no step from here on can refuse it.
  inUseMask = users;
  std::copy(progress, progress + 32, progressTimes);
  title = static_cast<String&&>(newTitle);
  message = static_cast<String&&>(newMessage);
  priority = newPriority;
  hideHint = newHideHint;
  showLootWnd = newShowLoot;
  exclusiveUser = latched == kNoSlot ? -1 : static_cast<i32>(latched);
  enabledMask = allowed;
  std::copy(cooldowns, cooldowns + 32, useTimes);
  return true;
}

// The leading bit tells whether a record follows. Sending false for an entity without the
// component is what makes the reader remove its own copy.
void WriteUsableSnapshot(const EngineEntity& entity, i32 clientSlot, BitStreamDelta& stream) {
  const UsableComponent* usable = UsableComponentType::Get(&entity);
  stream.WriteBool(usable != nullptr);
  if (usable) usable->WriteNetState(clientSlot, stream);
}

bool ReadUsableSnapshot(EngineEntity& entity, BitStreamDelta& stream, f64 serverTime, f64 localNow) {
  const bool present = stream.ReadBool();
  if (stream.failed) return false;
  if (!present) {
    if (UsableComponentType::Get(&entity)) UsableComponentType::Remove(&entity);
    return true;
  }
  return ReadUsableRecord(entity, stream, serverTime, localNow);
}

bool ReadUsableRecord(EngineEntity& entity, BitStreamDelta& stream, f64 serverTime, f64 localNow) {
  UsableComponent* held = UsableComponentType::Get(&entity);
  const bool made = held == nullptr;
  if (made) {
    held = UsableComponentType::GetOrAdd(&entity);
    // The definition has to come before the record: it sets useTimerIndividual, which decides how
    // the record is read, and fills fields the record does not carry, such as the radius.
    const EntityDef* def = entity.Def();
    if (def && def->scriptTable && def->scriptTable->IsValid()) held->InitFromDef(*def->scriptTable, def->Name());
  }
  if (!held->ReadNetState(stream, serverTime, localNow)) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "ReadUsableSnapshot: bad usable record for %s", entity.Describe(text));
    // Only a component made by this call is taken away again. One that was there before keeps its
    // earlier state, since ReadNetState changes nothing on failure.
    if (made) UsableComponentType::Remove(&entity);
    return false;
  }
  const GameplayHooks& hooks = Gameplay();
  if (hooks.usableRefreshed) hooks.usableRefreshed(&entity);
  return true;
}

// Gives the proxy back, so that the trees and the flat list hold no pointer to a component that is
// going away. Clearing the pointer makes a second call do nothing.
void UsableComponent::Cleanup() {
  if (!proxy) return;
  if (UsableObjectsSystem* system = UsableObjectsSystem::Of(entity->World())) system->ReleaseProxy(proxy);
  proxy = nullptr;
}

EngineEntity* FoundUsableObject(const InteractionUserComponent& user) {
  if (user.found == kNoEntityHandle) return nullptr;
  EngineEntity* e = EntityIdTable::Get(user.found);
  // The handle dates from the last search, and the object may have been removed or lost its
  // component since, so both are tested again.
  return e && !e->IsRemoved() && e->HasComponent(UsableComponent::s_typeId) ? e : nullptr;
}

// ---- UsableObjectsSystem ----

UsableObjectsSystem::UsableObjectsSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 0, 0});
  m_setA = new btDbvt();
  m_setB = new btDbvt();
  m_proxyPool.Init("UsableObjectsSystem", sizeof(UsableProxy), 12 * 1024, 0xFFFF, 16, nullptr);
}

UsableObjectsSystem::~UsableObjectsSystem() {
  delete m_setA;
  delete m_setB;
}

UsableObjectsSystem* UsableObjectsSystem::Of(const EntityWorld* world) {
  return world ? world->FindSystem<UsableObjectsSystem>() : nullptr;
}

// Takes the proxy out of its tree, the flat list and the pool. The caller must drop its own
// pointer afterwards, as Cleanup does.
void UsableObjectsSystem::ReleaseProxy(UsableProxy* proxy) {
  CORE_CHECK(proxy);
  (proxy->stage == 2 ? m_setB : m_setA)->remove(proxy->leaf);
  if (proxy->stage == 2) --m_newCount;
  --m_proxyCount;
  // The last proxy fills the gap, so removal takes constant time: releasing P0 from P0, P1, P2
  // leaves P2, P1 with P2's index set to 0. If the proxy is itself the last, it is written onto
  // itself and then popped.
  UsableProxy* last = m_allProxies.Back();
  m_allProxies[proxy->index] = last;
  last->index = proxy->index;
  m_allProxies.PopBack();
  // The object was built by placement new in pool memory, so its destructor is called by hand
  // before the memory goes back.
  proxy->~UsableProxy();
  m_proxyPool.Free(proxy);
  m_treeDirty = true;
}

// The frame in one body: each storage looked up once, the serial searches inline.
void UsableObjectsSystem::Update() {
  if (!m_world) return;
  auto* storage = static_cast<UsableComponentType::Storage*>(m_world->Storage(UsableComponent::s_typeId));
  const bool empty = !storage || storage->Count() == 0;
  // After the last usable is gone one more pass runs, which lets the search reset the found
  // handles of the users it visits. Later frames are skipped until a usable appears again.
  // Refreshing comes before matching because it empties the users lists and brings the boxes up to
  // date.
  if (!(empty && m_wasEmpty)) {
    if (storage) RefreshProxiesOf(*storage);
    MatchUsersNow();
  }
  m_wasEmpty = empty;
}

void UsableObjectsSystem::DrawDebug(void* view) const {
  const DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw || !m_world || Game_UsableObjects_Debug.Int() == 0) return;
  auto* storage = static_cast<UsableComponentType::Storage*>(m_world->Storage(UsableComponent::s_typeId));
  if (!storage) return;
  for (UsableComponent* u : storage->Records()) {
    EngineEntity* owner = u->entity;
    if (!owner || owner->IsRemoved()) continue;
    const Vec3 half = (owner->m_localBoundsMax - owner->m_localBoundsMin) * 0.5f;
    const Vec3 scale = owner->GetTransform().scale;
    // The radius of a sphere around the scaled bounds, which holds for any rotation: a scaled half
    // size of (3, 4, 0) gives 5.
    const f32 radius = Vec3(half.x * scale.x, half.y * scale.y, half.z * scale.z).Length();
    if (draw->MaySee(owner->GetCenter(), radius)) owner->DebugInfo(view);
  }
}

void UsableObjectsSystem::RefreshProxies() {
  if (auto* storage = static_cast<UsableComponentType::Storage*>(m_world->Storage(UsableComponent::s_typeId)))
    RefreshProxiesOf(*storage);
}

// Empties the users lists and brings the boxes in line with their entities. Matching has to
// follow, since until then no object has any users.
[[gnu::always_inline]] inline void UsableObjectsSystem::RefreshProxiesOf(UsableComponentType::Storage& storage) {
  for (UsableComponent* u : storage.Records()) {
    // Done ahead of the early exits below, because an object that has not moved still needs an
    // empty list for this frame's matching.
    u->users.Clear();
    if (u->proxy && u->staticOnly) continue;
    const Vec3 p = u->entity->GetTransform().position;
    if (UsableProxy* proxy = u->proxy) {
      // Measured from the position of the last box update and not from the previous frame, so slow
      // drift adds up until it passes the threshold.
      const Vec3 d = p - proxy->position;
      if (std::fabs(d.x) < kMoveThreshold && std::fabs(d.y) < kMoveThreshold && std::fabs(d.z) < kMoveThreshold)
        continue;
    }
    const Vec3 r(u->useRadius, u->useRadius, u->useRadius);
    const Vec3 minimum = p - r, maximum = p + r;
    if (!u->proxy) {
      UsableProxy* proxy = new (m_proxyPool.Allocate()) UsableProxy();
      proxy->minimum = minimum;
      proxy->maximum = maximum;
      proxy->stage = 2;
      proxy->leaf = m_setB->insert(Volume(minimum, maximum), proxy);
      proxy->entity = u->entity->Handle();
      proxy->usable = u;
      proxy->index = m_allProxies.Size();
      m_allProxies.PushBack(proxy);
      u->proxy = proxy;
      ++m_proxyCount;
      ++m_newCount;
    }
    UsableProxy* proxy = u->proxy;
    proxy->position = p;
    proxy->minimum = minimum;
    proxy->maximum = maximum;
    // A proxy made just above arrives here with stage 2 as well, so it moves on to set A in the
    // same pass and m_newCount drops back.
    if (proxy->stage == 2) {
      m_setB->remove(proxy->leaf);
      proxy->leaf = m_setA->insert(Volume(minimum, maximum), proxy);
      proxy->stage = 1;
      --m_newCount;
    } else {
      // Bullet's update takes the volume by reference and may widen it by the margin, hence the
      // named local. The proxy keeps the exact box for the final test in the searches.
      btDbvtVolume volume = Volume(minimum, maximum);
      m_setA->update(proxy->leaf, volume, kRefitMargin);  // refits only when the box left the leaf's
    }
    m_treeDirty = true;
  }
  if (m_treeDirty) {
    // One incremental step per refresh that changed something keeps the tree in reasonable shape
    // without the cost of a full rebuild.
    m_setA->optimizeIncremental(1);
    m_treeDirty = false;
  }
}

void UsableObjectsSystem::MatchUsers() { MatchUsersNow(); }

[[gnu::always_inline]] inline void UsableObjectsSystem::MatchUsersNow() {
  m_lastParallel = false;
  auto* storage =
      static_cast<InteractionUserComponentType::Storage*>(m_world->Storage(InteractionUserComponent::s_typeId));
  if (!storage || storage->Count() == 0) return;
  // Outside the battle client every user is searched; on it only the local player's entity is, at
  // the end of this method.
  if (!EngineFlags::IsBattleClient()) {
    const Vector<InteractionUserComponent*>& users = storage->Records();
    if (g_taskGraph && users.Size() > 3) {
      // One result slot per user, sized before the job starts, since the batches write into it at
      // the same time.
      m_found.Resize(users.Size());
      m_lastParallel = true;
      MatchJob job(*this, users.begin(), m_found.begin(), users.Size());
      TaskGraph::Submit(g_taskGraph, &job);
      // The job lives on this stack frame and points into m_found, so it must be finished before
      // the results are read and the scope ends.
      TaskGraph::Wait(g_taskGraph, &job, 0);
      // Appending in record order gives the users lists the same order as the serial branch. The
      // order counts: with useOnlyOne the first usable entry takes the object.
      for (u32 i = 0; i < users.Size(); ++i) AppendUser(*users[i], m_found[i]);
    } else {
      for (InteractionUserComponent* user : users) AppendUser(*user, SearchNow(*user));
    }
    return;
  }
  const GameplayHooks& hooks = Gameplay();
  EngineEntity* local =
      hooks.playerEntity && hooks.localPlayerSlot ? hooks.playerEntity(hooks.localPlayerSlot()) : nullptr;
  // A player entity in another world has no place among this system's boxes.
  if (!local || local->IsRemoved() || local->World() != m_world) return;
  InteractionUserComponent* user = storage->Find(local);
  if (!user) return;
  AppendUser(*user, Search(*user));
}

// Gives the world-space box around the entity's scaled and rotated local bounds. The matrix terms
// below assume a unit quaternion.
void UsableObjectsSystem::UserBox(const EngineEntity& user, Vec3& minimum, Vec3& maximum) {
  const Transform& t = user.GetTransform();
  const Vec3 half = (user.m_localBoundsMax - user.m_localBoundsMin) * 0.5f;
  const Vec3 centre = (user.m_localBoundsMax + user.m_localBoundsMin) * 0.5f;
  const Vec3 hs(half.x * t.scale.x, half.y * t.scale.y, half.z * t.scale.z);
  const Vec3 cs(centre.x * t.scale.x, centre.y * t.scale.y, centre.z * t.scale.z);
  // The rotation's matrix columns: the centre goes through them, the half size through their
  // absolute values.
  const Quat& q = t.rotation;
  const f32 xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z,
            wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  const Vec3 ax(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy));
  const Vec3 ay(2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx));
  const Vec3 az(2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy));
  const Vec3 c(t.position.x + ax.x * cs.x + ay.x * cs.y + az.x * cs.z,
               t.position.y + ax.y * cs.x + ay.y * cs.y + az.y * cs.z,
               t.position.z + ax.z * cs.x + ay.z * cs.y + az.z * cs.z);
  // Absolute values let each local axis add its full extent whichever way it points: half sizes
  // (1, 2, 0) turned by 90 degrees around z become (2, 1, 0).
  const Vec3 h(std::fabs(ax.x) * hs.x + std::fabs(ay.x) * hs.y + std::fabs(az.x) * hs.z,
               std::fabs(ax.y) * hs.x + std::fabs(ay.y) * hs.y + std::fabs(az.y) * hs.z,
               std::fabs(ax.z) * hs.x + std::fabs(ay.z) * hs.y + std::fabs(az.z) * hs.z);
  minimum = c - h;
  maximum = c + h;
}

// The answer is left in user.found; the user is not added to the object's users list here.
void UsableObjectsSystem::FindObjectForUser(InteractionUserComponent& user) const { Search(user); }

// A handful of objects: the same box test on each proxy costs less than the walk down the trees.
// The user's box lies in the cube of half size r around its position (r, the sum of the three
// reaches with a margin, bounds the scaled corners' distance from it), and holds the position when
// the bounds hold the origin: most proxies are decided by those two and the box itself is made only
// for the rest. r is summed as (x + y) + (z + margin) with the factor taken into the scale, so that
// the far proxies' answer waits on as few dependent steps as possible; the margin dwarfs the rounding
// of any order. r depends only on the bounds and the scale, which seldom change: the user keeps the
// last one with what it came from and sums again only when they differ. The values are read as 4-lane vectors straight
// from memory (the fourth lane is no coordinate and stays out of every answer), with the scalar arithmetic's operations
// in its order: the same bits.
[[gnu::always_inline]] inline void UsableObjectsSystem::SearchFew(const EngineEntity& e, UserReach& cache,
                                                                  Query& query) const {
  constexpr f32 kFactor = 1.0001f, kMargin = 1e-6f;
#if defined(__SSE2__)
  // Minus zero has only the sign bit set, so the and-not operations below clear that bit and yield
  // absolute values.
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 p = _mm_loadu_ps(&e.GetTransform().position.x);
  const __m128 lo = _mm_loadu_ps(&e.m_localBoundsMin.x);
  const __m128 hi = _mm_loadu_ps(&e.m_localBoundsMax.x);
  const __m128 zero = _mm_setzero_ps();
  // Masking with 7 keeps the x, y and z lanes, so whatever lies in the fourth cannot affect the
  // answer.
  const bool holdsOrigin = (_mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(lo, zero), _mm_cmple_ps(zero, hi))) & 7) == 7;
  const __m128 sc = _mm_loadu_ps(&e.GetTransform().scale.x);
  __m128 r;
  const __m128 same =
      _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(lo, _mm_loadu_ps(&cache.lo.x)), _mm_cmpeq_ps(hi, _mm_loadu_ps(&cache.hi.x))),
                 _mm_cmpeq_ps(sc, _mm_loadu_ps(&cache.scale.x)));
  if ((_mm_movemask_ps(same) & 7) == 7) {
    r = _mm_set1_ps(cache.r);
  } else {
    const __m128 scale = _mm_mul_ps(_mm_andnot_ps(sign, sc), _mm_set1_ps(kFactor));
    // The farthest bound on each axis times the enlarged scale: bounds -1 to 3 with scale 2 reach
    // 3 * 2 * 1.0001 = 6.0006.
    const __m128 reach = _mm_mul_ps(_mm_max_ps(_mm_andnot_ps(sign, lo), _mm_andnot_ps(sign, hi)), scale);
    // The shuffles spread lanes x, y and z over a whole vector, so the sum ends up equal in all
    // lanes and can be subtracted from and added to the position directly.
    const __m128 xy = _mm_add_ps(_mm_shuffle_ps(reach, reach, 0x00), _mm_shuffle_ps(reach, reach, 0x55));
    const __m128 zm = _mm_add_ps(_mm_shuffle_ps(reach, reach, 0xAA), _mm_set1_ps(kMargin));
    r = _mm_add_ps(xy, zm);
    // The cache belongs to the user being searched, and each user is in one batch only, so
    // parallel searches do not write the same one.
    cache = UserReach{e.m_localBoundsMin, e.m_localBoundsMax, e.GetTransform().scale, _mm_cvtss_f32(r)};
  }
  const __m128 cubeMin = _mm_sub_ps(p, r), cubeMax = _mm_add_ps(p, r);
  auto overlap = [](__m128 amin, __m128 amax, __m128 bmin, __m128 bmax) {
    return (_mm_movemask_ps(_mm_and_ps(_mm_cmple_ps(amin, bmax), _mm_cmple_ps(bmin, amax))) & 7) == 7;
  };
#else
  const Vec3& p = e.GetTransform().position;
  const Vec3& lo = e.m_localBoundsMin;
  const Vec3& hi = e.m_localBoundsMax;
  const Vec3& sc = e.GetTransform().scale;
  const bool holdsOrigin = lo.x <= 0 && lo.y <= 0 && lo.z <= 0 && hi.x >= 0 && hi.y >= 0 && hi.z >= 0;
  // The scalar form of the same reach. The scale takes the factor first, as in the vector branch,
  // to keep the rounding identical.
  auto reach = [](f32 a, f32 b, f32 scale) {
    const f32 m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    return m * (std::fabs(scale) * kFactor);
  };
  f32 r;
  if (lo == cache.lo && hi == cache.hi && sc == cache.scale) {
    r = cache.r;
  } else {
    r = (reach(lo.x, hi.x, sc.x) + reach(lo.y, hi.y, sc.y)) + (reach(lo.z, hi.z, sc.z) + kMargin);
    cache = UserReach{lo, hi, sc, r};
  }
  const Vec3 cubeMin(p.x - r, p.y - r, p.z - r), cubeMax(p.x + r, p.y + r, p.z + r);
  auto overlap = [](const Vec3& amin, const Vec3& amax, const Vec3& bmin, const Vec3& bmax) {
    return Overlap(amin, amax, bmin, bmax);
  };
#endif
  bool haveBox = false;
  Vec3 minimum, maximum;
  for (const UsableProxy* proxy : m_allProxies) {
#if defined(__SSE2__)
    // Each load takes 16 bytes starting at x, so readable memory must follow the coordinates:
    // neither member may become the last thing in its allocation.
    const __m128 bmin = _mm_loadu_ps(&proxy->minimum.x), bmax = _mm_loadu_ps(&proxy->maximum.x);
#else
    const Vec3& bmin = proxy->minimum;
    const Vec3& bmax = proxy->maximum;
#endif
    if (!overlap(bmin, bmax, cubeMin, cubeMax)) continue;
    // If the bounds hold the origin, the user's box contains its position, so a proxy box around
    // that position is sure to overlap and the exact box is not needed.
    if (!(holdsOrigin && overlap(bmin, bmax, p, p))) {
      // Built at most once per search, and only if some proxy could not be decided by the cheaper
      // tests.
      if (!haveBox) UserBox(e, minimum, maximum);
      haveBox = true;
      if (!Overlap(proxy->minimum, proxy->maximum, minimum, maximum)) continue;
    }
    Consider(query, *proxy->usable);
  }
}

UsableComponent* UsableObjectsSystem::Search(InteractionUserComponent& user) const { return SearchNow(user); }

[[gnu::always_inline]] inline UsableComponent* UsableObjectsSystem::SearchNow(InteractionUserComponent& user) const {
  // Reset before the early exits, so a removed user or an empty search never keeps the object of
  // an earlier frame.
  user.found = kNoEntityHandle;
  const EngineEntity* e = user.entity;
  if (!e || e->IsRemoved()) return nullptr;
  Query query;
  query.user = e;
  query.userType = user.userType;
  // Both ways end in the same Consider rule and test the proxies' exact boxes; the limit only
  // decides which costs less.
  if (m_allProxies.Size() <= kLinearLimit) {
    SearchFew(*e, user.reach, query);
  } else {
    Vec3 minimum, maximum;
    UserBox(*e, minimum, maximum);
    // A false from the first walk means the search was stopped, and the second tree is then left
    // out.
    if (QueryTree(*m_setA, minimum, maximum, query)) QueryTree(*m_setB, minimum, maximum, query);
  }
  if (!query.best) return nullptr;
  user.found = query.best->entity->Handle();
  return query.best;
}

bool UsableObjectsSystem::QueryTree(const btDbvt& set, const Vec3& minimum, const Vec3& maximum, Query& query) const {
  if (!set.m_root) return true;
  // An explicit stack replaces recursion. A node whose box misses the query is dropped together
  // with everything below it.
  InlineVector<const btDbvtNode*, 128> stack;
  stack.PushBack(set.m_root);
  while (!stack.Empty()) {
    const btDbvtNode* node = stack.Back();
    stack.PopBack();
    if (!Overlap(node->volume, minimum, maximum)) continue;
    if (node->isleaf()) {
      const UsableProxy* proxy = static_cast<const UsableProxy*>(node->data);
      // A leaf's volume in the tree can be wider than the object's box by the refit margin, so the
      // exact box decides, as it does in SearchFew.
      if (!Overlap(proxy->minimum, proxy->maximum, minimum, maximum)) continue;
      if (!Consider(query, *proxy->usable)) return false;
      continue;
    }
    stack.PushBack(node->childs[0]);
    stack.PushBack(node->childs[1]);
  }
  return true;
}

bool UsableObjectsSystem::TestCandidate(Query& query, UsableComponent& u) { return Consider(query, u); }
