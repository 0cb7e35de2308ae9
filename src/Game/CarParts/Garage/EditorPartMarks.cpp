/*
 * Works out which of the garage editor's part records deserve a warning and turns the answers into
 * outline, tint and alpha. The refresh passes write their results into the records, which are the
 * shared state; IsPartValid and the look functions only read them, so they give current answers
 * only after the passes have run. The blade and power passes also reach live entities through the
 * record handles, and the power pass writes into their power components. FadeSelectionOccluder
 * comes last, because it overwrites an alpha already computed.
 */
#include "Game/CarParts/Garage/EditorPartMarks.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "Core/Console/CVar.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarWelds.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/CarParts/Garage/PartTraceFilters.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Weapons/CabinSaw.h"
#include "Game/Weapons/ChainSaw.h"
#include "Game/Weapons/ShredderGun.h"

// Cutting blades collide with parts (the car's collision set-up owns the variable).
extern CVar Car_CuttingBladeCollision;
// The leviathan's power bonus (the car's power distribution owns it).
extern CVar Car_LeviathanPowerBonus;

// The leviathan energy rule's threshold and factor (the car's power distribution owns them).
extern CVar leviathan_subtypePowerThreshold;
extern CVar leviathan_subtypeExtraPowerMul;

namespace {
constexpr u32 kPropeller = 7, kTailPropeller = 8, kNoMovement = 10;

bool Contains(const Vector<EntityHandle>& list, EntityHandle h) {
  for (EntityHandle x : list)
    if (x == h) return true;
  return false;
}

// `used` is this record's place among the records sharing the item, starting at 1. With two owned
// and three placed, the first two records get 1 and the third gets 0.
u32 StateOf(const EditorInventoryChecker& inventory, u32 item, u32 used) {
  if (inventory.IsAvailable(item)) return 2;
  if (inventory.IsTypeTwo(item)) return 0;
  return inventory.OwnedCount(item) >= used ? 1 : 0;
}

bool ItemOwned(const EditorInventoryChecker& inventory, u32 item) {
  return inventory.IsAvailable(item) || inventory.OwnedCount(item) > 0;
}

// An id of 0 means nothing is applied, which clears the mark. Each mark is rewritten on every
// call, so nothing stale survives a change of dye or cover.
void RefreshDyeAndCoverMarks(EditorPartRecord& r, const EditorInventoryChecker& inventory) {
  r.dyeMissing = r.dye && !inventory.IsDyeOwned(r.dye) ? 1 : 0;
  r.coverMissing = r.coverItem && !ItemOwned(inventory, r.coverItem) ? 1 : 0;
  r.coverExtraMissing = r.coverExtraItem && !inventory.IsDyeOwned(r.coverExtraItem) ? 1 : 0;
}

// A record without an item is never forbidden. A negative subtype skips the subtype list but can
// still be forbidden by name.
bool IsForbiddenBy(const ForbiddenPartSet& set, const EditorPartRecord& r) {
  if (!r.item) return false;
  if (r.itemSubtype >= 0)
    for (i32 s : set.subtypes)
      if (s == r.itemSubtype) return true;
  for (u32 name : set.items)
    if (name == r.item) return true;
  return false;
}
}  // namespace

void RefreshOwnershipMarks(EditorPartRecords& records, const EditorInventoryChecker& inventory) {
  // One tally serves the cabins, parts and decorations, so the order of the groups decides who
  // claims the owned copies first. Counting a group elsewhere or twice would shift the shortage
  // onto other records.
  RobinHoodMap<u32, u32> used;
  auto count = [&](const EditorPartRecord& r) -> u32 {
    u32& n = used.FindOrInsert(r.item).entry->value;
    return ++n;
  };
  for (EditorPartRecord* r : {&records.cabin, &records.secondCabin})
    if (r->item) r->ownershipState = StateOf(inventory, r->item, count(*r));
  // Part records: the inventory first for all of them, then the owned counts over those that failed.
  Vector<u32> usedAt;
  // Each part's place in the tally is fixed in the first loop and kept by index, because the
  // second loop runs when the tally already holds the totals. Comparing against those totals would
  // mark every copy as missing instead of just the surplus ones.
  usedAt.Resize(records.parts.Size());
  for (u32 i = 0; i < records.parts.Size(); ++i) {
    EditorPartRecord& r = records.parts[i];
    if (!r.item) continue;
    usedAt[i] = count(r);
    if (inventory.IsAvailable(r.item)) r.ownershipState = 2;
  }
  for (u32 i = 0; i < records.parts.Size(); ++i) {
    EditorPartRecord& r = records.parts[i];
    if (!r.item || inventory.IsAvailable(r.item)) continue;
    r.ownershipState = inventory.IsTypeTwo(r.item) ? 0 : (inventory.OwnedCount(r.item) >= usedAt[i] ? 1 : 0);
  }
  for (EditorPartRecord& r : records.decorations)
    if (r.item) r.ownershipState = StateOf(inventory, r.item, count(r));
  RefreshDyeAndCoverMarks(records.cabin, inventory);
  RefreshDyeAndCoverMarks(records.secondCabin, inventory);
  for (EditorPartRecord& r : records.parts) RefreshDyeAndCoverMarks(r, inventory);
  for (EditorPartRecord& r : records.decorations) RefreshDyeAndCoverMarks(r, inventory);
}

void RefreshForbiddenMarks(u32 setIndex, const Vector<ForbiddenPartSet>& sets, EditorPartRecords& records) {
  // An index out of range gives a null set, and the lambda then writes 0, so marks from an earlier
  // set are cleared and not left behind.
  const ForbiddenPartSet* set = setIndex < sets.Size() ? &sets[setIndex] : nullptr;
  auto mark = [&](EditorPartRecord& r) { r.forbidden = set && IsForbiddenBy(*set, r) ? 1 : 0; };
  mark(records.cabin);
  mark(records.secondCabin);
  for (EditorPartRecord& r : records.parts) mark(r);
}

// The groups are cleared before the variable is looked at, so switching blade collision off also
// removes the old contacts.
bool ResetBladeGroups(EditorPartRecords& records) {
  records.cabin.bladeGroup = records.secondCabin.bladeGroup = EditorPartRecord::kNoHandle;
  for (EditorPartRecord& r : records.parts) r.bladeGroup = EditorPartRecord::kNoHandle;
  for (EditorPartRecord& r : records.decorations) r.bladeGroup = EditorPartRecord::kNoHandle;
  return Car_CuttingBladeCollision.Int() != 0;
}

void MarkBladeContacts(EditorPartRecords& records, const Vector<EntityHandle>& touched, EntityHandle cutter) {
  for (EntityHandle h : touched) {
    // An empty handle has to be dropped here, as it would match a record that has no entity and
    // mark it as touched.
    if (h == EditorPartRecord::kNoHandle) continue;
    if (records.cabin.handle == h) {
      records.cabin.bladeGroup = cutter;
      continue;
    }
    if (records.secondCabin.handle == h) {
      records.secondCabin.bladeGroup = cutter;
      continue;
    }
    for (EditorPartRecord& r : records.parts)
      if (r.handle == h) {
        // Contacts from several cutters do not add up: the field holds one handle, and the cutter
        // processed last stays in it.
        r.bladeGroup = cutter;
        break;
      }
  }
}

namespace {
// The blade queries meet physics objects; the design's parts filter judges the entity that owns each.
class DesignPartsOnly final : public QueryIgnoreFilter {
 public:
  // Keeps a reference, so the parts filter must outlive this adapter; QueryBlade makes a new
  // adapter on its stack for each query.
  explicit DesignPartsOnly(EditorPartsTraceFilter& parts) : m_parts(parts) {}
  bool Ignore(void* object) override {
    const RigidObject* o = static_cast<const RigidObject*>(object);
    EngineEntity* e = o ? static_cast<EngineEntity*>(o->owner) : nullptr;
    // A body of no entity is nothing the marks could name.
    return !e || m_parts.ShouldSkip(nullptr, e, 0);
  }

 private:
  EditorPartsTraceFilter& m_parts;
};

void QueryBlade(EditorPartRecords& records, EditorPartsTraceFilter& parts, const SawWeaponLogic& saw,
                EngineEntity* cutter, Vector<EntityHandle>& touched) {
  if (saw.boxes.Empty()) return;
  // The filter is shared by the whole pass and has to be told the current cutter before each
  // query, so that a blade does not report its own weapon.
  parts.owner = cutter;
  DesignPartsOnly filter(parts);
  // The list is reused between cutters. Without the clear, the contacts of the previous blade
  // would be credited to this one.
  touched.Clear();
  saw.FindOverlappingParts(&filter, kEditorBladeQueryMask, &touched);
  MarkBladeContacts(records, touched, cutter->Handle());
}
}  // namespace

// Stops after the reset when blades do not collide. Otherwise it queries the weapons in record
// order and the cabin's saw last; the cabin's contacts carry the car's handle as cutter. The
// scratch list is declared after the memory scope so that it is destroyed before the scope ends.
void RefreshBladeGroups(EditorPartRecords& records) {
  if (!ResetBladeGroups(records)) return;
  EditorPartsTraceFilter parts(records);
  TempMemoryScope scope;
  Vector<EntityHandle> touched(TempMemoryScope::Allocator());
  for (const EditorPartRecord& r : records.parts) {
    EngineEntity* e = EntityIdTable::Get(r.handle);
    if (!e || e->IsRemoved()) continue;
    if (e->IsA(ChainSaw::s_class))
      QueryBlade(records, parts, static_cast<ChainSaw*>(e)->saw, e, touched);
    else if (e->IsA(ShredderGun::s_class))
      QueryBlade(records, parts, static_cast<ShredderGun*>(e)->saw, e, touched);
  }
  EngineEntity* cabin = EntityIdTable::Get(records.cabin.handle);
  if (Car* car = cabin && !cabin->IsRemoved() ? AsCar(cabin) : nullptr)
    if (const SawWeaponLogic* saw = GetCabinSaw(*car)) QueryBlade(records, parts, *saw, car, touched);
}

EditorPartFacts ReadEditorPartFacts(EntityHandle part) {
  EditorPartFacts facts;
  EngineEntity* e = EntityIdTable::Get(part);
  if (!e || e->IsRemoved()) return facts;
  if (const WeldGraphComponent* weld = WeldGraphComponentType::Get(e)) facts.unwelded = weld->connected == 0;
  if (e->IsA(ChainSaw::s_class) || e->IsA(ShredderGun::s_class)) facts.cutter = part;
  return facts;
}

// A contact condemns both sides: the touched record through its own `bladeGroup`, and the weapon
// because some record in `group` names it. If saw A touches block B, B fails the first blade test
// and A fails the second. Decorations skip the blade tests but fail when unwelded whatever the
// selection.
bool IsPartValid(const EditorPartRecord& record, const Vector<EditorPartRecord>& group, bool decoration,
                 bool carNotSelected, const EditorPartFacts& facts) {
  if (facts.unwelded && (carNotSelected || decoration)) return false;
  if (facts.weaponSectorClosed && sv_weaponDynAngle.Int() != 0) return false;
  if (Car_CuttingBladeCollision.Int() != 0 && !decoration) {
    if (record.bladeGroup != EditorPartRecord::kNoHandle) return false;
    if (facts.cutter != EditorPartRecord::kNoHandle)
      for (const EditorPartRecord& r : group)
        if (r.bladeGroup == facts.cutter) return false;
  }
  return true;
}

void RefreshTonnageMarks(Vector<EditorPartRecord>& parts) {
  // Two passes are needed because no record can be judged before the maximum is known. With
  // tonnages 0, 2 and 3.5 on ordinary running gear, only the 2 is marked: 0 counts as no tonnage,
  // and a part equal to the best is not below it.
  f32 best = 0.0f;
  for (const EditorPartRecord& r : parts)
    if (r.movementType != kPropeller && r.movementType != kTailPropeller) best = std::max(best, r.tonnage);
  for (EditorPartRecord& r : parts) {
    if (r.movementType == kPropeller || r.movementType == kTailPropeller || r.movementType >= kNoMovement) continue;
    r.tonnageBelowBest = r.tonnage > 0.0f && r.tonnage < best ? 1 : 0;
  }
}

void ApplyPowerPenalty(bool penalty, Vector<EditorPowerConsumer>& consumers, f32 threshold, f32 factor) {
  if (penalty) ApplySubtypePowerPenalty(consumers.Data(), consumers.Size(), threshold, factor);
}

i32 EditorPowerSupply(bool penalty, bool carExists, const EditorPartRecords& records, i32 penaltyBonus) {
  // Summed in 64 bits and clamped at the end, so extreme part values saturate and do not wrap to
  // the opposite sign. The second cabin and the decorations add nothing.
  i64 supply = carExists ? records.cabin.power : 0;
  if (penalty) supply += penaltyBonus;
  for (const EditorPartRecord& r : records.parts) supply += r.power;
  return static_cast<i32>(std::clamp<i64>(supply, INT32_MIN, INT32_MAX));
}

namespace {
// Null for a missing or removed entity as well as for one without a power component, so callers
// need a single check.
PowerComponent* PowerOf(EntityHandle handle) {
  EngineEntity* e = EntityIdTable::Get(handle);
  return e && !e->IsRemoved() ? FindPowerComponent(e) : nullptr;
}
}  // namespace

void RefreshPowerMarks(bool penalty, EditorPartRecords& records) {
  const bool carExists = EntityIdTable::Get(records.cabin.handle) != nullptr;
  const i32 supply = EditorPowerSupply(penalty, carExists, records, Car_LeviathanPowerBonus.Int());
  TempMemoryScope scope;
  Vector<EditorPowerConsumer> consumers(TempMemoryScope::Allocator());
  PowerComponent* components[Car::kMaxPowerParts];
  u32 n = 0;
  for (const EditorPartRecord& r : records.parts) {
    // The component array has a fixed size, so this stop guards its end. Consumers past the limit
    // take no part in the allocation, though the last loop still copies their component's demand.
    if (n == Car::kMaxPowerParts) break;
    PowerComponent* power = PowerOf(r.handle);
    if (!power || r.itemPowerRequire < 1) continue;
    // `consumers` and `components` are parallel: entry i of both must describe the same part,
    // because the penalised requirements are written back by index. Anything that skips a record
    // has to do so before both pushes.
    consumers.PushBack(EditorPowerConsumer{r.itemSubtype, r.itemPowerRequire});
    components[n++] = power;
  }
  ApplyPowerPenalty(penalty, consumers, static_cast<f32>(leviathan_subtypePowerThreshold.Int()),
                    leviathan_subtypeExtraPowerMul.Float());
  // The demands must be in the components before the allocation, which is handed only the
  // components and the supply.
  for (u32 i = 0; i < n; ++i) components[i]->demand = consumers[i].requirement;
  AllocatePowerBudget(components, n, supply);
  for (EditorPartRecord& r : records.parts)
    if (const PowerComponent* power = PowerOf(r.handle)) r.powerRequire = power->demand;
}

// Angles round to the nearest ten degrees around sector 8: 0 gives 8, 47 gives floor(5.2) + 8 =
// 13, and -47 gives floor(-4.2) + 8 = 3. A non-finite angle falls back to the middle sector. The
// clamp comes before the cast because converting a negative float to an unsigned integer is
// undefined.
u32 WeaponMountSector(f32 angleDegrees) {
  if (!std::isfinite(angleDegrees)) return 8;
  const f32 s = std::floor(angleDegrees * 0.1f + 0.5f) + 8.0f;
  return static_cast<u32>(std::clamp(s, 0.0f, 16.0f));
}

namespace {
// Step 4 of painting: `missing` hides under hideMissing, `missing` and `ownedOnly` half show under the
// ownership view, and a multi-selection fades what is outside it.
f32 LookAlpha(EntityHandle h, bool missing, bool ownedOnly, bool inSelection, const EditorHighlightSettings& s) {
  f32 alpha = 1.0f;
  // The focused and hovered parts are exempt from hiding, so they stay visible while being worked
  // with; a selected part stays opaque too.
  if (missing && s.hideMissing && h != s.focusPart && h != s.hoveredPart) alpha = inSelection ? 1.0f : 0.0f;
  // Outside multi-selection the ownership view halves the alpha. The `!s.hideMissing` test keeps
  // it from raising a hidden missing part from 0 back to 0.5.
  if (!s.multiSelection) {
    if (s.ownershipView && ((missing && !s.hideMissing) || ownedOnly)) alpha = 0.5f;
  } else if (!s.selection.Empty() && !inSelection && !s.fadeOccludersOnly) {
    // Reached only when everything outside the selection fades; with `fadeOccludersOnly` the
    // choice is left to FadeSelectionOccluder.
    alpha = s.nonFocusAlpha;
  }
  return alpha;
}
}  // namespace

EditorPartLook ComputePartLook(const EditorPartRecord& r, const EditorPartContext& ctx,
                               const EditorHighlightSettings& s, bool noneListed) {
  using namespace EditorColours;
  // Outline, colour and alpha are decided separately, and within the first two the first matching
  // rule wins. A hovered invalid part with no special view on is therefore cyan with the invalid
  // outline.
  EditorPartLook look;
  const bool inSelection = s.multiSelection && Contains(s.selection, r.handle);
  const bool ownershipMark = ((s.ownershipView && r.ownershipState == 0) || (s.dyeView && r.dyeMissing)) &&
                             !s.hideMissing && !s.multiSelection;
  const bool ownedWarn = s.ownershipView && r.ownershipState == 1 && !s.multiSelection;
  const bool red = !ctx.valid || ownershipMark || r.forbidden;
  bool listed = false;
  // The index is checked for being non-negative before the cast; cabins and decorations carry -1
  // and so never count as listed.
  if (s.listView)
    for (u32 i : s.listedParts) listed |= ctx.index >= 0 && i == static_cast<u32>(ctx.index);

  // Focus and selection outrank any warning. Exhibition mode suppresses the warning outlines, and
  // the list outline is considered only for parts with no warning to show.
  if (r.handle == s.focusPart || inSelection)
    look.outline = kOutlineFocus;
  else if (red && !s.exhibition)
    look.outline = kOutlineInvalid;
  else if (ownedWarn && !s.exhibition)
    look.outline = kOutlineOwnedWarning;
  else if (!s.listView)
    look.outline = kOutlineNone;
  else if (listed || (noneListed && ctx.powerDisabled))
    look.outline = kOutlineListed;
  // Has to follow the chain, since it overrides even the focus outline.
  if (s.outlinesHidden) look.outline = kOutlineNone;

  // The tonnage, dye and red-ownership tints stand above exhibition's white, whereas hover, power
  // and bonus tints stand below it and vanish there. Under the power view a part that both needs
  // and supplies power is tinted as a consumer.
  if (!ctx.secondCabin && s.tonnageView && r.tonnageBelowBest)
    look.colour = kOrangeRed;
  else if (s.dyeView && !s.hideMissing && r.dyeMissing)
    look.colour = kOrangeRed;
  else if ((s.redMissing && r.ownershipState == 0) || (s.redOwned && r.ownershipState == 1))
    look.colour = kRed;
  else if (s.exhibition)
    look.colour = kWhite;
  else if (r.handle == s.hoveredPart)
    look.colour = kCyan;
  else if (s.listView)
    look.colour = kWhite;
  else if (!ctx.secondCabin && s.powerView && (r.powerRequire > 0 || r.power >= 1))
    look.colour = r.powerRequire > 0 ? kOrangeRed : kGreenYellow;
  else if (s.bonusView && r.expRewardBonus >= 1)
    look.colour = kGreenYellow;
  else
    look.colour = ctx.valid && !r.forbidden ? kWhite : kRed;

  look.alpha = LookAlpha(r.handle, r.ownershipState == 0, r.ownershipState == 1, inSelection, s);
  return look;
}

EditorPartLook ComputeCoverLook(const EditorPartRecord& r, EntityHandle cover, bool powerDisabled,
                                const EditorHighlightSettings& s, bool noneListed) {
  using namespace EditorColours;
  EditorPartLook look;
  const bool inSelection = s.multiSelection && Contains(s.selection, cover);
  // The cover item is judged under the ownership view and its second item under the dye view. Both
  // are silent while missing things are hidden or a multi-selection is active, as for parts.
  const bool coverMark = ((s.ownershipView && r.coverMissing) || (s.dyeView && r.coverExtraMissing)) &&
                         !s.hideMissing && !s.multiSelection;
  if (cover == s.focusPart || inSelection)
    look.outline = kOutlineFocus;
  else if (coverMark && !s.exhibition)
    look.outline = kOutlineInvalid;
  else if (s.listView && noneListed && powerDisabled)
    look.outline = kOutlineListed;
  if (s.outlinesHidden) look.outline = kOutlineNone;
  look.colour = s.dyeView && r.coverExtraMissing && !s.hideMissing ? kOrangeRed : kWhite;
  // A cover has no owned-but-warned state, hence the constant false. The handle passed is the
  // cover's own, so focus, hover and selection of the part do not carry over to it.
  look.alpha = LookAlpha(cover, r.coverMissing != 0, false, inSelection, s);
  return look;
}

Vec3 SelectionCentre(const Vector<Aabb>& selectedBoxes) {
  Vec3 sum(0.0f, 0.0f, 0.0f);
  // Returning early avoids dividing by a size of zero.
  if (selectedBoxes.Empty()) return sum;
  for (const Aabb& b : selectedBoxes) sum = sum + b.Centre();
  return sum * (1.0f / static_cast<f32>(selectedBoxes.Size()));
}

void FadeSelectionOccluder(EditorPartLook& look, EntityHandle part, const Aabb& box, const Vec3& selectionCentre,
                           const EditorHighlightSettings& s) {
  // Leaves the look untouched unless occluder fading applies, so the alpha from ComputePartLook or
  // ComputeCoverLook stands.
  if (!s.multiSelection || !s.fadeOccludersOnly || s.selection.Empty() || Contains(s.selection, part)) return;
  Vec3 entry;
  // The direction unnormalised: distances 0..1 along it are the segment itself.
  const bool crossed = box.Contains(s.eyePosition) ||
                       Aabb::RayEntryPoint(box, s.eyePosition, selectionCentre - s.eyePosition, 1.0f, entry);
  // An eye inside the box counts as crossed through the separate Contains test, which does not
  // depend on the ray finding an entry point. A box beyond the selection's centre lies past
  // distance 1 and is not faded.
  if (crossed) look.alpha = s.nonFocusAlpha;
}
