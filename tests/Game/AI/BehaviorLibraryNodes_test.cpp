// The node library's function and value nodes, made from their registry records into a memory block
// and run with hand-set bindings: operators, entity queries, console variables, caches, random
// values, line of sight, speeds and the clock, another entity's blackboard, Continuous Get Value and
// Log String; then one behaviour that wires proxies through the loader.
#include <cmath>
#include <cstring>
#include <limits>

#include "Core/Console/CVar.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/AI/BehaviorTestSupport.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/LineOfSight.h"

namespace Game_AI_BehaviorLibraryNodes_test {
namespace {
using namespace behaviortest;

// These variables are built at namespace scope, before main runs the tests, so the
// ConsoleVariables test can look them up by name through the node.
CVar s_intVar("bt_library_int", CVAR_INT, "7");
CVar s_floatVar("bt_library_float", CVAR_FLOAT, "2.9");
// Forty characters, eight more than the 32 that the string node hands back, so the cut becomes
// visible.
CVar s_stringVar("bt_library_text", CVAR_STRING, "0123456789012345678901234567890123456789");
CVar s_colourVar("bt_library_colour", CVAR_COLOR, "0 0 0 0");
// Readable text behind the CVAR_SECRET flag: the test expects no value for it even with the
// matching String template.
CVar s_secretVar("bt_library_secret", CVAR_STRING, "key", CVAR_SECRET);

// A linked function node that counts its evaluations and answers a set int (or no value).
struct Counting final : BehaviorFunctionNode {
  i32 value = 0;
  i32 evaluations = 0;
  bool valid = true;
  bool Evaluate(void* out, BehaviorContext&) override {
    // The count goes up before the result is decided, so an evaluation that yields no value is
    // counted too. The tests use this to tell a skipped read from a failed one.
    ++evaluations;
    *static_cast<i32*>(out) = value;
    return valid;
  }
};
// Made::Constant writes at fixed byte offsets inside BehaviorBinding, which also holds a pointer,
// so another pointer size could shift the fields under it.
static_assert(sizeof(void*) == 8);

// One node of a registry record, made in its own block; its pins are set by name.
class Made {
 public:
  // A function node keeps its pins and output inside the object itself. A task node's pins lie in
  // a separate state area of the memory block, so for tasks the constructor also lays out that
  // area and ties the node to it.
  Made(u32 registry, const char* name, u8 templateType) {
    record = BehaviorControllerRegistry::Get(registry).Find(StringView(name), templateType);
    EXPECT_NE(record, nullptr) << name << " " << u32(templateType);
    // The failed expectation does not stop the test. With no record, object stays null and the pin
    // and run methods must not be called, which is why NumberTable tests record first.
    if (!record) return;
    nodes.Init(1024, 4, 4);
    object = static_cast<u8*>(record->create(nodes));
    if (registry == BehaviorControllerRegistry::kTaskNodes) {
      memory.Init(1024, 4, 4);
      memory.Reserve(16, 16, nullptr, nullptr);  // word 0: the controlled entity
      // Rounds the used size up to a multiple of 16, so 16 stays 16 and 20 becomes 32. It is taken
      // before layout grows the block, because this is where the state is to begin.
      const u32 at = (memory.Size() + 15u) & ~15u;
      if (record->type.layout) record->type.layout(memory);
      // The node finds its state through this offset, while Pin goes through the state pointer.
      // Both must name the same place, or the test would bind pins that the node does not read.
      Task()->memoryOffset = static_cast<u16>(at);
      state = memory.Data() + at;
    }
    // For a function node this points into the Made object itself, so a copied or moved Made would
    // still refer to the self array of its source.
    context.memory = registry == BehaviorControllerRegistry::kTaskNodes ? memory.Data() : self;
  }
  // The entry gives an offset relative to whichever area holds the pins: state for a task, object
  // for a function. A pin is therefore found by its registered name and not by a C++ member.
  void* Pin(const char* name) {
    const BehaviorParameterEntry* e = record->entries->Find(StringView(name));
    EXPECT_NE(e, nullptr) << name;
    return (state ? state : object) + e->offset;
  }
  // Stores the value inside the binding. Nothing compares T with the pin's type and sizeof(T)
  // bytes are copied, so callers must pass the exact type, such as 0u for a colour or i32(9) for
  // an integer.
  template <class T>
  void Constant(const char* name, const T& value) {
    auto* b = static_cast<BehaviorBinding*>(Pin(name));
    b->kind = kBindingConstant;
    const BehaviorParameterEntry* e = record->entries->Find(StringView(name));
    // A Vec3 constant starts at byte 16 of the binding, other types at byte 8. Writing a vector at
    // 8 would put its components where the node does not look for them.
    std::memcpy(reinterpret_cast<u8*>(b) + (e->valueType == kBehaviorVec3 ? 16 : 8), &value, sizeof(T));
  }
  void Text(const char* name, const char* text) {
    BehaviorString s;
    s.Assign(text);
    Constant(name, s);
  }
  // Binds to the caller's variable by address. The variable must outlive the node's use of it, and
  // later changes to it are seen at the next read. A null target gives a pin that is bound but has
  // no value.
  void Reference(const char* name, void* target) {
    auto* b = static_cast<BehaviorBinding*>(Pin(name));
    b->kind = kBindingReference;
    b->pointer = target;
  }
  // The pin pulls its value by evaluating the other node when it is read. The binding does not own
  // that node, so the tests keep it on the stack beside this one.
  void Link(const char* name, BehaviorFunctionNode* node) {
    auto* b = static_cast<BehaviorBinding*>(Pin(name));
    b->kind = kBindingLink;
    b->pointer = node;
  }
  // Writes word 0 of the context memory, where the controlled entity's handle is kept. That is the
  // self array for function nodes and the reserved head of the block for tasks.
  void SetSelf(u32 handle) { std::memcpy(context.memory, &handle, 4); }
  // The object is stored as raw bytes, so the registry passed to the constructor decides which of
  // these two casts is valid: Function and Evaluate for function nodes, Task and Execute for task
  // nodes.
  BehaviorFunctionNode* Function() { return reinterpret_cast<BehaviorFunctionNode*>(object); }
  BehaviorTaskNode* Task() { return reinterpret_cast<BehaviorTaskNode*>(object); }
  // The node writes into its own output slot, located by the record's output type, and Out reads
  // the same slot. A test can thus also see what a failed evaluation left there.
  bool Evaluate() { return Function()->Evaluate(Function()->Output(record->type.outputType), context); }
  u8 Execute() { return Task()->Execute(context); }
  template <class T>
  T Out() {
    // T has to match the record's output type, which can differ from the template type: the Less
    // operator on integers gives a bool.
    T v;
    std::memcpy(&v, Function()->Output(record->type.outputType), sizeof(T));
    return v;
  }

  const BehaviorControllerRecord* record = nullptr;
  BehaviorMemoryBlock nodes;
  BehaviorMemoryBlock memory;
  u8* object = nullptr;
  // Null for a function node; Pin relies on that to choose its base address.
  u8* state = nullptr;
  // The first word reads as 0xFFFFFFFF until SetSelf replaces it, so a function node starts
  // without a controlled entity.
  alignas(16) u8 self[16] = {0xFF, 0xFF, 0xFF, 0xFF};
  BehaviorContext context;
};
// The returned temporary is built directly in the caller's variable under C++17 rules. That
// matters because context.memory may point into the object's own self array.
Made Function(const char* name, u8 templateType = kBehaviorNoType) {
  return Made(BehaviorControllerRegistry::kFunctionNodes, name, templateType);
}

constexpr f32 kInf = std::numeric_limits<f32>::infinity();

// One table covers three operand types. The rows fix the edges: strict tolerance, wrapping sums,
// division truncated toward zero, and integer quotients that do not exist.
TEST(BehaviorLibraryOperators, NumberTable) {
  struct Row {
    const char* name;
    u8 type;
    // An f64 holds each i32 and u32 value exactly, so the operands and results of all rows fit one
    // type without rounding.
    f64 lhs, rhs;
    u8 outType;
    f64 expected;  // bools as 0 and 1; NaN: no value
  };
  const f64 none = std::nan("");
  // The unsigned Less row would pass as true if the bits were compared as signed, since 4294967295
  // would then be -1. The row -7 / 2 gives -3, where rounding down would give -4.
  const Row rows[] = {
      {"Operator: Eq", kBehaviorFloat, 0.0, 0.0005, kBehaviorBool, 1},
      {"Operator: Eq", kBehaviorFloat, 0.0, 0.001, kBehaviorBool, 0},  // strict
      {"Operator: Less", kBehaviorUInt, 4294967295.0, 1, kBehaviorBool, 0},
      {"Operator: Less", kBehaviorInt, -1, 1, kBehaviorBool, 1},
      {"Operator: Less", kBehaviorFloat, 1, 1, kBehaviorBool, 0},
      {"Operator: Add", kBehaviorInt, 2147483647.0, 1, kBehaviorInt, -2147483648.0},  // wraps
      {"Operator: Sub", kBehaviorUInt, 0, 1, kBehaviorUInt, 4294967295.0},
      {"Operator: Mul", kBehaviorInt, -3, 5, kBehaviorInt, -15},
      {"Operator: Div", kBehaviorInt, 7, -2, kBehaviorInt, -3},
      {"Operator: Div", kBehaviorInt, -7, 2, kBehaviorInt, -3},
      {"Operator: Div", kBehaviorUInt, 7, 2, kBehaviorUInt, 3},
      {"Operator: Div", kBehaviorInt, 7, 0, kBehaviorInt, none},  // no quotient: no value
      {"Operator: Div", kBehaviorInt, -2147483648.0, -1, kBehaviorInt, none},
      {"Operator: Div", kBehaviorUInt, 7, 0, kBehaviorUInt, none},
      {"Operator: Div", kBehaviorFloat, 1, 0, kBehaviorFloat, kInf},
      {"Operator: Min", kBehaviorInt, -4, 3, kBehaviorInt, -4},
      {"Operator: Min", kBehaviorUInt, 4294967295.0, 3, kBehaviorUInt, 3},
      {"Operator: Max", kBehaviorFloat, 2.5, -1, kBehaviorFloat, 2.5},
      {"Operator: Max", kBehaviorInt, -4, 3, kBehaviorInt, 3},
  };
  for (const Row& r : rows) {
    // A fresh node for each row, so no binding or output from an earlier row can hide a failure.
    Made n = Function(r.name, r.type);
    if (!n.record) continue;
    // The operand is converted to the pin's own type before it is copied, since Constant moves raw
    // bytes and would otherwise store half of an f64.
    if (r.type == kBehaviorFloat) {
      n.Constant("lhs", static_cast<f32>(r.lhs));
      n.Constant("rhs", static_cast<f32>(r.rhs));
    } else if (r.type == kBehaviorInt) {
      n.Constant("lhs", static_cast<i32>(r.lhs));
      n.Constant("rhs", static_cast<i32>(r.rhs));
    } else {
      n.Constant("lhs", static_cast<u32>(r.lhs));
      n.Constant("rhs", static_cast<u32>(r.rhs));
    }
    const bool valid = n.Evaluate();
    const std::string what = std::string(r.name) + " " + BehaviorValueType::NameOf(r.type) + " " +
                             std::to_string(r.lhs) + " " + std::to_string(r.rhs);
    // NaN compares unequal even to itself, so the no-value marker has to be found with isnan and
    // not with ==.
    if (std::isnan(r.expected)) {
      EXPECT_FALSE(valid) << what;
      continue;
    }
    ASSERT_TRUE(valid) << what;
    f64 got = 0;
    // The output type decides the read here, not the operand type: comparisons leave a single bool
    // in the slot, and reading it as a wider number would take in unrelated bytes.
    switch (r.outType) {
      case kBehaviorBool: got = n.Out<bool>(); break;
      case kBehaviorFloat: got = n.Out<f32>(); break;
      case kBehaviorInt: got = n.Out<i32>(); break;
      default: got = n.Out<u32>(); break;
    }
    EXPECT_EQ(got, r.expected) << what;
  }
}

TEST(BehaviorLibraryOperators, SignedZerosToleranceAndVectors) {
  // Min and Max of +0 and -0 give lhs in both orders.
  for (const char* name : {"Operator: Min", "Operator: Max"})
    for (f32 lhs : {0.0f, -0.0f}) {
      Made n = Function(name, kBehaviorFloat);
      n.Constant("lhs", lhs);
      n.Constant("rhs", -lhs);
      ASSERT_TRUE(n.Evaluate());
      // +0 and -0 compare equal, so an ordinary equality check would accept either operand. The
      // sign bit shows which one was returned.
      EXPECT_EQ(std::signbit(n.Out<f32>()), std::signbit(lhs)) << name;
    }
  // eps 0 (or negative) makes even equal operands unequal; an eps link without value uses 0.001.
  {
    Made n = Function("Operator: Eq", kBehaviorFloat);
    n.Constant("lhs", 1.0f);
    n.Constant("rhs", 1.0f);
    // The test is strict: the difference of 1 and 1 is 0, and 0 < 0 is false.
    n.Constant("eps", 0.0f);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_FALSE(n.Out<bool>());
    Counting none;
    none.valid = false;
    // The link still writes 0 before it reports no value. A node that used this 0 as eps would
    // answer false below; the expected true comes from 0.0005 < 0.001.
    n.Link("eps", &none);
    n.Constant("rhs", 1.0005f);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_TRUE(n.Out<bool>());
    EXPECT_EQ(none.evaluations, 1);
  }
  struct VecRow {
    Vec3 lhs, rhs;
    bool equal;
  };
  // In the first row each component differs by less than 0.001 and so does the whole vector, whose
  // length is about 0.0007. In the second, z differs by exactly 0.001, which the strict test
  // rejects.
  for (const VecRow& r : {VecRow{Vec3(), Vec3(0.0005f, -0.0005f, 0.0f), true}, VecRow{Vec3(), Vec3(0, 0, 0.001f), false}}) {
    Made n = Function("Operator: Eq", kBehaviorVec3);
    n.Constant("lhs", r.lhs);
    n.Constant("rhs", r.rhs);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_EQ(n.Out<bool>(), r.equal);
  }
  {
    // Text compares with case, unlike console variable names, which the CVar node finds in either
    // case.
    Made n = Function("Operator: Eq", kBehaviorString);
    n.Text("lhs", "abc");
    n.Text("rhs", "ABC");
    ASSERT_TRUE(n.Evaluate());
    EXPECT_FALSE(n.Out<bool>());
    n.Text("lhs", "");
    n.Text("rhs", "");
    ASSERT_TRUE(n.Evaluate());
    EXPECT_TRUE(n.Out<bool>());
  }
  {
    // Entity handles compare as words; unbound pins have no value.
    Made n = Function("Operator: Eq", kBehaviorEntity);
    EXPECT_FALSE(n.Evaluate());
    // The two handles share their low 24 bits and differ in the top byte, so a comparison that
    // masked the top part would wrongly call them equal.
    u32 a = 0x01000005, b = 0x02000005;
    n.Reference("lhs", &a);
    n.Reference("rhs", &b);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_FALSE(n.Out<bool>());
  }
  {
    // The Vec3 form of Mul scales a vector by a float and names its pins vector and value, not lhs
    // and rhs.
    Made n = Function("Operator: Mul", kBehaviorVec3);
    n.Constant("vector", Vec3(1, 2, 3));
    n.Constant("value", 2.0f);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_EQ(n.Out<Vec3>(), Vec3(2, 4, 6));
  }
  {
    // Every pin is read before any is tested: both links run, then the node fails.
    Made n = Function("Operator: Add 3", kBehaviorInt);
    Counting x2, x3;
    // The first pin is the one without a value. A node that stopped at the first failure would
    // leave both counters at 0.
    n.Reference("x1", nullptr);
    n.Link("x2", &x2);
    n.Link("x3", &x3);
    EXPECT_FALSE(n.Evaluate());
    EXPECT_EQ(x2.evaluations + x3.evaluations, 2);
    i32 one = 1;
    n.Reference("x1", &one);
    x2.value = 2;
    x3.value = 2147483647;
    ASSERT_TRUE(n.Evaluate());
    // 1 + 2 + 2147483647 is 2147483650, which wraps by 4294967296 to -2147483646, the minimum plus
    // 2.
    EXPECT_EQ(n.Out<i32>(), std::numeric_limits<i32>::min() + 2);
  }
}

TEST(BehaviorLibraryOperators, RangesLogicAndAngles) {
  struct Map {
    f32 s, a1, a2, b1, b2, expected;
  };
  // 2.5 lies a quarter of the way through 0..10, giving 100 + 0.25 * 100 = 125, and s outside the
  // range is held at the ends. When a1 is not below a2 there is no interpolation: 4 in the range
  // 9..3 gives b1, where the linear formula would give about 1.83.
  for (const Map& m : {Map{2.5f, 0, 10, 100, 200, 125}, Map{-1, 0, 10, 100, 200, 100}, Map{10, 0, 10, 100, 200, 200},
                       Map{5, 5, 5, 1, 2, 1}, Map{6, 5, 5, 1, 2, 2}, Map{4, 9, 3, 1, 2, 1}, Map{10, 9, 3, 1, 2, 2}}) {
    Made n = Function("Operator: MapRangeBounds", kBehaviorFloat);
    n.Constant("s", m.s);
    n.Constant("a1", m.a1);
    n.Constant("a2", m.a2);
    n.Constant("b1", m.b1);
    n.Constant("b2", m.b2);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_EQ(n.Out<f32>(), m.expected) << m.s << " " << m.a1 << " " << m.a2;
  }
  // Map is reused with s as the value and a1 and a2 as min and max; b1 and b2 play no part. With
  // min 5 above max 1 the upper bound wins: 3 becomes 1, not 5.
  for (const Map& m : {Map{3, 5, 1, 0, 0, 1}, Map{-3, 0, 10, 0, 0, 0}, Map{4, 0, 10, 0, 0, 4}}) {
    Made n = Function("Operator: Clamp", kBehaviorFloat);
    n.Constant("value", m.s);
    n.Constant("min", m.a1);
    n.Constant("max", m.a2);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_EQ(n.Out<f32>(), m.expected);
  }
  {
    // And: a false lhs decides without reading rhs; a true lhs with rhs without value fails.
    Made n = Function("Operator: And", kBehaviorBool);
    Counting rhs;
    n.Constant("lhs", false);
    n.Link("rhs", &rhs);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_FALSE(n.Out<bool>());
    // The count proves the short circuit. The result alone would not, since false is the answer
    // whatever rhs holds.
    EXPECT_EQ(rhs.evaluations, 0);
    n.Constant("lhs", true);
    n.Reference("rhs", nullptr);
    EXPECT_FALSE(n.Evaluate());
    // Or mirrors And: a true lhs settles the answer, so a rhs without a value does no harm.
    Made o = Function("Operator: Or", kBehaviorBool);
    o.Constant("lhs", true);
    o.Reference("rhs", nullptr);
    ASSERT_TRUE(o.Evaluate());
    EXPECT_TRUE(o.Out<bool>());
  }
  struct Vec {
    const char* name;
    Vec3 lhs, rhs;
    Vec3 expected;
  };
  // A zero or almost zero input normalizes to the zero vector and still counts as a value. The
  // 1e-7 row shows that such a short vector is not scaled up to length 1.
  for (const Vec& v : {Vec{"Operator: Normalize", Vec3(3, 0, 4), Vec3(), Vec3(0.6f, 0, 0.8f)},
                       Vec{"Operator: Normalize", Vec3(), Vec3(), Vec3()},
                       Vec{"Operator: Normalize", Vec3(1e-7f, 0, 0), Vec3(), Vec3()},
                       Vec{"Operator: Cross Product", Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}}) {
    Made n = Function(v.name, kBehaviorVec3);
    if (std::strcmp(v.name, "Operator: Normalize") == 0) {
      n.Constant("input", v.lhs);
    } else {
      n.Constant("lhs", v.lhs);
      n.Constant("rhs", v.rhs);
    }
    ASSERT_TRUE(n.Evaluate());
    EXPECT_NEAR(n.Out<Vec3>().x, v.expected.x, 1e-6f);
    EXPECT_NEAR(n.Out<Vec3>().z, v.expected.z, 1e-6f);
  }
  {
    Made m = Function("Operator: Magnitude", kBehaviorVec3);
    m.Constant("input", Vec3(3, 4, 0));
    ASSERT_TRUE(m.Evaluate());
    EXPECT_EQ(m.Out<f32>(), 5.0f);
    Made d = Function("Operator: Degrees", kBehaviorFloat);
    d.Constant("radians", 3.14159265f);
    ASSERT_TRUE(d.Evaluate());
    EXPECT_EQ(d.Out<f32>(), 180.0f);
    d.Constant("radians", 1.0f);
    ASSERT_TRUE(d.Evaluate());
    // The f32 nearest to 180/pi is about 57.29578018; this is the one just below it. It is what
    // 180 divided by the f32 value of pi rounds to, so the exact comparison ties the node to that
    // arithmetic.
    EXPECT_EQ(d.Out<f32>(), 57.2957763671875f);
  }
  struct Angle {
    Vec3 rhs;
    f32 degrees;
  };
  // Lengths do not matter, as the vectors of length 2 and 5 show. The zero vector has no direction
  // and gives 90, the angle that belongs to a dot product of 0.
  for (const Angle& a : {Angle{Vec3(0, 1, 0), 90}, Angle{Vec3(-2, 0, 0), 180}, Angle{Vec3(5, 0, 0), 0}, Angle{Vec3(), 90}}) {
    // The template type is part of the registry key and says nothing about the output: this record
    // is found under bool, yet its result is read as f32.
    Made n = Function("Operator: Get Angle Between Vectors", kBehaviorBool);
    n.Constant("lhs", Vec3(1, 0, 0));
    n.Constant("rhs", a.rhs);
    ASSERT_TRUE(n.Evaluate());
    EXPECT_NEAR(n.Out<f32>(), a.degrees, 1e-4f);
  }
}

TEST(BehaviorLibraryValues, SpeedsClockAndRandom) {
  Made kmh = Function("Km/h to m/s");
  kmh.Constant("input", 100.0f);
  ASSERT_TRUE(kmh.Evaluate());
  EXPECT_EQ(kmh.Out<f32>(), 27.777779f);
  Made ms = Function("M/s to km/h");
  ms.Constant("input", 1.0f);
  ASSERT_TRUE(ms.Evaluate());
  EXPECT_EQ(ms.Out<f32>(), 3.6f);
  ms.Reference("input", nullptr);
  EXPECT_FALSE(ms.Evaluate());

  // The value has an exact f32 form, so the equality below holds despite the narrowing from f64.
  // The timer is global and is set back to 0 afterwards.
  g_FrameTimer.gameTime = 3600.25;
  Made clock = Function("Get Game Time");
  ASSERT_TRUE(clock.Evaluate());
  EXPECT_EQ(clock.Out<f32>(), 3600.25f);
  g_FrameTimer.gameTime = 0.0;

  // Random Float from the shared state: 1 → 279470273, r = 279470272; Min 2 Max 1 runs downward.
  SharedRandom::Seed(1);
  Made r = Function("Get Random Float");
  r.Constant("Min", 2.0f);
  r.Constant("Max", 1.0f);
  ASSERT_TRUE(r.Evaluate());
  // The last factor is 2^-32, so the draw is about 0.065 of the range: 2 - 0.065 gives roughly
  // 1.935. The product is written in this order because the comparison is exact and f32 rounding
  // depends on the order.
  EXPECT_EQ(r.Out<f32>(), (279470272.0f * -1.0f) * 2.3283064365386963e-10f + 2.0f);
  r.Constant("Min", 5.0f);
  r.Constant("Max", 5.0f);
  ASSERT_TRUE(r.Evaluate());
  EXPECT_EQ(r.Out<f32>(), 5.0f);

  Made y = Function("Get Random Y Rotation");
  // Several draws, because a single random direction could satisfy the checks by chance. The y
  // component must be exactly 0, while the length may carry rounding.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(y.Evaluate());
    EXPECT_EQ(y.Out<Vec3>().y, 0.0f);
    EXPECT_NEAR(y.Out<Vec3>().Length(), 1.0f, 1e-5f);
  }

  Made rot = Function("Rotate Vector By Random Angle");
  // The generator state is shared by its users, so a node that drew a number without giving a
  // value would shift the numbers that later callers get.
  const u32 before = SharedRandom::State();
  EXPECT_FALSE(rot.Evaluate());  // the zero vector: no value, no draw
  EXPECT_EQ(SharedRandom::State(), before);
  struct Row {
    Vec3 v;
    f32 degrees;
  };
  // Equal Min and Max fix the angle, so the result can be checked although the direction of the
  // turn is random. The state must advance even for the 0 degree row.
  for (const Row& row : {Row{Vec3(0, 0, 2), 0}, Row{Vec3(0, 0, 2), 90}, Row{Vec3(1, 1, 1), 40}, Row{Vec3(3, -1, 0.5f), 25}}) {
    rot.Constant("input", row.v);
    rot.Constant("Min", row.degrees);
    rot.Constant("Max", row.degrees);
    const u32 state = SharedRandom::State();
    ASSERT_TRUE(rot.Evaluate());
    EXPECT_NE(SharedRandom::State(), state);
    const Vec3 o = rot.Out<Vec3>();
    EXPECT_NEAR(o.Length(), row.v.Length(), 1e-4f);
    // Rounding can push the quotient slightly above 1, where acos returns NaN, hence the fmin.
    // Near 1 the function is also very steep: one f32 step below 1 already reads as about 0.02
    // degrees, which the tolerance of 0.05 allows for.
    const f32 angle = std::acos(std::fmin(1.0f, Dot(o, row.v) / (o.Length() * row.v.Length()))) * 57.29578f;
    EXPECT_NEAR(angle, row.degrees, 0.05f) << row.v.x;
  }
}

class LibraryNodes : public BehaviorFixture {};

TEST_F(LibraryNodes, EntityQueries) {
  BaseEntity* e = Make("scout");
  // Three different coordinates reveal swapped components. The identity rotation makes forward (0,
  // 0, -1) and up (0, 1, 0), as the table expects.
  ASSERT_TRUE(e->SetPosRotScale(Vec3(1, 2, 3), Quat(), Vec3(1, 1, 1)));
  u32 handle = e->Handle();
  HealthComponent* health = HealthComponentType::GetOrAdd(e);
  health->resists.maxHealth = 100.0f;
  health->resists.health = 25.0f;

  struct Row {
    const char* name;
    Vec3 expected;  // floats in x
  };
  // The entity has no velocity, so the speed queries return zero as a real value, and Get Velocity
  // or Direction falls back to the forward direction. The chest position equals the plain position
  // here. The radius, sqrt(3), is the length of the scale (1, 1, 1).
  for (const Row& r : {Row{"Get Health Fraction", Vec3(0.25f, 0, 0)}, Row{"Get Health", Vec3(25, 0, 0)},
                       Row{"Get Position", Vec3(1, 2, 3)}, Row{"Get Direction", Vec3(0, 0, -1)},
                       Row{"GetUpDir", Vec3(0, 1, 0)}, Row{"Get Bound Sphere Radius", Vec3(std::sqrt(3.0f), 0, 0)},
                       Row{"Get Speed", Vec3()}, Row{"Get Linear Velocity", Vec3()},
                       Row{"Get Velocity or Direction", Vec3(0, 0, -1)}, Row{"Get Chest Position", Vec3(1, 2, 3)}}) {
    Made n = Function(r.name);
    EXPECT_FALSE(n.Evaluate()) << r.name;  // unbound: no value
    n.Reference("entity", &handle);
    ASSERT_TRUE(n.Evaluate()) << r.name;
    // The output slot holds a lone f32 or a whole Vec3 depending on the record, so the read must
    // follow the record's output type.
    if (n.record->type.outputType == kBehaviorFloat) {
      EXPECT_NEAR(n.Out<f32>(), r.expected.x, 1e-5f) << r.name;
    } else {
      const Vec3 v = n.Out<Vec3>();
      EXPECT_NEAR(v.x, r.expected.x, 1e-5f) << r.name;
      EXPECT_NEAR(v.y, r.expected.y, 1e-5f) << r.name;
      EXPECT_NEAR(v.z, r.expected.z, 1e-5f) << r.name;
    }
  }
  // With a maximum of 0 the fraction is reported as 1, and not as the infinity that 25 / 0 would
  // give.
  health->resists.maxHealth = 0.0f;
  Made fraction = Function("Get Health Fraction");
  fraction.Reference("entity", &handle);
  ASSERT_TRUE(fraction.Evaluate());
  EXPECT_EQ(fraction.Out<f32>(), 1.0f);

  // Safe Get Position: the default when the entity does not resolve; a default without value fails.
  Made safe = Function("Safe Get Position");
  safe.Constant("default", Vec3(1, 2, 3));
  ASSERT_TRUE(safe.Evaluate());
  EXPECT_EQ(safe.Out<Vec3>(), Vec3(1, 2, 3));
  safe.Reference("default", nullptr);
  EXPECT_FALSE(safe.Evaluate());

  struct Points {
    const char* name;
    Vec3 from, to, expected;
  };
  // The 2D direction ignores height: points that differ only in y give zero, and (3, 7, 4) is
  // treated as (3, 0, 4), which has length 5. The last row measures the offset (0, 3, 4), also
  // length 5.
  for (const Points& p : {Points{"Get Direction 2D To", Vec3(0, 5, 0), Vec3(0, -3, 0), Vec3()},
                          Points{"Get Direction 2D To", Vec3(), Vec3(3, 7, 4), Vec3(0.6f, 0, 0.8f)},
                          Points{"Get Direction To", Vec3(1, 1, 1), Vec3(1, 1, 1), Vec3()},
                          Points{"Get Distance", Vec3(1, 1, 1), Vec3(1, 4, 5), Vec3(5, 0, 0)}}) {
    Made n = Function(p.name);
    n.Constant("from", p.from);
    n.Constant("to", p.to);
    ASSERT_TRUE(n.Evaluate());
    const Vec3 v = n.record->type.outputType == kBehaviorFloat ? Vec3(n.Out<f32>(), 0, 0) : n.Out<Vec3>();
    EXPECT_NEAR(v.x, p.expected.x, 1e-6f) << p.name;
    EXPECT_NEAR(v.z, p.expected.z, 1e-6f) << p.name;
  }
  BaseEntity* other = Make("target");
  ASSERT_TRUE(other->SetPos(Vec3(1, 2, 13)));
  u32 otherHandle = other->Handle();
  Made between = Function("Get Distance Between Entities");
  between.Reference("from", &handle);
  between.Reference("to", &otherHandle);
  ASSERT_TRUE(between.Evaluate());
  EXPECT_EQ(between.Out<f32>(), 10.0f);

  // By name in the controlled entity's world; a missing name sets the invalid handle and fails.
  Made byName = Function("Get Entity By Name");
  // The search takes its world from the controlled entity, so the handle must be set before the
  // first Evaluate.
  byName.SetSelf(handle);
  byName.Text("name", "target");
  ASSERT_TRUE(byName.Evaluate());
  EXPECT_EQ(byName.Out<u32>(), otherHandle);
  byName.Text("name", "nobody");
  EXPECT_FALSE(byName.Evaluate());
  // The failed lookup has overwritten the target's handle from the successful one, so a reader of
  // the output cannot pick up the earlier entity.
  EXPECT_EQ(byName.Out<u32>(), kBehaviorNoEntity);

  Made valid = Function("Is Entity Valid?");
  // An entity pin without a value is an answer here, not a failure: Evaluate succeeds and the
  // output is false.
  ASSERT_TRUE(valid.Evaluate());
  EXPECT_FALSE(valid.Out<bool>());
  valid.Reference("entity", &otherHandle);
  ASSERT_TRUE(valid.Evaluate());
  EXPECT_TRUE(valid.Out<bool>());
  other->Remove();
  // The check below runs after the pending deletes are swept, when the stored handle no longer
  // leads to an entity. The pin itself still holds the same number.
  world.Container().SweepPendingDeletes();
  ASSERT_TRUE(valid.Evaluate());
  EXPECT_FALSE(valid.Out<bool>());
  Made invalid = Function("Get Invalid Entity");
  ASSERT_TRUE(invalid.Evaluate());
  EXPECT_EQ(invalid.Out<u32>(), kBehaviorNoEntity);
}

TEST_F(LibraryNodes, ConsoleVariables) {
  // The test leaves this variable at -1, so it sets the starting value itself; otherwise a
  // repeated run in the same process would read the old one.
  ASSERT_TRUE(s_floatVar.SetString("2.9"));
  struct Row {
    const char* name;
    u8 type;
    bool valid;
    f64 expected;
  };
  // The upper-case name shows that lookup ignores case. A float variable read as int is truncated,
  // 2.9 to 2, but read as bool it gives false. The expected 2.9f is widened from f32, so it
  // matches the output exactly.
  for (const Row& r : {Row{"BT_LIBRARY_INT", kBehaviorBool, true, 1}, Row{"bt_library_int", kBehaviorFloat, true, 7},
                       Row{"bt_library_float", kBehaviorInt, true, 2}, Row{"bt_library_float", kBehaviorBool, true, 0},
                       Row{"bt_library_float", kBehaviorFloat, true, 2.9f}, Row{"bt_library_text", kBehaviorInt, false, 0},
                       Row{"bt_library_secret", kBehaviorString, false, 0}, Row{"bt_library_none", kBehaviorFloat, false, 0},
                       Row{"", kBehaviorUInt, false, 0}}) {
    Made n = Function("CVar: Get Value", r.type);
    n.Text("name", r.name);
    ASSERT_EQ(n.Evaluate(), r.valid) << r.name << " " << u32(r.type);
    if (!r.valid) continue;
    const f64 got = r.type == kBehaviorBool ? n.Out<bool>() : r.type == kBehaviorFloat ? n.Out<f32>() : n.Out<i32>();
    EXPECT_EQ(got, r.expected) << r.name;
  }
  ASSERT_TRUE(s_floatVar.SetString("-2.9"));
  Made i = Function("CVar: Get Value", kBehaviorInt);
  i.Text("name", "bt_library_float");
  ASSERT_TRUE(i.Evaluate());
  // Truncation goes toward zero: -2.9 becomes -2, where rounding down would give -3.
  EXPECT_EQ(i.Out<i32>(), -2);
  ASSERT_TRUE(s_floatVar.SetString("1e30"));  // saturated, not an undefined conversion
  ASSERT_TRUE(i.Evaluate());
  EXPECT_EQ(i.Out<i32>(), std::numeric_limits<i32>::max());
  ASSERT_TRUE(s_floatVar.SetString("-1"));
  Made u = Function("CVar: Get Value", kBehaviorUInt);
  u.Text("name", "bt_library_float");
  ASSERT_TRUE(u.Evaluate());
  // The negative number is not clamped to 0. It keeps the bit pattern of the integer -1, which is
  // 4294967295 when unsigned.
  EXPECT_EQ(u.Out<u32>(), 4294967295u);
  // The colour has its top bit set and so does not fit a positive i32. The cast carries the bits
  // through SetInt, and the unsigned read must return them unchanged.
  ASSERT_TRUE(s_colourVar.SetInt(static_cast<i32>(0x80FF2010u)));
  u.Text("name", "bt_library_colour");
  ASSERT_TRUE(u.Evaluate());
  EXPECT_EQ(u.Out<u32>(), 0x80FF2010u);
  Made s = Function("CVar: Get Value", kBehaviorString);
  s.Text("name", "bt_library_text");
  ASSERT_TRUE(s.Evaluate());
  EXPECT_EQ(s.Out<BehaviorString>().length, 32u);
  // The digits repeat every ten characters, so the last one kept, at index 31, is a 1.
  EXPECT_STREQ(s.Out<BehaviorString>().text, "01234567890123456789012345678901");
}

TEST_F(LibraryNodes, CachesEvaluateOncePerFrameAndInterval) {
  Counting input;
  input.value = 4;
  Made frame = Function("Frame Cache Value", kBehaviorInt);
  frame.Link("input", &input);
  // A new cache behaves as if it had already been filled in frame 0 without a value, so the input
  // is not consulted until the counter moves on.
  g_FrameTimer.frameCounter = 0;
  EXPECT_FALSE(frame.Evaluate());  // first read in frame 0: the initial state answers
  EXPECT_EQ(input.evaluations, 0);
  g_FrameTimer.frameCounter = 5;
  ASSERT_TRUE(frame.Evaluate());
  ASSERT_TRUE(frame.Evaluate());
  EXPECT_EQ(input.evaluations, 1);
  EXPECT_EQ(frame.Out<i32>(), 4);
  // Failure is cached like success: the second read in frame 6 repeats the answer without running
  // the input, so the count rises by one and not by two.
  input.valid = false;
  g_FrameTimer.frameCounter = 6;
  EXPECT_FALSE(frame.Evaluate());
  EXPECT_FALSE(frame.Evaluate());
  EXPECT_EQ(input.evaluations, 2);
  EXPECT_EQ(frame.Out<i32>(), 4);  // the last good value stays

  Counting timed;
  Made time = Function("Time Cache Value", kBehaviorInt);
  time.Link("input", &timed);
  time.Constant("time", 2.0f);
  // With an interval of 2 the input runs at 10 and again at 12. The reads at 11 and 11.99 come
  // from the cache, while 12 is exactly 10 + 2 and already counts as expired.
  for (f64 t : {10.0, 11.0, 11.99, 12.0}) {
    g_FrameTimer.gameTime = t;
    ASSERT_TRUE(time.Evaluate());
  }
  EXPECT_EQ(timed.evaluations, 2);
  time.Reference("time", nullptr);  // no interval: every read evaluates
  g_FrameTimer.gameTime = 14.0;
  time.Evaluate();
  time.Evaluate();
  EXPECT_EQ(timed.evaluations, 4);
}

TEST_F(LibraryNodes, LineOfSightMasksTheCacheFlags) {
  BaseEntity* a = Make("a");
  BaseEntity* b = Make("b");
  u32 ha = a->Handle(), hb = b->Handle();
  Made n = Function("Is Visibile By Raycast?");
  n.Reference("source", &ha);
  n.Reference("target", &hb);
  GameplayHooks& hooks = Gameplay();
  // The hook is global, so the previous function is kept and put back at the end for the code that
  // runs later.
  auto saved = hooks.lineOfSight;
  hooks.lineOfSight = nullptr;
  EXPECT_FALSE(n.Evaluate());  // no visibility cache
  // The hook here is a lambda without captures, so the flags it returns have to live in static
  // storage for the loop to change them.
  static u32 s_flags = 0;
  hooks.lineOfSight = [](const EngineEntity*, const EngineEntity*) { return s_flags; };
  for (u32 bit = 0; bit < 8; ++bit) {
    s_flags = 1u << bit;
    ASSERT_TRUE(n.Evaluate());
    // Bits 1 to 3, the values 2, 4 and 8, mean visible. A node that tested for any non-zero flag
    // would also answer true for bit 0 and for bits 4 to 7.
    EXPECT_EQ(n.Out<bool>(), bit >= 1 && bit <= 3) << bit;
  }
  s_flags = kLineOfSightNoCache;  // a world without a visibility cache
  EXPECT_FALSE(n.Evaluate());
  b->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_FALSE(n.Evaluate());  // a stale target: no value rather than false
  hooks.lineOfSight = saved;
}

TEST_F(LibraryNodes, AnotherEntitysBlackboard) {
  // The three entries differ in access: count and name can be read and written from outside,
  // closed can be read but not written.
  Put("target", Behavior("<Blackboard><Entry key=\"count\" type=\"int32_t\" access_read=\"true\" access_write=\"true\"/>"
                         "<Entry key=\"closed\" type=\"int32_t\" access_read=\"true\"/><Entry key=\"name\" "
                         "type=\"String\" access_read=\"true\" access_write=\"true\"/></Blackboard><Nodes>" +
                         Leaf(0, "root=\"true\"") + "</Nodes>"));
  BaseEntity* target = Make("target");
  BaseEntity* idle = Make("idle");
  // The behaviour is given to target alone. The entity idle stays without one and serves as the
  // case of a valid entity that has no blackboard.
  ASSERT_NE(scheduler->SetBehaviorInstance("target", *target, nullptr), nullptr);
  u32 th = target->Handle(), ih = idle->Handle();

  struct Row {
    const char* field;
    u8 type;
    u32* entity;
    u8 status;
  };
  // After the one success, the rows are refused for a wrong type, missing write access, an unknown
  // field, an entity without a behaviour, and an entity pin left unbound.
  for (const Row& r : {Row{"count", kBehaviorInt, &th, kBehaviorSuccess}, Row{"count", kBehaviorFloat, &th, kBehaviorFailure},
                       Row{"closed", kBehaviorInt, &th, kBehaviorFailure}, Row{"missing", kBehaviorInt, &th, kBehaviorFailure},
                       Row{"count", kBehaviorInt, &ih, kBehaviorFailure}, Row{"count", kBehaviorInt, nullptr, kBehaviorFailure}}) {
    Made set(BehaviorControllerRegistry::kTaskNodes, "SetEntityBlackboardValue", r.type);
    if (r.entity) set.Reference("entity", r.entity);
    set.Text("fieldName", r.field);
    if (r.type == kBehaviorInt)
      set.Constant("value", i32(9));
    else
      set.Constant("value", 9.0f);
    EXPECT_EQ(set.Execute(), r.status) << r.field << " " << u32(r.type);
  }
  // The written value reads back through both Get forms; a closed entry can be read.
  i32 got = 0;
  Made get(BehaviorControllerRegistry::kTaskNodes, "GetEntityBlackboardValue", kBehaviorInt);
  get.Reference("entity", &th);
  get.Text("fieldName", "count");
  // Entity and field are already good at this point, so the missing destination is the sole reason
  // for the failure.
  EXPECT_EQ(get.Execute(), kBehaviorFailure);  // no variable to copy into
  get.Reference("value", &got);
  EXPECT_EQ(get.Execute(), kBehaviorSuccess);
  EXPECT_EQ(got, 9);
  get.Text("fieldName", "closed");
  EXPECT_EQ(get.Execute(), kBehaviorSuccess);
  Made fn = Function("GetEntityBlackboardValue", kBehaviorInt);
  fn.Reference("entity", &th);
  // The function form names this pin propertyName, while the task form calls it fieldName. Pin
  // looks names up literally, so the two cannot be swapped.
  fn.Text("propertyName", "count");
  ASSERT_TRUE(fn.Evaluate());
  EXPECT_EQ(fn.Out<i32>(), 9);
  fn.Reference("entity", &ih);
  EXPECT_FALSE(fn.Evaluate());
  // The function form has no Vec3 variant. The registry is asked directly, because Made would
  // report a missing record as a test failure.
  EXPECT_EQ(BehaviorControllerRegistry::Get(BehaviorControllerRegistry::kFunctionNodes)
                .Find(StringView("GetEntityBlackboardValue"), kBehaviorVec3),
            nullptr);
  // A long text arrives cut to 32 characters.
  Made setText(BehaviorControllerRegistry::kTaskNodes, "SetEntityBlackboardValue", kBehaviorString);
  setText.Reference("entity", &th);
  setText.Text("fieldName", "name");
  setText.Text("value", "0123456789012345678901234567890123456789");
  ASSERT_EQ(setText.Execute(), kBehaviorSuccess);
  Made text = Function("GetEntityBlackboardValue", kBehaviorString);
  text.Reference("entity", &th);
  text.Text("propertyName", "name");
  ASSERT_TRUE(text.Evaluate());
  EXPECT_EQ(text.Out<BehaviorString>().length, 32u);
}

TEST_F(LibraryNodes, ContinuousGetValueWaitsWithItsTimeout) {
  Made n(BehaviorControllerRegistry::kTaskNodes, "Continuous Get Value", kBehaviorFloat);
  f32 out = 0.0f;
  n.Reference("output", &out);
  Counting none;  // a link without value
  none.valid = false;
  n.Link("value", &none);
  // The initial timeout -1 waits for ever.
  g_FrameTimer.gameTime = 5.0;
  EXPECT_EQ(n.Execute(), kBehaviorRunning);
  g_FrameTimer.gameTime = 500.0;
  EXPECT_EQ(n.Execute(), kBehaviorRunning);
  // Ends the endless wait, so that the next Execute starts a new one and takes its deadline from
  // the timeout bound below.
  EXPECT_TRUE(n.Task()->Abort(n.context));
  // Timeout bound to a variable: 2 when armed, later -1 keeps it running past the deadline.
  f32 timeout = 2.0f;
  n.Reference("timeout", &timeout);
  g_FrameTimer.gameTime = 10.0;
  // The first Execute of a wait fixes the deadline at 10 + 2 = 12.
  EXPECT_EQ(n.Execute(), kBehaviorRunning);
  g_FrameTimer.gameTime = 11.9;
  EXPECT_EQ(n.Execute(), kBehaviorRunning);
  // The pin is read again on later runs, but only its sign matters there: a negative timeout
  // suspends the check, although 13 is past the deadline.
  timeout = -1.0f;
  g_FrameTimer.gameTime = 13.0;
  EXPECT_EQ(n.Execute(), kBehaviorRunning);
  timeout = 5.0f;
  // Had the new timeout moved the deadline, it would now be 15 or 18 and the task would still be
  // running at 13.
  EXPECT_EQ(n.Execute(), kBehaviorFailure);  // the deadline stayed at 12
  n.Reference("timeout", nullptr);            // no value counts as 0
  // The previous failure ended the wait, so this call begins another one with a length of 0, which
  // is over at once.
  EXPECT_EQ(n.Execute(), kBehaviorFailure);
  f32 ready = 4.5f;
  n.Reference("value", &ready);
  // The timeout still counts as 0, so success shows that an available value takes precedence over
  // the expired wait.
  EXPECT_EQ(n.Execute(), kBehaviorSuccess);
  EXPECT_EQ(out, 4.5f);

  Made text(BehaviorControllerRegistry::kTaskNodes, "Continuous Get Value", kBehaviorString);
  BehaviorString empty, into;
  into.Assign("old");
  text.Reference("value", &empty);
  text.Reference("output", &into);
  // A text of length 0 is a value like any other: the task succeeds and replaces the old content
  // instead of waiting.
  EXPECT_EQ(text.Execute(), kBehaviorSuccess);
  EXPECT_EQ(into.length, 0u);
}

TEST_F(LibraryNodes, LogStringPrintsVerbatim) {
  Made n(BehaviorControllerRegistry::kTaskNodes, "Log String", kBehaviorNoType);
  // The text contains a printf conversion on purpose. If it were used as a format string, %d would
  // read an argument that was not passed.
  n.Text("input", "hp %d left");
  EXPECT_EQ(n.Execute(), kBehaviorSuccess);
  EXPECT_EQ(log.Count("hp %d left"), 1);
  const size_t lines = log.lines.size();
  n.Reference("input", nullptr);
  EXPECT_EQ(n.Execute(), kBehaviorFailure);
  // An input without a value must fail quietly, without printing an empty line.
  EXPECT_EQ(log.lines.size(), lines);
}

TEST_F(LibraryNodes, ProxiesWireThroughTheLoader) {
  // count = count + 1 each frame through "Operator: Add", guarded by "Operator: Less" count < 3.
  Put("count", Behavior(
                   "<Blackboard><Entry key=\"count\" type=\"int32_t\"/><Entry key=\"limit\" type=\"int32_t\"/></Blackboard>"
                   "<Nodes><Node id=\"0\" name=\"Condition\" root=\"true\" child=\"1\"/><Node id=\"1\" name=\"Set Value\" "
                   "template=\"int32_t\"/></Nodes><Proxies><Proxy id=\"0\" name=\"Operator: Add\" template=\"int32_t\"/>"
                   "<Proxy id=\"1\" name=\"Operator: Less\" template=\"int32_t\"/></Proxies>"
                   "<Values><Value proxy=\"0\" input=\"rhs\" value=\"1\"/><Value blackboard=\"limit\" value=\"3\"/></Values>"
                   "<Properties><Property from_blackboard=\"count\" to_proxy=\"0\" to_input=\"lhs\"/>"
                   "<Property from_proxy_output=\"0\" to_node=\"1\" to_input=\"input\"/>"
                   "<Property from_blackboard=\"count\" to_node=\"1\" to_input=\"output\"/>"
                   "<Property from_blackboard=\"count\" to_proxy=\"1\" to_input=\"lhs\"/>"
                   "<Property from_blackboard=\"limit\" to_proxy=\"1\" to_input=\"rhs\"/>"
                   "<Property from_proxy_output=\"1\" to_node=\"0\" to_input=\"value\"/></Properties>"));
  BaseEntity* e = Make();
  BehaviorTreeInstance* instance = scheduler->SetBehaviorInstance("count", *e, nullptr);
  ASSERT_NE(instance, nullptr) << (log.lines.empty() ? "" : log.lines.back().second);
  // Three frames bring count from 0 to 3. The other three show the guard holding: 3 < 3 is false,
  // so Set Value does not run again.
  for (int i = 0; i < 6; ++i) Frame();
  i32 count = 0;
  // Reads the variable straight from the instance memory at the offset recorded for entry 0, which
  // is count. The test depends on count being declared before limit.
  std::memcpy(&count, instance->Memory().Data() + instance->Tree()->Entries()[0].valueOffset, 4);
  EXPECT_EQ(count, 3);
}

TEST_F(LibraryNodes, DebugDrawingQueuesShapesAndPassesTheChildsResult) {
  BaseEntity* e = Make("painter");
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(e->GetScene());
  queue.Clear();
  Made sphere(BehaviorControllerRegistry::kTaskNodes, "Debug: Draw Sphere", kBehaviorNoType);
  sphere.Constant("pos", Vec3(1, 2, 3));
  EXPECT_EQ(sphere.Execute(), kBehaviorSuccess);  // not controlling an entity: nothing drawn, still Success
  EXPECT_EQ(queue.Size(), 0u);
  sphere.SetSelf(e->Handle());
  // Binding radius and color to nothing differs from leaving them alone: it forces the node onto
  // its fallback values, which the first queued entry is checked against.
  sphere.Reference("radius", nullptr);
  sphere.Reference("color", nullptr);
  // A negative drawing time is stored as a lifetime of 0.
  sphere.Constant("drawTime", -1.0f);
  EXPECT_EQ(sphere.Execute(), kBehaviorSuccess);
  sphere.Constant("radius", 2.0f);
  // Zero is a legitimate colour. It has to reach the queue as it is and must not be mistaken for a
  // missing value.
  sphere.Constant("color", 0u);
  sphere.Constant("drawTime", 2.5f);
  // The pin has the opposite sense of the queue's field: true here is stored as depthTest false.
  sphere.Constant("disableDepthStencil", true);
  EXPECT_EQ(sphere.Execute(), kBehaviorSuccess);
  Made arrow(BehaviorControllerRegistry::kTaskNodes, "Debug: Draw Vector", kBehaviorNoType);
  arrow.SetSelf(e->Handle());
  arrow.Reference("end", nullptr);
  EXPECT_EQ(arrow.Execute(), kBehaviorSuccess);  // an end without value draws nothing
  arrow.Constant("end", Vec3(0, 1, 0));
  arrow.Reference("color", nullptr);
  EXPECT_EQ(arrow.Execute(), kBehaviorSuccess);
  Vector<DebugDrawQueue::Entry> entries;
  queue.Snapshot(entries);
  // Five executions leave three entries, because the sphere without an entity and the arrow
  // without an end queued nothing.
  ASSERT_EQ(entries.Size(), 3u);
  EXPECT_EQ(entries[0].radius, 0.1f);  // fallbacks of pins bound to nothing
  EXPECT_EQ(entries[0].argb, 0xFF90EE90u);
  EXPECT_EQ(entries[0].lifetime, 0.0f);
  EXPECT_TRUE(entries[0].depthTest);
  EXPECT_EQ(entries[1].radius, 2.0f);
  EXPECT_EQ(entries[1].argb, 0u);  // the constant, not the fallback
  EXPECT_EQ(entries[1].lifetime, 2.5f);
  EXPECT_FALSE(entries[1].depthTest);
  EXPECT_EQ(entries[2].kind, u32(DebugDrawQueue::kArrow));
  EXPECT_EQ(entries[2].argb, 0xFF00FF00u);
  queue.Clear();

  // Above a child: Waiting, then the child's result unchanged.
  for (u8 answer : {kBehaviorSuccess, kBehaviorFailure}) {
    scheduler->ShutdownLevel();
    // Events and answers are shared between passes, so both are emptied; otherwise Joined would
    // also list the runs of the pass before.
    Events().clear();
    Answers().clear();
    Answers()[1] = {answer};
    Put("draw", Behavior("<Nodes><Node id=\"0\" name=\"Sequence\" root=\"true\"><Child id=\"1\"/><Child id=\"3\"/>"
                         "</Node><Node id=\"1\" name=\"Debug: Draw Vector\" child=\"2\"/>" + Leaf(2) + Leaf(3) +
                         "</Nodes><Values>" + LeafId(2, 1) + LeafId(3, 2) + "</Values>"));
    ASSERT_NE(scheduler->SetBehaviorInstance("draw", *e, nullptr), nullptr);
    Frame();
    EXPECT_EQ(Joined(), answer == kBehaviorSuccess ? "run 1,run 2" : "run 1");
    scheduler->RemoveBehavior(*e);
  }
  // One arrow from each pass, so the node draws whether its child succeeds or fails.
  EXPECT_EQ(queue.Size(), 2u);
  queue.Clear();
}

TEST(BehaviorLibraryDebugQueue, DrainDrawsAndExpires) {
  // Counts the lines that Drain emits. Shapes reach the view broken into lines, and the test needs
  // to know that something was drawn, not how many segments a shape has.
  struct Counter final : DebugDrawView {
    void AddLine(const Vec3&, const Vec3&, u32) override { ++lines; }
    int lines = 0;
  } view;
  DebugDrawQueue queue;
  DebugDrawQueue::Entry lasting = DebugDrawQueue::Arrow(Vec3(), Vec3(0, 0, 1), 1);
  lasting.lifetime = 2.5f;
  // The second argument is the current time, so this arrow lasts until 10 + 2.5 = 12.5.
  ASSERT_TRUE(queue.Add(lasting, 10.0));
  // The sphere keeps the default lifetime, which lets it be drawn by one Drain and then dropped.
  ASSERT_TRUE(queue.Add(DebugDrawQueue::Sphere(Vec3(), 1.0f, 2), 10.0));
  queue.Drain(view, 10.0);
  EXPECT_GT(view.lines, 0);
  EXPECT_EQ(queue.Size(), 1u);  // the one-shot sphere went
  queue.Drain(view, 12.4);
  EXPECT_EQ(queue.Size(), 1u);
  // The end time is inclusive: at exactly 12.5 the entry is removed, while at 12.4 it was still
  // kept.
  queue.Drain(view, 12.5);
  EXPECT_EQ(queue.Size(), 0u);
  // The queue is empty at this point, so this loop fills it exactly to its limit and the Add after
  // it is the first to be refused.
  for (u32 i = 0; i < DebugDrawQueue::kMaxEntries; ++i) queue.Add(lasting, 0.0);
  EXPECT_FALSE(queue.Add(lasting, 0.0));  // full: dropped, not grown
}

}  // namespace
}  // namespace Game_AI_BehaviorLibraryNodes_test
