// What the character draws for the developer: its debug text and arrows in the entity debug view,
// and the character HUD of the local player, read back from a recording view; and the highlight of
// the usable object the local player looks at.
#include <cstring>
#include <string>
#include <vector>

#include "../CharacterFixture.h"
#include "Core/Console/CVar.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Durnvale_Character_DvCharacterDebug_test {
namespace {

// Stands in for the real debug view and keeps every call as data, in draw order, so a test can
// check position, colour and text by index or by searching.
struct Recording final : DebugDrawView {
  struct Text {
    Vec3 at;
    f32 x = 0, y = 0;
    i32 line = 0;
    u32 argb = 0;
    std::string text;
  };
  struct Line {
    Vec3 from, to;
    u32 argb;
  };
  struct Panel {
    f32 x0, y0, x1, y1, radius;
    u32 argb;
  };
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { lines.push_back({from, to, argb}); }
  void AddArrow(const Vec3& from, const Vec3& to, u32 argb) override { arrows.push_back({from, to, argb}); }
  // The size argument is dropped, and the marker is stored as a Line of zero length, so tests read
  // its position from `from`.
  void AddMarker(const Vec3& at, f32, u32 argb) override { markers.push_back({at, at, argb}); }
  void AddText(const Vec3& at, i32 line, u32 argb, const char* text) override {
    worldTexts.push_back({at, 0, 0, line, argb, text});
  }
  // Layout fractions turn into the pixel values expected below through these sizes: on a height of
  // 800, 0.81 gives 648, and two text rows take 24.
  f32 ScreenWidth() const override { return 1000.0f; }
  f32 ScreenHeight() const override { return 800.0f; }
  f32 LineHeight() const override { return 12.0f; }
  void AddScreenText(f32 x, f32 y, u32 argb, const char* text) override {
    // Screen text has no world position, so `at` stays at its default and `line` at 0; world text
    // does the reverse and leaves x and y at 0.
    screenTexts.push_back({Vec3(), x, y, 0, argb, text});
  }
  void AddScreenPanel(f32 x0, f32 y0, f32 x1, f32 y1, f32 radius, u32 argb) override {
    panels.push_back({x0, y0, x1, y1, radius, argb});
  }
  // Finds the first screen text that begins with `start`, or null. When several share a prefix,
  // only the earliest drawn is returned. The pointer refers into screenTexts, so it is dead once
  // that vector is cleared or grows.
  const Text* Screen(const std::string& start) const {
    for (const Text& t : screenTexts)
      if (t.text.compare(0, start.size(), start) == 0) return &t;
    return nullptr;
  }
  // Nothing empties the lists between draws, so a test that draws twice calls this, or clears the
  // one list it checks, before the second draw.
  void Clear() {
    lines.clear();
    arrows.clear();
    markers.clear();
    worldTexts.clear();
    screenTexts.clear();
    panels.clear();
  }
  std::vector<Line> lines, arrows, markers;
  std::vector<Text> worldTexts, screenTexts;
  std::vector<Panel> panels;
};
// Lives at namespace scope so that the captureless resolver lambda can reach it. Its address also
// serves as the opaque view pointer that tests pass to DebugInfo.
Recording* g_view = nullptr;

// Sets up the definitions shared by these tests and routes debug drawing into `view`. The mob's
// numbers matter further down: 100 health and a maximum stamina of 4 are the bases of the HUD
// percentages.
class CharacterDebug : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    // The script table has to exist before the AddDefs calls below name its entries, and a script
    // error stops the setup here.
    ASSERT_EQ(
        Run("Def = { mob = { damageable = true, health = 100, max_stamina = 4, weapons = { 'rifle', 'rocket' } }, "
            "rifle = { slot_type = 'Primary', item_name = 'Rifle' }, rocket = { slot_type = 'Heavy' }, "
            "sign = {}, truck = {} }"),
        "ok");
    AddDefs({"rifle", "rocket"}, &DvCharacterWeapon::s_class);
    AddDefs({"mob"}, &DvCharacter::s_class);
    AddDefs({"sign"}, &BaseEntity::s_class);
    Rtti::RegisterClass(&Car::s_class);
    AddDefs({"truck"}, &Car::s_class);
    g_view = &view;
    // Only the address of g_view resolves to the recording; for another pointer the resolver
    // answers null.
    DebugDrawView::InstallResolver([](void* v) -> DebugDrawView* { return v == &g_view ? g_view : nullptr; });
  }
  void TearDown() override {
    // The resolver, the console option and the gameplay hooks are global and would carry over into
    // the next test, so they are undone here, before the base fixture tears down.
    DebugDrawView::InstallResolver(nullptr);
    g_view = nullptr;
    Character_Debug_Hud.ResetToDefault();
    Gameplay() = GameplayHooks{};
    CharacterFixture::TearDown();
  }
  // Creates an entity from a named definition at `at` and gives it a usable component, which makes
  // it a candidate for the interaction and highlight tests.
  EngineEntity* Usable(const char* def, const ClassDescriptor& cls, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), cls, Guid(), 0, 3,
                                                     nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    // EXPECT_NE records a failure but does not stop the function, so a null entity still has to be
    // skipped here.
    if (e) UsableComponentType::GetOrAdd(e);
    return e;
  }
  // The character of the local player, in slot 1.
  DvCharacter* Local(const Vec3& at = Vec3(0, 0, 0)) {
    DvCharacter* c = Spawn("mob", at);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, 1));
    // The character counts as local because its player index equals the slot this hook returns. A
    // character without that index, or with another one, is treated as somebody else's.
    Gameplay().localPlayerSlot = [] { return 1; };
    return c;
  }
  Recording view;
};

TEST_F(CharacterDebug, TheLocalPlayersCharacterListsItsStateInGreenLines) {
  DvCharacter* c = Local(Vec3(3, 0, -2));
  c->m_control.forward = 0.5f;
  c->m_control.cameraYaw = 90.0f;
  c->m_horizontalSpeed = 2.25f;
  Transform turned = c->GetTransform();
  // Only the yaw is turned. The expected YPR text below ends before the roll value, so the roll's
  // formatting is not tested.
  turned.rotation = Quat::FromYawPitchRoll(30.0f, 0.0f, 0.0f);
  c->SetTransform(turned);
  c->DebugInfo(&g_view);
  struct Case {
    const char* text;
    i32 row;  // line below y = 150
  } cases[] = {
      {"entity pos  : 3.00, 0.00, -2.00", 1},
      {"entity speed: 2.25", 2},
      {"entity YPR  : 30.00, 0.00, ", 3},
      {"ctrl forward: 0.50", 4},
      {"ctrl strafe : 0.00", 5},
      {"ctrl camYaw : 90.00", 6},
      {"name       : mob", 7},
      {"char_def   : mob", 8},
      {"playerIdx  : 1", 9},
      {"relation   : 0", 10},
      {"health     : 100.0/100.0", 11},
      {"active weapon: rifle", 12},
  };
  for (const Case& k : cases) {
    const Recording::Text* t = view.Screen(k.text);
    // The lambda joins all recorded texts for the failure message; it runs only when the lookup
    // failed.
    ASSERT_NE(t, nullptr) << k.text << " among " << [&] {
      std::string all;
      for (const Recording::Text& x : view.screenTexts) all += x.text + " | ";
      return all;
    }();
    EXPECT_EQ(t->x, 10.0f);
    // Rows are 12 apart counting from y = 150, so row 1 sits at 162 and row 12 at 294.
    EXPECT_EQ(t->y, 150.0f + 12.0f * static_cast<f32>(k.row)) << k.text;
    EXPECT_EQ(t->argb, 0xff00ff00u);
  }
  // The exact count catches extra lines, which the prefix search above would not notice.
  EXPECT_EQ(view.screenTexts.size(), 12u);
  // The entity's own box comes first.
  EXPECT_EQ(view.lines.size(), 12u);

  // No weapon out: no weapon line. Another player's character: no text at all.
  ASSERT_TRUE(c->SelectWeapon(-1));
  view.screenTexts.clear();
  c->DebugInfo(&g_view);
  EXPECT_EQ(view.Screen("active weapon"), nullptr);
  DvCharacter* other = Spawn("mob", Vec3(9, 0, 0));
  view.screenTexts.clear();
  other->DebugInfo(&g_view);
  EXPECT_TRUE(view.screenTexts.empty());
}

TEST_F(CharacterDebug, TheWantedVelocitiesShowAsArrowsAboveTheFeet) {
  DvCharacter* c = Spawn("mob", Vec3(1, 0, 1));
  struct Case {
    Vec3 wanted, raw;
    size_t arrows;
  } cases[] = {
      {Vec3(0, 0, 0), Vec3(0, 0, 0), 0},
      {Vec3(0.1f, 0, 0), Vec3(0.05f, 0, 0.05f), 0},  // 0.1 m/s or less: none
      {Vec3(4, 0, 0), Vec3(0, 0, 0), 1},
      {Vec3(4, 0, 0), Vec3(0, 0, -10), 2},
  };
  // The last case must stay the one with two arrows, because the checks after the loop read what
  // it left in the view.
  for (const Case& k : cases) {
    c->m_wantedVelocity = k.wanted;
    c->m_rawWantedVelocity = k.raw;
    view.arrows.clear();
    c->DrawDebugInfo(view);
    ASSERT_EQ(view.arrows.size(), k.arrows);
  }
  EXPECT_EQ(view.arrows[0].from, Vec3(1, 0.5f, 1));
  // The arrow covers 0.3 s of movement: 4 m/s along x from x = 1 ends at 1 + 4 * 0.3 = 2.2. The
  // raw velocity of -10 along z ends at 1 - 3 = -2 in the same way.
  EXPECT_LT(Distance(view.arrows[0].to, Vec3(2.2f, 0.5f, 1)), 1e-5f);
  EXPECT_EQ(view.arrows[0].argb, 0xff0000ffu);
  EXPECT_LT(Distance(view.arrows[1].to, Vec3(1, 0.5f, -2)), 1e-5f);
  EXPECT_EQ(view.arrows[1].argb, 0xffff0000u);
}

TEST_F(CharacterDebug, ACharacterThatLeftTheSceneIsMarkedForFiveSecondsWithTheOptionOn) {
  const Vec3 outside(4096 + 30, 2, 0);
  struct Case {
    int option;
    f64 drawnAfter;
    // The option decides whether a mark appears at all, and the time limit is exclusive: at 4.9 s
    // the mark is still drawn, at exactly 5.0 s it is gone.
    size_t markers;
  } cases[] = {{0, 0.0, 0}, {1, 0.0, 1}, {1, 4.9, 1}, {1, 5.0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.option << " " << k.drawnAfter);
    Entity_Debug_SceneBounds.SetInt(k.option);
    // Each case needs a fresh character, since the bounds check kills the one it is run on.
    DvCharacter* c = Spawn("mob", outside);
    const f64 start = g_FrameTimer.gameTime;
    c->CheckSceneBounds(start);
    // Holds with the option at 0 as well: the option affects only the mark, not the death.
    ASSERT_TRUE(c->IsDead());
    g_FrameTimer.gameTime = start + k.drawnAfter;
    view.markers.clear();
    c->DrawDebugInfo(view);
    ASSERT_EQ(view.markers.size(), k.markers);
    if (k.markers) {
      EXPECT_LT(Distance(view.markers[0].from, c->BodyPosition()), 1e-3f);
    }
    // The clock is shared, so it is put back to let the next case start from the same time.
    g_FrameTimer.gameTime = start;
  }
  Entity_Debug_SceneBounds.ResetToDefault();
}

TEST_F(CharacterDebug, TheHudShowsHealthStaminaAndTheWeaponSlots) {
  DvCharacter* other = Spawn("mob", Vec3(9, 0, 0));
  other->DrawHud(view);
  EXPECT_TRUE(view.panels.empty() && view.screenTexts.empty());  // only the local player's

  DvCharacter* c = Local();
  // 100 - 45 leaves 55 health, the 55% expected below. Stamina 1 of 4 likewise gives 25%.
  HealthComponent::ApplyDamageToEntity(c, DamageInfo(c, nullptr, 45.0f, DMG_GENERIC | DMG_IGNORE_DAMAGE_SCALE));
  c->m_stamina = 1.0f;
  c->DrawHud(view);
  ASSERT_GE(view.panels.size(), 1u);
  const Recording::Panel& back = view.panels[0];
  // The panel reaches 10 beyond the text on the left and top: the text starts at x = 100, y = 600,
  // the panel at 90, 590.
  EXPECT_EQ(back.x0, 90.0f);
  EXPECT_EQ(back.y0, 590.0f);
  EXPECT_EQ(back.x1, 360.0f);
  EXPECT_EQ(back.y1, 632.0f);
  EXPECT_EQ(back.radius, 10.0f);
  EXPECT_EQ(back.argb, 0x44d3d3d3u);

  const Recording::Text* hp = view.Screen(" [");
  ASSERT_NE(hp, nullptr);
  // The bar has ten cells and rounds halves up: 55% is 5.5 cells and shows 6 marks, 25% is 2.5 and
  // shows 3.
  EXPECT_EQ(hp->text, " [######    ] 55% ");
  EXPECT_EQ(hp->y, 600.0f);
  ASSERT_NE(view.Screen("HP"), nullptr);
  EXPECT_EQ(view.Screen("HP")->x, 100.0f);
  ASSERT_NE(view.Screen("ST"), nullptr);
  EXPECT_EQ(view.Screen("ST")->y, 624.0f);
  // Both bars begin with " [", so Screen would return only the health bar. The stamina bar is
  // found by its full text and its row, two lines below 600.
  bool stamina = false;
  for (const Recording::Text& t : view.screenTexts)
    stamina = stamina || (t.text == " [###       ] 25% " && t.y == 624.0f);
  EXPECT_TRUE(stamina);

  // Slots 0 and 2 hold weapons; the active one is the larger white box.
  ASSERT_EQ(view.panels.size(), 3u);
  // The active slot's box starts 3 further left than a plain one would, at 92. The box of slot 2
  // starts at 95 + 230 = 325, which is two steps of 115.
  EXPECT_EQ(view.panels[1].x0, 105.0f - 10.0f - 3.0f);
  EXPECT_EQ(view.panels[1].argb, 0x33ffffffu);
  EXPECT_EQ(view.panels[2].x0, 105.0f - 10.0f + 230.0f);
  EXPECT_EQ(view.panels[2].x1 - view.panels[2].x0, 105.0f);
  EXPECT_EQ(view.panels[2].argb, 0x338a2be2u);
  ASSERT_NE(view.Screen("Rifle"), nullptr);
  EXPECT_EQ(view.Screen("Rifle")->x, 105.0f);
  EXPECT_NEAR(view.Screen("Rifle")->y, 0.846f * 800.0f, 1e-3f);
}

TEST_F(CharacterDebug, AReloadInProgressGetsItsOwnPanelAndBar) {
  DvCharacter* c = Local();
  DvCharacterWeapon* rifle = c->WeaponAt(c->m_activeWeapon);
  ASSERT_NE(rifle, nullptr);
  // The reload values are, in order: under way, time so far, maximum time, and the state flag that
  // turns the bar from red to green. Time outside 0 to the maximum is clamped, so 9 of 4 shows
  // 100% and -2 shows 0%. A maximum of 0 gives no fraction to show, so nothing is drawn.
  struct Case {
    const char* what;
    DvCharacterWeaponReload reload;
    const char* bar;  // null: no reload panel
    u32 argb;
  } cases[] = {
      {"three of four seconds", {true, 3.0f, 4.0f, false}, " [########  ] 75% ", 0xffff0000u},
      {"its state set", {true, 1.0f, 4.0f, true}, " [###       ] 25% ", 0xff00ff00u},
      {"past the maximum", {true, 9.0f, 4.0f, false}, " [##########] 100% ", 0xffff0000u},
      {"before it starts", {true, -2.0f, 4.0f, false}, " [          ] 0% ", 0xffff0000u},
      {"no maximum", {true, 1.0f, 0.0f, false}, nullptr, 0},
      {"none under way", {false, 1.0f, 4.0f, false}, nullptr, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rifle->m_reload = k.reload;
    view.Clear();
    c->DrawHud(view);
    const Recording::Panel* panel = nullptr;
    // The reload panel is recognised by its top edge, 648 - 10 = 638, and the bar by its x of 463,
    // because the health and slot panels are drawn in the same pass.
    for (const Recording::Panel& p : view.panels)
      if (p.y0 == 0.81f * 800.0f - 10.0f) panel = &p;
    const Recording::Text* bar = nullptr;
    for (const Recording::Text& t : view.screenTexts)
      if (t.x == 463.0f) bar = &t;
    if (!k.bar) {
      EXPECT_EQ(panel, nullptr);
      EXPECT_EQ(bar, nullptr);
      continue;
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->x0, 90.0f);
    EXPECT_EQ(panel->x1, 445.0f);
    EXPECT_EQ(panel->y1, 0.81f * 800.0f + 105.0f);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text, k.bar);
    EXPECT_NEAR(bar->y, 456.0f, 1e-3f);
    EXPECT_EQ(bar->argb, k.argb);
  }
}

TEST_F(CharacterDebug, TheInBattleEditorsPanelComesWithTheHudWhileItOwnsTheInput) {
  // Static, so that the captureless hook can write to it. It outlives the test body, which is why
  // it is cleared before use.
  static std::vector<const EngineEntity*> s_panels;
  s_panels.clear();
  CharacterHooks().carEditorPanel = [](const EngineEntity* character, DebugDrawView& v) {
    EXPECT_EQ(&v, g_view);
    s_panels.push_back(character);
  };
  DvCharacter* c = Local();
  c->DrawHud(view);
  EXPECT_TRUE(s_panels.empty());  // walking: no editor
  c->m_control.mode = 1;
  c->DrawHud(view);
  EXPECT_EQ(s_panels, std::vector<const EngineEntity*>({c}));
  // Another player's character draws no HUD, and so no panel.
  DvCharacter* other = Spawn("mob", Vec3(9, 0, 0));
  other->m_control.mode = 1;
  other->DrawHud(view);
  // The list was not cleared after the local draw, so a size still at 1 means this draw added no
  // call.
  EXPECT_EQ(s_panels.size(), 1u);
}

TEST_F(CharacterDebug, TheDebugPassDrawsTheHudOfThePlayersCharactersUnderItsOption) {
  DvCharacter* c = Local();
  DrawCharacterHuds(c, view);
  EXPECT_TRUE(view.panels.empty());  // the option is off
  Character_Debug_Hud.SetBool(true);
  // A null player entity is accepted and draws nothing, even with the option on.
  DrawCharacterHuds(nullptr, view);
  EXPECT_TRUE(view.panels.empty());
  DrawCharacterHuds(c, view);
  EXPECT_FALSE(view.panels.empty());
  ASSERT_NE(view.Screen("HP"), nullptr);
  // A character sitting under the player's car draws its HUD too.
  EngineEntity* truck = Usable("truck", Car::s_class, Vec3(0, 0, 6));
  DvCharacter* driver = Spawn("mob", Vec3(0, 0, 6));
  ASSERT_TRUE(truck->AttachChild(driver));
  // The player index moves from the character to the truck. The driver never gets an index of its
  // own, so its HUD can appear only by way of the car it is attached to.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, -1));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(truck, 1));
  view.Clear();
  DrawCharacterHuds(truck, view);
  ASSERT_NE(view.Screen("HP"), nullptr);
}

TEST_F(CharacterDebug, TheHudNamesTheUsableObjectAheadAndItsProgress) {
  DvCharacter* c = Local();
  EngineEntity* sign =
      world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("sign"))), BaseEntity::s_class, Guid(), 0,
                                     3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(sign, nullptr);
  UsableComponent* usable = UsableComponentType::GetOrAdd(sign);
  usable->title = "hud.open_gate";
  usable->message = "Hold to open";
  c->Update(kDt, g_FrameTimer.gameTime);  // the character gets its interaction record
  InteractionUserComponent* user = InteractionUserComponentType::Get(c);
  ASSERT_NE(user, nullptr);
  // Set by hand after Update, because the record does not exist before it. DrawHud then reads the
  // target from this handle.
  user->found = sign->Handle();

  c->DrawHud(view);
  ASSERT_EQ(view.worldTexts.size(), 2u);                // another's object: white, no progress
  EXPECT_EQ(view.worldTexts[0].text, "hud.open_gate");  // no string tables: the key
  EXPECT_EQ(view.worldTexts[0].line, -5);
  EXPECT_EQ(view.worldTexts[0].argb, 0xffffffffu);
  EXPECT_EQ(view.worldTexts[1].text, "Hold to open");
  EXPECT_EQ(view.worldTexts[1].line, -4);

  // The mask has one bit per player slot, and progressTimes is indexed by the same slot; bit 1
  // marks the object as used by the local player, which turns the text green.
  usable->inUseMask = 1u << 1;
  // The progress time is an absolute game time at which the use completes. The HUD prints what
  // remains, so 1.25 s ahead reads as 1.2 with one decimal.
  usable->progressTimes[1] = g_FrameTimer.gameTime + 1.25;
  view.worldTexts.clear();
  c->DrawHud(view);
  ASSERT_EQ(view.worldTexts.size(), 3u);
  EXPECT_EQ(view.worldTexts[0].argb, 0xff00ff00u);
  EXPECT_EQ(view.worldTexts[2].text, "Progress: 1.2 s");
  EXPECT_EQ(view.worldTexts[2].line, -3);
  usable->progressTimes[1] = g_FrameTimer.gameTime - 3.0;
  view.worldTexts.clear();
  c->DrawHud(view);
  EXPECT_EQ(view.worldTexts[2].text, "Progress: 0.0 s");  // passed: 0
}

TEST_F(CharacterDebug, TheObjectTheLocalPlayerLooksAtIsHighlighted) {
  DvCharacter* c = Local();
  EngineEntity* sign = Usable("sign", BaseEntity::s_class, Vec3(2, 0, 0));
  EngineEntity* post = Usable("sign", BaseEntity::s_class, Vec3(-2, 0, 0));
  EngineEntity* truck = Usable("truck", Car::s_class, Vec3(0, 0, 2));
  c->Update(kDt, g_FrameTimer.gameTime);
  InteractionUserComponent* user = InteractionUserComponentType::Get(c);
  ASSERT_NE(user, nullptr);
  // The cases run in order on one character, so they also cover the changes: moving from one
  // object to another, dropping the highlight for a car or for no target, and taking it up again.
  struct Case {
    EngineEntity* target;
    EntityHandle highlighted;
  } cases[] = {
      {sign, sign->Handle()},     {post, post->Handle()}, {truck, kNoEntityHandle},  // a car is not highlighted
      {nullptr, kNoEntityHandle}, {sign, sign->Handle()},
  };
  for (const Case& k : cases) {
    user->found = k.target ? k.target->Handle() : kNoEntityHandle;
    c->Update(kDt, g_FrameTimer.gameTime);
    EXPECT_EQ(c->m_highlighted, k.highlighted);
  }
  // Another player's character highlights nothing, and the local one drops its highlight when it
  // loses its player.
  DvCharacter* other = Spawn("mob", Vec3(6, 0, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(other, 4));
  // The first Update creates the interaction record that the next line writes to; the second one
  // is where a highlight would be set.
  other->Update(kDt, g_FrameTimer.gameTime);
  InteractionUserComponentType::Get(other)->found = post->Handle();
  other->Update(kDt, g_FrameTimer.gameTime);
  EXPECT_EQ(other->m_highlighted, kNoEntityHandle);
  // `found` still names the sign here, so the highlight goes away because of the lost player index
  // and not for lack of a target.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, -1));
  c->Update(kDt, g_FrameTimer.gameTime);
  EXPECT_EQ(c->m_highlighted, kNoEntityHandle);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterDebug_test
