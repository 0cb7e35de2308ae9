/*
 * Checks run-time class registration: ids, ancestry, lookup and creation by name, and the limits
 * whose breach ends the process. Registering a descriptor first registers any base that is not yet
 * known, then assigns the next free id and fills the ids array with the class's own id followed by
 * its ancestors' up to the root, which is 0. Lookup by name and creation find a class only once it
 * is registered. Registry and static descriptors are shared by the whole process, so the fixture
 * resets them before and after each test.
 */
#include "Core/ClassRegistry/ClassRegistry.h"

#include <gtest/gtest.h>

#include <csignal>

#include <cstdio>
#include <memory>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Containers/Hash.h"

// A broken invariant ends the process with the trap instruction.
#define EXPECT_TRAP(stmt) EXPECT_EXIT(stmt, testing::KilledBySignal(SIGILL), "")

namespace Core_ClassRegistry_ClassRegistry_test {
namespace {

// Counts runs of ~HeavyTank, to show that destroying through a base pointer, and discarding an
// object of the wrong family, both reach the derived destructor.
int g_destroyed = 0;

// The pure virtual method makes this class abstract, so its descriptor gets no factory and
// creation by name yields null.
class Vehicle : public RttiBase {
 public:
  static ClassDescriptor s_class;
  virtual int Wheels() const = 0;
};
class Tank : public Vehicle {
 public:
  static ClassDescriptor s_class;
  int Wheels() const override { return 0; }
  int armour = 120;
};
class HeavyTank : public Tank {
 public:
  static ClassDescriptor s_class;
  ~HeavyTank() override { ++g_destroyed; }
  // Needs 16-byte alignment where the root needs 8, so creation has to honour the descriptor's
  // alignment.
  alignas(16) float turret[4] = {1, 2, 3, 4};
};
class Car : public Vehicle {
 public:
  static ClassDescriptor s_class;
  int Wheels() const override { return 4; }
};
class Prop : public RttiBase {
 public:
  static ClassDescriptor s_class;
};

}  // namespace

// The second argument is the direct parent, giving RttiBase > Vehicle > Tank > HeavyTank, with Car
// also under Vehicle and Prop under the root. Defining a descriptor does not register it.
DURN_RTTI_CLASS(Vehicle, RttiBase);
DURN_RTTI_CLASS(Tank, Vehicle);
DURN_RTTI_CLASS(HeavyTank, Tank);
DURN_RTTI_CLASS(Car, Vehicle);
DURN_RTTI_CLASS(Prop, RttiBase);

namespace {

void SayHello(ScriptMethodArgs&) {}
const ScriptMethodDesc kCarMethods[] = {{"Hello", &SayHello}, {nullptr, nullptr}};
// This static object puts the method table on a pending list before the tests run. Reset moves the
// table to Car's descriptor and empties the list.
ScriptMethodRegistration s_carMethods(&Car::s_class, kCarMethods);

struct ClassRegistryTest : testing::Test {
  void SetUp() override { ClassRegistry::Reset(); }
  void TearDown() override { ClassRegistry::Reset(); }
};

// Descriptors made at run time, each with a name of its own. Descriptors must outlive their
// registration, so the registry is reset before they go.
struct DynamicClasses {
  std::vector<std::unique_ptr<ClassDescriptor>> all;
  // A destructor's body runs before the members are destroyed, so the descriptors are still alive
  // while Reset clears them.
  ~DynamicClasses() { ClassRegistry::Reset(); }
  // Sets up a descriptor without registering it; that is left to the test. The returned pointer
  // stays good while the vector grows, because the vector moves the owning pointers and not the
  // descriptors.
  ClassDescriptor* Make(const char* prefix, int i, ClassDescriptor* parent) {
    auto cd = std::make_unique<ClassDescriptor>();
    char name[64];
    std::snprintf(name, sizeof name, "%s%d", prefix, i);
    Rtti::InitDescriptor(*cd, name, 24, 8, parent, nullptr, nullptr);
    all.push_back(std::move(cd));
    return all.back().get();
  }
};

TEST_F(ClassRegistryTest, ResetRegistersTheRootAsZero) {
  EXPECT_EQ(ClassRegistry::Count(), 1u);
  EXPECT_EQ(RttiBase::s_class.Id(), 0);
  EXPECT_EQ(ClassRegistry::FindByName("RttiBase"), &RttiBase::s_class);
  EXPECT_STREQ(RttiBase::s_class.Name(), "RttiBase");
  // The numbers assume 8-byte pointers: the virtual table pointer comes first and the class
  // pointer follows at offset 8.
  EXPECT_EQ(RttiBase::s_class.objectSize, 24u);
  EXPECT_EQ(RttiBase::s_class.alignment, 8u);
  EXPECT_EQ(RttiBase::s_class.classPointerOffset, 8u);
  EXPECT_EQ(RttiBase::s_class.parent, nullptr);
  EXPECT_TRUE(RttiBase::s_class.IsA(0));
  // Static descriptors start unregistered.
  EXPECT_FALSE(Tank::s_class.IsRegistered());
  EXPECT_EQ(ClassRegistry::FindByName("Tank"), nullptr);
}

TEST_F(ClassRegistryTest, BasesRegisterFirstAndIdsDescend) {
  // One call registers three classes, from the base down: Vehicle gets 1, Tank 2 and HeavyTank 3.
  EXPECT_EQ(Rtti::RegisterClass(&HeavyTank::s_class), 3);
  // Own id first, then each parent up to the root. Unused entries are 0 as well, the same value as
  // the root's id.
  const u16 expected[16] = {3, 2, 1, 0};
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(HeavyTank::s_class.ids[i], expected[i]) << i;
  EXPECT_EQ(Vehicle::s_class.Id(), 1);
  EXPECT_EQ(Tank::s_class.Id(), 2);
  // Vehicle is already known, so Car alone takes a new id.
  EXPECT_EQ(Rtti::RegisterClass(&Car::s_class), 4);
  EXPECT_EQ(Car::s_class.ids[1], 1);
  EXPECT_EQ(Car::s_class.ids[2], 0);

  // Again: nothing changes.
  EXPECT_EQ(Rtti::RegisterClass(&HeavyTank::s_class), 3);
  EXPECT_EQ(ClassRegistry::Count(), 5u);
  for (u16 id = 0; id < 5; ++id) EXPECT_EQ(ClassRegistry::Get(id)->Id(), id);
  EXPECT_EQ(ClassRegistry::Get(5), nullptr);

  // Reset returns every class to unregistered with cleared ids.
  ClassRegistry::Reset();
  EXPECT_EQ(HeavyTank::s_class.Id(), ClassDescriptor::kUnregistered);
  // Starts at 1 because entry 0 now holds kUnregistered instead of 0.
  for (u32 i = 1; i < 16; ++i) EXPECT_EQ(HeavyTank::s_class.ids[i], 0) << i;
  EXPECT_EQ(ClassRegistry::FindByName("HeavyTank"), nullptr);
  EXPECT_EQ(ClassRegistry::Count(), 1u);
  // Registration order decides the ids of a new run.
  EXPECT_EQ(Rtti::RegisterClass(&Car::s_class), 2);
  EXPECT_EQ(Vehicle::s_class.Id(), 1);
}

TEST_F(ClassRegistryTest, IsAOverTheHierarchy) {
  // Prop goes first and takes id 1, which makes HeavyTank's ids 4, 3, 2, 0. A lower id alone does
  // not make an ancestor: Prop's 1 is not in that list, so IsA must say no.
  Rtti::RegisterClass(&Prop::s_class);
  Rtti::RegisterClass(&HeavyTank::s_class);
  Rtti::RegisterClass(&Car::s_class);
  struct Case {
    const ClassDescriptor* cls;
    const ClassDescriptor* of;
    bool expected;
  };
  const Case cases[] = {
      {&HeavyTank::s_class, &HeavyTank::s_class, true}, {&HeavyTank::s_class, &Tank::s_class, true},
      {&HeavyTank::s_class, &Vehicle::s_class, true},   {&HeavyTank::s_class, &RttiBase::s_class, true},
      {&HeavyTank::s_class, &Car::s_class, false},      {&HeavyTank::s_class, &Prop::s_class, false},
      {&Car::s_class, &Tank::s_class, false},           {&Car::s_class, &HeavyTank::s_class, false},
      {&Car::s_class, &Vehicle::s_class, true},         {&Tank::s_class, &HeavyTank::s_class, false},
      {&Prop::s_class, &Vehicle::s_class, false},       {&RttiBase::s_class, &Prop::s_class, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cls->IsA(*c.of), c.expected) << c.cls->Name() << " is a " << c.of->Name();
}

TEST_F(ClassRegistryTest, FindAndCreateByName) {
  Rtti::RegisterClass(&HeavyTank::s_class);
  Rtti::RegisterClass(&Car::s_class);
  EXPECT_EQ(ClassRegistry::FindByName("Car"), &Car::s_class);
  EXPECT_EQ(ClassRegistry::FindByName(StringView("Tank")), &Tank::s_class);
  EXPECT_EQ(ClassRegistry::FindByHash(HashBytes64(StringView("HeavyTank"))), &HeavyTank::s_class);
  EXPECT_EQ(ClassRegistry::FindByName("Prop"), nullptr);  // not registered
  EXPECT_EQ(ClassRegistry::FindByName("car"), nullptr);
  EXPECT_EQ(ClassRegistry::FindByName(""), nullptr);

  // Descriptor set-up: own size and alignment, default allocator, factory only when creatable.
  EXPECT_EQ(HeavyTank::s_class.objectSize, sizeof(HeavyTank));
  EXPECT_EQ(HeavyTank::s_class.alignment, 16u);
  EXPECT_EQ(HeavyTank::s_class.allocator, DefaultAllocator::Get());
  EXPECT_EQ(Vehicle::s_class.factory, nullptr);
  EXPECT_EQ(Vehicle::s_class.allocator, nullptr);

  // The second argument is a required base: the object is returned only if its class is that one
  // or derives from it.
  RttiBase* obj = ClassRegistry::CreateByName("HeavyTank", &Vehicle::s_class);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->GetClass(), &HeavyTank::s_class);
  EXPECT_EQ(obj->ScriptRef(), RttiBase::kNoScriptRef);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(obj) % 16, 0u);
  auto* heavy = static_cast<HeavyTank*>(obj);
  EXPECT_EQ(heavy->armour, 120);
  EXPECT_FLOAT_EQ(heavy->turret[3], 4);
  g_destroyed = 0;
  Rtti::Destroy(obj);
  EXPECT_EQ(g_destroyed, 1);

  // A class of another family is made, found wrong and discarded.
  EXPECT_EQ(ClassRegistry::CreateByName("HeavyTank", &Car::s_class), nullptr);
  EXPECT_EQ(g_destroyed, 2);
  EXPECT_EQ(ClassRegistry::CreateByName("Vehicle"), nullptr);  // abstract: no factory
  EXPECT_EQ(ClassRegistry::CreateByName("Nothing"), nullptr);
  RttiBase* root = RttiBase::s_class.Create();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetClass(), &RttiBase::s_class);
  Rtti::Destroy(root);
}

TEST_F(ClassRegistryTest, ResetAppliesScriptMethodList) {
  EXPECT_EQ(Car::s_class.scriptMethods, kCarMethods);
  EXPECT_EQ(ScriptMethodRegistrationHead, nullptr);
  // The table stays with the descriptor over later resets.
  ClassRegistry::Reset();
  EXPECT_EQ(Car::s_class.scriptMethods, kCarMethods);
}

TEST_F(ClassRegistryTest, DestroyReleasesScriptReference) {
  // The lambda has no captures and can use this vector only because it is static. A static keeps
  // its contents when the test is repeated, hence the clear.
  static std::vector<i32> released;
  released.clear();
  RttiBase::s_releaseScriptRef = [](i32 ref) { released.push_back(ref); };
  Rtti::Destroy(RttiBase::s_class.Create());  // -2: nothing to release
  RttiBase* obj = RttiBase::s_class.Create();
  obj->SetScriptRef(17);
  Rtti::Destroy(obj);
  // The hook is process-wide, so it is taken off before other tests destroy objects.
  RttiBase::s_releaseScriptRef = nullptr;
  EXPECT_EQ(released, std::vector<i32>{17});
}

TEST_F(ClassRegistryTest, ShutdownClearLeavesNothingRegistered) {
  Rtti::RegisterClass(&Tank::s_class);
  // Unlike Reset, Clear removes the root too. The fixture's Reset in TearDown registers it again.
  ClassRegistry::Clear();
  EXPECT_EQ(ClassRegistry::Count(), 0u);
  EXPECT_FALSE(RttiBase::s_class.IsRegistered());
  EXPECT_FALSE(Tank::s_class.IsRegistered());
  EXPECT_EQ(ClassRegistry::FindByName("RttiBase"), nullptr);
}

TEST_F(ClassRegistryTest, ThousandTwentyFourClassesAndNoMore) {
  DynamicClasses classes;
  // The root holds id 0, so 1023 more classes fill ids 1 to 1023.
  for (int i = 1; i < 1024; ++i) Rtti::RegisterClass(classes.Make("Many", i, &RttiBase::s_class));
  EXPECT_EQ(ClassRegistry::Count(), 1024u);
  EXPECT_EQ(ClassRegistry::FindByName("Many1023"), classes.all.back().get());
  EXPECT_EQ(ClassRegistry::FindByName("Many1"), classes.all.front().get());
  EXPECT_EQ(classes.all.back()->Id(), 1023);
  ClassDescriptor* extra = classes.Make("Many", 1024, &RttiBase::s_class);
  // The trap fires in a child process, so this process keeps its full registry and the extra
  // descriptor stays unregistered.
  EXPECT_TRAP(Rtti::RegisterClass(extra));
}

TEST_F(ClassRegistryTest, FifteenAncestorsAndNoMore) {
  DynamicClasses classes;
  std::vector<ClassDescriptor*> chain;
  ClassDescriptor* parent = &RttiBase::s_class;
  for (int i = 0; i < 16; ++i) {
    chain.push_back(classes.Make("Deep", i, parent));
    parent = chain.back();
  }
  // chain[14] has 15 ancestors (14 above it and the root).
  EXPECT_EQ(Rtti::RegisterClass(chain[14]), 15);
  EXPECT_EQ(chain[14]->ids[15], 0);
  EXPECT_EQ(chain[14]->ids[1], 14);
  EXPECT_TRUE(chain[14]->IsA(*chain[0]));
  EXPECT_TRUE(chain[14]->IsA(0));
  // One level deeper would need a seventeenth entry.
  EXPECT_TRAP(Rtti::RegisterClass(chain[15]));
}

TEST_F(ClassRegistryTest, BrokenRegistrationsTrap) {
  Rtti::RegisterClass(&Tank::s_class);
  // A descriptor claiming an id it does not own.
  DynamicClasses classes;
  ClassDescriptor* liar = classes.Make("Liar", 0, &RttiBase::s_class);
  // Id 1 belongs to Vehicle, which was registered as Tank's base.
  liar->ids[0] = 1;
  EXPECT_TRAP(Rtti::RegisterClass(liar));
  // Only ids 0 to 2 are in use, so 77 belongs to no class.
  liar->ids[0] = 77;
  EXPECT_TRAP(Rtti::RegisterClass(liar));
  // A registered descriptor whose id was lost is found in the table a second time.
  Tank::s_class.ids[0] = ClassDescriptor::kUnregistered;
  EXPECT_TRAP(Rtti::RegisterClass(&Tank::s_class));
  // The trap happened in the child; here the table still lists Tank under 2, so the descriptor is
  // made to agree with it again before the resets that follow.
  Tank::s_class.ids[0] = 2;
}

}  // namespace
}  // namespace Core_ClassRegistry_ClassRegistry_test
