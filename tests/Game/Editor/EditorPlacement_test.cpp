// Placement geometry of the garage editor, its trace filters and its nudge and clear commands.
#include "Game/Editor/EditorPlacement.h"

#include <gtest/gtest.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <string>

#include "../AI/NavTestLevel.h"
#include "../Entity/EntityWorldFixture.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Game/App/EditorCommands.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Editor/CarEditor.h"
#include "Game/UI/GameUi.h"
#include "Core/ConsoleRun/CmdRunner.h"

namespace Game_Editor_EditorPlacement_test {
namespace {
// Compares each component on its own, so a failure names the axis that is off. The checks are
// non-fatal, and a table loop goes on to its next row.
void ExpectNear(const Vec3& got, const Vec3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// The inner loop starts at a + 1, so each pair of axes is tested once: 0-1, 0-2 and 1-2.
// Handedness is not covered here; FramesFromDirections pins it with a cross product.
void ExpectOrthonormal(const Matrix4& f, const char* what) {
  for (u32 a = 0; a < 3; ++a) {
    EXPECT_NEAR(f.Axis(a).Length(), 1.0f, 1e-5f) << what << " axis " << a;
    for (u32 b = a + 1; b < 3; ++b) EXPECT_NEAR(Dot(f.Axis(a), f.Axis(b)), 0.0f, 1e-5f) << what;
  }
}
}  // namespace

// The direction becomes axis 1. Variant 1 crosses up (0, 1, 0) with it and variant 0 crosses
// forward (0, 0, -1) with it; when the direction is parallel to that reference, the other one is
// used. For d = (1, 0, 0), up x d gives (0, 0, -1).
TEST(EditorPlacement, FramesFromDirections) {
  // Up x slanted is (0, 0, -0.707), so the expected unit axis is reached only if the cross product
  // is normalized.
  const Vec3 slanted = Vec3(1.0f, 1.0f, 0.0f).Normalized();
  const struct {
    Vec3 direction;
    u32 variant;
    Vec3 first;
    const char* why;
  } cases[] = {
      {Vec3(1, 0, 0), 1, Vec3(0, 0, -1), "up x d"},
      {Vec3(0, 1, 0), 1, Vec3(1, 0, 0), "d along up: forward x d"},
      {Vec3(0, -1, 0), 1, Vec3(-1, 0, 0), "d against up: forward x d"},
      {Vec3(1, 0, 0), 0, Vec3(0, -1, 0), "forward x d"},
      {Vec3(0, 0, -1), 0, Vec3(-1, 0, 0), "d along forward: up x d, never a zero axis"},
      {Vec3(0, 0, 1), 0, Vec3(1, 0, 0), "d against forward: up x d"},
      {slanted, 1, Vec3(0, 0, -1), "a slanted direction"},
  };
  for (const auto& c : cases) {
    const Matrix4 f = FrameFromDirection(c.direction, c.variant);
    ExpectNear(f.Axis(0), c.first, c.why);
    ExpectNear(f.Axis(1), c.direction, c.why);
    // The third axis is d x first, which fixes the handedness of the frame.
    ExpectNear(f.Axis(2), Cross(c.direction, c.first), c.why);
    ExpectOrthonormal(f, c.why);
    // The frame is a pure rotation: its translation row stays (0, 0, 0, 1).
    EXPECT_EQ(f.Row(3), Vec4::UnitW) << c.why;
  }
  // A zero direction has no frame: its axes stay zero instead of becoming non-finite.
  const Matrix4 zero = FrameFromDirection(Vec3(), 1);
  // The comparison is exact, so a NaN from dividing by a zero length would fail it.
  EXPECT_EQ(zero.Axis(0), Vec3());
  EXPECT_EQ(zero.Axis(2), Vec3());
}

// The offset moves the point to the nearest grid line, or to the nearest middle between two lines
// on axes that take a half step. For (0.2, 0.7, -0.3), step 1 and a normal along z, the point
// lands on (0, 1, -0.5); the planar form swaps the roles and lands it on (0.5, 0.5, 0).
TEST(EditorPlacement, GridSnapPutsTheFirstConnectionPointOnTheGrid) {
  EditorPartInfo none;
  EXPECT_EQ(GridSnapOffset(none, Matrix4::Identity(), 0.5f, false), Vec3()) << "no connection points";
  auto part = [](Vec3 position, Vec3 normal) {
    EditorPartInfo p;
    p.connectionPoints.PushBack(EditorConnectionPoint{position, normal});
    p.connectionPoints.PushBack(EditorConnectionPoint{Vec3(9, 9, 9), Vec3(1, 0, 0)});  // never read
    return p;
  };
  // The frame shifts the point from x = 0.2 to 0.3, so the way to 0.5 is 0.2. Without the frame it
  // would be 0.3.
  Matrix4 moved = Matrix4::Identity();
  moved.SetRow(3, Vec4(0.1f, 0.0f, 0.0f, 1.0f));
  // With a step of 0.25 the half steps lie at 0.125, 0.375 and so on, so x = 0.3 moves up by
  // 0.075. A coordinate of 0 is equally far from both neighbouring middles and goes to the
  // positive one, hence 0.125 on z.
  const struct {
    EditorPartInfo part;
    Matrix4 frame;
    f32 step;
    bool planar;
    Vec3 offset;
    const char* why;
  } cases[] = {
      {part(Vec3(0.2f, 0.7f, -0.3f), Vec3(0, 0, 1)), Matrix4::Identity(), 1.0f, false, Vec3(-0.2f, 0.3f, -0.2f),
       "along the normal: half a step on z"},
      {part(Vec3(0.2f, 0.7f, -0.3f), Vec3(0, 0, 1)), Matrix4::Identity(), 1.0f, true, Vec3(0.3f, -0.2f, 0.3f),
       "planar: half a step on x and y, none on the normal's axis"},
      {part(Vec3(0.2f, 0.2f, 0.0f), Vec3(0, -1, 0)), Matrix4::Identity(), 1.0f, false, Vec3(-0.2f, 0.3f, 0.0f),
       "the second axis takes the normal's sign"},
      {part(Vec3(0.2f, 0.2f, 0.0f), Vec3(0.6f, 0.8f, 0.0f)), Matrix4::Identity(), 1.0f, true, Vec3(-0.2f, -0.2f, 0.0f),
       "no axis past 0.99: no half step"},
      {part(Vec3(0.3f, 0.0f, 0.0f), Vec3(0, 1, 0)), Matrix4::Identity(), 0.25f, true, Vec3(0.075f, 0.0f, 0.125f),
       "measured in steps of 0.25"},
      {part(Vec3(0.2f, 0.0f, 0.0f), Vec3(0, 1, 0)), moved, 1.0f, true, Vec3(0.2f, 0.0f, 0.5f),
       "the point as the frame places it"},
      {part(Vec3(0.2f, 0.0f, 0.0f), Vec3(0, 1, 0)), Matrix4::Identity(), 0.0f, true, Vec3(), "a zero step: no snap"},
  };
  for (const auto& c : cases) ExpectNear(GridSnapOffset(c.part, c.frame, c.step, c.planar), c.offset, c.why);
}

namespace {
// Spheres centred at their transforms, inside bounds 0.1 wider than their radius.
constexpr f32 kBoundsPadding = 0.1f;
// The gap is the distance between centres less both radii, negative when the spheres penetrate:
// 1.5 apart with radii of 1 gives -0.5. The radius is read back from the bounds by taking off the
// padding. Returning true means the query has an answer.
bool SphereDistance(const EditorPartShape& a, const Matrix4& aw, const EditorPartShape& b, const Matrix4& bw,
                    f32& distance) {
  distance = Distance(aw.Translation(), bw.Translation()) - (a.localBounds.max.x - kBoundsPadding) -
             (b.localBounds.max.x - kBoundsPadding);
  return true;
}
// A file-level counter, because the query is passed as a plain function and cannot carry state. It
// has to be zeroed before each use.
i32 s_queries = 0;
// Returns false for "no answer" and leaves the distance unwritten, so the caller must not read it.
bool Undecided(const EditorPartShape&, const Matrix4&, const EditorPartShape&, const Matrix4&, f32&) {
  ++s_queries;
  return false;
}

// Keeps a part and its shape together, since the overlap test needs both and compares their
// positions.
struct Placed {
  EditorPlacedPart part;
  EditorPartShape shape;
};
Placed Sphere(f32 x, f32 radius) {
  Placed p;
  p.part.position = Vec3(x, 0, 0);
  p.part.world = Matrix4::Identity();
  p.part.world.SetRow(3, Vec4(x, 0, 0, 1));
  // Must equal the part's position, or PartsOverlap declines to judge the pair.
  p.shape.storedPosition = p.part.position;
  // The padding lets the boxes meet while the spheres are still slightly apart. Two unit spheres
  // 2.1 apart have boxes reaching 2.2 in total, so the distance query decides, not the bounds.
  const f32 r = radius + kBoundsPadding;
  p.shape.localBounds = Aabb{Vec3(-r, -r, -r), Vec3(r, r, r)};
  return p;
}
}  // namespace

// With a zero margin, parts up to a small touch distance apart still overlap. Any other margin is
// added to the gap, and the sum must fall below zero by more than a tolerance: 0.1 deep with a
// margin of 0.05 leaves -0.05, an overlap, while a margin of 0.2 leaves +0.1, none.
TEST(EditorPlacement, PartsOverlapByTheDistanceQueryAndTheMargin) {
  const struct {
    f32 bx;
    f32 margin;
    bool overlap;
    const char* why;
  } cases[] = {
      {1.5f, 0.0f, true, "penetrating"},
      {2.04f, 0.0f, true, "0.04 apart: within the touch distance"},
      {2.06f, 0.0f, false, "0.06 apart"},
      {1.9f, 0.05f, true, "0.1 deep, a margin of 0.05"},
      {2.0f, -0.00005f, false, "half a tolerance step below zero"},
      {2.0f, -0.00025f, true, "more than a tolerance step below zero"},
      {2.02f, -0.05f, true, "a negative margin asks for more room"},
      {2.1f, -0.05f, false, "0.1 apart is room enough"},
      {1.9f, 0.2f, false, "a margin that forgives the depth"},
      {3.5f, 0.0f, false, "the boxes do not meet"},
      {3.5f, -5.0f, false, "the boxes do not meet, whatever the margin asks"},
  };
  // In the last two rows the boxes reach 2.2 but the centres are 3.5 apart. A margin of -5 would
  // turn the gap of 1.5 into an overlap, so the bounds must have the final word.
  for (const auto& c : cases) {
    const Placed a = Sphere(0.0f, 1.0f), b = Sphere(c.bx, 1.0f);
    EXPECT_EQ(PartsOverlap(a.part, a.shape, b.part, b.shape, c.margin, &SphereDistance), c.overlap) << c.why;
  }
  // A part that has moved away from its shape is not judged.
  Placed a = Sphere(0.0f, 1.0f), b = Sphere(1.0f, 1.0f);
  // Only the position changes; the world matrix stays, so the spheres are still 1 deep and the
  // refusal can come only from the mismatch with the stored position.
  a.part.position.y += 0.001f;
  EXPECT_FALSE(PartsOverlap(a.part, a.shape, b.part, b.shape, 0.0f, &SphereDistance));
  // This leaves the part 0.0005 off its shape, which is within the tolerance, where 0.001 was not.
  a.part.position.y -= 0.0005f;
  EXPECT_TRUE(PartsOverlap(a.part, a.shape, b.part, b.shape, 0.0f, &SphereDistance));
  // Neither query decides: both are asked, and the parts do not overlap.
  s_queries = 0;
  EXPECT_FALSE(PartsOverlap(a.part, a.shape, b.part, b.shape, 0.0f, &Undecided));
  EXPECT_EQ(s_queries, 2);
}

// The physics module's distance query decides for real shapes: two unit spheres, and a box.
TEST(EditorPlacement, PartsOverlapThroughThePhysicsDistanceQuery) {
  btSphereShape sphere(1.0f);
  btBoxShape box(btVector3(1.0f, 1.0f, 1.0f));
  // The sphere at the origin reaches x = 1. A box of half extent 1 at 1.9 begins at 0.9, so it is
  // 0.1 deep, and a margin of 0.05 still leaves an overlap. At 2.1 it begins at 1.1 and is clear
  // by 0.1.
  const struct {
    const btCollisionShape* b;
    f32 bx;
    f32 margin;
    bool overlap;
    const char* why;
  } cases[] = {
      {&sphere, 1.8f, 0.0f, true, "0.2 deep"},
      {&sphere, 2.03f, 0.0f, true, "0.03 apart"},
      {&sphere, 2.08f, 0.0f, false, "0.08 apart"},
      {&sphere, 1.95f, 0.1f, false, "0.05 deep within a margin of 0.1"},
      {&box, 1.9f, 0.05f, true, "a box 0.1 into the sphere, a margin of 0.05"},
      {&box, 2.1f, 0.0f, false, "a box 0.1 away"},
  };
  for (const auto& c : cases) {
    Placed a = Sphere(0.0f, 1.0f), b = Sphere(c.bx, 1.0f);
    // The parts only point at the Bullet shapes, which live on the test's stack for the whole
    // loop. The padded bounds of a unit sphere also enclose the box, whose half extents are 1.
    a.shape.convex = &sphere;
    b.shape.convex = c.b;
    EXPECT_EQ(PartsOverlap(a.part, a.shape, b.part, b.shape, c.margin, &PhysicsConvexDistance), c.overlap) << c.why;
  }
  // Sphere() sets no convex shape, so the query has nothing to measure and must report that it has
  // no answer.
  Placed a = Sphere(0.0f, 1.0f), b = Sphere(1.0f, 1.0f);
  f32 distance = 0.0f;
  EXPECT_FALSE(PhysicsConvexDistance(a.shape, a.part.world, b.shape, b.part.world, distance)) << "no shapes";
}

namespace {
class EditorFilters : public EntityWorldFixture {
 protected:
  // The editor is a singleton that outlives the fixture. Its selection is emptied before the world
  // is torn down, so no handle to a dead entity is carried into the next test.
  void TearDown() override {
    CarEditor::Get().SelectedParts().Clear();
    EntityWorldFixture::TearDown();
  }
};
}  // namespace

TEST_F(EditorFilters, FiltersAcceptTheirListsTheExtraEntityTreeAndAllButTheExcluded) {
  EngineEntity* a = Create("a");
  EngineEntity* b = Create("b");
  EngineEntity* car = Create("car");
  EngineEntity* wheel = Create("wheel");
  ASSERT_TRUE(car->AttachChild(wheel));
  EngineEntity* gone = Create("gone");
  // Taken while the entity still exists; after the sweep the pointer may not be used, and only the
  // handle can show what a stale entry does.
  const EntityHandle goneHandle = gone->Handle();
  gone->Remove();
  world.Container().SweepPendingDeletes();

  PartListFilter list({a->Handle(), goneHandle});
  EXPECT_TRUE(list.Accepts(a));
  EXPECT_FALSE(list.Accepts(b));
  EXPECT_FALSE(list.Accepts(nullptr)) << "the stale handle is a null entry, which accepts nothing";
  // ShouldSkip is the reverse of Accepts: an entity off the list is skipped.
  EXPECT_TRUE(list.ShouldSkip(b, nullptr, 0));
  EXPECT_FALSE(list.ShouldSkip(nullptr, a, 0)) << "the resolved entity is judged first";

  // Here b is selected, car is the extra entity and a is neither. The wheel is accepted only
  // because it is attached to the car.
  CarEditor::Get().SelectedParts() = {b->Handle()};
  SelectedPartsFilter selected(car->Handle());
  EXPECT_TRUE(selected.Accepts(b));
  EXPECT_TRUE(selected.Accepts(car));
  EXPECT_TRUE(selected.Accepts(wheel)) << "below the extra entity";
  EXPECT_FALSE(selected.Accepts(a));
  EXPECT_FALSE(selected.Accepts(nullptr));

  // Accepts everything but the one entity, yet null is still refused and does not count as "not
  // excluded".
  ExcludeEntityFilter exclude(a);
  EXPECT_FALSE(exclude.Accepts(a));
  EXPECT_FALSE(exclude.Accepts(nullptr));
  EXPECT_TRUE(exclude.Accepts(b));
}

namespace {
// What the editor asked its services for.
struct RecordingEditor final : CarEditorServices {
  // Each call appends a word and a space, so one string comparison checks which services were
  // called, in what order, and that nothing else was.
  std::string trace;
  Vec3 moved;
  void ReinitCamera(i32 layout) override { trace += "camera" + std::to_string(layout) + " "; }
  void BeginMoveSelection() override { trace += "begin "; }
  void RefreshSelection() override { trace += "refresh "; }
  void PlayMoveSound() override { trace += "sound "; }
  // The flags show up in the trace only when set, so "move+undo+check" proves that both were
  // passed.
  void MoveSelection(const Vec3& offset, bool undo, bool collisions) override {
    moved = offset;
    trace += std::string("move") + (undo ? "+undo" : "") + (collisions ? "+check" : "") + " ";
  }
  void AskClear(bool decoration) override { trace += decoration ? "clearDecoration " : "clearCar "; }
  void StopSoundCue(i32 cue) override { trace += "stop" + std::to_string(cue) + " "; }
  void OnTestDriveEnding() override { trace += "endDrive "; }
  bool AllowsHangarDriveHint() override { return hintAllowed; }
  // The answer given to the editor when it asks about the hint; a test sets it before running a
  // command.
  bool hintAllowed = true;
};

// Counts requests for the decoration page and ignores every other call.
struct PageUi final : GameUi {
  u32 pages = 0;
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool) override {}
  void OnDefsReloaded() override {}
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
  void ShowDecorationPage() override { ++pages; }
};

class EditorCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    CarEditor::Get().SetServices(&m_services);
    InstallCarEditorHooks();
  }
  // The hooks go first, so that resetting the variables below does not reach the editor. The
  // services pointer is cleared because the recorder dies with the fixture while the editor
  // singleton lives on.
  void TearDown() override {
    RemoveCarEditorHooks();
    CarEditor::Get().SetServices(nullptr);
    CarEditor::Get().Reset();
    CarEditor::Get().ClearSuddenEffects();
    CarEditor::Get().RequestSuddenEffects();
    editor_gamepadLayout.ResetToDefault();
    editor_enableSuddenEffects.ResetToDefault();
  }
  RecordingEditor m_services;
};
}  // namespace

TEST_F(EditorCommandsTest, NudgeMovesTheSelectionInEditModeOnly) {
  for (EditorMode mode : {EDITOR_NONE, EDITOR_HANGAR, EDITOR_TEST_DRIVE, EDITOR_DECORATING}) {
    CarEditor::Get().SetMode(mode);
    NudgeSelection(Vec3(0, 0, 1));
  }
  // The trace is not cleared between the modes, so one comparison covers all four.
  EXPECT_EQ(m_services.trace, "");
  CarEditor::Get().SetMode(EDITOR_EDIT);
  NudgeSelection(Vec3(0, -1, 0));
  // The preparation comes before the move itself, and the move asks for both an undo step and a
  // collision check.
  EXPECT_EQ(m_services.trace, "begin refresh sound move+undo+check ");
  ExpectNear(m_services.moved, Vec3(0, -0.3f, 0), "0.3 along the axis");
}

TEST_F(EditorCommandsTest, ClearAsksForTheCarOrTheDecorationOutsideTestDrive) {
  const struct {
    EditorMode mode;
    const char* asked;
  } cases[] = {
      {EDITOR_NONE, ""},
      {EDITOR_HANGAR, "clearCar "},
      {EDITOR_EDIT, "clearCar "},
      {EDITOR_TEST_DRIVE, ""},
      {EDITOR_DECORATING, "clearDecoration "},
      {EDITOR_EXHIBITION, "clearCar "},
  };
  for (const auto& c : cases) {
    // The trace accumulates, so it is emptied for each row.
    m_services.trace.clear();
    CarEditor::Get().SetMode(c.mode);
    ClearCarCommand();
    EXPECT_EQ(m_services.trace, c.asked) << c.mode;
  }
}

TEST_F(EditorCommandsTest, TheEditorsVariablesReachItWhileItIsInAnyMode) {
  CarEditor& editor = CarEditor::Get();
  // Cue 12 is the number expected in "stop12" below.
  editor.SetPendingSuddenEffect(0, SharedString("spark"), 12);
  ASSERT_TRUE(editor_gamepadLayout.SetInt(2));
  ASSERT_TRUE(editor_enableSuddenEffects.SetInt(0));
  EXPECT_EQ(m_services.trace, "") << "an inactive editor hears nothing";
  // Switching the variable off while the editor is inactive must leave the pending effect alone.
  EXPECT_FALSE(editor.PendingSuddenEffect(0).Empty());

  editor.SetMode(EDITOR_HANGAR);
  ASSERT_TRUE(editor_gamepadLayout.SetInt(3));
  EXPECT_EQ(m_services.trace, "camera3 ");
  // The variable is still 0 from above, so it passes through 1 to make the next 0 a real change.
  ASSERT_TRUE(editor_enableSuddenEffects.SetInt(1));
  ASSERT_TRUE(editor_enableSuddenEffects.SetInt(0));
  EXPECT_EQ(m_services.trace, "camera3 stop12 ") << "off stops the effect's cue";
  EXPECT_TRUE(editor.PendingSuddenEffect(0).Empty());
  EXPECT_TRUE(editor.LastSuddenEffect().Empty());
  // A cue of -1 means that no effect is playing one.
  EXPECT_EQ(editor.SuddenEffectCue(), -1);
  ASSERT_TRUE(editor_enableSuddenEffects.SetInt(1));
  EXPECT_TRUE(editor.SuddenEffectsEnabled());
}

// The console's two test-drive commands reach the editor: stopping ends any running drive; decorating
// needs the hangar drive's hint and then asks the UI for the decoration page. Outside a drive, or
// without the hint, nothing happens.
TEST_F(EditorCommandsTest, TheTestDriveCommandsEndTheDriveWhereTheyMay) {
  // The console is shared by the whole test process, so it is set up only if no earlier test has
  // done so.
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  PageUi ui;
  GameUi::Set(&ui);
  // For decorating, the rows start from a hangar drive with the hint allowed, which ends the drive
  // and opens one page. Turning off either condition alone leaves the drive running and asks for
  // nothing.
  const struct {
    const char* command;
    EditorMode mode;
    bool hangarDrive;
    bool hintAllowed;
    EditorMode after;
    const char* trace;
    u32 pages;
  } cases[] = {
      {"editor_stopTestDrive", EDITOR_TEST_DRIVE, false, false, EDITOR_HANGAR, "endDrive ", 0},
      {"editor_stopTestDrive", EDITOR_HANGAR, false, false, EDITOR_HANGAR, "", 0},
      {"editor_stopTestDrive", EDITOR_DECORATING, false, false, EDITOR_DECORATING, "", 0},
      {"editor_decorateFromTestDrive", EDITOR_TEST_DRIVE, true, true, EDITOR_HANGAR, "endDrive ", 1},
      {"editor_decorateFromTestDrive", EDITOR_TEST_DRIVE, true, false, EDITOR_TEST_DRIVE, "", 0},
      {"editor_decorateFromTestDrive", EDITOR_TEST_DRIVE, false, true, EDITOR_TEST_DRIVE, "", 0},
      {"editor_decorateFromTestDrive", EDITOR_HANGAR, false, true, EDITOR_HANGAR, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " in mode " + std::to_string(c.mode));
    CarEditor& editor = CarEditor::Get();
    editor.Reset();
    // A drive is entered through StartTestDrive from the hangar, since setting the mode alone
    // would not pass on whether it is a hangar drive.
    if (c.mode == EDITOR_TEST_DRIVE) {
      editor.SetMode(EDITOR_HANGAR);
      editor.StartTestDrive(c.hangarDrive);
    } else {
      editor.SetMode(c.mode);
    }
    // Cleared after the setup, so the trace holds only what the command itself caused.
    m_services.trace.clear();
    m_services.hintAllowed = c.hintAllowed;
    ui.pages = 0;
    ASSERT_TRUE(CmdSystem::ExecuteLine(c.command));
    EXPECT_EQ(editor.Mode(), c.after);
    EXPECT_EQ(m_services.trace, c.trace);
    EXPECT_EQ(ui.pages, c.pages);
    // This holds in the rows where the drive goes on as well: each of them lacks either the hangar
    // drive or the permission for the hint.
    EXPECT_FALSE(editor.ShowsHangarDriveHint()) << "no hint once the drive has ended";
  }
  // The page recorder lives on this test's stack, so the global pointer to it must not outlast the
  // test.
  GameUi::Set(nullptr);
}

// A test drive starts with the ground navigation mesh up to date: the tiles queued for a rebuild and
// the obstacles waiting in the tile caches are all built before the first frame of the drive.
TEST(CarEditorTestDrive, StartingADriveBringsTheGroundMeshUpToDate) {
  // Declared before the navigation system is created and still alive when it is destroyed, because
  // the system keeps using it as its level source.
  navtest::NavTestLevel level;
  NavigationSystem& nav = NavigationSystem::Create();
  nav.SetLevelSource(&level);
  ASSERT_TRUE(nav.Generate());
  ASSERT_TRUE(nav.AddTestObstacle(Vec3(-40, 0, 20)));
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind)
    nav.Layer(kind).QueueTilesInBox(Aabb{Vec3(-30, -1, -30), Vec3(30, 1, 30)}, Matrix4::Identity());
  // Indexed by mesh type below, so the order here must follow the enum's values.
  const u32 revisions[] = {nav.Revision(NAVMESH_MEDIUM), nav.Revision(NAVMESH_LARGE)};
  CarEditor& editor = CarEditor::Get();
  editor.Reset();
  editor.SetMode(EDITOR_HANGAR);
  editor.StartTestDrive(false);
  for (i32 kind = 0; kind < NAVMESH_TYPE_COUNT; ++kind) {
    SCOPED_TRACE(NavMeshTypeText(kind));
    EXPECT_TRUE(nav.Layer(kind).RebuildQueue().empty());
    EXPECT_EQ(nav.Layer(kind).Cache()->RequestCount(), 0u);
    EXPECT_EQ(nav.Layer(kind).Cache()->UpdateCount(), 0u);
    // Empty queues alone could mean that the work was dropped; a higher revision shows that the
    // mesh was really rebuilt.
    EXPECT_GT(nav.Revision(static_cast<ENavMeshType>(kind)), revisions[kind]);
  }
  editor.Reset();
  NavigationSystem::Destroy();
}
}  // namespace Game_Editor_EditorPlacement_test
