#include "Core/Reflection/TypeRegistry.h"

#include <gtest/gtest.h>

#include <csignal>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ConsoleRun/CmdRunner.h"

// A broken invariant ends the process with the trap instruction.
#define EXPECT_TRAP(stmt) EXPECT_EXIT(stmt, testing::KilledBySignal(SIGILL), "")

namespace Core_Reflection_TypeRegistry_test {
namespace {

struct Margin {
  float left = 0, top = 0;
};
struct WidgetBase {
  u32 color = 0;
  Margin margin;
};
struct Label {
  WidgetBase base;  // the base part, at offset 0
  float alpha = 1;
  bool visible = true;
  i32 mode = 0;
  void* target = nullptr;
};

constexpr TypeKey kFloat = TypeKey::Make("float", 4);
constexpr TypeKey kBool = TypeKey::Make("bool", 1);
constexpr TypeKey kUInt32 = TypeKey::Make("uint32_t", 4);
constexpr TypeKey kMode = TypeKey::Make("Test::EMode", 4);
constexpr TypeKey kMargin = TypeKey::Make("Test::Margin", sizeof(Margin));
constexpr TypeKey kWidgetBase = TypeKey::Make("Test::WidgetBase", sizeof(WidgetBase));
constexpr TypeKey kLabel = TypeKey::Make("Test::Label", sizeof(Label));
constexpr TypeKey kTargetPtr = TypeKey::Make("Test::Target", 8, 64, TypeKey::kPointer);

const float kAlphaDefault = 0.5f;
const FieldAttribute kAlphaAttrs[] = {{"min", "0"}, {"max", "1"}, {"editorSlider", "1"}};

TEST(TypeRegistry, BuiltInRecords) {
  TypeRegistry reg;
  struct Case {
    const char* name;
    u32 size;
  };
  const Case cases[] = {{"bool", 1},     {"int8_t", 1},  {"uint8_t", 1},  {"int16_t", 2},
                        {"uint16_t", 2}, {"int32_t", 4}, {"uint32_t", 4}, {"int64_t", 8},
                        {"uint64_t", 8}, {"float", 4},   {"double", 8}};
  for (const Case& c : cases) {
    TypeInfo* t = reg.FindByName(c.name);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->Size(), c.size) << c.name;
    EXPECT_EQ(t->Hash(), HashBytes64(StringView(c.name))) << c.name;
  }
  EXPECT_EQ(reg.UInt32Type(), reg.FindByName("uint32_t"));
  EXPECT_EQ(reg.UInt8Type(), reg.FindByName("uint8_t"));
  EXPECT_EQ(reg.Int32Type(), reg.FindByName("int32_t"));
  // (size, alignment) callers of a 4-byte type get the same record.
  EXPECT_EQ(reg.FindOrCreate("int32_t", 4, 4), reg.Int32Type());
}

TEST(TypeRegistry, FindOrCreateMakesEmptyRecordsOnce) {
  TypeRegistry reg;
  const u32 before = reg.Count();
  EXPECT_EQ(reg.FindByName("Test::Fresh"), nullptr);
  // The name comes from a temporary buffer: the record keeps its own copy.
  char name[32];
  std::strcpy(name, "Test::Fresh");
  TypeInfo* t = reg.FindOrCreate(TypeKey::Make(name, 12, 16));
  std::memset(name, 'x', sizeof name - 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->Name(), "Test::Fresh");
  EXPECT_EQ(t->Size(), 16u);       // the second size word
  EXPECT_EQ(t->ValueSize(), 12u);  // the first
  EXPECT_EQ(t->FieldCount(), 0u);
  EXPECT_EQ(t->BaseCount(), 0u);
  EXPECT_EQ(t->Enum(), nullptr);
  EXPECT_EQ(t->Description(), nullptr);
  EXPECT_EQ(reg.Count(), before + 1);
  EXPECT_EQ(reg.FindOrCreate("Test::Fresh", 99), t);  // found, sizes of the key ignored
  EXPECT_EQ(reg.FindByName("Test::Fresh"), t);
  EXPECT_EQ(reg.FindByHash(HashBytes64(StringView("Test::Fresh"))), t);
  EXPECT_EQ(reg.Count(), before + 1);
  // Names differing in case are different types.
  EXPECT_NE(reg.FindOrCreate("test::fresh", 4), t);
}

TEST(TypeRegistry, FieldsResolveTypesAndLookThroughBases) {
  TypeRegistry reg;
  const FieldDecl baseFields[] = {
      FieldDecl::Make("color", offsetof(WidgetBase, color), kUInt32, kWidgetBase, kFieldColor | kFieldEditable),
      FieldDecl::Make("margin", offsetof(WidgetBase, margin), kMargin, kWidgetBase),
  };
  const FieldDecl marginFields[] = {
      FieldDecl::Make("left", offsetof(Margin, left), kFloat, kMargin),
      FieldDecl::Make("top", offsetof(Margin, top), kFloat, kMargin),
  };
  FieldDecl alpha =
      FieldDecl::Make("alpha", offsetof(Label, alpha), kFloat, kLabel, kFieldEditable, &kAlphaDefault, "Opacity");
  alpha.attributes = kAlphaAttrs;
  alpha.attributeCount = 3;
  const FieldDecl labelFields[] = {
      alpha,
      FieldDecl::Make("visible", offsetof(Label, visible), kBool, kLabel),
      FieldDecl::Make("mode", offsetof(Label, mode), kMode, kLabel),  // an enumeration declared later
      FieldDecl::Make("target", offsetof(Label, target), kTargetPtr, kLabel),
      FieldDecl::Make("color", offsetof(Label, mode), kUInt32, kLabel),  // hides the base's field
  };

  TypeInfo* label = reg.FindOrCreate(kLabel);
  label->SetFields(labelFields, 5, reg);
  TypeInfo* base = reg.FindOrCreate(kWidgetBase);
  base->SetFields(baseFields, 2, reg);
  reg.FindOrCreate(kMargin)->SetFields(marginFields, 2, reg);
  label->AddBase(base, 0);

  ASSERT_EQ(label->FieldCount(), 5u);
  const FieldInfo& a = label->Field(0);
  EXPECT_STREQ(a.name, "alpha");
  EXPECT_EQ(a.nameHash, HashBytes64(StringView("alpha")));
  EXPECT_EQ(a.type, reg.FindByName("float"));
  EXPECT_EQ(a.offset, offsetof(Label, alpha));
  EXPECT_EQ(a.count, 1u);
  EXPECT_EQ(a.flags, u32(kFieldEditable));
  EXPECT_EQ(a.defaultValue, &kAlphaDefault);
  EXPECT_STREQ(a.description, "Opacity");
  EXPECT_STREQ(a.FindAttribute("max"), "1");
  EXPECT_STREQ(a.FindAttribute("editorSlider"), "1");
  EXPECT_EQ(a.FindAttribute("step"), nullptr);
  // Key flags make a pointer field.
  EXPECT_EQ(label->Field(3).flags, u32(kFieldPointer));
  EXPECT_EQ(label->Field(3).type->Size(), 64u);
  // The enumeration's record exists before its declaration, which fills it later.
  TypeInfo* mode = reg.FindByName("Test::EMode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(label->Field(2).type, mode);

  struct Case {
    const char* name;
    const char* found;  // null: not found
    u64 offset;
  };
  const Case cases[] = {
      {"alpha", "alpha", 0},   {"color", "color", 0},  // the own field wins
      {"margin", "margin", 0}, {"left", nullptr, 0},   // fields of a field's type are not fields of the owner
      {"Alpha", nullptr, 0},   {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    u64 off = 12345;
    const FieldInfo* f = label->FindField(c.name, 0, &off);
    if (!c.found) {
      EXPECT_EQ(f, nullptr) << c.name;
      EXPECT_EQ(off, 12345u) << c.name;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_STREQ(f->name, c.found);
    EXPECT_EQ(off, c.offset) << c.name;
  }
  EXPECT_EQ(label->FindField("color")->offset, offsetof(Label, mode));

  // Base offsets add up along the search.
  TypeInfo* outer = reg.FindOrCreate("Test::Outer", 64);
  outer->AddBase(reg.FindOrCreate("Test::Unrelated", 4), 0);
  outer->AddBase(label, 32);
  u64 off = 0;
  const FieldInfo* m = outer->FindField("margin", 8, &off);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(off, 40u);
  EXPECT_EQ(m->type, reg.FindByName("Test::Margin"));
  EXPECT_EQ(m->type->FindField("top")->offset, offsetof(Margin, top));

  // SetFields appends; AddField doubles the list when full.
  TypeInfo* grow = reg.FindOrCreate("Test::Grow", 4);
  for (u32 i = 0; i < 5; ++i) grow->AddField(FieldDecl::Make("f", i, kFloat, kLabel), reg);
  EXPECT_EQ(grow->FieldCount(), 5u);
  EXPECT_EQ(grow->Fields().Capacity(), 8u);
  grow->SetFields(marginFields, 2, reg);
  EXPECT_EQ(grow->FieldCount(), 7u);
  EXPECT_STREQ(grow->Field(6).name, "top");
}

TEST(TypeRegistry, BaseListRules) {
  TypeRegistry reg;
  TypeInfo* t = reg.FindOrCreate("Test::Derived", 4);
  TypeInfo* b1 = reg.FindOrCreate("Test::B1", 4);
  TypeInfo* b2 = reg.FindOrCreate("Test::B2", 4);
  TypeInfo* b3 = reg.FindOrCreate("Test::B3", 4);
  TypeInfo* b4 = reg.FindOrCreate("Test::B4", 4);
  t->SetBase(b1);
  t->SetBase(b1);  // the same base again: nothing
  t->AddBase(b2, 8);
  t->AddBase(b2, 8);
  t->AddBase(b3, 16);
  ASSERT_EQ(t->BaseCount(), 3u);
  EXPECT_EQ(t->Base(1).type, b2);
  EXPECT_EQ(t->Base(2).offset, 16u);
  EXPECT_TRAP(t->AddBase(b4));  // a fourth base
  TypeInfo* single = reg.FindOrCreate("Test::Single", 4);
  single->SetBase(b1);
  EXPECT_TRAP(single->SetBase(b2));  // a different base
}

// ---- declaration list ----

std::vector<std::string> g_declared;

TypeInfo* DeclareOrder(TypeRegistry& reg) {
  g_declared.push_back("Order");
  return reg.FindOrCreate("Test::Order", 4);
}
TypeInfo* DeclareUser(TypeRegistry& reg) {
  g_declared.push_back("User");
  const FieldDecl fields[] = {FieldDecl::Make("order", 0, TypeKey::Make("Test::Order", 4), kLabel)};
  TypeInfo* t = reg.FindOrCreate("Test::User", 4);
  t->SetFields(fields, 1, reg);
  return t;
}

TEST(TypeRegistry, DeclarationsRunOnceNewestFirst) {
  TypeRegistry reg;
  g_declared.clear();
  TypeDeclNode order{&DeclareOrder, TypeKey::Make("Test::Order", 4), nullptr, nullptr, 0};
  TypeDeclNode user{&DeclareUser, TypeKey::Make("Test::User", 4), &order, nullptr, 0};
  // `user` was pushed last, so it is the head and runs first; the field type it names is made
  // empty and is then declared by `order`.
  reg.Declare(&user);
  EXPECT_EQ(g_declared, (std::vector<std::string>{"User", "Order"}));
  EXPECT_EQ(user.declared, reg.FindByName("Test::User"));
  EXPECT_EQ(order.declared, reg.FindByName("Test::Order"));
  EXPECT_EQ(reg.FindByName("Test::User")->Field(0).type, order.declared);
  reg.Declare(&user);  // nothing runs twice
  EXPECT_EQ(g_declared.size(), 2u);
}

// A static declaration of the global registry, as modules write them.
struct GlobalThing {
  i32 level;
};
TypeInfo* DeclareGlobalThing(TypeRegistry& reg) {
  const FieldDecl fields[] = {FieldDecl::Make("level", offsetof(GlobalThing, level), TypeKey::Make("int32_t", 4),
                                              TypeKey::Make("Test::GlobalThing", sizeof(GlobalThing)))};
  TypeInfo* t = reg.FindOrCreate(TypeKey::Make("Test::GlobalThing", sizeof(GlobalThing)));
  t->SetFields(fields, 1, reg);
  return t;
}
TypeDeclaration s_globalThing(&DeclareGlobalThing, TypeKey::Make("Test::GlobalThing", sizeof(GlobalThing)));

TEST(TypeRegistry, StartupWalksTheGlobalList) {
  // Before start-up a lookup runs the pending declaration; start-up then consumes the list without
  // running it again, and resets the class registry on the way.
  TypeInfo* t = TypeRegistry::Global().FindByName("Test::GlobalThing");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->FieldCount(), 1u);
  EXPECT_EQ(t->Field(0).type, TypeRegistry::Global().Int32Type());
  EXPECT_EQ(s_globalThing.declared, t);

  ASSERT_NE(TypeDeclListWalk, nullptr);
  CmdSystem::Init();
  EXPECT_EQ(TypeDeclListHead, nullptr);
  EXPECT_EQ(s_globalThing.declared, t);
  EXPECT_EQ(t->FieldCount(), 1u);
  EXPECT_TRUE(RttiBase::s_class.IsRegistered());
  EXPECT_EQ(ClassRegistry::FindByName("RttiBase"), &RttiBase::s_class);
}

}  // namespace
}  // namespace Core_Reflection_TypeRegistry_test
