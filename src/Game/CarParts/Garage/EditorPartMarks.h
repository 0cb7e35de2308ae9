// The garage editor's marks on its part records and the look they give each part: ownership, the
// forbidden set, tonnage below the best running gear, power needs after the subtype penalty, blade
// contacts, validity, and from those the tint, transparency and outline kind.
//
// The marks are computed over the records (Game/Editor/EditorPartRecord.h) with what the editor
// knows of the inventory and the parts handed in through small interfaces; the editor decides when
// each refresh runs and applies the looks to the entities.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Editor/EditorPartRecord.h"

// What the ownership pass asks of the editor's inventory (garage storage included).
class EditorInventoryChecker {
 public:
  virtual ~EditorInventoryChecker() = default;
  // The item is available in the inventory (state 2).
  virtual bool IsAvailable(u32 item) const = 0;
  virtual u32 OwnedCount(u32 item) const = 0;
  // Items of inventory type 2 are never counted as owned.
  virtual bool IsTypeTwo(u32 item) const = 0;
  // The dye is owned; the two erasers ("Dye_Eraser", "Dye_Eraser_Decoration") always are.
  virtual bool IsDyeOwned(u32 dye) const = 0;
};

// Ownership states of the records, groups in order (cabin, second cabin, parts, decorations); the used
// count of each item runs over all of them. The parts' owned-count comparisons come after the
// inventory checks of every part record. A dye, cover item or cover's second item that is set and not
// owned raises `dyeMissing`, `coverMissing` or `coverExtraMissing` (the second item by the dye rule).
void RefreshOwnershipMarks(EditorPartRecords& records, const EditorInventoryChecker& inventory);

// One forbidden-parts set (one per blueprint type): item names and item subtypes.
struct ForbiddenPartSet {
  Vector<u32> items;
  Vector<i32> subtypes;
};
// `forbidden` of the cabin, second cabin and part records by set `setIndex`: the item's subtype (when
// the item has a definition, subtype >= 0) or its name is in the set. Decoration records keep their
// mark. An index with no set forbids nothing.
void RefreshForbiddenMarks(u32 setIndex, const Vector<ForbiddenPartSet>& sets, EditorPartRecords& records);

// `tonnageBelowBest` of the part records: above 0 and below the best of the records that are not
// propellers; propellers and parts of no movement type keep their mark.
void RefreshTonnageMarks(Vector<EditorPartRecord>& parts);

// One consumer of the power pass: its subtype and its item's requirement.
using EditorPowerConsumer = SubtypePowerNeed;
// The requirements after the penalty: with `penalty`, a consumer that would push its subtype's sum
// above the threshold is multiplied by the factor and taken up to the next integer (the larger value
// counts in the sum). Without it, each keeps its item's.
void ApplyPowerPenalty(bool penalty, Vector<EditorPowerConsumer>& consumers, f32 threshold, f32 factor);
// The supply the allocation runs with: the cabin's power (when the car exists), the bonus with the
// penalty flag, and every part record's power.
i32 EditorPowerSupply(bool penalty, bool carExists, const EditorPartRecords& records, i32 penaltyBonus);

// The whole power pass, penalty flag `penalty`: the supply above (with "Car.LeviathanPowerBonus"); the
// consumers, part records whose part has a power component and whose item needs power, with their
// item's requirement after the penalty ("leviathan_subtypePowerThreshold",
// "leviathan_subtypeExtraPowerMul"); those requirements into the components and the car's budget
// allocation over them, which switches off what the supply cannot carry; then every part record with a
// power component takes the component's requirement as its `powerRequire`. At most 64 consumers, as a
// car's distribution takes.
void RefreshPowerMarks(bool penalty, EditorPartRecords& records);

// The weapon's mounting sector: floor(angle × 0.1 + 0.5) + 8, clamped to 0..16 (17 sectors of 10 degrees).
u32 WeaponMountSector(f32 angleDegrees);

// Blade groups. The reset clears `bladeGroup` on every record and tells whether cutting blades collide
// (`Car.CuttingBladeCollision`); when they do, the editor queries each cutting weapon's blade through
// the design's parts filter and marks what it touched: each touched handle marks the first record
// holding it (cabin, second cabin, then the part records) with the cutter's handle.
bool ResetBladeGroups(EditorPartRecords& records);
void MarkBladeContacts(EditorPartRecords& records, const Vector<EntityHandle>& touched, EntityHandle cutter);
// The whole pass: the reset, then each chain saw's and shredder gun's blade among the part records and
// the cabin car's own saw, queried against the design's parts only (the cabins and part records, the
// querying cutter left out) in the groups `kEditorBladeQueryMask`.
constexpr u32 kEditorBladeQueryMask = 0x20000101u;
void RefreshBladeGroups(EditorPartRecords& records);

// What validity reads of a part's entity besides its record.
struct EditorPartFacts {
  bool unwelded = false;            // its weld graph component exists and is not connected
  bool weaponSectorClosed = false;  // a weapon whose dynamic-angle sector at its mounting angle is closed
  // Its own handle when it cuts (a chain saw with its saw state clear, a shredder gun), else none.
  EntityHandle cutter = EditorPartRecord::kNoHandle;
};
// What the part's entity says of itself: unwelded when its weld graph component exists and is not
// connected; its own handle as the cutter when it is a chain saw or a shredder gun. The weapon sector is
// left to the caller. A missing or removed entity has no facts.
EditorPartFacts ReadEditorPartFacts(EntityHandle part);
// Invalid, tested in this order: unwelded while the car is not selected or on a decoration; a closed
// weapon sector (with `sv_weaponDynAngle` on); with cutting blades colliding and not a decoration, a
// blade touches it or its own blade touches a record of `group`.
bool IsPartValid(const EditorPartRecord& record, const Vector<EditorPartRecord>& group, bool decoration,
                 bool carNotSelected, const EditorPartFacts& facts);

// The look of one part.
enum EditorOutline : i32 { kOutlineNone = -1, kOutlineFocus = 0, kOutlineOwnedWarning = 1, kOutlineInvalid = 2,
                           kOutlineListed = 3 };
struct EditorPartLook {
  Vec4 colour;
  f32 alpha = 1.0f;
  i32 outline = kOutlineNone;
};

struct EditorHighlightSettings {
  EntityHandle selectedPart = EditorPartRecord::kNoHandle;
  EntityHandle focusPart = EditorPartRecord::kNoHandle;
  EntityHandle hoveredPart = EditorPartRecord::kNoHandle;
  i32 transparencyMode = 1;
  bool powerView = false, bonusView = false, tonnageView = false, redMissing = false, redOwned = false,
       ownershipView = false, dyeView = false, hideMissing = false, exhibition = false, multiSelection = false,
       fadeOccludersOnly = false;
  f32 nonFocusAlpha = 0.5f;
  Vector<EntityHandle> selection;
  Vec3 eyePosition;  // the origin of the editor's pick ray
  bool listView = false;
  Vector<u32> listedParts;
  bool outlinesHidden = false;
};

// What the painting pass knows of one record besides its marks.
struct EditorPartContext {
  bool valid = true;          // IsPartValid's answer
  bool secondCabin = false;
  i32 index = -1;             // the part index, -1 for the cabins and decorations
  bool powerDisabled = false; // its power component is switched off
};

// Steps 1-4 of painting a part (the occluder fade of a multi-selection below needs the boxes);
// `noneListed`: the list view lists no part.
EditorPartLook ComputePartLook(const EditorPartRecord& record, const EditorPartContext& context,
                               const EditorHighlightSettings& settings, bool noneListed);

// The look of a part's cover entity `cover` from the part's cover marks: outlined as the focus, as
// missing (its item under the ownership view, its second item under the dye view) or as listed while
// switched off; orange-red for a missing second item under the dye view, else white; its alpha as a
// part's with a missing cover item for a missing part.
EditorPartLook ComputeCoverLook(const EditorPartRecord& record, EntityHandle cover, bool powerDisabled,
                                const EditorHighlightSettings& settings, bool noneListed);

// The centre of a multi-selection: the mean of the selected parts' box centres (the origin for none).
Vec3 SelectionCentre(const Vector<Aabb>& selectedBoxes);
// With a non-empty multi-selection and `fadeOccludersOnly`, a part outside the selection whose box the
// segment from the eye to the selection's centre crosses (or that holds the eye) takes `nonFocusAlpha`.
void FadeSelectionOccluder(EditorPartLook& look, EntityHandle part, const Aabb& box, const Vec3& selectionCentre,
                           const EditorHighlightSettings& settings);

namespace EditorColours {
constexpr Vec4 kWhite(1.0f, 1.0f, 1.0f, 1.0f);
constexpr Vec4 kRed(1.0f, 0.0f, 0.0f, 1.0f);
constexpr Vec4 kOrangeRed(1.0f, 69.0f / 255.0f, 0.0f, 1.0f);
constexpr Vec4 kGreenYellow(173.0f / 255.0f, 1.0f, 47.0f / 255.0f, 1.0f);
constexpr Vec4 kCyan(0.0f, 1.0f, 1.0f, 1.0f);
}  // namespace EditorColours
