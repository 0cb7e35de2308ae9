// The twisted Edwards curve of the key exchange (-x^2 + y^2 = 1 + d x^2 y^2 over GF(2^256 - 435)):
// point encoding and validation, unified addition and doubling in extended coordinates (X, Y, T, Z),
// tables of odd multiples and fixed-window scalar multiplication, single and simultaneous.
//
// All arithmetic runs in the registers of one CurveMath object (one aligned block, wiped before it is
// freed); callers may use registers 0..20 as scratch, 21..152 hold the table of Multiply. A point is
// 16 limbs: X, Y, T, Z, four limbs each. Scalar multiplication takes no branch and no table index
// from the scalar: every window doubles the same number of times, adds exactly once and reads every
// table entry. One thread at a time uses an object.
#pragma once
#include "Core/Base/Types.h"
#include "Net/RelNet/Secure/BigNum.h"

namespace RelNet {

namespace CurveParams {
constexpr u32 kKeyBits = 256;
constexpr u64 kC = 435;
constexpr u64 kD = 31720;
extern const u8 kOrder[32];      // q, little-endian
extern const u8 kGenerator[64];  // affine x then y, little-endian
}  // namespace CurveParams

class CurveMath {
 public:
  static constexpr u32 kRegisterCount = 183;
  static constexpr u32 kLimbs = 4;
  static constexpr u32 kPointLimbs = 16;
  static constexpr u32 kX = 0, kY = 4, kT = 8, kZ = 12;
  static constexpr u32 kFirstScratchRegister = 0;    // 0..20: the caller's
  static constexpr u32 kMultiplyTableRegister = 21;  // 21..152: the window-6 table of Multiply
  static constexpr u32 kScalarWords = 4;

  CurveMath(u32 keyBits, u64 c, u64 d, const u8 q[32], const u8 g[64]);
  // The transport's curve.
  CurveMath();
  ~CurveMath();
  CurveMath(const CurveMath&) = delete;
  CurveMath& operator=(const CurveMath&) = delete;

  // False when the key size is not 256 bits or the register block could not be had.
  bool IsValid() const { return m_regs != nullptr; }

  u64* Reg(u32 index) { return m_regs + index * kLimbs; }
  const FieldMath& Field() const { return m_field; }
  const u64* Order() const { return m_q; }
  const u64* Generator() const { return m_g; }

  static u32 TableEntries(u32 w) { return (1u << (w - 1)) + 1; }
  // One aligned allocation for a table of width w (null on failure); FreeTable wipes it.
  static u64* AllocTable(u32 w);
  static void FreeTable(u64* table, u32 w);

  // Reads x and y into X and Y; true when they satisfy the curve equation. Z and T are left alone.
  bool LoadPoint(const u8 in[64], u64* point);
  // T := X * Y, Z := 1.
  void UnpackPoint(u64* point);
  // Affine x then y, fully reduced (a point with Z exactly 1 is written as stored).
  void SavePoint(const u64* point, u8 out[64]);
  void SaveX(const u64* point, u8 out[32]);
  // The affine form of a point in place: X/Z, Y/Z, T, Z = 1.
  void MakeAffine(u64* point);

  static void SetIdentity(u64* point);
  void NegatePoint(const u64* p, u64* out);
  // Outputs may alias the inputs.
  void AddPoints(const u64* p, const u64* q, u64* out);
  void AddPointsNoT(const u64* p, const u64* q, u64* out);
  void DoublePoint(const u64* p, u64* out);
  void DoublePointNoT(const u64* p, u64* out);
  void DoubleAffinePoint(const u64* p, u64* out);  // input Z = 1, no T output
  void AddSubPoints(const u64* p, const u64* q, u64* sum, u64* difference);

  // Entry 0 the identity, 1 .. 2^(w-2) the odd multiples P, 3P, ..., 2^(w-1) - 1 times P, then their
  // negations in the same order. P needs T and Z. 2 <= w <= 8.
  void BuildTable(const u64* p, u32 w, u64* table);
  // k * P from the table of P; k any value below 2^256.
  void MultiplyWithTable(const u64* table, u32 w, const u64 k[4], u64* out);
  // k * P through a window-6 table built in registers 21..152.
  void Multiply(const u64* p, const u64 k[4], u64* out);
  // k1 * P + k2 * Q from two tables of the same width, sharing one chain of doublings.
  void MultiplyTwo(const u64* tableP, const u64* tableQ, u32 w, const u64 k1[4], const u64 k2[4], u64* out);

  // Checks of a point's consistency: the curve equation in projective form, and X * Y = T * Z when
  // withT is set.
  bool IsOnCurve(const u64* point, bool withT);
  bool IsIdentity(const u64* point);
  bool SamePoint(const u64* a, const u64* b);

 private:
  void Add(const u64* p, const u64* q, u64* out, bool withT);
  void Double(const u64* p, u64* out, bool withT, bool affine);
  void WriteWithNegation(u64* table, u32 index, u32 half, const u64* point);
  // The table entry of an odd signed digit, read without a data-dependent index.
  void SelectDigit(const u64* table, u32 w, i32 digit, u64* out);
  static u32 Recode(const u64 k[4], u32 w, i8* digits);

  u64* m_regs = nullptr;
  FieldMath m_field;
  u64 m_d = 0;
  u64* m_t = nullptr;  // eight temporaries, then four more of the temporary point
  u64* m_q = nullptr;
  u64* m_g = nullptr;
  u64* m_tmpPoint = nullptr;
};

}  // namespace RelNet
