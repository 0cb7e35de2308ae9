// A part's sockets (rows from the model's bones, mounting through equipping, freeing when the part is
// gone, the blocked test, the network block and the destroy), in-battle equipping (placement,
// orientation and weapon-group keys, brawl slots, the failures) and socket parts of a design.
#include <cfloat>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarCameraCorrections.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Car/CarScriptState.h"
#include "Game/Car/PartSocketsComponent.h"
#include "Game/Car/TrackAnimComponent.h"
#include "Game/Car/Services/CarMobScale.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Entity/GameModuleConsole.h"
#include "GameShared/MobScaleSettings.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Car_CarEquip_test {
namespace carequip_test {

using car_test::CarFixture;

// A part whose camera correction applies in the modes the test gives it, per slot.
class CorrectingPart : public CarPart {
 public:
  static ClassDescriptor s_class;
  CorrectingPart() { SetClass(&s_class); }
  i32 GetCameraCorrectionMode(u32 slot) const override { return slot < 2 ? modes[slot] : 0; }
  i32 modes[2] = {};
};
DURN_RTTI_CLASS(CorrectingPart, CarPart);

// A part whose cooldown the test switches.
class CoolingPart : public CarPart {
 public:
  static ClassDescriptor s_class;
  CoolingPart() { SetClass(&s_class); }
  bool IsCoolingDown() const override { return cooling; }
  bool cooling = false;
};
DURN_RTTI_CLASS(CoolingPart, CarPart);
using car_test::InverseBindAt;

const char* const kExtraDefs =
    "  SocketFrame = { class = \"CarPart\", cargo_holder = true, cargo_capacity = 12, physics = { mass = 100 } },\n"
    "  HugeHolder = { class = \"CarPart\", cargo_holder = true, cargo_capacity = 500 },\n"
    "  NoHolder = { class = \"CarPart\", cargo_capacity = 12 },\n"
    "  SocketWheel = { class = \"CarPart\", health = 50 },\n"
    "  Rot0 = { class = \"CarPart\", brawl_equip_rot = 0 },\n"
    "  RotNeg = { class = \"CarPart\", brawl_equip_rot = -3 },\n"
    "  Rot24 = { class = \"CarPart\", brawl_equip_rot = 24 },\n"
    "  Rot5 = { class = \"CarPart\", brawl_equip_rot = 5 },\n"
    "  Group12 = { class = \"CarPart\", brawl_weapon_group = 12 },\n"
    "  BrawlGun = { class = \"CarPart\", brawl_equip_pos = vec(0.0002, 1, -2), brawl_equip_effect_time = 3 },\n"
    "  BrawlSaw = { class = \"CarPart\", brawl_equip_pos = vec(1, 1, 1) },\n"
    "  Tracky = { class = \"CarPart\", idle_uv_speed = 0, attack_uv_speed = 2 },\n"
    "  Scrolling = { class = \"CarPart\", idle_uv_speed = 0.5 },\n"
    "  CamA = { class = \"CorrectingPart\", car_camera_correction_x = 0.5, car_camera_correction_yaw = 2 },\n"
    "  CamB = { class = \"CorrectingPart\", car_camera_correction_x = -0.8, car_camera_correction_yaw = -2,\n"
    "           car_camera_correction_pitch = 1 },\n"
    "  CamNone = { class = \"CorrectingPart\" },\n"
    "  CoolingTrack = { class = \"CoolingPart\", idle_uv_speed = 0.5, cooldown_uv_speed = 4 },\n"
    "  CoolingIdle = { class = \"CoolingPart\", idle_uv_speed = 0.5 },\n";

int MakeVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(lua_tonumber(L, 1)), static_cast<f32>(lua_tonumber(L, 2)),
                                      static_cast<f32>(lua_tonumber(L, 3))));
  return 1;
}

// A frame with the given Y and Z axes at `at` (rows X, Y, Z, translation), and a bone standing so.
Matrix4 Frame(const Vec3& y, const Vec3& z, const Vec3& at) {
  return Matrix4(Vec4(Cross(y, z), 0.0f), Vec4(y, 0.0f), Vec4(z, 0.0f), Vec4(at, 1.0f));
}
Matrix4 InverseBindFrame(const Vec3& y, const Vec3& z, const Vec3& at) { return Matrix4::Inverse(Frame(y, z, at)); }

class CarEquip : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    defs.insert(defs.rfind('}'), kExtraDefs);
    defs += "\nMobDef = { Grunt = { damage_scale = -2, health_scale = 0 }, Brute = { damage_scale = 2, health_scale = 3 },"
            " Loner = { damage_scale = 1, health_scale = 1, ignore_pve_mob_scale = true } }\n";
    Put("gamedata/def/main.lua", defs.c_str());
    // The definitions write three floats as vec(x, y, z).
    ASSERT_NE(ScriptSystem::GetState(), nullptr);
    lua_register(ScriptSystem::GetState(), "vec", &MakeVec3);
    Rtti::RegisterClass(&CorrectingPart::s_class);
    Rtti::RegisterClass(&CoolingPart::s_class);
    StartYard();
    // The socket frame: wheel sockets 01 (right), 03 (left) and 08 (never looked for), one pointing
    // down, a weapon socket on top and cargo sockets 01 to 13.
    AddBone(m_frame, "root", Vec3());
    // A wheel socket's axis (its bone's Y) is the axle: out to the side.
    AddFrameBone("wheel_socket_01", Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0));
    AddFrameBone("wheel_socket_03", Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(-1, 0, 0));
    AddBone(m_frame, "wheel_socket_08", Vec3(0, 0, 1));
    AddFrameBone("wheel_socket_02", Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1));
    AddBone(m_frame, "weapon_socket_01", Vec3(0, 1, 0));
    char name[32];
    for (u32 i = 13; i >= 1; --i) {  // reverse file order: the rows still follow the names
      std::snprintf(name, sizeof(name), i <= 9 ? "cargo_socket_0%u" : "cargo_socket_%u", i);
      AddBone(m_frame, name, Vec3(0, 0.5f, 0.1f * static_cast<f32>(i)));
    }
  }

  // A car with a cabin and the socket frame, its sockets made.
  Car* CarWithFrame(const Vec3& at, CarPart*& frame) {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    frame = AsCarPart(Make("SocketFrame", At(at + Vec3(0, 1, 0)), &m_frame));
    EXPECT_NE(frame, nullptr);
    if (!frame) return nullptr;
    EXPECT_TRUE(car->AddPart(frame));
    EXPECT_NE(GetOrCreatePartSockets(*frame), nullptr);
    return car;
  }
  Car* BareCar(const Vec3& at) {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    if (car) {
      EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    }
    return car;
  }
  i32 Bone(const char* name) const { return m_frame.FindBone(NameTable::Intern(name)); }
  void AddFrameBone(const char* name, const Vec3& y, const Vec3& z, const Vec3& at) {
    m_frame.boneNames.PushBack(NameTable::Intern(name));
    m_frame.inverseBind.PushBack(InverseBindFrame(y, z, at));
  }

 public:
  void Keep(EngineEntity& e) { m_modelled.push_back(e.Handle()); }
  RenderModel m_frame;
};

TEST_F(CarEquip, SocketRowsFollowTheBoneNamesAndTheCargoCapacity) {
  CarPart* frame = nullptr;
  Car* car = CarWithFrame(Vec3(0, 1, 0), frame);
  ASSERT_NE(car, nullptr);
  const PartSocketsComponent* s = PartSocketsComponentType::Get(frame);
  ASSERT_NE(s, nullptr);
  // Wheels 01, 02, 03 in name order; 08 is never looked for.
  ASSERT_EQ(s->SocketCount(kSocketRowWheel), 3u);
  EXPECT_EQ(s->Socket(kSocketRowWheel, 0)->bone, Bone("wheel_socket_01"));
  EXPECT_EQ(s->Socket(kSocketRowWheel, 1)->bone, Bone("wheel_socket_02"));
  EXPECT_EQ(s->Socket(kSocketRowWheel, 2)->bone, Bone("wheel_socket_03"));
  ASSERT_EQ(s->SocketCount(kSocketRowWeapon), 1u);
  EXPECT_EQ(s->Socket(kSocketRowWeapon, 0)->kind, 0);
  // A capacity of 12 tries 01..09 and 10..12: cargo_socket_13 stays out.
  ASSERT_EQ(s->SocketCount(kSocketRowCargo), 12u);
  EXPECT_EQ(s->Socket(kSocketRowCargo, 0)->bone, Bone("cargo_socket_01"));
  EXPECT_EQ(s->Socket(kSocketRowCargo, 9)->bone, Bone("cargo_socket_10"));
  EXPECT_EQ(s->Socket(kSocketRowCargo, 11)->bone, Bone("cargo_socket_12"));
  for (u32 i = 0; i < 12; ++i) EXPECT_EQ(s->Socket(kSocketRowCargo, i)->kind, 2);
  EXPECT_FALSE(s->IsSocketFree(kSocketRowWheel, 3));  // outside the row
  EXPECT_EQ(s->GetSocketEntity(kSocketRowCargo, 12), nullptr);
  EXPECT_TRUE(s->IsSocketFree(kSocketRowCargo, 11));

  // Not a holder: no cargo; an oversized capacity is cut with an ERROR; no model: no sockets.
  LogCapture log;
  EngineEntity* plain = Make("NoHolder", At(Vec3(5, 1, 0)), &m_frame);
  EngineEntity* huge = Make("HugeHolder", At(Vec3(5, 1, 0)), &m_frame);
  EngineEntity* bare = Make("NoHolder", At(Vec3(5, 1, 0)), nullptr);
  EXPECT_EQ(GetOrCreatePartSockets(*plain)->SocketCount(kSocketRowCargo), 0u);
  EXPECT_EQ(GetOrCreatePartSockets(*huge)->SocketCount(kSocketRowCargo), 13u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "asks for 500 cargo sockets"));
  for (u32 r = 0; r < kSocketRowCount; ++r) EXPECT_EQ(GetOrCreatePartSockets(*bare)->SocketCount(r), 0u);
  // A model that arrives later (a background load) gives the rows at the next refresh.
  CarPart* late = AsCarPart(Make("SocketFrame", At(Vec3(0, 2, 0)), nullptr));
  ASSERT_TRUE(late && car->AddPart(late));
  PartSocketsComponent* ls = GetOrCreatePartSockets(*late);
  EXPECT_EQ(ls->SocketCount(kSocketRowWheel), 0u);
  late->m_renderModel = &m_frame;
  Keep(*late);
  car->RefreshPartSockets();
  EXPECT_EQ(ls->SocketCount(kSocketRowWheel), 3u);
  EXPECT_EQ(car->m_cargoSocketCount, 24u);  // twelve on each frame
}

TEST_F(CarEquip, AMountedPartHoldsItsSocketUntilItIsGone) {
  CarPart* frame = nullptr;
  Car* car = CarWithFrame(Vec3(0, 1, 0), frame);
  ASSERT_NE(car, nullptr);
  PartSocketsComponent* s = PartSocketsComponentType::Get(frame);
  const u32 before = car->PartCount();
  CarPart* right = s->MountInSocket(kSocketRowWheel, SharedString(StringView("SocketWheel")), 0);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(car->PartCount(), before + 1);
  EXPECT_TRUE(car->HasPart(right));
  EXPECT_EQ(right->Parent(), car);
  EXPECT_FALSE(s->IsSocketFree(kSocketRowWheel, 0));
  EXPECT_EQ(s->GetSocketEntity(kSocketRowWheel, 0), right);
  EXPECT_STREQ(s->Socket(kSocketRowWheel, 0)->item.c_str(), "SocketWheel");
  EXPECT_TRUE(s->HoldsEntity(right));
  // Placed at the bone, mirrored on the car's right side only.
  const Vec3 at = right->GetTransform().position;
  EXPECT_NEAR(at.x, 1.0f, 1e-4f);
  EXPECT_NEAR(at.y, 2.0f, 1e-4f);
  EXPECT_LT(right->GetLocalTransform().scale.x, 0.0f);
  CarPart* left = s->MountInSocket(kSocketRowWheel, SharedString(StringView("SocketWheel")), 2);
  ASSERT_NE(left, nullptr);
  EXPECT_GT(left->GetLocalTransform().scale.x, 0.0f);
  // Occupied: nothing, no message.
  LogCapture log;
  EXPECT_EQ(s->MountInSocket(kSocketRowWheel, SharedString(StringView("SocketWheel")), 0), nullptr);
  EXPECT_TRUE(log.lines.empty());
  // The part goes: free at once, the item name cleared by the next refresh.
  right->Remove();
  EXPECT_TRUE(s->IsSocketFree(kSocketRowWheel, 0));
  EXPECT_STREQ(s->Socket(kSocketRowWheel, 0)->item.c_str(), "SocketWheel");
  car->RefreshPartSockets();
  EXPECT_TRUE(s->Socket(kSocketRowWheel, 0)->item.Empty());
  EXPECT_EQ(s->Socket(kSocketRowWheel, 0)->mounted.index, -1);
  EXPECT_EQ(car->m_cargoSocketCount, 12u);
  // Unmounting takes the part off the car.
  s->UnmountFromSocket(kSocketRowWheel, 2);
  EXPECT_FALSE(car->HasPart(left));
  EXPECT_TRUE(s->IsSocketFree(kSocketRowWheel, 2));
  EXPECT_TRUE(s->Socket(kSocketRowWheel, 2)->item.Empty());
}

TEST_F(CarEquip, AWheelSocketPointingDownIsBlockedAndOthersAreNot) {
  CarPart* frame = nullptr;
  Car* car = CarWithFrame(Vec3(0, 1, 0), frame);
  ASSERT_NE(car, nullptr);
  car->RefreshPartSockets();
  const PartSocketsComponent* s = PartSocketsComponentType::Get(frame);
  EXPECT_FALSE(s->Socket(kSocketRowWheel, 0)->blocked);
  EXPECT_TRUE(s->Socket(kSocketRowWheel, 1)->blocked);  // its axis is the car's down, (0, -1, 0)
  EXPECT_FALSE(s->Socket(kSocketRowWheel, 2)->blocked);
  EXPECT_FALSE(s->Socket(kSocketRowWeapon, 0)->blocked);
}

TEST_F(CarEquip, FreeCargoSocketsTakeCargoInPartOrder) {
  CarPart* frame = nullptr;
  Car* car = CarWithFrame(Vec3(0, 1, 0), frame);
  ASSERT_NE(car, nullptr);
  u32 index = 99;
  EXPECT_EQ(car->FindFreeCargoSocket(&index), frame);
  EXPECT_EQ(index, 0u);
  ASSERT_NE(Gameplay().spawnCargo, nullptr);
  EngineEntity* cargo = Gameplay().spawnCargo(car, NameTable::Intern("SocketWheel"));
  ASSERT_NE(cargo, nullptr);
  EXPECT_TRUE(car->HasPart(cargo));
  EXPECT_EQ(car->FindFreeCargoSocket(&index), frame);
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(Gameplay().carHasFreeCargoSocket(car));
}

TEST_F(CarEquip, NetStateCarriesMountedIdsAndKeepsWhatTheModelHas) {
  CarPart* frame = nullptr;
  Car* car = CarWithFrame(Vec3(0, 1, 0), frame);
  ASSERT_NE(car, nullptr);
  PartSocketsComponent* s = PartSocketsComponentType::Get(frame);
  s->rows[kSocketRowWheel][1].mounted = Game::EntityReference{0, EntityList::LevelSerial(), 41};
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  s->WriteNetState(w);
  w.WriteVarUInt32(777);  // what follows the block
  // A reader whose model has one wheel socket and no weapon or cargo sockets.
  PartSocketsComponent reader;
  reader.entity = frame;
  reader.rows[kSocketRowWheel].Resize(1);
  reader.rows[kSocketRowWheel][0].mounted = Game::EntityReference{0, EntityList::LevelSerial(), 5};
  BitStream in(out.data, out.BytesUsed()), copy2;
  in.bitsUsed = out.bitsUsed;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  LogCapture log;
  ASSERT_TRUE(reader.ReadNetState(r));
  EXPECT_EQ(r.ReadVarUInt32(), 777u);  // every record consumed
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(reader.rows[kSocketRowWheel][0].mounted.index, -1);  // nothing mounted travels as 0
  EXPECT_TRUE(log.Has(LOG_ERROR, "more sockets than the model has"));
  // Said once per part.
  BitStream again(out.data, out.BytesUsed()), copy3;
  again.bitsUsed = out.bitsUsed;
  BitStreamDelta r2(nullptr, &copy3, nullptr, &again);
  log.lines.clear();
  ASSERT_TRUE(reader.ReadNetState(r2));
  EXPECT_TRUE(log.lines.empty());
  // The full reader takes the id of the second wheel socket.
  PartSocketsComponent full;
  full.entity = frame;
  for (u32 k = 0; k < kSocketRowCount; ++k) full.rows[k].Resize(s->rows[k].Size());
  BitStream in3(out.data, out.BytesUsed()), copy4;
  in3.bitsUsed = out.bitsUsed;
  BitStreamDelta r3(nullptr, &copy4, nullptr, &in3);
  ASSERT_TRUE(full.ReadNetState(r3));
  EXPECT_EQ(full.rows[kSocketRowWheel][1].mounted.index, 41);
  EXPECT_EQ(full.rows[kSocketRowWheel][0].mounted.index, -1);
  reader.entity = full.entity = nullptr;
  for (u32 k = 0; k < kSocketRowCount; ++k) reader.rows[k].Free(), full.rows[k].Free();
}

TEST_F(CarEquip, RemovingTheSocketsDestroysWhatIsMounted) {
  CarPart* frame = nullptr;
  Car* car = CarWithFrame(Vec3(0, 1, 0), frame);
  ASSERT_NE(car, nullptr);
  PartSocketsComponent* s = PartSocketsComponentType::Get(frame);
  CarPart* wheel = s->MountInSocket(kSocketRowWheel, SharedString(StringView("SocketWheel")), 0);
  ASSERT_NE(wheel, nullptr);
  HealthComponent* health = HealthComponentType::GetOrAdd(wheel);
  health->InitFromDef();
  wheel->m_setupFlags |= kEntityDamageable;
  car->OnPartWelded(*wheel);  // the car hears the death of a part that has health from its spawn
  ASSERT_GT(health->Health(), 0.0f);
  PartSocketsComponentType::Remove(frame);
  EXPECT_LE(HealthComponent::GetHealth(wheel), 0.0f);
  EXPECT_FALSE(car->HasPart(wheel));
}

TEST_F(CarEquip, EquippedPartsArePlacedInTheCarFrame) {
  Car* car = BareCar(Vec3(10, 1, 0));
  ASSERT_NE(car, nullptr);
  // On the car's origin: the placement is the origin; a point beside it keeps its offset.
  CarPart* atOrigin = car->EquipCarPart("Decor", "", Vec3(10, 1, 0), false);
  ASSERT_NE(atOrigin, nullptr);
  const Vec3 p = atOrigin->GetLocalTransform().position;
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(p.z, 0.0f);
  EXPECT_EQ(atOrigin->Parent(), car);
  EXPECT_EQ(GetEntityKepItem(atOrigin).name, NameTable::Intern("Decor"));
  CarPart* beside = car->EquipCarPart("Decor", "", Vec3(10.0003f, 2, -1), false);
  ASSERT_NE(beside, nullptr);
  EXPECT_EQ(beside->GetLocalTransform().position.x, 0.0f);  // below 5e-4: on the axis
  EXPECT_NEAR(beside->GetLocalTransform().position.y, 1.0f, 1e-5f);
  EXPECT_NEAR(beside->GetLocalTransform().position.z, -1.0f, 1e-5f);
  // "brawl_equip_rot" outside 1..23 reads as 0.
  const struct {
    const char* def;
    i32 orientation;
  } rots[] = {{"Rot0", 0}, {"RotNeg", 0}, {"Rot24", 0}, {"Rot5", 5}};
  for (const auto& c : rots) {
    CarPart* part = car->EquipCarPart(c.def, "", Vec3(10, 1, 0), false);
    ASSERT_NE(part, nullptr) << c.def;
    EXPECT_EQ(part->m_orientationIndex, c.orientation) << c.def;
  }
  // The weapon group: the part's own without the key, the key clamped to 8.
  CarPart* own = car->EquipCarPart("Decor", "", Vec3(10, 1, 0), false);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(own), 0u);
  CarPart* twelve = car->EquipCarPart("Group12", "", Vec3(10, 1, 0), false);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(twelve), 8u);
}

TEST_F(CarEquip, EquippingFailsWithItsMessages) {
  Car* car = BareCar(Vec3(10, 1, 0));
  ASSERT_NE(car, nullptr);
  const u32 count = car->PartCount();
  LogCapture log;
  EXPECT_EQ(car->EquipCarPart("", "", Vec3(), false), nullptr);
  EXPECT_EQ(car->EquipCarPart(nullptr, "", Vec3(), false), nullptr);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(car->EquipCarPart("NoSuchItem", "", Vec3(), false), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Car::EquipCarPart. invalid item 'NoSuchItem'"));
  EXPECT_FALSE(car->EquipBrawlCarPart(7, "BrawlGun", ""));
  EXPECT_FALSE(car->EquipBrawlCarPart(-1, "BrawlGun", ""));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Car::EquipBrawlCarPart. invalid slot 7"));
  EXPECT_EQ(car->PartCount(), count);
  // The scripts' call on a replica is refused with an ERROR, not a trap.
  ASSERT_NE(CarScriptOps().equipCarPart, nullptr);
  car->m_stateFlags |= ENTITY_REPLICA;
  EXPECT_EQ(CarScriptOps().equipCarPart(*car, "Decor", "", Vec3(), false), nullptr);
  EXPECT_FALSE(CarScriptOps().equipBrawlCarPart(*car, 0, "BrawlGun", ""));
  EXPECT_TRUE(log.Has(LOG_ERROR, "on a replicated car is refused"));
  car->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  car->Remove();
  EXPECT_EQ(car->EquipCarPart("Decor", "", Vec3(), false), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Car::EquipCarPart. Car already removed."));
  EXPECT_FALSE(car->EquipBrawlCarPart(0, "BrawlGun", ""));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Car::EquipBrawlCarPart. Car already removed."));
}

TEST_F(CarEquip, BrawlSlotsAreFilledReplacedAndEmptied) {
  Car* car = BareCar(Vec3(10, 1, 0));
  ASSERT_NE(car, nullptr);
  LogCapture log;
  ASSERT_TRUE(car->EquipBrawlCarPart(2, "BrawlGun", ""));
  CarPart* gun = AsCarPart(Game::ResolveEntityReference(car->m_script.brawlParts[2]));
  ASSERT_NE(gun, nullptr);
  EXPECT_TRUE(car->HasPart(gun));
  // The definition's place, small coordinates on the axis; the equip effect for 3 s.
  EXPECT_EQ(gun->GetLocalTransform().position.x, 0.0f);
  EXPECT_NEAR(gun->GetLocalTransform().position.y, 1.0f, 1e-5f);
  EXPECT_NEAR(gun->GetLocalTransform().position.z, -2.0f, 1e-5f);
  EXPECT_EQ(Game::ResolveEntityReference(car->m_equipEffectPart), gun);
  EXPECT_NEAR(car->m_equipEffectEndTime - g_FrameTimer.gameTime, 3.0, 1e-6);
  EXPECT_TRUE(log.Has(LOG_INFO, "replaced from '' to 'BrawlGun'"));
  // A replacement takes the old part off.
  ASSERT_TRUE(car->EquipBrawlCarPart(2, "BrawlSaw", "NoSuchDye"));
  CarPart* saw = AsCarPart(Game::ResolveEntityReference(car->m_script.brawlParts[2]));
  ASSERT_NE(saw, nullptr);
  EXPECT_NE(saw, gun);
  EXPECT_FALSE(car->HasPart(gun));
  EXPECT_TRUE(log.Has(LOG_INFO, "replaced from 'BrawlGun' to 'BrawlSaw' (dye 'NoSuchDye')"));
  // An unknown item: the old part is gone all the same, and the call fails.
  EXPECT_FALSE(car->EquipBrawlCarPart(2, "NoSuchItem", ""));
  EXPECT_FALSE(car->HasPart(saw));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Car::EquipBrawlCarPart. invalid item 'NoSuchItem'"));
  // An empty item only empties the slot.
  ASSERT_TRUE(car->EquipBrawlCarPart(4, "BrawlSaw", ""));
  CarPart* second = AsCarPart(Game::ResolveEntityReference(car->m_script.brawlParts[4]));
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(car->EquipBrawlCarPart(4, "", ""));
  EXPECT_FALSE(car->HasPart(second));
}

// A design whose welded frame offers sockets: a socket part is equipped into it; a second one for the
// same socket, one for a socket the frame lacks and one whose parent is beyond the list are skipped.
TEST_F(CarEquip, DesignSocketPartsAreEquippedIntoTheirParentsSockets) {
  struct Ctx {
    CarEquip* self;
  } ctx{this};
  RenderModel body = m_chassis;
  body.slotMarkers.PushBack({NameTable::Intern("slot_top"), Frame({0, 1, 0}, {0, 0, 1}, {0, 1, 0})});
  m_frame.slotMarkers.PushBack({NameTable::Intern("slot_under"), Frame({0, -1, 0}, {0, 0, -1}, {0, 0, 0})});
  static RenderModel* s_body = nullptr;
  s_body = &body;
  CarDesignSpawnOptions o;
  o.context = &ctx;
  o.onCreated = [](void* c, EngineEntity& e) {
    CarEquip* self = static_cast<Ctx*>(c)->self;
    if (AsCar(&e)) {
      e.m_renderModel = s_body;
    } else if (e.Def() && e.Def()->Name() == StringView("SocketFrame")) {
      e.m_renderModel = &self->m_frame;
      GetOrCreatePartSockets(e)->FillSockets();
    } else {
      return;
    }
    self->Keep(e);
  };
  CarDesignLayout d;
  d.chassisName = NameTable::Intern("TestCar");
  auto part = [](const char* def, const Vec3& at, u8 parent, u8 type, u8 index) {
    CarDesignPartEntry p;
    p.defName = NameTable::Intern(def);
    p.placement.position = at;
    p.parentIndex = parent;
    p.parentSocketType = type;
    p.parentSocketIndex = index;
    return p;
  };
  d.parts.PushBack(part("SocketFrame", Vec3(0, 1, 0), 255, 0, 0));
  d.parts.PushBack(part("SocketWheel", Vec3(), 1, kSocketRowWheel, 0));
  d.parts.PushBack(part("SocketWheel", Vec3(), 1, kSocketRowWheel, 0));  // taken
  d.parts.PushBack(part("SocketWheel", Vec3(), 1, kSocketRowWheel, 5));  // no such socket
  d.parts.PushBack(part("SocketWheel", Vec3(), 9, kSocketRowWheel, 1));  // no such parent
  LogCapture log;
  Car* car = SpawnCarDesign(GameLogic::MainWorld()->Container(), true, d, At(Vec3(0, 5, 0)), "socketed", false, -1,
                            kCarSpawnLogUnwelded, &o);
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->PartCount(), 2u);
  CarPart* frame = nullptr;
  CarPart* wheel = nullptr;
  for (u32 i = 0; i < car->PartCount(); ++i) {
    CarPart* p = car->PartAt(i);
    (p->Def()->Name() == StringView("SocketFrame") ? frame : wheel) = p;
  }
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(PartSocketsComponentType::Get(frame)->GetSocketEntity(kSocketRowWheel, 0), wheel);
  EXPECT_EQ(wheel->Parent(), car);
  EXPECT_FALSE(log.Has(LOG_ERROR, "Failed to spawn socket carPart"));
  EXPECT_FALSE(log.Has(LOG_ERROR, "is not welded"));
  s_body = nullptr;
}

// A part's spawn makes the track scroll when a scroll speed is set, at the idle speed stored clamped.
TEST_F(CarEquip, PartsWithScrollSpeedsGetTheTrackScroll) {
  const struct {
    const char* def;
    bool made;
    f32 speed;
  } cases[] = {{"Tracky", true, FLT_MIN}, {"Scrolling", true, 0.5f}, {"Decor", false, 0.0f}};
  for (const auto& c : cases) {
    EngineEntity* e = Make(c.def, At(Vec3(0, 1, 0)), nullptr);
    ASSERT_NE(e, nullptr);
    const TrackAnimComponent* t = TrackAnimComponentType::Get(e);
    EXPECT_EQ(t != nullptr, c.made) << c.def;
    if (t) {
      EXPECT_EQ(t->speed, c.speed) << c.def;
    }
  }
}

// Each think sets the scroll from the part's state: the cooldown speed while it cools down (the idle one
// when the definition gives none), else the idle speed times the part's factor.
TEST_F(CarEquip, AThinkingPartScrollsAtItsCooldownOrScaledIdleSpeed) {
  const struct {
    const char* def;
    bool cooling;
    f32 factor;
    f32 speed;
  } cases[] = {{"CoolingTrack", false, 1.0f, 0.5f}, {"CoolingTrack", false, 3.0f, 1.5f},
               {"CoolingTrack", true, 3.0f, 4.0f},  {"CoolingIdle", true, 3.0f, 0.5f},
               {"CoolingIdle", false, 0.0f, FLT_MIN}};
  for (const auto& c : cases) {
    auto* part = static_cast<CoolingPart*>(Make(c.def, At(Vec3(0, 1, 0)), nullptr));
    ASSERT_TRUE(part && part->IsA(CoolingPart::s_class)) << c.def;
    ASSERT_NE(TrackAnimComponentType::Get(part), nullptr) << c.def;
    part->cooling = c.cooling;
    part->m_uvSpeedFactor = c.factor;
    part->Think();
    EXPECT_EQ(TrackAnimComponentType::Get(part)->speed, c.speed) << c.def << " " << c.cooling << " " << c.factor;
  }
  // A part without the component is left alone.
  CarPart* plain = AsCarPart(Make("Decor", At(Vec3(0, 1, 0)), nullptr));
  ASSERT_NE(plain, nullptr);
  plain->UpdateTrackAnimSpeed();
  EXPECT_EQ(TrackAnimComponentType::Get(plain), nullptr);
}

// The camera corrections of the local player's car: per slot and value, the largest magnitude among the
// parts whose correction applies (a tie keeps the first); other cars keep their results; a car whose
// parts ask for nothing has no component.
TEST_F(CarEquip, CameraCorrectionsTakeTheLargestWishOfTheActiveParts) {
  Car* car = BareCar(Vec3(10, 1, 0));
  ASSERT_NE(car, nullptr);
  auto* a = static_cast<CorrectingPart*>(Make("CamA", At(Vec3(10, 2, 0)), nullptr));
  auto* b = static_cast<CorrectingPart*>(Make("CamB", At(Vec3(10, 2, 0)), nullptr));
  ASSERT_TRUE(a && b && a->IsA(CorrectingPart::s_class));
  ASSERT_TRUE(car->AddPart(a) && car->AddPart(b) && car->AddPart(Make("CamNone", At(Vec3(10, 2, 0)), nullptr)));
  a->modes[0] = 1;  // slot 0 only
  b->modes[0] = b->modes[1] = 2;
  car->RebuildCameraCorrections();
  CarCameraCorrections* c = CarCameraCorrectionsType::Get(car);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->entries.Size(), 2u);  // the part without a wish adds none
  GameplayHooks saved = Gameplay();
  static Car* s_local = nullptr;
  s_local = car;
  Gameplay().localPlayerSlot = [] { return 3; };
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 3 ? s_local : nullptr; };
  c->Update(0.016f);
  // Slot 0: x -0.8 beats 0.5; yaw -2 ties 2, which stays; pitch 1 from b, whose mode comes last.
  EXPECT_EQ(c->Result(0).offset.x, -0.8f);
  EXPECT_EQ(c->Result(0).yaw, 2.0f);
  EXPECT_EQ(c->Result(0).pitch, 1.0f);
  EXPECT_EQ(c->Result(0).mode, 2);
  // Slot 1: only b applies.
  EXPECT_EQ(c->Result(1).offset.x, -0.8f);
  EXPECT_EQ(c->Result(1).yaw, -2.0f);
  // The camera's view reads slot 0 as record 0.
  EXPECT_EQ(GetCameraCorrectionRecord(car, 0), &c->Result(0));
  // Another car's results stay as they were.
  s_local = nullptr;
  b->modes[0] = 0;
  c->Update(0.016f);
  EXPECT_EQ(c->Result(0).offset.x, -0.8f);
  Gameplay() = saved;
  // No wish left: no component.
  car->RemovePart(a);
  car->RemovePart(b);
  car->RebuildCameraCorrections();
  EXPECT_EQ(CarCameraCorrectionsType::Get(car), nullptr);
}

// The rules and game data a mob's scaling reads, as a test sets them.
class TestMobScale final : public CarMobScaleServices {
 public:
  i32 TeamSetupKind() override { return team; }
  u32 GameMode() override { return mode; }
  SharedString PersonalMobScaleName() override { return setName; }
  void PveScale(f32& d, f32& h) override {
    d = 2.0f;
    h = 5.0f;
  }
  const PersonalMobScaleEntry* FindPersonalMobScale(const SharedString& name) override {
    return name == set.name ? &set : nullptr;
  }
  i32 team = 0;
  u32 mode = 0;
  SharedString setName;
  PersonalMobScaleEntry set;
};

TEST_F(CarEquip, MobScalesComeFromTheMobTheConsoleTheDifficultyAndThePveBattle) {
  Car* car = BareCar(Vec3(10, 1, 0));
  ASSERT_NE(car, nullptr);
  auto mob = [](const char* name) { return FindMobDef(SharedString(StringView(name)))->index; };
  ASSERT_NE(FindMobDef(SharedString(StringView("Grunt"))), nullptr);
  // No mob: nothing changes.
  car->RefreshPveMobScale(true);
  EXPECT_EQ(car->m_mobDamageScale, 1.0f);
  EXPECT_EQ(car->m_mobHealthScale, 1.0f);
  // The definition's floors: -2 gives 0, 0 gives 0.0001; the console factors multiply.
  car->m_mobIndex = mob("Grunt");
  car_mobHealthCoef.SetFloat(2.0f);
  car->RefreshPveMobScale(true);
  EXPECT_EQ(car->m_mobDamageScale, 0.0f);
  EXPECT_FLOAT_EQ(car->m_mobHealthScale, 0.0002f);
  car_mobHealthCoef.SetFloat(1.0f);
  // With rules: the personal set's entry for the difficulty (past the end: the last), then the PvE scale.
  TestMobScale rules;
  rules.setName = SharedString(StringView("elite"));
  rules.set.name = rules.setName;
  for (f32 v : {1.5f, 2.0f, 3.0f}) rules.set.damageScale.PushBack(v);
  for (f32 v : {10.0f, 20.0f, 30.0f}) rules.set.healthScale.PushBack(v);
  CarMobScaleServices::Set(&rules);
  GameplayHooks saved = Gameplay();
  Gameplay().rulesExist = [] { return true; };
  const struct {
    const char* mob;
    i32 difficulty, team;
    u32 mode;
    u8 carClass;
    f32 damage, health;
  } cases[] = {
      {"Brute", 7, 0, 0, 0, 2.0f * 3.0f, 3.0f * 30.0f},         // difficulty 7 of three: the third
      {"Brute", 0, 0, 0, 0, 2.0f, 3.0f},                         // difficulty 0: no entry
      {"Brute", 1, 2, 4, 0, 2.0f * 1.5f * 2.0f, 3.0f * 10.0f * 5.0f},  // a PvE battle
      {"Brute", 1, 2, 5, 1, 2.0f * 1.5f, 3.0f * 10.0f},          // a leviathan in mode 5: no PvE scale
      {"Brute", 1, 2, 4, 1, 2.0f * 1.5f * 2.0f, 3.0f * 10.0f * 5.0f},  // ... in mode 4 it has one
      {"Loner", 2, 2, 4, 0, 2.0f, 20.0f},                        // ignores the PvE scale
  };
  for (const auto& c : cases) {
    car->m_mobIndex = mob(c.mob);
    car->m_script.personalMobDifficulty = c.difficulty;
    rules.team = c.team;
    rules.mode = c.mode;
    car->m_carClass = c.carClass;
    car->m_baseHealthFactor = 2.0f;
    car->RefreshPveMobScale(false);
    EXPECT_FLOAT_EQ(car->m_mobDamageScale, c.damage) << c.mob << " " << c.difficulty << " " << c.mode;
    EXPECT_FLOAT_EQ(car->m_mobHealthScale, c.health) << c.mob << " " << c.difficulty << " " << c.mode;
    EXPECT_FLOAT_EQ(car->m_effectiveHealthFactor, 2.0f * c.health);
  }
  car->m_carClass = 0;
  Gameplay() = saved;
  CarMobScaleServices::Set(nullptr);
}

}  // namespace carequip_test
}  // namespace Game_Car_CarEquip_test
