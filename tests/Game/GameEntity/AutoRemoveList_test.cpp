/*
 * Drives a list that counts its entities down, fades them over the last part of their time and
 * then removes them. Add takes a fade type and two times, where -1 picks the value from that
 * type's settings row; each Update lowers the remaining times, reports fade progress through hooks
 * and removes what has run out. Entries can also go early, because they were unseen too long,
 * exceeded the budget of visible pieces or had to make room in a full list. Other tests cover the
 * default behaviour without hooks and the settings file. Time passes only through the steps given
 * to Update, while gameTime merely stamps entries.
 */
#include "Game/GameEntity/AutoRemoveList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}

namespace Game_GameEntity_AutoRemoveList_test {
namespace fadetest {
// A game entity the fade list treats as the player's own.
class PlayersPiece : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  // The list asks this when no hook answers for it; true gives the piece the longer unseen time.
  bool UsesPlayerVariant() const override { return true; }
};
}  // namespace fadetest
DURN_RTTI_CLASS(fadetest::PlayersPiece, BaseEntity);

namespace {
using namespace entitytest;

// Collects what the list reports through its hooks, in call order; a dissolve keeps the entity
// together with its progress from 0 to 1.
struct Recorded {
  std::vector<std::pair<EngineEntity*, f32>> dissolves;
  std::vector<EngineEntity*> resets;
  std::vector<EngineEntity*> parked;
};
// The hook lambdas capture nothing, so they reach the running test's record through this pointer.
// It is set only between SetUp and TearDown.
Recorded* s_recorded = nullptr;

class AutoRemove : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    models.Add("models/box", 1, 1);
    g_FrameTimer.gameTime = 100.0;
    s_recorded = &recorded;
    AutoRemoveHooks hooks;
    hooks.resetFade = [](EngineEntity& e) { s_recorded->resets.push_back(&e); };
    hooks.applyDissolve = [](EngineEntity& e, f32 p, const Vec4&) { s_recorded->dissolves.emplace_back(&e, p); };
    list.SetHooks(hooks);
    // Console variables outlive a test, and the budget test changes both, so every test starts by
    // setting them again.
    cl_debrisQuality.SetInt(2);
    cl_shellsQuality.SetInt(1);
  }
  void TearDown() override {
    // No hook may run after this line, since it would write through null. The view is released
    // before the base fixture takes its scene down.
    s_recorded = nullptr;
    view->ReleaseNow();
    SceneFixture::TearDown();
  }
  // Without a model the entity has nothing to draw, which is enough for tests that look only at
  // the list's bookkeeping.
  ModelEntity* Piece(bool withModel = true) {
    ModelEntity* e = CreateModelEntity();
    if (withModel) e->SetModel(Name("models/box"), SkinRequest{}, false);
    return e;
  }
  // The piece counts as drawn in the frame just rendered.
  void Show(const EngineEntity* e) {
    view->SetVisible(SCENE_KIND_MESHES_STATIC, scene.Meshes(SCENE_KIND_MESHES_STATIC).Resolve(e->m_sceneItem), true);
    view->MarkRendered(scene.FrameNumber());
  }

  AutoRemoveList list;
  Recorded recorded;
  // Created while the fixture is constructed, before SetUp; the scene belongs to the base class
  // and therefore exists already.
  SceneView* view = scene.CreateView({});
};

TEST_F(AutoRemove, TimesCountDownFadeAndRemove) {
  ModelEntity* a = Piece();
  // The -1 takes the row's 15 s, while an invisible time of 0 switches removal for being unseen
  // off instead of making it immediate.
  list.Add(a, AutoRemoveList::FadeDissolveDefault, -1.0f, 0.0f);
  list.Add(a, AutoRemoveList::FadeDithering, 1.0f, 1.0f);  // listed already: the first entry stays
  ASSERT_EQ(list.Count(), 1u);
  const AutoRemoveList::Entry& e = list.At(0);
  EXPECT_EQ(e.fadeType, 0u);
  EXPECT_EQ(e.removeRemaining, 15.0f);
  EXPECT_EQ(e.fadeDuration, 1.0f);
  EXPECT_EQ(e.startTime, 100.0);
  // One reset for two Add calls: the second returned without touching the entity.
  EXPECT_EQ(recorded.resets, std::vector<EngineEntity*>{a});

  // Unseen for 14 s with an invisible time of 0: still there, and the fade has not begun.
  for (int i = 0; i < 14; ++i) list.Update(1.0f);
  // Exactly 1 s is left here, equal to the fade duration. The fade begins only once less than that
  // remains.
  EXPECT_TRUE(recorded.dissolves.empty());
  // 0.5 s of a 1 s fade is left, so the progress is 1 - 0.5 / 1 = 0.5.
  list.Update(0.5f);
  ASSERT_EQ(recorded.dissolves.size(), 1u);
  EXPECT_FLOAT_EQ(recorded.dissolves[0].second, 0.5f);
  list.Update(0.5f);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(a->IsRemoved());

  // A remove time of 0 removes at the next update without a fade.
  ModelEntity* b = Piece();
  // A remove time of 0 also forces the entry's fade duration to 0, whatever the row says.
  list.Add(b, AutoRemoveList::FadeDissolveBurn, 0.0f, -1.0f);
  EXPECT_EQ(list.At(0).fadeDuration, 0.0f);
  list.Update(0.016f);
  EXPECT_TRUE(b->IsRemoved());
  // Still the one dissolve from the first piece: an update that brings an entry to its end removes
  // it without reporting progress.
  EXPECT_EQ(recorded.dissolves.size(), 1u);
}

TEST_F(AutoRemove, UnseenEntriesGoBeforeTheirTimeAndSeenOnesKeepIt) {
  ModelEntity* unseen = Piece();
  ModelEntity* seen = Piece();
  list.Add(unseen, AutoRemoveList::FadeDissolveShell, -1.0f, -1.0f);  // 4 s, 1 s unseen
  list.Add(seen, AutoRemoveList::FadeDissolveShell, -1.0f, -1.0f);
  // The unseen piece goes 1.0, 0.6, 0.2, -0.2 and is removed with 2.8 s of its remove time left.
  // Showing the other before each update refills its unseen time.
  for (int i = 0; i < 3; ++i) {
    Show(seen);
    list.Update(0.4f);
  }
  EXPECT_TRUE(unseen->IsRemoved()) << "unseen for 1.2 s";
  EXPECT_FALSE(seen->IsRemoved());
  ASSERT_EQ(list.Count(), 1u);
  // Back at the full 1 s, not 1 s less the last step.
  EXPECT_FLOAT_EQ(list.At(0).invisibleRemaining, 1.0f);
}

// Quality 1 and 1: a budget of 16; with 20 seen, not fading pieces the first 4 start their fade now.
TEST_F(AutoRemove, TheBudgetStartsTheFadeOfTheFirstSeenPieces) {
  cl_debrisQuality.SetInt(1);
  EXPECT_EQ(AutoRemoveList::VisibleBudget(), 16u);
  std::vector<ModelEntity*> pieces;
  for (int i = 0; i < 20; ++i) {
    pieces.push_back(Piece());
    list.Add(pieces.back(), AutoRemoveList::FadeDissolveDefault, -1.0f, -1.0f);
    Show(pieces.back());
  }
  list.Update(0.1f);
  // 20 seen pieces are 4 over the budget of 16. Those 4 are cut to the fade duration of 1 s and do
  // not lose this step's 0.1 s as well; the others go from 15 to 14.9.
  for (u32 i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(list.At(i).removeRemaining, i < 4 ? 1.0f : 14.9f) << i;
  cl_shellsQuality.SetInt(2);
  EXPECT_EQ(AutoRemoveList::VisibleBudget(), 64u);
}

TEST_F(AutoRemove, AFullListEvictsAGoneEntryFirstElseTheOldest) {
  std::vector<ModelEntity*> pieces;
  for (u32 i = 0; i < AutoRemoveList::kCapacity; ++i) {
    // Add stamps the entry with gameTime, so entry 7 starts at 50 and all others at 200. Age is
    // judged by that stamp, not by the place in the list.
    g_FrameTimer.gameTime = 200.0 - (i == 7 ? 150.0 : 0.0);  // entry 7 is the oldest
    pieces.push_back(Piece(false));
    list.Add(pieces.back(), AutoRemoveList::FadeDithering, -1.0f, -1.0f);
  }
  ModelEntity* extra = Piece(false);
  list.Add(extra, AutoRemoveList::FadeDithering, -1.0f, -1.0f);
  EXPECT_EQ(list.Count(), AutoRemoveList::kCapacity);
  // Eviction removes the entity too, it does not merely drop the entry.
  EXPECT_TRUE(pieces[7]->IsRemoved());
  EXPECT_NE(list.Find(extra), nullptr);

  // An entry whose entity is gone goes before any older one.
  pieces[300]->Remove();
  // Remove only marks the entity; the sweep deletes it, which leaves its entry without an entity.
  // pieces[300] must not be used from here on.
  SweepPendingDeletes();
  ModelEntity* another = Piece(false);
  list.Add(another, AutoRemoveList::FadeDithering, -1.0f, -1.0f);
  // All live entries now start at 200, so an eviction by age would have to take one of them.
  EXPECT_FALSE(pieces[0]->IsRemoved());
  EXPECT_NE(list.Find(another), nullptr);
  EXPECT_EQ(list.Count(), AutoRemoveList::kCapacity);
  // The entity is listed already, yet the call still dies: a bad fade type is refused even where
  // Add would otherwise change nothing.
  EXPECT_DEATH(list.Add(another, 7, -1.0f, -1.0f), "");
}

// The fade reaches the effects hanging below a fading piece: a shell's effect stops, any other runs out
// with what is left of the entry; models below dissolve as before.
TEST_F(AutoRemove, EffectsBelowAFadingPieceStopOrRunOutWithIt) {
  Rtti::RegisterClass(&EffectEntity::s_class);
  EntityDefTable defs;
  EntityDefEntry entry;
  entry.nameId = Name("EffectEntity");
  entry.classRecord = &EffectEntity::s_class;
  defs.AddDefinitions(&entry, 1);
  // The installed table is global and this one lives on the stack, so it must be uninstalled
  // before the test returns.
  EntityDefTable::Install(&defs);
  particletest::FakeParticles particles;
  // A looped effect does not end by itself, so a stop seen below comes from the fade.
  const ParticleEffect& fire = particles.Add("effects/fire", true, 1, 2.0f, PARTICLE_EFFECT_LOOPED);
  struct Case {
    AutoRemoveList::EFade type;
    bool playingAfter;
    bool killAfterPlay;
  } cases[] = {{AutoRemoveList::FadeDissolveShell, false, false}, {AutoRemoveList::FadeDissolveBurn, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ModelEntity* piece = Piece();
    EffectEntity* flame = EffectEntity::Spawn(fire.name, world, 3, false, piece);
    ASSERT_NE(flame, nullptr);
    ASSERT_TRUE(flame->IsPlaying());
    // The record is shared by both rows; clearing it lets the count below speak for this row
    // alone.
    recorded.dissolves.clear();
    list.Add(piece, c.type, 2.0f, -1.0f);
    // The shell row fades over 1 s and the burn row over 0.6 s, so 0.5 s left lies inside the fade
    // of both.
    list.Update(1.5f);  // inside the last second: fading, 0.5 s left
    EXPECT_EQ(flame->IsPlaying(), c.playingAfter);
    EXPECT_EQ(flame->m_killAfterPlay, c.killAfterPlay);
    if (c.killAfterPlay) {
      EXPECT_FLOAT_EQ(flame->m_killTimer, 0.5f);
    }
    ASSERT_EQ(recorded.dissolves.size(), 1u) << "the piece dissolves, the effect does not";
    EXPECT_EQ(recorded.dissolves[0].first, piece);
    // Takes this row's piece off the list, so that the next row's update reports its own piece
    // only.
    list.RemoveAll();
  }
  // The deleted effects have to let go of their particles while the local particle system is still
  // alive, hence the sweep, a frame and the removals before the test ends.
  world.Container().SweepPendingDeletes();
  Frame();
  scene.ParticleEffects().RunRemovals();
  EntityDefTable::Install(nullptr);
}

// Without hooks of its own the list dissolves the model item itself: the fade attribute, the colour of
// the entry's row and the progress; leaving the list puts the attribute back to none.
TEST_F(AutoRemove, TheModelItemDissolvesByDefault) {
  AutoRemoveList plain;
  ModelEntity* piece = Piece();
  MeshContainer& items = scene.Meshes(SceneItemKind(piece->m_sceneItem));
  plain.Setting(AutoRemoveList::FadeDissolveBurn).colour = Vec4(0.25f, 0.5f, 0.75f, 3.5f);
  // Read from the row, so the times below scale with it. With 0.6 s the entry gets 1.2 s, the
  // update takes 0.9 s, and 0.3 s left gives a progress of 0.5.
  const f32 fade = plain.Setting(AutoRemoveList::FadeDissolveBurn).fadeDuration;
  ASSERT_GT(fade, 0.0f);
  plain.Add(piece, AutoRemoveList::FadeDissolveBurn, 2.0f * fade, 0.0f);
  // Being listed does not mark the item yet; the attribute appears when the fade begins.
  EXPECT_EQ(items.ItemFlag(piece->m_sceneItem, kSceneItemMaterialEffectFlag), 0u);
  plain.Update(1.5f * fade);  // half way through the fade
  EXPECT_EQ(items.ItemFlag(piece->m_sceneItem, kSceneItemMaterialEffectFlag), kSceneItemFadeDissolve);
  const MeshItem& item = items.Record(piece->m_sceneItem);
  // Five floats start at customData[8]: the colour's four parts, then the progress. They are
  // copied out as bytes.
  f32 floats[5];
  std::memcpy(floats, &item.customData[8], sizeof floats);
  EXPECT_EQ(floats[0], 0.25f);
  EXPECT_EQ(floats[3], 3.5f);
  EXPECT_FLOAT_EQ(floats[4], 0.5f);
  plain.Remove(piece);
  EXPECT_EQ(items.ItemFlag(piece->m_sceneItem, kSceneItemMaterialEffectFlag), 0u);
}

// Without a hook of its own the list asks a game entity whether it is the player's: the player's piece
// stays unseen for the row's remove time, any other for the row's unseen time.
TEST_F(AutoRemove, AGameEntityTellsWhetherItIsThePlayers) {
  Rtti::RegisterClass(&BaseEntity::s_class);
  Rtti::RegisterClass(&fadetest::PlayersPiece::s_class);
  AutoRemoveList plain;
  const AutoRemoveList::FadeSetting& row = plain.Setting(AutoRemoveList::FadeDissolveShell);
  // If the row's two times were equal, the checks below could not tell the player's piece from any
  // other.
  ASSERT_NE(row.removeTime, row.invisibleRemoveTime);
  EntityDef playersDef, baseDef;
  playersDef.classRecord = &fadetest::PlayersPiece::s_class;
  playersDef.nameId = Name("players_piece");
  baseDef.classRecord = &BaseEntity::s_class;
  baseDef.nameId = Name("plain_piece");
  EngineEntity* players = world.Container().CreateEntity(&playersDef, fadetest::PlayersPiece::s_class, MakeGuid(3),
                                                          0, 3, nullptr, Transform::Identity(), 0, nullptr, false);
  EngineEntity* plainBase = world.Container().CreateEntity(&baseDef, BaseEntity::s_class, MakeGuid(4), 0, 3, nullptr,
                                                           Transform::Identity(), 0, nullptr, false);
  ASSERT_TRUE(players && plainBase);
  plain.Add(players, AutoRemoveList::FadeDissolveShell, -1.0f, -1.0f);
  plain.Add(plainBase, AutoRemoveList::FadeDissolveShell, -1.0f, -1.0f);
  // A ModelEntity derives straight from EngineEntity, so it is no game entity that could be asked,
  // and it gets the row's unseen time.
  plain.Add(Piece(), AutoRemoveList::FadeDissolveShell, -1.0f, -1.0f);
  ASSERT_EQ(plain.Count(), 3u);
  EXPECT_EQ(plain.At(0).invisibleTime, row.removeTime);
  EXPECT_EQ(plain.At(1).invisibleTime, row.invisibleRemoveTime);
  EXPECT_EQ(plain.At(2).invisibleTime, row.invisibleRemoveTime);
  plain.RemoveAll();
}

TEST_F(AutoRemove, RestartRemoveAndRemoveAll) {
  ModelEntity* shell = Piece();
  list.Restart(shell);  // not listed: listed as a shell
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.At(0).fadeType, u32(AutoRemoveList::FadeDissolveShell));
  // Half a second of the 4 s is left, so the restart catches the shell in mid-fade. It survives
  // 3.5 s unseen although the row allows 1 s: listing through Restart does not apply that limit.
  list.Update(3.5f);
  g_FrameTimer.gameTime = 150.0;
  list.Restart(shell);
  EXPECT_EQ(list.At(0).removeRemaining, 4.0f);
  EXPECT_EQ(list.At(0).startTime, 150.0);

  ModelEntity* kept = Piece();
  ModelEntity* child = Piece();
  kept->AttachChild(child);
  list.Add(kept, AutoRemoveList::FadeDissolveBurn, -1.0f, -1.0f);
  // Drops the resets that came from listing, so that only those made by Remove are compared.
  recorded.resets.clear();
  list.Remove(kept);
  // The reset walks down the attached entities, parent first; the child was never listed itself.
  EXPECT_EQ(recorded.resets, (std::vector<EngineEntity*>{kept, child}));
  EXPECT_FALSE(kept->IsRemoved());
  EXPECT_EQ(list.Count(), 1u);

  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(shell->IsRemoved());
  // Remove only ends the countdown and leaves the entity in the world. RemoveAll removes the
  // entities still listed, and this one no longer was.
  EXPECT_FALSE(kept->IsRemoved());
}

TEST_F(AutoRemove, SettingsLoadWhatIsThereAndSaveEverything) {
  TempDir dir;
  const std::string path = (dir / "fade_settings.xml").c_str();
  // Only rows 1 and 4 appear, each with some attributes missing, and two of the values are not
  // plain numbers.
  dir.Put("fade_settings.xml",
          "<FadeSetting debrisMinRestitution=\"0.25\">"
          "<DissolveBurn removeTime=\"2.5\" colorW=\"3.5\"/>"
          "<DissolveShell fadeDuration=\"nan\" removeTime=\"5x\" invisibleRemoveTime=\"0.5\"/>"
          "</FadeSetting>");
  TestLog log;
  ASSERT_TRUE(list.LoadSettings(StringView(path.c_str())));
  EXPECT_EQ(list.DebrisMinRestitution(), 0.25f);
  EXPECT_EQ(list.Setting(1).removeTime, 2.5f);
  EXPECT_EQ(list.Setting(1).colour.w, 3.5f);
  EXPECT_EQ(list.Setting(1).fadeDuration, 0.6f) << "a missing attribute keeps its value";
  // "5x" is refused as a whole rather than read as 5, and "nan" is no number either; both fields
  // keep their built-in values and each logs one error.
  EXPECT_EQ(list.Setting(4).removeTime, 4.0f);
  EXPECT_EQ(list.Setting(4).fadeDuration, 1.0f);
  EXPECT_EQ(list.Setting(4).invisibleRemoveTime, 0.5f);
  EXPECT_EQ(log.Count(LOG_ERROR, "not a number"), 2);

  ASSERT_TRUE(list.SaveSettings(StringView(path.c_str())));
  // A fresh list starts from the built-in values, so the loaded ones it matches, such as 2.5 for
  // row 1, must have come through the saved file.
  AutoRemoveList other;
  ASSERT_TRUE(other.LoadSettings(StringView(path.c_str())));
  for (u32 i = 0; i < AutoRemoveList::FadeNum; ++i) {
    EXPECT_EQ(other.Setting(i).removeTime, list.Setting(i).removeTime);
    EXPECT_EQ(other.Setting(i).invisibleRemoveTime, list.Setting(i).invisibleRemoveTime);
    EXPECT_EQ(other.Setting(i).colour.w, list.Setting(i).colour.w);
  }
  EXPECT_EQ(other.DebrisMinRestitution(), 0.25f);

  dir.Put("fade_settings.xml", "<FadeSetting removeTime=");
  EXPECT_FALSE(other.LoadSettings(StringView(path.c_str())));
  EXPECT_TRUE(log.Has(LOG_ERROR, "AutoRemoveList: Failed to read file"));
  // The value kept is the 2.5 loaded before, not the built-in one: a failed load does not reset
  // the rows.
  EXPECT_EQ(other.Setting(1).removeTime, 2.5f) << "an unreadable file keeps the values";
}
}  // namespace
}  // namespace Game_GameEntity_AutoRemoveList_test
