// Compression functions behind the SHA contexts, open to tests so that the portable and the
// instruction-set paths can be checked against each other on any machine that has both.
#pragma once
#include "Core/Base/Types.h"

namespace ShaDetail {
// One block given as sixteen big-endian-converted message words.
void Sha1CompressWords(u32 state[5], const u32 block[16]);
void Sha256CompressWords(u32 state[8], const u32 block[16]);
// Whole 64-byte blocks through the x86 SHA extensions; only valid when HasHw().
bool HasHw();
void Sha1CompressBlocksHw(u32 state[5], const u8* data, i32 blocks);
void Sha256CompressBlocksHw(u32 state[8], const u8* data, i32 blocks);
}  // namespace ShaDetail
