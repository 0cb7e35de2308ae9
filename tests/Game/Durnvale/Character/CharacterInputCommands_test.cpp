// The on-foot character's input commands and commands: bits with the later of two opposite keys, a
// client's commands as message 161, a local game's applied at once, the mode toggle, and message 161
// on the server going to the slot's character.
#include "Game/Durnvale/Character/CharacterInputCommands.h"

#include <gtest/gtest.h>

#include <string>

#include "../CharacterFixture.h"
#include "../../Network/FakeNetworkSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Input/GamepadPads.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Control/CarController.h"
#include "Game/Control/InputCommands.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Network/GameMessages.h"

namespace Game_Durnvale_Character_CharacterInputCommands_test {
namespace {

using namespace CharacterInputCommands;

// Tests of the path from a key or pad to a character. Slot 2 is the local player: Key runs a
// console line as if a key had sent it, the commands change slot 2's DvCharacterController, and
// the tests read its inputBits or controlState back. A test that wants messages makes a
// FakeNetworkSystem, which takes effect just by existing; without one, SendCommand applies the
// command on the spot.
class CharacterCommands : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    ASSERT_EQ(Run("Def = { mob = { health = 100, damageable = true, physics = { mass = 50 } }, "
                  "armed = { health = 100, weapons = { 'rifle', 'pistol', 'rocket' } }, "
                  "rifle = { slot_type = 'Primary' }, pistol = { slot_type = 'Secondary' }, "
                  "rocket = { slot_type = 'Heavy' } }"),
              "ok");
    AddDefs({"rifle", "pistol", "rocket"}, &DvCharacterWeapon::s_class);
    AddDefs({"mob", "armed"}, &DvCharacter::s_class);
    // Controllers are found by slot through a static call, so their state outlives a test. They
    // are reset here and again in TearDown, so that no held key or mode leaks from one test into
    // the next.
    DvCharacterController::ResetAll();
    // This answer is the slot whose controller the key commands change, and it is the second byte
    // of the messages checked below.
    InputCommands::SetLocalSlotQuery([] { return 2; });
    InputCommands::SetCursorShownQuery([] { return false; });
    Register();
  }
  void TearDown() override {
    // The queries are set through static functions and would stay in force after this fixture, so
    // both are taken out again.
    InputCommands::SetLocalSlotQuery(nullptr);
    InputCommands::SetCursorShownQuery(nullptr);
    PlayerControl::Reset();
    DvCharacterController::ResetAll();
    CharacterFixture::TearDown();
  }
  // The line goes through the real command system with a key as its source, so the commands put in
  // by Register() are tested by name, including the + and - forms for press and release.
  static void Key(const char* line) {
    CmdSystem::ExecuteLine(line, InputCommands::MakeContext(InputCommands::kSourceKey, false));
  }
  DvCharacterController& c() { return DvCharacterController::ForSlot(2); }
};

TEST_F(CharacterCommands, KeysSetTheirBitsAndAClientSendsItsCommands) {
  Key("+character_forward");
  Key("+character_backward");
  // The mask includes kForwardLast, so this equality also proves that bit clear: backward was
  // pressed last, and a tie would go to it.
  EXPECT_EQ(c().inputBits & (kForward | kBackward | kForwardLast), kForward | kBackward);
  Key("-character_backward");
  Key("+character_sprint");
  EXPECT_EQ(c().inputBits & (kForward | kBackward | kSprint), kForward | kSprint);
  // Made only after the movement keys. From here on a command leaves as a message, while the held
  // keys above only changed bits.
  FakeNetworkSystem net(false);
  Key("character_jump");
  Key("character_selectHeavyWeapon");
  ASSERT_EQ(net.sent.size(), 2u);
  // The bytes are the message id, the sender's slot 2 and the command number: 1 for the jump here,
  // 8 for the heavy weapon below.
  EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{GameMessages::kPlayerCommand, 2, 1}));
  EXPECT_EQ(net.sent[1].bytes, (std::vector<u8>{GameMessages::kPlayerCommand, 2, 8}));
  EXPECT_EQ(net.sent[0].reliability, u32(kNetReliableOrdered));
}

TEST_F(CharacterCommands, TheServerGivesACommandToTheSlotsCharacter) {
  DvCharacter* walker = Spawn("mob");
  ASSERT_NE(walker, nullptr);
  // The handler is given a slot, not an entity. This binding is what leads it from slot 2 to the
  // walker.
  PlayerControl::SetPlayerControlledEntity(2, Game::MakeEntityReference(walker));
  // The stream holds the command number alone; the slot is passed to the handler as an argument.
  // Command 9 flips the mode, here from 0 to 1.
  u8 toggle[] = {9};
  BitStream s(toggle, 1);
  PlayerCommandHandler(2, s);
  EXPECT_EQ(c().controlState.mode, 1u);
  // In the editor's mode the weapon commands do nothing; the toggle still works.
  const i32 active = walker->m_activeWeapon;
  u8 weapon[] = {7};
  BitStream w(weapon, 1);
  PlayerCommandHandler(2, w);
  EXPECT_EQ(walker->m_activeWeapon, active);
  // A new stream over the same byte, because the handler has already read the first one.
  BitStream back(toggle, 1);
  PlayerCommandHandler(2, back);
  EXPECT_EQ(c().controlState.mode, 0u);
  // A local game applies at once: no network, no message.
  c().SendCommand(9);
  EXPECT_EQ(c().controlState.mode, 1u);
}

// The local controller over a spawned character.
class CharacterInput : public CharacterCommands {
 protected:
  // The base set-up resets all controllers, so the character's handle must be stored after it. It
  // is written straight into the controller, without PlayerControl.
  void SetUp() override {
    CharacterCommands::SetUp();
    walker = Spawn("mob");
    ASSERT_NE(walker, nullptr);
    c().character = walker->Handle();
  }
  void TearDown() override {
    // The camera service is shared by the whole process. A callback left in it would go on
    // steering the facing in later tests.
    CarControlServices().cameraAim = nullptr;
    CharacterCommands::TearDown();
  }
  DvCharacter* walker = nullptr;
};

TEST_F(CharacterInput, OppositeKeysGiveTheAxisByTheirTieBit) {
  struct Case {
    const char* keys;
    f32 forward, strafe;
  } cases[] = {
      {"+character_forward;+character_backward", -1.0f, 0.0f},  // the later press wins
      {"+character_backward;+character_forward", 1.0f, 0.0f},
      {"+character_forward;+character_backward;-character_backward", 1.0f, 0.0f},
      {"+character_left;+character_right", 0.0f, 1.0f},
      {"+character_right;+character_left", 0.0f, -1.0f},
      {"+character_left", 0.0f, -1.0f},
  };
  for (const Case& k : cases) {
    // Drops the keys still held from the case before, which would otherwise join in this one's
    // ties.
    c().inputBits = 0;
    std::string keys = k.keys;
    // Runs the keys one by one, in order, since the order decides the tie. For
    // "+character_left;+character_right" the first pass finds the separator at 15 and runs the
    // left key, then starts at 16, finds no other, runs the rest and ends the loop with npos.
    for (size_t at = 0; at != std::string::npos;) {
      const size_t end = keys.find(';', at);
      Key(keys.substr(at, end == std::string::npos ? end : end - at).c_str());
      at = end == std::string::npos ? end : end + 1;
    }
    c().UpdateFromInput(nullptr);
    EXPECT_EQ(c().controlState.forward, k.forward) << k.keys;
    EXPECT_EQ(c().controlState.strafe, k.strafe) << k.keys;
  }
  Key("+character_sprint");
  Key("+character_crouching");
  c().UpdateFromInput(nullptr);
  EXPECT_TRUE(c().controlState.sprint);
  EXPECT_TRUE(c().controlState.crouch);
  EXPECT_FALSE(c().controlState.use);
  // Without a character the state goes back to rest.
  c().character = kNoEntityHandle;
  // The left key from the last case and the sprint key are still held in inputBits, so the zero
  // and the false below come from the missing character and not from released keys.
  c().UpdateFromInput(nullptr);
  EXPECT_EQ(c().controlState.strafe, 0.0f);
  EXPECT_FALSE(c().controlState.sprint);
}

TEST_F(CharacterInput, TheStickMovesWhereNoKeyDoes) {
  const struct {
    f32 in, out;
  } shape[] = {{0.2f, 0.0f}, {0.6f, 0.5f}, {1.0f, 1.0f}, {-0.6f, -0.5f}, {0.1f, 0.0f}};
  // The values fit a dead zone of 0.2 with the rest stretched over the full range and the sign
  // kept: 0.6 gives (0.6 - 0.2) / 0.8 = 0.5.
  for (const auto& k : shape) EXPECT_NEAR(DvCharacterController::ShapeStick(k.in), k.out, 1e-6f) << k.in;
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  pad.lxRaw = 0.6f;
  pad.lyRaw = -1.0f;
  c().UpdateFromInput(&pad);
  // The stick's values pass through the same shaping: -1.0 stays -1.0 on the forward axis, and 0.6
  // becomes a strafe of 0.5.
  EXPECT_NEAR(c().controlState.forward, -1.0f, 1e-6f);
  EXPECT_NEAR(c().controlState.strafe, 0.5f, 1e-6f);
  Key("+character_forward");  // the key wins on its own axis only
  c().UpdateFromInput(&pad);
  EXPECT_EQ(c().controlState.forward, 1.0f);
  EXPECT_NEAR(c().controlState.strafe, 0.5f, 1e-6f);
}

TEST_F(CharacterInput, OnlyAFreshTriggerPressSendsTheFirePress) {
  FakeNetworkSystem net(false);
  GamepadState pad;
  pad.provider = GamepadState::PROVIDER_XINPUT;
  // The buttons are a bit mask indexed by the PAD_ constants, so each assignment below replaces
  // the whole set of held buttons.
  pad.buttons = 1u << PAD_RT;
  // The pad turns usable with the trigger already down: fire is held, no press.
  c().UpdateFromInput(&pad);
  EXPECT_TRUE(c().controlState.fire);
  EXPECT_TRUE(net.sent.empty());
  // The right trigger is up in this update. Without this step the next one would see it held, not
  // newly pressed, and would send nothing.
  pad.buttons = 1u << PAD_LT;
  c().UpdateFromInput(&pad);
  EXPECT_TRUE(c().controlState.aim);
  EXPECT_FALSE(c().controlState.fire);
  pad.buttons = (1u << PAD_LT) | (1u << PAD_RT);
  c().UpdateFromInput(&pad);
  ASSERT_EQ(net.sent.size(), 1u);
  // Command number 0 is the fire press, sent for slot 2.
  EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{GameMessages::kPlayerCommand, 2, 0}));
  c().UpdateFromInput(&pad);  // held: no second press
  EXPECT_EQ(net.sent.size(), 1u);
}

TEST_F(CharacterInput, TheCameraGivesTheFacingAndTheOwnViewTheAim) {
  // Static so that the lambda can read it without a capture, and so that the test can change the
  // camera's answer between updates.
  static bool s_ownSlot = true;
  CarControlServices().cameraAim = [](u32, CarCameraAim& out) {
    out.mainView = true;
    out.active = s_ownSlot;
    out.position = Vec3(0, 0, 0);
    out.target = Vec3(-1, 1, 0);
    out.aimPoint = Vec3(5, 6, 7);
    return true;
  };
  c().UpdateFromInput(nullptr);
  EXPECT_TRUE(c().controlState.yawRequest);
  // The view runs from the origin to (-1, 1, 0): a rise of 1 over a level distance of 1 is a pitch
  // of 45 degrees, and looking along -x is a yaw of 90.
  EXPECT_NEAR(c().controlState.cameraYaw, 90.0f, 1e-4f);
  EXPECT_NEAR(c().controlState.cameraPitch, 45.0f, 1e-4f);
  EXPECT_EQ(c().controlState.aimPoint, Vec3(5, 6, 7));
  // Viewing another slot: the facing follows, the aim point stays.
  s_ownSlot = false;
  // A value the camera never gives. Had the update still copied the aim point, it would read (5,
  // 6, 7) below.
  c().controlState.aimPoint = Vec3(1, 1, 1);
  c().UpdateFromInput(nullptr);
  EXPECT_EQ(c().controlState.aimPoint, Vec3(1, 1, 1));
  // The static keeps its value after the test, so it is put back for a repeated run in the same
  // process.
  s_ownSlot = true;
}

TEST_F(CharacterInput, WeaponStepsWrapSkipTheDeadAndZoomAScope) {
  DvCharacter* armed = Spawn("armed");
  ASSERT_NE(armed, nullptr);
  ASSERT_EQ(armed->m_weaponHandles.Size(), 3u);
  c().character = armed->Handle();
  // The dead weapon's place stays in the list, so the other two keep the indices 1 and 2.
  armed->WeaponAt(0)->Remove();
  ASSERT_TRUE(armed->SelectWeapon(2));
  // One step up from 2 wraps to 0, which is dead, so the step goes on to 1.
  Key("character_changeWeaponUp");  // [dead, A, B] with B out: A
  EXPECT_EQ(armed->m_activeWeapon, 1);
  Key("character_changeWeaponDown");  // back past the dead one to B
  EXPECT_EQ(armed->m_activeWeapon, 2);
  // Aiming a scoped weapon flips its zoom and keeps the weapon.
  DvCharacterWeaponScope& scope = armed->WeaponAt(2)->m_scope;
  // The scope starts at zoom 2, with 2 and 4 as its two levels.
  scope = {true, 2.0f, 4.0f, 2.0f};
  c().controlState.aim = true;
  Key("character_changeWeaponUp");
  EXPECT_EQ(scope.currentZoom, 4.0f);
  // A second step up stays at 4: unlike the weapon steps, the zoom does not wrap.
  Key("character_changeWeaponUp");
  EXPECT_EQ(scope.currentZoom, 4.0f);
  Key("character_changeWeaponDown");
  EXPECT_EQ(scope.currentZoom, 2.0f);
  EXPECT_EQ(armed->m_activeWeapon, 2);
  // The sprint toggle latches the character's sprint request.
  c().SendCommand(4);
  EXPECT_TRUE(armed->m_sprintToggled);
  c().SendCommand(4);
  EXPECT_FALSE(armed->m_sprintToggled);
}

TEST_F(CharacterInput, TheServerPushesEachPlayersStateToItsCharacter) {
  PlayerControl::SetPlayerControlledEntity(2, Game::MakeEntityReference(walker));
  c().controlState.forward = 0.5f;
  c().controlState.sprint = true;
  // The server's pass, with -1 for no local player: the state set by hand above is handed to the
  // character bound to slot 2.
  UpdateCharacterControl(true, false, -1, nullptr);
  EXPECT_EQ(walker->m_control.forward, 0.5f);
  EXPECT_TRUE(walker->m_control.sprint);
  // A client reads its local input and pushes nothing itself.
  Key("+character_backward");
  UpdateCharacterControl(false, true, 2, nullptr);
  EXPECT_EQ(c().controlState.forward, -1.0f);
  // The controller now says -1 while the walker keeps the server pass's 0.5, which shows that the
  // client's pass left the character alone.
  EXPECT_EQ(walker->m_control.forward, 0.5f);
}

}  // namespace
}  // namespace Game_Durnvale_Character_CharacterInputCommands_test
