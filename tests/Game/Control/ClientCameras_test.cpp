// Client cameras: who receives which camera under the two variables, and a record read from a peer
// that names a slot past 31; the character control's values from a peer held to their ranges.
#include "Game/Control/ClientCameras.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Control/DvCharacterControlState.h"
#include "Game/Entity/GameModuleConsole.h"

namespace Game_Control_ClientCameras_test {
namespace {

TEST(ClientCameras, WhoReceivesWhichCamera) {
  ClientCameras cams;
  cams.At(2).targetSlot = 5;  // client 2 follows player 5
  cams.At(5).targetSlot = 5;
  struct Case {
    const char* all;
    const char* spectator;
    u32 slot, client;
    bool skip;
  } cases[] = {
      {"0", "0", 5, 2, true},   // by default nothing is sent
      {"1", "0", 5, 5, false},  // everything to everyone
      {"0", "1", 5, 2, false},  // the follower gets the followed camera
      {"0", "1", 6, 2, true},   // and no other
      {"0", "1", 5, 5, true},   // never one's own
  };
  for (const Case& k : cases) {
    net_svSyncClientCamera.SetString(k.all);
    ClientCamera_SyncSpectatorCamera.SetString(k.spectator);
    EXPECT_EQ(cams.SkipFor(k.slot, k.client), k.skip) << k.all << k.spectator << k.slot << k.client;
  }
  net_svSyncClientCamera.SetString("0");
  ClientCamera_SyncSpectatorCamera.SetString("0");
}

TEST(ClientCameras, ARecordTravelsAndASlotPast31IsRefused) {
  ClientCameraRecord a;
  a.position = Vec3(10, 2, -3);
  a.viewDirection = Vec3(0, 0, -1);
  a.targetSlot = 7;
  a.flag = true;
  BitStream copy, out;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  a.Write(w);
  BitStream copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &out);
  ClientCameraRecord b;
  ASSERT_TRUE(b.Read(r, 3.0));
  EXPECT_EQ(b.targetSlot, 7u);
  EXPECT_TRUE(b.flag);
  EXPECT_NEAR(b.position.x, 10.0f, 0.01f);
  EXPECT_NEAR(b.viewDirection.z, -1.0f, 0.01f);
  EXPECT_EQ(b.receiveTime, 3.0);

  BitStream evil;
  evil.Write64(0);
  evil.WriteUInt32(0);
  evil.WriteU8(32);
  evil.WriteBool(false);
  BitStream copy3;
  BitStreamDelta e(nullptr, &copy3, nullptr, &evil);
  ClientCameraRecord c;
  c.targetSlot = 4;
  EXPECT_FALSE(c.Read(e, 1.0));
  EXPECT_TRUE(e.failed);
  EXPECT_EQ(c.targetSlot, 4u) << "nothing changes";
}

TEST(CharacterControlWire, APeersValuesAreHeldToTheirRanges) {
  DvCharacterControlState in;
  in.forward = 1.0f;
  in.strafe = -1.0f;
  in.cameraYaw = 180.0f;
  in.aimPoint = Vec3(100, 5, -40);
  BitStream copy, out;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  in.Write(w);
  BitStream copy2;
  BitStreamDelta r(nullptr, &copy2, nullptr, &out);
  DvCharacterControlState back;
  back.Read(r);
  EXPECT_EQ(back.forward, 1.0f);
  EXPECT_EQ(back.strafe, -1.0f);
  EXPECT_EQ(back.cameraYaw, 180.0f);
  EXPECT_NEAR(back.aimPoint.x, 100.0f, 0.05f);
  EXPECT_NEAR(back.aimPoint.z, -40.0f, 0.05f);
  // Bytes 255 for both axes: read as 1, not 1.0079.
  BitStream evil;
  evil.WriteBool(false);
  evil.WriteU8(255);
  evil.WriteU8(255);
  evil.WriteU16(65535);
  evil.WriteU16(65535);
  evil.Write64(~0ull);
  for (int i = 0; i < 6; ++i) evil.WriteBool(false);
  BitStream copy3;
  BitStreamDelta e(nullptr, &copy3, nullptr, &evil);
  DvCharacterControlState c;
  c.Read(e);
  EXPECT_EQ(c.forward, 1.0f);
  EXPECT_EQ(c.strafe, 1.0f);
  EXPECT_LE(c.cameraYaw, 180.0f);
  EXPECT_LE(c.cameraPitch, 90.0f);
  EXPECT_TRUE(std::isfinite(c.aimPoint.x) && std::isfinite(c.aimPoint.y) && std::isfinite(c.aimPoint.z));
}

}  // namespace
}  // namespace Game_Control_ClientCameras_test
