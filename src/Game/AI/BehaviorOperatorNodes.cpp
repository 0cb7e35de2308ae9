// The operator function nodes of the common node library: comparisons, arithmetic, minimum and
// maximum per value type, then range mapping, clamping, the boolean operators, vector products,
// normalisation, lengths and angles. Every pin is read before any result is looked at (a linked node
// is evaluated once per evaluation), except the short-circuit And and Or. Single-precision IEEE
// arithmetic; integers wrap modulo 2^32.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Game/AI/BehaviorNodeTypes.h"
#include "Game/AI/BehaviorTree.h"

namespace {

using namespace BehaviorNodeTypes;

constexpr f32 kDefaultEps = 0.001f;              // 0x3A83126F
constexpr f32 kDegreesPerRadian = 57.2957763671875f;  // 0x42652EE0
constexpr f32 kRadiansPerDegree = 0.017453292f;   // 0x3C8EFA35

template <u8 T>
typename BindingOf<T>::type InitialPin() {
  using B = typename BindingOf<T>::type;
  if constexpr (T == kBehaviorEntity)
    return NullReference<B>();
  else
    return B();
}

// ---- binary operators: `Op::Apply(lhs, rhs, result)`; false leaves the output as it was.

template <u8 T, u8 O, class Op>
struct Binary final : FunctionOf<O> {
  typename BindingOf<T>::type lhs = InitialPin<T>();
  typename BindingOf<T>::type rhs = InitialPin<T>();
  bool Evaluate(void* out, BehaviorContext& c) override {
    const bool ref = T == kBehaviorEntity;
    const auto* a = ReadAs<T>(lhs, c, ref);
    const auto* b = ReadAs<T>(rhs, c, ref);
    if (!a || !b) return false;
    return Op::Apply(*a, *b, this->Out(out));
  }
};

struct EqOp {
  template <class V>
  static bool Apply(const V& a, const V& b, bool& r) {
    if constexpr (std::is_same_v<V, BehaviorString>)
      r = a.length == b.length && std::memcmp(a.text, b.text, a.length < 36 ? a.length : 36) == 0;
    else if constexpr (std::is_same_v<V, bool>)
      r = std::memcmp(&a, &b, 1) == 0;
    else
      r = a == b;
    return true;
  }
};
struct LessOp {
  template <class V>
  static bool Apply(const V& a, const V& b, bool& r) {
    r = a < b;
    return true;
  }
};
// The signed forms go through 32-bit unsigned words, where wrapping is defined.
template <class V>
u32 Word(V v) {
  return static_cast<u32>(v);
}
struct AddOp {
  template <class V>
  static bool Apply(const V& a, const V& b, V& r) {
    if constexpr (std::is_integral_v<V>)
      r = static_cast<V>(Word(a) + Word(b));
    else
      r = a + b;
    return true;
  }
};
struct SubOp {
  template <class V>
  static bool Apply(const V& a, const V& b, V& r) {
    if constexpr (std::is_integral_v<V>)
      r = static_cast<V>(Word(a) - Word(b));
    else
      r = a - b;
    return true;
  }
};
struct MulOp {
  template <class V>
  static bool Apply(const V& a, const V& b, V& r) {
    if constexpr (std::is_integral_v<V>)
      r = static_cast<V>(Word(a) * Word(b));
    else
      r = a * b;
    return true;
  }
};
struct DivOp {
  template <class V>
  static bool Apply(const V& a, const V& b, V& r) {
    if constexpr (std::is_integral_v<V>) {
      // No quotient exists: no value rather than a trap.
      if (b == 0) return false;
      if constexpr (std::is_signed_v<V>)
        if (a == INT32_MIN && b == -1) return false;
    }
    r = a / b;
    return true;
  }
};
struct MinOp {
  template <class V>
  static bool Apply(const V& a, const V& b, V& r) {
    if constexpr (std::is_floating_point_v<V>)
      r = b < a ? b : a;
    else
      r = a < b ? a : b;
    return true;
  }
};
struct MaxOp {
  template <class V>
  static bool Apply(const V& a, const V& b, V& r) {
    if constexpr (std::is_floating_point_v<V>)
      r = b > a ? b : a;
    else
      r = a > b ? a : b;
    return true;
  }
};

// Eq of float and Vec3: within a tolerance (strict); a tolerance without value is 0.001.
template <u8 T>
struct NearlyEqual final : FunctionOf<kBehaviorBool> {
  typename BindingOf<T>::type lhs;
  typename BindingOf<T>::type rhs;
  BehaviorBinding4 eps = [] {
    BehaviorBinding4 b;
    b.f = kDefaultEps;
    return b;
  }();
  bool Evaluate(void* out, BehaviorContext& c) override {
    const auto* a = ReadAs<T>(lhs, c);
    const auto* b = ReadAs<T>(rhs, c);
    const f32* e = ReadAs<kBehaviorFloat>(eps, c);
    if (!a || !b) return false;
    const f32 tolerance = e ? *e : kDefaultEps;
    if constexpr (T == kBehaviorFloat)
      Out(out) = tolerance > std::fabs(*a - *b);
    else
      Out(out) = !(std::fabs(a->x - b->x) >= tolerance || std::fabs(a->y - b->y) >= tolerance ||
                   std::fabs(a->z - b->z) >= tolerance);
    return true;
  }
};

template <u8 T>
struct Add3 final : FunctionOf<T> {
  typename BindingOf<T>::type x1, x2, x3;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const auto* a = ReadAs<T>(x1, c);
    const auto* b = ReadAs<T>(x2, c);
    const auto* d = ReadAs<T>(x3, c);
    if (!a || !b || !d) return false;
    typename ValueOf<T>::type ab{};
    AddOp::Apply(*a, *b, ab);
    return AddOp::Apply(ab, *d, this->Out(out));
  }
};

struct ScaleVector final : FunctionOf<kBehaviorVec3> {
  BehaviorBindingVec3 vector;
  BehaviorBinding4 value;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* v = ReadAs<kBehaviorVec3>(vector, c);
    const f32* s = ReadAs<kBehaviorFloat>(value, c);
    if (!v || !s) return false;
    Out(out) = Vec3(v->x * *s, v->y * *s, v->z * *s);
    return true;
  }
};

// ---- ranges, logic, vectors, angles

f32 Dot3(const Vec3& a, const Vec3& b) { return (a.z * b.z + a.y * b.y) + a.x * b.x; }
Vec3 Normalise(const Vec3& v) {
  const f32 q = Dot3(v, v);
  if (!(q > 1e-12f)) return Vec3();
  const f32 r = 1.0f / std::sqrt(q);
  return Vec3(v.x * r, v.y * r, v.z * r);
}

struct MapRangeBounds final : FunctionOf<kBehaviorFloat> {
  BehaviorBinding4 s, a1, a2, b1, b2;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const f32* v[5] = {ReadAs<kBehaviorFloat>(s, c), ReadAs<kBehaviorFloat>(a1, c), ReadAs<kBehaviorFloat>(a2, c),
                       ReadAs<kBehaviorFloat>(b1, c), ReadAs<kBehaviorFloat>(b2, c)};
    for (const f32* p : v)
      if (!p) return false;
    const f32 x = *v[0], lo = *v[1], hi = *v[2], from = *v[3], to = *v[4];
    if (!(x > lo))
      Out(out) = from;
    else if (!(x < hi))
      Out(out) = to;
    else
      Out(out) = ((x - lo) * (to - from)) / (hi - lo) + from;
    return true;
  }
};
struct Clamp final : FunctionOf<kBehaviorFloat> {
  BehaviorBinding4 value, min, max;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const f32* v = ReadAs<kBehaviorFloat>(value, c);
    const f32* lo = ReadAs<kBehaviorFloat>(min, c);
    const f32* hi = ReadAs<kBehaviorFloat>(max, c);
    if (!v || !lo || !hi) return false;
    const f32 t = *lo > *v ? *lo : *v;
    Out(out) = t < *hi ? t : *hi;
    return true;
  }
};
// And (kOr false) and Or: the right side is read only when the left does not decide.
template <bool kOr>
struct Logic final : FunctionOf<kBehaviorBool> {
  BehaviorBinding4 lhs, rhs;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const bool* a = ReadAs<kBehaviorBool>(lhs, c);
    if (!a) return false;
    if (*a == kOr) {
      Out(out) = kOr;
      return true;
    }
    const bool* b = ReadAs<kBehaviorBool>(rhs, c);
    if (!b) return false;
    Out(out) = *b;
    return true;
  }
};
struct Not final : FunctionOf<kBehaviorBool> {
  BehaviorBinding4 value;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const bool* v = ReadAs<kBehaviorBool>(value, c);
    if (!v) return false;
    Out(out) = !*v;
    return true;
  }
};
template <u8 O>
struct VectorPair : FunctionOf<O> {
  BehaviorBindingVec3 lhs, rhs;
};
struct DotProduct final : VectorPair<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* a = ReadAs<kBehaviorVec3>(lhs, c);
    const Vec3* b = ReadAs<kBehaviorVec3>(rhs, c);
    if (!a || !b) return false;
    Out(out) = Dot3(*a, *b);
    return true;
  }
};
struct CrossProduct final : VectorPair<kBehaviorVec3> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* a = ReadAs<kBehaviorVec3>(lhs, c);
    const Vec3* b = ReadAs<kBehaviorVec3>(rhs, c);
    if (!a || !b) return false;
    Out(out) = Cross(*a, *b);
    return true;
  }
};
struct AngleBetween final : VectorPair<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* a = ReadAs<kBehaviorVec3>(lhs, c);
    const Vec3* b = ReadAs<kBehaviorVec3>(rhs, c);
    if (!a || !b) return false;
    f32 d = Dot3(Normalise(*a), Normalise(*b));
    d = d > -1.0f ? d : -1.0f;
    d = d < 1.0f ? d : 1.0f;
    Out(out) = std::acos(d) * kDegreesPerRadian;
    return true;
  }
};
template <u8 O>
struct VectorOne : FunctionOf<O> {
  BehaviorBindingVec3 input;
};
struct Normalize final : VectorOne<kBehaviorVec3> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* v = ReadAs<kBehaviorVec3>(input, c);
    if (!v) return false;
    Out(out) = Normalise(*v);
    return true;
  }
};
struct Magnitude final : VectorOne<kBehaviorFloat> {
  bool Evaluate(void* out, BehaviorContext& c) override {
    const Vec3* v = ReadAs<kBehaviorVec3>(input, c);
    if (!v) return false;
    Out(out) = std::sqrt(Dot3(*v, *v));
    return true;
  }
};
// Degrees (0), Radians (1), Cos (2) of one float.
template <int kWhich>
struct Unary final : FunctionOf<kBehaviorFloat> {
  BehaviorBinding4 input;
  bool Evaluate(void* out, BehaviorContext& c) override {
    const f32* v = ReadAs<kBehaviorFloat>(input, c);
    if (!v) return false;
    Out(out) = kWhich == 0 ? *v * kDegreesPerRadian : kWhich == 1 ? *v * kRadiansPerDegree : std::cos(*v);
    return true;
  }
};

// ---- registration

BehaviorPins<5>& Pins() {
  static BehaviorPins<5> s_pool[56];
  static u32 s_used = 0;
  CORE_CHECK(s_used < 56);
  return s_pool[s_used++];
}

template <class N>
N& Probe() {
  static N probe;
  return probe;
}
template <class N>
void Fn(const char* name, const char* description, u32 templateType, BehaviorPins<5>& pins, u32 line) {
  N& p = Probe<N>();
  CORE_CHECK(p.Output(N::kOutput) == &p.output);
  RegisterFunction({name, description, &Create<N>, nullptr, BehaviorNodeKind::Leaf, templateType, &pins.list,
                    __FILE__, line},
                   N::kOutput);
}

template <u8 T, u8 O, class Op>
void BinaryType(const char* name, const char* description, u32 line) {
  using N = Binary<T, O, Op>;
  N& p = Probe<N>();
  const u32* access = T == kBehaviorEntity ? &kBound : &kInput;
  Fn<N>(name, description, T,
        Pins().Add("lhs", T, OffsetIn(p, p.lhs), access).Add("rhs", T, OffsetIn(p, p.rhs), access), line);
}
template <u8 T>
void NearlyEqualType(u32 line) {
  using N = NearlyEqual<T>;
  N& p = Probe<N>();
  Fn<N>("Operator: Eq", "returns `lhs == rhs`.", T,
        Pins()
            .Add("lhs", T, OffsetIn(p, p.lhs), &kInput)
            .Add("rhs", T, OffsetIn(p, p.rhs), &kInput)
            .Add("eps", kBehaviorFloat, OffsetIn(p, p.eps), &kInput, "Allowed error."),
        line);
}
template <u8 T>
void Add3Type(u32 line) {
  using N = Add3<T>;
  N& p = Probe<N>();
  Fn<N>("Operator: Add 3", "returns `x1 + x2 + x3`.", T,
        Pins()
            .Add("x1", T, OffsetIn(p, p.x1), &kInput)
            .Add("x2", T, OffsetIn(p, p.x2), &kInput)
            .Add("x3", T, OffsetIn(p, p.x3), &kInput),
        line);
}
template <class Op>
void ThreeNumbers(const char* name, const char* description, u32 line) {
  BinaryType<kBehaviorFloat, kBehaviorFloat, Op>(name, description, line);
  BinaryType<kBehaviorInt, kBehaviorInt, Op>(name, description, line);
  BinaryType<kBehaviorUInt, kBehaviorUInt, Op>(name, description, line);
}
template <class Op>
void FourTypes(const char* name, const char* description, u32 line) {
  ThreeNumbers<Op>(name, description, line);
  BinaryType<kBehaviorVec3, kBehaviorVec3, Op>(name, description, line);
}
template <class N>
void OneFloat(const char* name, const char* description, const char* pin, const char* pinDescription, u32 line) {
  N& p = Probe<N>();
  Fn<N>(name, description, kBehaviorFloat, Pins().Add(pin, kBehaviorFloat, OffsetIn(p, p.input), &kInput, pinDescription),
        line);
}
template <class N>
void TwoVectors(const char* name, const char* description, u32 templateType, u32 line) {
  N& p = Probe<N>();
  Fn<N>(name, description, templateType,
        Pins().Add("lhs", kBehaviorVec3, OffsetIn(p, p.lhs), &kInput).Add("rhs", kBehaviorVec3, OffsetIn(p, p.rhs), &kInput),
        line);
}

[[maybe_unused]] const bool s_registered = [] {
  const char* const eq = "returns `lhs == rhs`.";
  BinaryType<kBehaviorBool, kBehaviorBool, EqOp>("Operator: Eq", eq, __LINE__);
  BinaryType<kBehaviorInt, kBehaviorBool, EqOp>("Operator: Eq", eq, __LINE__);
  BinaryType<kBehaviorUInt, kBehaviorBool, EqOp>("Operator: Eq", eq, __LINE__);
  BinaryType<kBehaviorEntity, kBehaviorBool, EqOp>("Operator: Eq", eq, __LINE__);
  BinaryType<kBehaviorString, kBehaviorBool, EqOp>("Operator: Eq", eq, __LINE__);
  NearlyEqualType<kBehaviorFloat>(__LINE__);
  NearlyEqualType<kBehaviorVec3>(__LINE__);
  BinaryType<kBehaviorFloat, kBehaviorBool, LessOp>("Operator: Less", "returns `lhs < rhs`.", __LINE__);
  BinaryType<kBehaviorInt, kBehaviorBool, LessOp>("Operator: Less", "returns `lhs < rhs`.", __LINE__);
  BinaryType<kBehaviorUInt, kBehaviorBool, LessOp>("Operator: Less", "returns `lhs < rhs`.", __LINE__);
  FourTypes<AddOp>("Operator: Add", "returns `lhs + rhs`.", __LINE__);
  Add3Type<kBehaviorFloat>(__LINE__);
  Add3Type<kBehaviorInt>(__LINE__);
  Add3Type<kBehaviorUInt>(__LINE__);
  Add3Type<kBehaviorVec3>(__LINE__);
  FourTypes<SubOp>("Operator: Sub", "returns `lhs - rhs`.", __LINE__);
  ThreeNumbers<MulOp>("Operator: Mul", "returns `lhs * rhs`.", __LINE__);
  {
    ScaleVector& p = Probe<ScaleVector>();
    Fn<ScaleVector>("Operator: Mul", "Multiplies vector by a value.", kBehaviorVec3,
                    Pins()
                        .Add("vector", kBehaviorVec3, OffsetIn(p, p.vector), &kInput)
                        .Add("value", kBehaviorFloat, OffsetIn(p, p.value), &kInput),
                    __LINE__);
  }
  ThreeNumbers<DivOp>("Operator: Div", "returns `lhs / rhs`.", __LINE__);
  ThreeNumbers<MinOp>("Operator: Min", "Returns `Min(lhs, rhs)`.", __LINE__);
  ThreeNumbers<MaxOp>("Operator: Max", "Returns `Max(lhs, rhs)`.", __LINE__);

  {
    MapRangeBounds& p = Probe<MapRangeBounds>();
    Fn<MapRangeBounds>("Operator: MapRangeBounds",
                       "if (s <= a1) return b1; if (s >= a2) return b2; otherwise return b1 + (s - a1) * (b2 - b1) / "
                       "(a2 - a1).",
                       kBehaviorFloat,
                       Pins()
                           .Add("s", kBehaviorFloat, OffsetIn(p, p.s), &kInput)
                           .Add("a1", kBehaviorFloat, OffsetIn(p, p.a1), &kInput)
                           .Add("a2", kBehaviorFloat, OffsetIn(p, p.a2), &kInput)
                           .Add("b1", kBehaviorFloat, OffsetIn(p, p.b1), &kInput)
                           .Add("b2", kBehaviorFloat, OffsetIn(p, p.b2), &kInput),
                       __LINE__);
    Clamp& q = Probe<Clamp>();
    Fn<Clamp>("Operator: Clamp",
              "If value is within [min, max] range - return value; otherwise return min if value < min, or max if "
              "value > max.",
              kBehaviorFloat,
              Pins()
                  .Add("value", kBehaviorFloat, OffsetIn(q, q.value), &kInput)
                  .Add("min", kBehaviorFloat, OffsetIn(q, q.min), &kInput)
                  .Add("max", kBehaviorFloat, OffsetIn(q, q.max), &kInput),
              __LINE__);
    Logic<false>& a = Probe<Logic<false>>();
    Fn<Logic<false>>("Operator: And", "&&", kBehaviorBool,
                     Pins().Add("lhs", kBehaviorBool, OffsetIn(a, a.lhs), &kInput).Add("rhs", kBehaviorBool, OffsetIn(a, a.rhs), &kInput),
                     __LINE__);
    Logic<true>& o = Probe<Logic<true>>();
    Fn<Logic<true>>("Operator: Or", "||", kBehaviorBool,
                    Pins().Add("lhs", kBehaviorBool, OffsetIn(o, o.lhs), &kInput).Add("rhs", kBehaviorBool, OffsetIn(o, o.rhs), &kInput),
                    __LINE__);
    Not& n = Probe<Not>();
    Fn<Not>("Operator: Not", "Returns true `value` was false; otherwise false.", kBehaviorBool,
            Pins().Add("value", kBehaviorBool, OffsetIn(n, n.value), &kInput), __LINE__);
  }
  TwoVectors<DotProduct>("Operator: Dot Product", "Returns `DotProduct(lhs, rhs)`.", kBehaviorVec3, __LINE__);
  TwoVectors<CrossProduct>("Operator: Cross Product", "Returns `CrossProduct(lhs, rhs)`.", kBehaviorVec3, __LINE__);
  {
    Normalize& p = Probe<Normalize>();
    Fn<Normalize>("Operator: Normalize", "Normalize vector.", kBehaviorVec3,
                  Pins().Add("input", kBehaviorVec3, OffsetIn(p, p.input), &kInput), __LINE__);
    Magnitude& q = Probe<Magnitude>();
    Fn<Magnitude>("Operator: Magnitude", "Returns length of input vector.", kBehaviorVec3,
                  Pins().Add("input", kBehaviorVec3, OffsetIn(q, q.input), &kInput), __LINE__);
  }
  OneFloat<Unary<0>>("Operator: Degrees", "Convert radians to degrees.", "radians", "", __LINE__);
  OneFloat<Unary<1>>("Operator: Radians", "Convert degrees to radians.", "degrees", "", __LINE__);
  OneFloat<Unary<2>>("Operator: Cos", "Returns cos of specified angle.", "angle", "Angle in radians.", __LINE__);
  // Named with the template "bool" in behaviour files, though both pins are vectors.
  TwoVectors<AngleBetween>("Operator: Get Angle Between Vectors",
                           "Returns ToDeg(ACos(DotProduct(lhs->GetNormalized(), rhs->GetNormalized())))", kBehaviorBool,
                           __LINE__);
  return true;
}();

}  // namespace
