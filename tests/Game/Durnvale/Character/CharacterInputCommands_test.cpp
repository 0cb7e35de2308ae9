// The on-foot character's input commands and commands: bits with the later of two opposite keys, a
// client's commands as message 161, a local game's applied at once, the mode toggle, and message 161
// on the server going to the slot's character.
#include "Game/Durnvale/Character/CharacterInputCommands.h"

#include <gtest/gtest.h>

#include "../CharacterFixture.h"
#include "../../Network/FakeNetworkSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Durnvale/Player/InputCommands.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Network/GameMessages.h"

namespace Game_Durnvale_Character_CharacterInputCommands_test {
namespace {

using namespace CharacterInputCommands;

class CharacterCommands : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Define("{ mob = { health = 100, damageable = true, physics = { mass = 50 } } }", {"mob"});
    DvCharacterController::ResetAll();
    InputCommands::SetLocalSlotQuery([] { return 2; });
    InputCommands::SetCursorShownQuery([] { return false; });
    Register();
  }
  void TearDown() override {
    InputCommands::SetLocalSlotQuery(nullptr);
    InputCommands::SetCursorShownQuery(nullptr);
    PlayerControl::Reset();
    DvCharacterController::ResetAll();
    CharacterFixture::TearDown();
  }
  static void Key(const char* line) {
    CmdSystem::ExecuteLine(line, InputCommands::MakeContext(InputCommands::kSourceKey, false));
  }
  DvCharacterController& c() { return DvCharacterController::ForSlot(2); }
};

TEST_F(CharacterCommands, KeysSetTheirBitsAndAClientSendsItsCommands) {
  Key("+character_forward");
  Key("+character_backward");
  EXPECT_EQ(c().inputBits & (kForward | kBackward | kForwardLast), kForward | kBackward);
  Key("-character_backward");
  Key("+character_sprint");
  EXPECT_EQ(c().inputBits & (kForward | kBackward | kSprint), kForward | kSprint);
  FakeNetworkSystem net(false);
  Key("character_jump");
  Key("character_selectHeavyWeapon");
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{GameMessages::kPlayerCommand, 2, 1}));
  EXPECT_EQ(net.sent[1].bytes, (std::vector<u8>{GameMessages::kPlayerCommand, 2, 8}));
  EXPECT_EQ(net.sent[0].reliability, u32(kNetReliableOrdered));
}

TEST_F(CharacterCommands, TheServerGivesACommandToTheSlotsCharacter) {
  DvCharacter* walker = Spawn("mob");
  ASSERT_NE(walker, nullptr);
  PlayerControl::SetPlayerControlledEntity(2, Game::MakeEntityReference(walker));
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
  BitStream back(toggle, 1);
  PlayerCommandHandler(2, back);
  EXPECT_EQ(c().controlState.mode, 0u);
  // A local game applies at once: no network, no message.
  c().SendCommand(9);
  EXPECT_EQ(c().controlState.mode, 1u);
}

}  // namespace
}  // namespace Game_Durnvale_Character_CharacterInputCommands_test
