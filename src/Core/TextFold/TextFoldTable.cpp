// The start-up folding table. Written as code point ranges so that it stays readable; each entry is
// encoded to UTF-8 and registered once. A replacement is never longer than its source, so folded
// text never outgrows its input.
#include <atomic>
#include <initializer_list>

#include "Core/Text/Utf8.h"
#include "Core/TextFold/TextFold.h"

namespace {

void Map(TextFoldTable& t, u32 from, u32 to) {
  char a[8], b[8];
  a[EncodeUtf8(from, a)] = 0;
  b[EncodeUtf8(to, b)] = 0;
  t.AddMapping(a, b);
}

void MapText(TextFoldTable& t, u32 from, const char* to) {
  char a[8];
  a[EncodeUtf8(from, a)] = 0;
  t.AddMapping(a, to);
}

// first..last, each to itself + delta.
void Shift(TextFoldTable& t, u32 first, u32 last, i32 delta) {
  for (u32 cp = first; cp <= last; ++cp) Map(t, cp, static_cast<u32>(static_cast<i32>(cp) + delta));
}

// Capital/small pairs laid out alternately: every code point of first's parity in first..last maps to
// the next one.
void Pairs(TextFoldTable& t, u32 first, u32 last) {
  for (u32 cp = first; cp < last; cp += 2) Map(t, cp, cp + 1);
}

void Fill(TextFoldTable& t) {
  // Basic Latin.
  Shift(t, 'A', 'Z', 0x20);

  // Latin-1: accents dropped, except the umlauts and the letters that are letters of their own.
  for (u32 cp : {0xC0u, 0xC1u, 0xC2u, 0xC3u, 0xE0u, 0xE1u, 0xE2u, 0xE3u}) Map(t, cp, 'a');
  for (u32 cp : {0xC8u, 0xC9u, 0xCAu, 0xCBu, 0xE8u, 0xE9u, 0xEAu, 0xEBu}) Map(t, cp, 'e');
  for (u32 cp : {0xCCu, 0xCDu, 0xCEu, 0xCFu, 0xECu, 0xEDu, 0xEEu, 0xEFu}) Map(t, cp, 'i');
  for (u32 cp : {0xD2u, 0xD3u, 0xD4u, 0xD5u, 0xF2u, 0xF3u, 0xF4u, 0xF5u}) Map(t, cp, 'o');
  for (u32 cp : {0xD9u, 0xDAu, 0xDBu, 0xF9u, 0xFAu, 0xFBu}) Map(t, cp, 'u');
  for (u32 cp : {0xC7u, 0xE7u}) Map(t, cp, 'c');
  for (u32 cp : {0xDDu, 0xFDu, 0xFFu}) Map(t, cp, 'y');
  for (u32 cp : {0xC4u, 0xC5u, 0xC6u, 0xD0u, 0xD1u, 0xD6u, 0xD8u, 0xDCu, 0xDEu}) Map(t, cp, cp + 0x20);
  MapText(t, 0xDF, "ss");

  // Latin Extended-A.
  Pairs(t, 0x100, 0x12F);
  MapText(t, 0x130, "i");  // capital I with dot
  Pairs(t, 0x132, 0x137);
  Pairs(t, 0x139, 0x148);
  Pairs(t, 0x14A, 0x177);
  Map(t, 0x178, 0xFF);
  Pairs(t, 0x179, 0x17E);

  // Latin Extended-B: the regular pairs and the capitals whose small forms lie elsewhere.
  for (u32 cp : {0x182u, 0x184u, 0x187u, 0x18Bu, 0x191u, 0x198u, 0x1A0u, 0x1A2u, 0x1A4u, 0x1A7u, 0x1ACu, 0x1AFu,
                 0x1B3u, 0x1B5u, 0x1B8u, 0x1BCu, 0x1F4u})
    Map(t, cp, cp + 1);
  const u32 elsewhere[][2] = {{0x181, 0x253}, {0x186, 0x254}, {0x189, 0x256}, {0x18A, 0x257}, {0x18E, 0x1DD},
                              {0x18F, 0x259}, {0x190, 0x25B}, {0x193, 0x260}, {0x194, 0x263}, {0x196, 0x269},
                              {0x197, 0x268}, {0x19C, 0x26F}, {0x19D, 0x272}, {0x19F, 0x275}, {0x1A9, 0x283},
                              {0x1AE, 0x288}, {0x1B1, 0x28A}, {0x1B2, 0x28B}, {0x1B7, 0x292}, {0x1C4, 0x1C6},
                              {0x1C5, 0x1C6}, {0x1C7, 0x1C9}, {0x1C8, 0x1C9}, {0x1CA, 0x1CC}, {0x1CB, 0x1CC},
                              {0x1F1, 0x1F3}, {0x1F2, 0x1F3}};
  for (const auto& m : elsewhere) Map(t, m[0], m[1]);
  Pairs(t, 0x1CD, 0x1DC);
  Pairs(t, 0x1DE, 0x1EF);
  Pairs(t, 0x1F8, 0x21F);
  Pairs(t, 0x222, 0x233);

  // Greek.
  const u32 greekTonos[][2] = {{0x386, 0x3AC}, {0x388, 0x3AD}, {0x389, 0x3AE}, {0x38A, 0x3AF},
                               {0x38C, 0x3CC}, {0x38E, 0x3CD}, {0x38F, 0x3CE}};
  for (const auto& m : greekTonos) Map(t, m[0], m[1]);
  Shift(t, 0x391, 0x3A1, 0x20);
  Shift(t, 0x3A3, 0x3AB, 0x20);
  Pairs(t, 0x3D8, 0x3EF);

  // Cyrillic.
  Shift(t, 0x400, 0x40F, 0x50);
  Shift(t, 0x410, 0x42F, 0x20);
  Pairs(t, 0x460, 0x481);
  Pairs(t, 0x48A, 0x4BF);
  Map(t, 0x4C0, 0x4CF);
  Pairs(t, 0x4C1, 0x4CE);
  Pairs(t, 0x4D0, 0x52F);

  // Armenian, Georgian, Cherokee.
  Shift(t, 0x531, 0x556, 0x30);
  Shift(t, 0x10A0, 0x10C5, 0x2D00 - 0x10A0);
  Map(t, 0x10C7, 0x2D27);
  Map(t, 0x10CD, 0x2D2D);
  Shift(t, 0x13A0, 0x13EF, 0xAB70 - 0x13A0);
  Shift(t, 0x13F0, 0x13F5, 8);

  // Latin Extended Additional: the capital sharp s folds as the small one does.
  Pairs(t, 0x1E00, 0x1E95);
  MapText(t, 0x1E9E, "ss");
  Pairs(t, 0x1EA0, 0x1EFF);

  // Greek Extended.
  for (u32 base : {0x1F08u, 0x1F18u, 0x1F28u, 0x1F38u, 0x1F48u, 0x1F68u}) {
    const u32 last = (base == 0x1F18 || base == 0x1F48) ? base + 5 : base + 7;
    Shift(t, base, last, -8);
  }
  for (u32 cp : {0x1F59u, 0x1F5Bu, 0x1F5Du, 0x1F5Fu}) Map(t, cp, cp - 8);
  const u32 greekExtended[][2] = {{0x1FB8, 0x1FB0}, {0x1FB9, 0x1FB1}, {0x1FBA, 0x1F70}, {0x1FBB, 0x1F71},
                                  {0x1FC8, 0x1F72}, {0x1FC9, 0x1F73}, {0x1FCA, 0x1F74}, {0x1FCB, 0x1F75},
                                  {0x1FD8, 0x1FD0}, {0x1FD9, 0x1FD1}, {0x1FDA, 0x1F76}, {0x1FDB, 0x1F77},
                                  {0x1FE8, 0x1FE0}, {0x1FE9, 0x1FE1}, {0x1FEA, 0x1F7A}, {0x1FEB, 0x1F7B},
                                  {0x1FEC, 0x1FE5}, {0x1FF8, 0x1F78}, {0x1FF9, 0x1F79}, {0x1FFA, 0x1F7C},
                                  {0x1FFB, 0x1F7D}};
  for (const auto& m : greekExtended) Map(t, m[0], m[1]);

  // Letter-like symbols, Roman numerals, circled letters.
  Map(t, 0x2126, 0x3C9);  // ohm sign
  Map(t, 0x212A, 'k');    // kelvin sign
  Map(t, 0x212B, 0xE5);   // angstrom sign
  Shift(t, 0x2160, 0x216F, 0x10);
  Shift(t, 0x24B6, 0x24CF, 0x1A);

  // Glagolitic, Latin Extended-C, Coptic.
  Shift(t, 0x2C00, 0x2C2F, 0x30);
  Map(t, 0x2C60, 0x2C61);
  Pairs(t, 0x2C67, 0x2C6C);
  Pairs(t, 0x2C80, 0x2CE3);

  // Cyrillic Extended-B, Latin Extended-D.
  Pairs(t, 0xA640, 0xA66D);
  Pairs(t, 0xA680, 0xA69B);
  Pairs(t, 0xA722, 0xA72F);
  Pairs(t, 0xA732, 0xA76F);
  Pairs(t, 0xA779, 0xA77C);
  Pairs(t, 0xA77E, 0xA787);
  Map(t, 0xA78B, 0xA78C);
  Pairs(t, 0xA790, 0xA793);
  Pairs(t, 0xA796, 0xA7A9);

  // Fullwidth Latin.
  Shift(t, 0xFF21, 0xFF3A, 0x20);

  // Scripts beyond the basic plane.
  Shift(t, 0x10400, 0x10427, 0x28);     // Deseret
  Shift(t, 0x104B0, 0x104D3, 0x28);     // Osage
  Shift(t, 0x10C80, 0x10CB2, 0x40);     // Old Hungarian
  Shift(t, 0x118A0, 0x118BF, 0x20);     // Warang Citi
  Shift(t, 0x16E40, 0x16E5F, 0x20);     // Medefaidrin
  Shift(t, 0x1E900, 0x1E921, 0x22);     // Adlam
}

std::atomic<bool> g_built{false};

}  // namespace

namespace TextFold {

void InitTable() {
  if (g_built.exchange(true, std::memory_order_acq_rel)) return;
  Fill(Table());
}

}  // namespace TextFold
