// The garage editor's part marks: ownership counts over the groups, tonnage below the best, the power
// penalty per subtype, the weapon's mounting sector, and the look rules (colour, alpha, outline).
#include <gtest/gtest.h>

#include <map>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Game/CarParts/Garage/EditorPartMarks.h"

extern CVar Car_CuttingBladeCollision;

namespace Game_CarParts_Garage_EditorPartMarks_test {
namespace editorpartmarks_test {

struct Inventory final : EditorInventoryChecker {
  std::map<u32, u32> owned;
  std::map<u32, bool> available, typeTwo, dyes;
  bool IsDyeOwned(u32 dye) const override { return dyes.count(dye) && dyes.at(dye); }
  bool IsAvailable(u32 item) const override { return available.count(item) && available.at(item); }
  u32 OwnedCount(u32 item) const override { return owned.count(item) ? owned.at(item) : 0; }
  bool IsTypeTwo(u32 item) const override { return typeTwo.count(item) && typeTwo.at(item); }
};

EditorPartRecord Part(u32 item, EntityHandle handle = 1) {
  EditorPartRecord r;
  r.item = item;
  r.handle = handle;
  return r;
}

TEST(EditorPartMarks, OwnershipCountsUsesInDesignOrder) {
  EditorPartRecords records;
  records.cabin = Part(9);
  for (u32 i = 0; i < 3; ++i) records.parts.PushBack(Part(5));
  records.parts.PushBack(Part(6));
  records.parts.PushBack(Part(7));
  records.decorations.PushBack(Part(5));
  Inventory inv;
  inv.owned = {{5, 2}, {9, 1}, {7, 3}};
  inv.available = {{6, true}};
  inv.typeTwo = {{7, true}};
  RefreshOwnershipMarks(records, inv);
  EXPECT_EQ(records.cabin.ownershipState, 1u);
  // Three copies, two owned, none available: 1, 1, 0.
  EXPECT_EQ(records.parts[0].ownershipState, 1u);
  EXPECT_EQ(records.parts[1].ownershipState, 1u);
  EXPECT_EQ(records.parts[2].ownershipState, 0u);
  EXPECT_EQ(records.parts[3].ownershipState, 2u);  // in the inventory
  EXPECT_EQ(records.parts[4].ownershipState, 0u);  // item type 2 is never owned
  EXPECT_EQ(records.decorations[0].ownershipState, 0u);  // the fourth use of item 5
}

TEST(EditorPartMarks, DyeAndCoverMarksFollowWhatIsOwned) {
  EditorPartRecords records;
  records.cabin = Part(9);
  records.cabin.dye = 30;  // a dye not owned, on the car itself
  EditorPartRecord covered = Part(5);
  covered.dye = 31;            // owned
  covered.coverItem = 12;      // owned once, as a part elsewhere would count
  covered.coverExtraItem = 32; // a second item that is not owned
  records.parts.PushBack(covered);
  EditorPartRecord bare = Part(5);
  bare.coverItem = 13;  // neither owned nor available
  bare.dyeMissing = bare.coverExtraMissing = 1;  // stale marks of a dye and cover since taken off
  records.parts.PushBack(bare);
  EditorPartRecord decoration = Part(6);
  decoration.coverExtraItem = 31;
  records.decorations.PushBack(decoration);
  Inventory inv;
  inv.owned = {{5, 2}, {12, 1}};
  inv.dyes = {{31, true}};
  RefreshOwnershipMarks(records, inv);
  EXPECT_EQ(records.cabin.dyeMissing, 1);
  EXPECT_EQ(records.parts[0].dyeMissing, 0);
  EXPECT_EQ(records.parts[0].coverMissing, 0);
  EXPECT_EQ(records.parts[0].coverExtraMissing, 1);
  EXPECT_EQ(records.parts[1].dyeMissing, 0);
  EXPECT_EQ(records.parts[1].coverMissing, 1);
  EXPECT_EQ(records.parts[1].coverExtraMissing, 0);
  EXPECT_EQ(records.decorations[0].coverExtraMissing, 0);
}

TEST(EditorPartMarks, ForbiddenBySubtypeOrNameInTheChosenSetOnly) {
  Vector<ForbiddenPartSet> sets;
  sets.Resize(2);
  sets[1].subtypes.PushBack(4);
  sets[1].items.PushBack(7);
  EditorPartRecords records;
  records.cabin = Part(7);  // the cabin is marked by the same rule
  records.secondCabin = Part(8);
  EditorPartRecord bySubtype = Part(5);
  bySubtype.itemSubtype = 4;
  records.parts.PushBack(bySubtype);
  EditorPartRecord noDefinition = Part(6);  // no subtype known: only the name can forbid it
  records.parts.PushBack(noDefinition);
  EditorPartRecord decoration = Part(7);
  decoration.forbidden = 0;
  records.decorations.PushBack(decoration);
  records.parts[1].forbidden = 1;  // a stale mark from another set
  RefreshForbiddenMarks(1, sets, records);
  EXPECT_EQ(records.cabin.forbidden, 1);
  EXPECT_EQ(records.secondCabin.forbidden, 0);
  EXPECT_EQ(records.parts[0].forbidden, 1);
  EXPECT_EQ(records.parts[1].forbidden, 0);
  EXPECT_EQ(records.decorations[0].forbidden, 0);  // decorations keep their mark
  RefreshForbiddenMarks(0, sets, records);
  EXPECT_EQ(records.cabin.forbidden, 0);
  EXPECT_EQ(records.parts[0].forbidden, 0);
  // A set index beyond the sets forbids nothing instead of reading past them.
  RefreshForbiddenMarks(1, sets, records);
  RefreshForbiddenMarks(9, sets, records);
  EXPECT_EQ(records.cabin.forbidden, 0);
  EXPECT_EQ(records.parts[0].forbidden, 0);
}

// The console variables hold their defaults once the console is up.
struct PartValidity : ::testing::Test {
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  }
  void TearDown() override { Car_CuttingBladeCollision.SetInt(1); }
};

TEST_F(PartValidity, TouchedPartsAndTheirCutterAreInvalidUnlessBladesDoNotCollide) {
  EditorPartRecords records;
  records.cabin = Part(1, 10);
  records.parts.PushBack(Part(2, 20));  // the saw
  records.parts.PushBack(Part(3, 30));  // touched by the saw
  records.parts.PushBack(Part(3, 40));
  records.decorations.PushBack(Part(4, 30));  // the same handle in a decoration is never marked
  records.decorations[0].bladeGroup = 99;
  ASSERT_TRUE(ResetBladeGroups(records));
  EXPECT_EQ(records.decorations[0].bladeGroup, EditorPartRecord::kNoHandle);
  Vector<EntityHandle> touched;
  touched.PushBack(30);
  touched.PushBack(EditorPartRecord::kNoHandle);
  MarkBladeContacts(records, touched, 20);
  EXPECT_EQ(records.parts[1].bladeGroup, 20u);
  EXPECT_EQ(records.parts[2].bladeGroup, EditorPartRecord::kNoHandle);
  EXPECT_EQ(records.cabin.bladeGroup, EditorPartRecord::kNoHandle);
  EXPECT_EQ(records.decorations[0].bladeGroup, EditorPartRecord::kNoHandle);

  EditorPartFacts saw;
  saw.cutter = 20;
  const EditorPartFacts plain;
  EXPECT_FALSE(IsPartValid(records.parts[1], records.parts, false, false, plain));  // touched
  EXPECT_FALSE(IsPartValid(records.parts[0], records.parts, false, false, saw));    // the cutter itself
  EXPECT_TRUE(IsPartValid(records.parts[2], records.parts, false, false, plain));
  EXPECT_TRUE(IsPartValid(records.parts[1], records.parts, true, false, plain));  // decorations never

  // With blade collisions off nothing is marked and contacts never make a part invalid.
  Car_CuttingBladeCollision.SetInt(0);
  EXPECT_FALSE(ResetBladeGroups(records));
  EXPECT_EQ(records.parts[1].bladeGroup, EditorPartRecord::kNoHandle);
  records.parts[1].bladeGroup = 20;
  EXPECT_TRUE(IsPartValid(records.parts[1], records.parts, false, false, plain));
  EXPECT_TRUE(IsPartValid(records.parts[0], records.parts, false, false, saw));
}

TEST_F(PartValidity, AnUnweldedPartIsInvalidWhileTheCarIsNotSelectedAndOnDecorations) {
  EditorPartRecords records;
  records.parts.PushBack(Part(2, 20));
  EditorPartFacts unwelded;
  unwelded.unwelded = true;
  EXPECT_TRUE(IsPartValid(records.parts[0], records.parts, false, false, unwelded));
  EXPECT_FALSE(IsPartValid(records.parts[0], records.parts, false, true, unwelded));
  EXPECT_FALSE(IsPartValid(records.parts[0], records.parts, true, false, unwelded));
  EditorPartFacts closed;
  closed.weaponSectorClosed = true;
  EXPECT_FALSE(IsPartValid(records.parts[0], records.parts, false, false, closed));
  // Painted by the last rule, the invalid part is red.
  EditorPartContext context;
  context.valid = IsPartValid(records.parts[0], records.parts, false, true, unwelded);
  context.index = 0;
  EXPECT_EQ(ComputePartLook(records.parts[0], context, EditorHighlightSettings{}, true).colour.y,
            EditorColours::kRed.y);
}

TEST(EditorPartMarks, TonnagePowerAndSectorTables) {
  Vector<EditorPartRecord> parts;
  struct T {
    u32 type;
    f32 tonnage;
    u8 before, after;
  } rows[] = {
      {3, 4000, 0, 0},   // the best
      {3, 3000, 0, 1},   // below it
      {2, 0, 1, 0},      // no tonnage: not below
      {7, 9000, 1, 1},   // a propeller neither sets the best nor changes its mark
      {10, 100, 1, 1},   // no movement type keeps its mark
  };
  for (const T& t : rows) {
    EditorPartRecord r;
    r.movementType = t.type;
    r.tonnage = t.tonnage;
    r.tonnageBelowBest = t.before;
    parts.PushBack(r);
  }
  RefreshTonnageMarks(parts);
  for (u32 i = 0; i < parts.Size(); ++i) EXPECT_EQ(parts[i].tonnageBelowBest, rows[i].after) << i;

  // Two consumers of one subtype needing 6 each with the threshold 10: 6, then 12; another subtype
  // and the pass without the penalty keep their own.
  Vector<EditorPowerConsumer> consumers;
  consumers.PushBack({1, 6});
  consumers.PushBack({1, 6});
  consumers.PushBack({2, 6});
  consumers.PushBack({1, 3});  // 6 + 12 + 3 > 10: 3 × 2
  Vector<EditorPowerConsumer> plain = consumers;
  ApplyPowerPenalty(true, consumers, 10.0f, 2.0f);
  EXPECT_EQ(consumers[0].requirement, 6);
  EXPECT_EQ(consumers[1].requirement, 12);
  EXPECT_EQ(consumers[2].requirement, 6);
  EXPECT_EQ(consumers[3].requirement, 6);
  ApplyPowerPenalty(false, plain, 10.0f, 2.0f);
  EXPECT_EQ(plain[1].requirement, 6);
  Vector<EditorPowerConsumer> odd;
  odd.PushBack({4, 11});
  ApplyPowerPenalty(true, odd, 10.0f, 1.5f);
  EXPECT_EQ(odd[0].requirement, 17);  // 16.5 up to the next integer

  EditorPartRecords records;
  records.cabin.power = 10;
  records.parts.PushBack(Part(1));
  records.parts.Back().power = 3;
  EXPECT_EQ(EditorPowerSupply(false, true, records, 5), 13);
  EXPECT_EQ(EditorPowerSupply(true, false, records, 5), 8);

  struct S {
    f32 angle;
    u32 sector;
  } sectors[] = {{85, 16}, {-3, 8}, {0, 8}, {4.9f, 8}, {5, 9}, {-80, 0}, {-120, 0}, {80, 16}};
  for (const S& s : sectors) EXPECT_EQ(WeaponMountSector(s.angle), s.sector) << s.angle;
}

TEST(EditorPartMarks, LookRulesColourAlphaAndOutline) {
  using namespace EditorColours;
  EditorHighlightSettings s;
  EditorPartRecord r = Part(1, 40);
  r.ownershipState = 1;
  EditorPartContext unwelded;
  unwelded.valid = false;
  unwelded.index = 0;
  // The last rule paints an invalid part red, outlined as invalid.
  EditorPartLook look = ComputePartLook(r, unwelded, s, true);
  EXPECT_EQ(look.colour.y, kRed.y);
  EXPECT_EQ(look.outline, kOutlineInvalid);
  // Under exhibition it is white and gets neither outline 1 nor 2.
  s.exhibition = true;
  s.ownershipView = true;
  look = ComputePartLook(r, unwelded, s, true);
  EXPECT_EQ(look.colour.y, kWhite.y);
  EXPECT_EQ(look.outline, kOutlineNone);
  EXPECT_EQ(look.alpha, 0.5f);  // owned-warning state under the ownership view
  s = EditorHighlightSettings{};
  // Tonnage outranks everything, hover gives cyan, power needs orange-red.
  EditorPartContext ok;
  ok.index = 2;
  r.tonnageBelowBest = 1;
  s.tonnageView = true;
  EXPECT_EQ(ComputePartLook(r, ok, s, true).colour.y, kOrangeRed.y);
  s.tonnageView = false;
  s.hoveredPart = 40;
  EXPECT_EQ(ComputePartLook(r, ok, s, true).colour.x, kCyan.x);
  s.hoveredPart = EditorPartRecord::kNoHandle;
  s.powerView = true;
  r.powerRequire = 4;
  EXPECT_EQ(ComputePartLook(r, ok, s, true).colour.y, kOrangeRed.y);
  r.powerRequire = 0;
  r.power = 2;
  EXPECT_EQ(ComputePartLook(r, ok, s, true).colour.x, kGreenYellow.x);
  // Focus gives outline 0; listed parts 3; a hidden missing part is transparent.
  s.focusPart = 40;
  EXPECT_EQ(ComputePartLook(r, ok, s, true).outline, kOutlineFocus);
  s.focusPart = EditorPartRecord::kNoHandle;
  s.listView = true;
  s.listedParts.PushBack(2);
  EXPECT_EQ(ComputePartLook(r, ok, s, false).outline, kOutlineListed);
  s.outlinesHidden = true;
  EXPECT_EQ(ComputePartLook(r, ok, s, false).outline, kOutlineNone);
  s = EditorHighlightSettings{};
  r.ownershipState = 0;
  s.hideMissing = true;
  EXPECT_EQ(ComputePartLook(r, ok, s, true).alpha, 0.0f);
  // A multi-selection fades every part outside it.
  s = EditorHighlightSettings{};
  s.multiSelection = true;
  s.selection.PushBack(77);
  EXPECT_EQ(ComputePartLook(r, ok, s, true).alpha, 0.5f);
  s.selection.PushBack(40);
  EXPECT_EQ(ComputePartLook(r, ok, s, true).alpha, 1.0f);
}

TEST(EditorPartMarks, ACoverShowsItsOwnMarks) {
  using namespace EditorColours;
  EditorPartRecord r = Part(1, 40);
  r.ownershipState = 2;  // the part itself is fine
  r.coverMissing = 1;
  const EntityHandle cover = 41;
  EditorHighlightSettings s;
  s.ownershipView = true;
  EditorPartLook look = ComputeCoverLook(r, cover, false, s, true);
  EXPECT_EQ(look.outline, kOutlineInvalid);
  EXPECT_EQ(look.alpha, 0.5f);
  EXPECT_EQ(look.colour.y, kWhite.y);
  // The part's own look is untouched by its cover's marks.
  EXPECT_EQ(ComputePartLook(r, EditorPartContext{}, s, true).outline, kOutlineNone);
  // Hidden while missing, unless it is the focus.
  s.hideMissing = true;
  look = ComputeCoverLook(r, cover, false, s, true);
  EXPECT_EQ(look.alpha, 0.0f);
  EXPECT_EQ(look.outline, kOutlineNone);
  s.focusPart = cover;
  look = ComputeCoverLook(r, cover, false, s, true);
  EXPECT_EQ(look.alpha, 1.0f);
  EXPECT_EQ(look.outline, kOutlineFocus);
  // A missing second item under the dye view: orange-red and outlined, not under exhibition.
  s = EditorHighlightSettings{};
  r.coverMissing = 0;
  r.coverExtraMissing = 1;
  s.dyeView = true;
  look = ComputeCoverLook(r, cover, false, s, true);
  EXPECT_EQ(look.colour.y, kOrangeRed.y);
  EXPECT_EQ(look.outline, kOutlineInvalid);
  s.exhibition = true;
  EXPECT_EQ(ComputeCoverLook(r, cover, false, s, true).outline, kOutlineNone);
  // Switched off under a list view listing nothing.
  s = EditorHighlightSettings{};
  s.listView = true;
  EXPECT_EQ(ComputeCoverLook(r, cover, true, s, true).outline, kOutlineListed);
  EXPECT_EQ(ComputeCoverLook(r, cover, true, s, false).outline, kOutlineNone);
}

TEST(EditorPartMarks, OnlyPartsBetweenTheEyeAndTheSelectionFade) {
  EditorHighlightSettings s;
  s.multiSelection = true;
  s.fadeOccludersOnly = true;
  s.nonFocusAlpha = 0.25f;
  s.selection.PushBack(40);
  s.eyePosition = Vec3(0.0f, 0.0f, -10.0f);
  Vector<Aabb> selected;
  selected.PushBack(Aabb{Vec3(-1.0f, -1.0f, 9.0f), Vec3(1.0f, 1.0f, 11.0f)});
  selected.PushBack(Aabb{Vec3(-1.0f, 1.0f, 9.0f), Vec3(1.0f, 3.0f, 11.0f)});
  const Vec3 centre = SelectionCentre(selected);
  EXPECT_EQ(centre.y, 1.0f);
  EXPECT_EQ(centre.z, 10.0f);
  const Aabb between{Vec3(-2.0f, -2.0f, -1.0f), Vec3(2.0f, 2.0f, 1.0f)};
  const Aabb aside{Vec3(5.0f, 5.0f, -1.0f), Vec3(6.0f, 6.0f, 1.0f)};
  const Aabb behind{Vec3(-2.0f, -2.0f, 20.0f), Vec3(2.0f, 2.0f, 22.0f)};
  EditorPartRecord r = Part(1, 50);
  r.ownershipState = 2;
  EditorPartLook look = ComputePartLook(r, EditorPartContext{}, s, true);
  EXPECT_EQ(look.alpha, 1.0f);  // the fade waits for the boxes
  FadeSelectionOccluder(look, 50, between, centre, s);
  EXPECT_EQ(look.alpha, 0.25f);
  look.alpha = 1.0f;
  FadeSelectionOccluder(look, 50, aside, centre, s);
  FadeSelectionOccluder(look, 50, behind, centre, s);
  EXPECT_EQ(look.alpha, 1.0f);
  FadeSelectionOccluder(look, 40, between, centre, s);  // a selected part never fades
  EXPECT_EQ(look.alpha, 1.0f);
  s.eyePosition = Vec3(0.0f, 0.0f, 0.0f);  // the eye inside a part's box
  FadeSelectionOccluder(look, 50, between, centre, s);
  EXPECT_EQ(look.alpha, 0.25f);
}

}  // namespace editorpartmarks_test
}  // namespace Game_CarParts_Garage_EditorPartMarks_test
