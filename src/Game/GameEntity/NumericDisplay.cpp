/*
 * Shows a number by giving small child entities the skins of its decimal digits. Build finds the
 * digit definition and its ten skins, makes one entity per digit bone, and works out how many
 * places there are; Show then turns the stored value into one skin per place. Numbers from scripts
 * and from the network both go through NumericDisplay::SetNumber, which redraws only on a change.
 * Digits are kept as handles and looked up at each use, so one that has gone is skipped.
 */
#include "Game/GameEntity/NumericDisplay.h"

#include <cstdio>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WorldEntityTally.h"

DURN_RTTI_CLASS(NumericDisplay, BaseEntity);

namespace {
// The pointer returned is never null, so the log calls can pass it to %.*s.
StringView DefNameOf(const EngineEntity* e) {
  const StringView n = e && e->Def() ? e->Def()->Name() : StringView();
  return n.ptr ? n : StringView("");
}
}  // namespace

// Bones come in pose order, not in place order, and two bones may report the same position. The
// ten names have equal length and differ, so a bone matches one at most. With the prefix "left_",
// a bone "left_digit_03_end" gives position 2.
template <class Fn>
bool NumericDisplayDigits::ForEachDigitBone(StringView prefix, Fn&& fn) const {
  const i32 bones = owner->PoseBoneCount();
  for (i32 b = 0; b < bones; ++b) {
    const char* name = owner->GetBoneName(b);
    if (!name) continue;
    const u32 len = static_cast<u32>(std::strlen(name));
    for (u32 j = 0; j < 10; ++j) {
      char digitName[16];
      std::snprintf(digitName, sizeof(digitName), "digit_%02u", j + 1);
      // The length test comes first so that neither memcmp reads past the end of the bone name.
      const u32 dlen = static_cast<u32>(std::strlen(digitName));
      // A bone whose name begins with a digit name takes that place, whatever follows.
      if (len < prefix.len + dlen || std::memcmp(name, prefix.ptr, prefix.len) != 0 ||
          std::memcmp(name + prefix.len, digitName, dlen) != 0)
        continue;
      if (!fn(b, j)) return false;
    }
  }
  return true;
}

// With no skins left, Show returns at once.
void NumericDisplayDigits::Clear() {
  digits.Clear();
  skins.Clear();
}

bool NumericDisplayDigits::Build(StringView prefix) {
  const StringView ownerDef = DefNameOf(owner);
  const EntityDef* def = owner->Def();
  const char* digitDefName = nullptr;
  if (def && def->scriptTable && def->scriptTable->IsValid()) def->scriptTable->GetString("digit_def", digitDefName);
  if (!digitDefName) digitDefName = "";
  EntityDefTable* defs = EntityDefTable::Get();
  // An empty name is not looked up; it ends in the same error as an unknown one.
  const EntityDef* digitDef = defs && *digitDefName ? defs->Find(NameTable::Intern(StringView(digitDefName))) : nullptr;
  if (!digitDef) {
    CORE_LOG(LOG_ERROR, "Wrong digit_def for a numeric display of an object %.*s.", static_cast<int>(ownerDef.len),
             ownerDef.ptr);
    return false;
  }
  // Replicas make their own digits and receive only the number, so the digit entities must not be
  // networked themselves.
  if (digitDef->networkKind == 1) {
    CORE_LOG(LOG_ERROR, "digit '%s' should not be defined as network synced", digitDefName);
    return false;
  }
  ModelManager* models = ModelManager::Get();
  // Held only for the skin lookups: both the failure path in the loop and the normal path must
  // release it.
  RenderModel* model = models && digitDef->model ? models->GetModel(digitDef->model, true) : nullptr;
  if (!model) {
    CORE_LOG(LOG_ERROR, "Can't find a model for a digit %s of %.*s.", digitDefName, static_cast<int>(ownerDef.len),
             ownerDef.ptr);
    return false;
  }
  Clear();
  const char names[] = "0123456789";
  for (u32 d = 0; d < 10; ++d) {
    // Skins are pushed in digit order, so skins[7] is the skin named "7". All ten must exist.
    const i32 skin = model->FindSkin(NameTable::Intern(StringView(names + d, 1)));
    if (skin < 0) {
      CORE_LOG(LOG_ERROR, "Can't find a skin %d for an digit %s.", static_cast<int>(d), digitDefName);
      models->Release(model);
      Clear();
      return false;
    }
    skins.PushBack(static_cast<u32>(skin));
  }
  const i32 minus = model->FindSkin(NameTable::Intern(StringView("-")));
  blankSkin = minus >= 0 ? minus : static_cast<i32>(skins[0]);
  models->Release(model);

  EntityWorld* world = owner->World();
  const bool made = ForEachDigitBone(prefix, [&](i32 bone, u32 position) {
    EngineEntity* digit =
        world ? world->Container().CreateEntity(digitDef, EngineEntity::s_class, Guid(), 0, owner->m_layerMask, nullptr,
                                                Transform::Identity(), 0, nullptr, false)
              : nullptr;
    if (!digit || digit->IsRemoved()) {
      CORE_LOG(LOG_ERROR, "Can't create a digit for a numeric display of an object %.*s. Wrong digit_def?",
               static_cast<int>(ownerDef.len), ownerDef.ptr);
      Clear();
      return false;
    }
    // The entity is made at the identity transform and gets its place from the bone it is attached
    // to.
    owner->AttachChild(digit, bone);
    digits.PushBack(Digit{digit->Handle(), position});
    return true;
  });
  if (!made) return false;
  // This is logged but does not fail the build: digitCount stays 0 and Show has nothing to do.
  if (digits.Empty())
    CORE_LOG(LOG_ERROR, "No bone %.*sdigit_01 in model for def %.*s.", static_cast<int>(prefix.len),
             prefix.ptr ? prefix.ptr : "", static_cast<int>(ownerDef.len), ownerDef.ptr);
  digitCount = 0;
  // The count follows the largest position, not the number of bones: digit_01 and digit_03 alone
  // give 3 places and a limit of 1000.
  for (const Digit& d : digits)
    if (d.position + 1 > digitCount) digitCount = d.position + 1;
  overflowLimit = 1;
  // Ten places give 10000000000, which does not fit 32 bits; hence the 64-bit limit.
  for (u32 i = 0; i < digitCount; ++i) overflowLimit *= 10;
  Show();
  SyncDrawDistance();
  return true;
}

void NumericDisplayDigits::Show() {
  if (skins.Size() < 10 || digitCount == 0) return;
  // The skin of each place, the leftmost first.
  u32 placeSkin[10];
  if (value < overflowLimit) {
    u32 rest = value;
    // Fills from the right. With 4 places, 207 gives the skins of 7, 0 and 2, then the blank for
    // the leftmost. The inner 0 is kept because rest is still 20 there. A value of 0 gives the
    // blank in every place.
    for (u32 i = 0; i < digitCount; ++i) {
      placeSkin[digitCount - 1 - i] = rest != 0 ? skins[rest % 10] : static_cast<u32>(blankSkin);
      rest /= 10;
    }
  } else {
    // With 3 places, 1000 shows as 999.
    for (u32 i = 0; i < digitCount; ++i) placeSkin[i] = skins[9];
  }
  for (const Digit& d : digits)
    if (EngineEntity* e = EntityIdTable::Get(d.entity)) e->SetSkinIndex(placeSkin[d.position]);
}

void NumericDisplayDigits::SyncDrawDistance() {
  const f32 distance = owner->GetViewDistance();
  for (const Digit& d : digits)
    if (EngineEntity* e = EntityIdTable::Get(d.entity)) e->SetViewDistance(distance);
}

// The index counts entries in bone order, not places from the left. An index past the end also
// gives -1.
i32 NumericDisplayDigits::SkinShown(u32 digit) const {
  EngineEntity* e = digit < digits.Size() ? EntityIdTable::Get(digits[digit].entity) : nullptr;
  return e ? e->GetSkinIndex() : -1;
}

namespace {
// The quiet lookup for precaching and previews: a missing table, key, name or definition gives
// null without a log line.
const EntityDef* DigitDefOf(const ScriptTable* t) {
  const char* name = nullptr;
  if (!t || !t->IsValid() || !t->GetString("digit_def", name) || !name || !*name) return nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}
}  // namespace

void NumericDisplayDigits::Precache(PreservedAssetSet& set, const EntityDef& ownerDef) {
  const EntityDef* digit = DigitDefOf(ownerDef.scriptTable);
  if (!digit || !digit->model) return;
  set.AddModel(digit->model);
  const char names[] = "0123456789-";
  // The eleven names include "-", the skin that Build prefers for blank places.
  for (u32 i = 0; i < 11; ++i) set.AddModelSkin(digit->model, NameTable::Intern(StringView(names + i, 1)));
}

void NumericDisplayDigits::SpawnStaticDigits(EngineEntity& owner, const ScriptTable& ownerDef, StringView prefix) {
  const EntityDef* digit = DigitDefOf(&ownerDef);
  ModelManager* models = ModelManager::Get();
  EntityWorld* world = owner.World();
  if (!digit || !digit->model || !models || !world || !world->HasContainer()) return;
  RenderModel* model = models->GetModel(digit->model, true);
  if (!model) return;
  u32 skin = NameTable::Intern(StringView("-"));
  // Same preference as in Build: "-" if the model has it, otherwise "0". With neither, no digits
  // are made.
  if (model->FindSkin(skin) < 0) skin = NameTable::Intern(StringView("0"));
  const bool hasSkin = model->FindSkin(skin) >= 0;
  models->Release(model);
  if (!hasSkin) return;
  // A temporary record that only lends its owner to the bone walk; no handles are kept in it.
  NumericDisplayDigits walk;
  walk.owner = &owner;
  walk.ForEachDigitBone(prefix, [&](i32 bone, u32) {
    EngineEntity* e = world->Container().CreateEntity(digit, EngineEntity::s_class, Guid(), 0, owner.m_layerMask,
                                                      nullptr, Transform::Identity(), 0, nullptr, false);
    // Returning true goes on to the next bone, whereas Build stops at the first digit it can't
    // make.
    if (!e) return true;
    e->SetModel(digit->model, SkinRequest{1, skin}, false);
    owner.AttachChild(e, bone);
    return true;
  });
}

void NumericDisplay::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::NumericDisplay);
  // Build needs the owner's definition, bones and world, so it follows the base spawn. Its result
  // is ignored: a display without digits still stores and replicates its number.
  m_digits.Build(StringView(""));
}

void NumericDisplay::SetNumber(u32 value) {
  // A repeated value costs no skin changes and is not tallied.
  if (value == m_digits.value) return;
  m_digits.value = value;
  m_digits.Show();
  if (!IsReplica()) WorldEntityTally::CountActed(WorldEntityTally::Kind::NumericDisplay, value);
}

void NumericDisplay::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::NumericDisplay);
  BaseEntity::WriteNetState(context, stream);
  // ReadNetState must read in this same order: the base record, then the 32-bit value.
  stream.WriteUInt32(m_digits.value);
}

bool NumericDisplay::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u32 value = stream.ReadUInt32();
  // Checked before the value is used, so a failed read leaves the shown number as it was.
  if (stream.failed) return false;
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::NumericDisplay);
  SetNumber(value);
  return true;
}

namespace {
void SetNumberMethod(ScriptMethodArgs& a) {
  auto* display = static_cast<NumericDisplay*>(a.GetObject(0, NumericDisplay::s_class));
  // luaL_checknumber raises a Lua error for an argument that is not a number. Of the numbers it
  // accepts, 12.9 becomes 12, -5 becomes 0 and NaN, which fails the first comparison below,
  // becomes 0.
  const lua_Number n = luaL_checknumber(a.State(), 3);
  // The field is unsigned 32-bit: a script number outside it (or no number at all) is held at its ends
  // rather than converted past them.
  const u32 value = !(n > 0.0) ? 0u : (n >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<u32>(n));
  if (display) display->SetNumber(value);
}
const ScriptMethodDesc kNumericDisplayMethods[] = {
    {"SetNumber", &SetNumberMethod},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_numericDisplayMethods(&NumericDisplay::s_class, kNumericDisplayMethods);
}  // namespace
