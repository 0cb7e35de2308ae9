/*
 * Makes, checks and stores the server's key pair and converts its public half to and from hex
 * text. LoadOrCreateServerKeys drives the file side: it opens the path and lets Load re-derive the
 * public key from the private one, or generates a pair, has Store publish it under the path, and
 * reads it back through the same check. Results reach the caller's buffers only after a successful
 * load. Store reports through errno whether another start created the file first, and that decides
 * between a second round and giving up.
 */
#include "Net/RelNet/ServerKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Core/Utils/Crypto/SecureMemory.h"
#include "Net/RelNet/Secure/BigNum.h"
#include "Net/RelNet/Secure/CurveMath.h"
#include "Net/RelNet/Secure/Entropy.h"
#include "Net/RelNet/Secure/KeyExchange.h"

namespace RelNet {
namespace {

void PublicOf(CurveMath& math, const u64 k[4], u8 publicKey[64]) {
  u64 p[CurveMath::kPointLimbs];
  math.Multiply(math.Generator(), k, p);
  math.SavePoint(p, publicKey);
  SecureWipe(p, sizeof(p));
}

// End of file is not an error: it returns true with *got below bytes, so the caller has to compare
// the count.
bool ReadAll(int fd, u8* out, u32 bytes, u32* got) {
  *got = 0;
  while (*got < bytes) {
    const ssize_t n = ::read(fd, out + *got, bytes - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    *got += static_cast<u32>(n);
  }
  return true;
}

bool WriteAll(int fd, const u8* data, u32 bytes) {
  u32 done = 0;
  while (done < bytes) {
    const ssize_t n = ::write(fd, data + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure too; otherwise the loop could spin without progress.
    if (n <= 0) return false;
    done += static_cast<u32>(n);
  }
  return true;
}

KeyFileResult Load(int fd, u8 publicKey[64], u8 privateKey[32]) {
  // The extra byte exposes a file that is too long: it yields 97 bytes read and fails the size
  // test, where a 96-byte buffer would accept its beginning.
  u8 bytes[kServerKeyFileBytes + 1];
  u32 got = 0;
  const bool read = ReadAll(fd, bytes, sizeof(bytes), &got);
  KeyFileResult result = KeyFileResult::kUnreadable;
  if (read) {
    result = KeyFileResult::kMalformed;
    u8 derived[64];
    if (got == kServerKeyFileBytes && DerivePublicKey(bytes, derived) && SecureEqual(derived, bytes + 32, 64)) {
      std::memcpy(privateKey, bytes, 32);
      std::memcpy(publicKey, bytes + 32, 64);
      result = KeyFileResult::kLoaded;
    }
  }
  SecureWipe(bytes, sizeof(bytes));
  return result;
}

// The new pair goes to a temporary file of mode 0600 beside the key file, then takes its name.
// False with errno EEXIST when a key file appeared meanwhile.
bool Store(const char* path, const u8 publicKey[64], const u8 privateKey[32]) {
  char temp[4096];
  // snprintf returns the length it needed, so a path over 4091 characters is refused instead of
  // being cut to another file's name.
  if (std::snprintf(temp, sizeof(temp), "%s.new", path) >= static_cast<int>(sizeof(temp))) return false;
  ::unlink(temp);
  // O_EXCL insists on a new file, so the key is never written into an existing one or through a
  // symbolic link. That is why a leftover from an interrupted start is unlinked first.
  const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  u8 bytes[kServerKeyFileBytes];
  std::memcpy(bytes, privateKey, 32);
  std::memcpy(bytes + 32, publicKey, 64);
  // The umask can take bits away from the mode given to open, so fchmod sets it exactly. The fsync
  // comes before the link, so the final name appears only once the contents have been flushed.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes, sizeof(bytes)) && ::fsync(fd) == 0;
  SecureWipe(bytes, sizeof(bytes));
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = ::close(fd) == 0 && ok;
  // A key file made by another start in the meantime stays: both starts then load that one.
  int error = EIO;
  // link fails with EEXIST when the name is taken, whereas rename would silently replace the other
  // start's key.
  if (ok && ::link(temp, path) != 0) {
    error = errno;
    ok = false;
  }
  ::unlink(temp);
  // Set last because unlink may change errno. Failures before the link report EIO, so the caller
  // cannot take them for EEXIST.
  errno = ok ? 0 : error;
  return ok;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool GenerateServerKeyPair(u8 publicKey[64], u8 privateKey[32]) {
  if (!AcquireEntropy()) return false;
  bool ok = false;
  {
    // The inner scope destroys the curve context and the random stream before the entropy source
    // is released.
    CurveMath math;
    RandomStream random;
    u64 k[4];
    if (math.IsValid() && GenerateKey(&math, &random, k)) {
      PublicOf(math, k, publicKey);
      BigNum::Store(k, 4, privateKey, 32);
      ok = true;
    }
    SecureWipe(k, sizeof(k));
  }
  ReleaseEntropy();
  return ok;
}

bool DerivePublicKey(const u8 privateKey[32], u8 publicKey[64]) {
  CurveMath math;
  if (!math.IsValid()) return false;
  u64 k[4];
  BigNum::Load(privateKey, 32, k, 4);
  const u64 two[4] = {2};
  // The limbs run from the lowest up, so two is {2, 0, 0, 0}. Scalars 0 and 1, the order itself
  // and anything above it are refused, and publicKey is then left unwritten.
  const bool inRange = !BigNum::Less(k, two, 4) && BigNum::Less(k, math.Order(), 4);
  if (inRange) PublicOf(math, k, publicKey);
  SecureWipe(k, sizeof(k));
  return inRange;
}

bool IsValidPublicKey(const u8 publicKey[64]) {
  CurveMath math;
  if (!math.IsValid()) return false;
  u64 p[CurveMath::kPointLimbs];
  if (!math.LoadPoint(publicKey, p)) return false;
  // Collects the bits of all 32 bytes of X; it stays 0 only when X is 0.
  u8 zero = 0;
  for (u32 i = 0; i < 32; ++i) zero |= publicKey[i];
  return zero != 0;
}

const char* KeyFileResultText(KeyFileResult r) {
  switch (r) {
    case KeyFileResult::kLoaded: return "loaded";
    case KeyFileResult::kCreated: return "created";
    case KeyFileResult::kUnreadable: return "cannot be read";
    case KeyFileResult::kMalformed: return "holds no sound key pair";
    case KeyFileResult::kCannotWrite: return "cannot be written";
    case KeyFileResult::kNoRandom: return "no random source for a new key";
  }
  return "?";
}

KeyFileResult LoadOrCreateServerKeys(const char* path, u8 publicKey[64], u8 privateKey[32]) {
  // A second round happens only after Store lost the race for the name. If the file is gone again
  // by then, the loop ends with kCannotWrite instead of generating another pair.
  for (int round = 0; round < 2; ++round) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      KeyFileResult r = KeyFileResult::kUnreadable;
      // A directory can also be opened for reading, so the type is checked before any byte is
      // read.
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) r = Load(fd, publicKey, privateKey);
      ::close(fd);
      return r;
    }
    // Only ENOENT proves that there is no file; after a permission error, for example, one may
    // well exist.
    if (errno != ENOENT) return KeyFileResult::kUnreadable;
    if (round == 1) break;
    u8 pub[64], priv[32];
    if (!GenerateServerKeyPair(pub, priv)) return KeyFileResult::kNoRandom;
    const bool stored = Store(path, pub, priv);
    SecureWipe(priv, sizeof(priv));
    if (stored) {
      // Read back what was written: the caller gets the pair the file now holds.
      const int back = ::open(path, O_RDONLY | O_CLOEXEC);
      if (back < 0) return KeyFileResult::kUnreadable;
      const KeyFileResult r = Load(back, publicKey, privateKey);
      ::close(back);
      // Only a sound read-back counts as created; any other result is passed on unchanged.
      return r == KeyFileResult::kLoaded ? KeyFileResult::kCreated : r;
    }
    if (errno != EEXIST) return KeyFileResult::kCannotWrite;
    // Another start wrote the file first: the next round loads it.
  }
  return KeyFileResult::kCannotWrite;
}

// Writes 129 characters with no bounds check, high digit first: the byte 0xA7 becomes "a7".
void PublicKeyToText(const u8 publicKey[64], char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (u32 i = 0; i < 64; ++i) {
    out[2 * i] = kDigits[publicKey[i] >> 4];
    out[2 * i + 1] = kDigits[publicKey[i] & 15];
  }
  out[kPublicKeyTextChars] = 0;
}

bool PublicKeyFromText(const char* text, u32 length, u8 publicKey[64]) {
  if (!text || length != kPublicKeyTextChars) return false;
  // Parsed into a local array so that publicKey keeps its old contents when a digit or the point
  // check fails.
  u8 key[64];
  for (u32 i = 0; i < 64; ++i) {
    // Upper-case digits are accepted too, though PublicKeyToText writes lower case. "A7" gives 10
    // and 7, hence 160 | 7 = 167.
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    key[i] = static_cast<u8>(hi << 4 | lo);
  }
  if (!IsValidPublicKey(key)) return false;
  std::memcpy(publicKey, key, 64);
  return true;
}

}  // namespace RelNet
