// JSON text of the variant tree: the writer, and the reader over its own tokenizer.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/Base/Log.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Text/Parse.h"
#include "Core/Text/Utf8.h"
#include "Core/Types/Dict.h"
#include "Core/Types/DictMemory.h"
#include "Core/Types/Json.h"

// ---------------------------------------------------------------------------------------------------
// Writer

namespace {

// Collects output in a local buffer and hands it to the string in large pieces.
class JsonOut {
 public:
  explicit JsonOut(String& out) : m_out(out) {}
  ~JsonOut() { Flush(); }
  void Put(char c) {
    if (m_used == sizeof(m_buffer)) Flush();
    m_buffer[m_used++] = c;
  }
  void Put(const char* p, u32 n) {
    if (n > sizeof(m_buffer) - m_used) {
      Flush();
      if (n > sizeof(m_buffer)) {
        m_out.Append(p, n);
        return;
      }
    }
    std::memcpy(m_buffer + m_used, p, n);
    m_used += n;
  }
  void Tabs(u32 n) {
    for (u32 i = 0; i < n; ++i) Put('\t');
  }
  void Flush() {
    if (m_used) m_out.Append(m_buffer, m_used);
    m_used = 0;
  }

 private:
  String& m_out;
  u32 m_used = 0;
  char m_buffer[4096];
};

// Tab, line feed, carriage return, quote and backslash by their short escapes; the other control
// characters as \u00XX, since raw ones are not JSON and would not read back.
void WriteQuoted(JsonOut& o, const char* p, u32 n) {
  o.Put('"');
  u32 run = 0;
  for (u32 i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    o.Put(p + run, i - run);
    run = i + 1;
    switch (c) {
      case '\t': o.Put("\\t", 2); break;
      case '\n': o.Put("\\n", 2); break;
      case '\r': o.Put("\\r", 2); break;
      case '"': o.Put("\\\"", 2); break;
      case '\\': o.Put("\\\\", 2); break;
      default: {
        char u[7];
        std::snprintf(u, sizeof(u), "\\u%04x", c);
        o.Put(u, 6);
      }
    }
  }
  o.Put(p + run, n - run);
  o.Put('"');
}

void WriteValue(JsonOut& o, const DictValue& v, bool pretty, u32 depth);

void WriteObject(JsonOut& o, const Dict& d, bool pretty, u32 depth) {
  if (d.Empty()) {
    o.Put("{}", 2);
    return;
  }
  o.Put('{');
  bool first = true;
  for (const DictEntry& e : d) {
    if (!first) o.Put(',');
    first = false;
    if (pretty) {
      o.Put('\n');
      o.Tabs(depth + 1);
    }
    WriteQuoted(o, e.key.Text(), e.key.Length());
    if (pretty)
      o.Put(": ", 2);
    else
      o.Put(':');
    WriteValue(o, e.value, pretty, depth + 1);
  }
  if (pretty) {
    o.Put('\n');
    o.Tabs(depth);
  }
  o.Put('}');
}

void WriteArray(JsonOut& o, const DictArray& a, bool pretty, u32 depth) {
  if (a.Empty()) {
    o.Put("[]", 2);
    return;
  }
  o.Put('[');
  bool first = true;
  for (const DictValue& v : a) {
    if (!first) o.Put(',');
    first = false;
    if (pretty) {
      o.Put('\n');
      o.Tabs(depth + 1);
    }
    WriteValue(o, v, pretty, depth + 1);
  }
  if (pretty) {
    o.Put('\n');
    o.Tabs(depth);
  }
  o.Put(']');
}

void WriteValue(JsonOut& o, const DictValue& v, bool pretty, u32 depth) {
  char buf[64];
  switch (v.Kind()) {
    case DICT_NULL: o.Put("null", 4); break;
    case DICT_BOOL:
      if (v.AsBool())
        o.Put("true", 4);
      else
        o.Put("false", 5);
      break;
    case DICT_INT: {
      auto r = std::to_chars(buf, buf + sizeof(buf), v.AsInt());
      o.Put(buf, static_cast<u32>(r.ptr - buf));
      break;
    }
    case DICT_FLOAT: {
      const f32 f = v.AsFloat();
      if (!std::isfinite(f)) {
        // Infinities, and NaN by its sign bit, as numbers that every reader takes as infinite.
        if (std::signbit(f))
          o.Put("-1.0e+999", 9);
        else
          o.Put("1.0e+999", 8);
      } else {
        auto r = std::to_chars(buf, buf + sizeof(buf), static_cast<double>(f), std::chars_format::fixed, 3);
        o.Put(buf, static_cast<u32>(r.ptr - buf));
      }
      break;
    }
    case DICT_STRING: {
      const StringView s = v.AsStringView();
      WriteQuoted(o, s.ptr, s.len);
      break;
    }
    case DICT_OBJECT: WriteObject(o, *v.AsDict(), pretty, depth); break;
    case DICT_ARRAY: WriteArray(o, *v.AsArray(), pretty, depth); break;
  }
}

}  // namespace

void DictValue::WriteJson(String& out, bool pretty, u32 depth) const {
  JsonOut o(out);
  WriteValue(o, *this, pretty, depth);
}

void DictArray::WriteJson(String& out, bool pretty, u32 depth) const {
  JsonOut o(out);
  WriteArray(o, *this, pretty, depth);
}

void Dict::WriteJson(String& out, bool pretty, u32 depth) const {
  JsonOut o(out);
  WriteObject(o, *this, pretty, depth);
}

// ---------------------------------------------------------------------------------------------------
// Reader

namespace {

// A token of the text: a container spans its brackets, a string the bytes between its quotes, a
// primitive (number or literal, checked by the reader) its characters.
enum JsonTokenKind : u32 { kTokenObject = 0, kTokenArray = 1, kTokenString = 2, kTokenPrimitive = 3 };
constexpr u32 kTokenPlain = 4;  // a string without escapes, control characters or bytes from 0x80
constexpr u32 kTokenSizeShift = 3;
constexpr u32 kTokenSizeMax = 0xFFFFFFFFu >> kTokenSizeShift;
struct JsonToken {
  u32 start;
  u32 end;
  u32 info;  // kind, the plain flag, and above them a container's direct children (saturating)
  JsonTokenKind Kind() const { return static_cast<JsonTokenKind>(info & 3); }
  bool Plain() const { return (info & kTokenPlain) != 0; }
  u32 Children() const { return info >> kTokenSizeShift; }
};
static_assert(sizeof(JsonToken) == 12);

// Byte classes of the tokenizer outside strings.
enum : u8 { kByteValue = 0, kByteSkip, kByteOpen, kByteClose, kByteQuote, kByteBad };
// Inside a primitive: part of it, the end of it, or not allowed.
enum : u8 { kPrimPart = 0, kPrimEnd, kPrimBad };
struct ByteTables {
  u8 outside[256];
  u8 primitive[256];
  constexpr ByteTables() : outside(), primitive() {
    for (int c = 0; c < 256; ++c) {
      const bool bad = c < 0x20 || c >= 0x7F;
      outside[c] = bad ? kByteBad : kByteValue;
      primitive[c] = bad ? kPrimBad : kPrimPart;
    }
    for (char c : {' ', '\t', '\n', '\r', ',', ':'}) outside[static_cast<u8>(c)] = kByteSkip;
    outside[static_cast<u8>('{')] = outside[static_cast<u8>('[')] = kByteOpen;
    outside[static_cast<u8>('}')] = outside[static_cast<u8>(']')] = kByteClose;
    outside[static_cast<u8>('"')] = kByteQuote;
    for (char c : {' ', '\t', '\n', '\r', ',', ':', ']', '}'}) primitive[static_cast<u8>(c)] = kPrimEnd;
  }
};
constexpr ByteTables kBytes;

// The token store of the thread's reader, kept between reads (a reader inside another on the same
// thread uses its own). A store above kKeptTokens stays only while reads keep needing a quarter of it,
// so a thread that reads large documents over and over keeps its pages and one large read is not held
// for good; above kMostKeptTokens it never stays.
constexpr u32 kKeptTokens = 1u << 20;
constexpr u32 kMostKeptTokens = 1u << 24;
struct TokenStore {
  JsonToken* tokens = nullptr;
  u32 capacity = 0;
  bool busy = false;
  ~TokenStore() {
    if (tokens) GlobalHeap::Free(tokens);
  }
};
thread_local TokenStore t_tokenStore;

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence at p (lead byte >= 0x80), or 0.
u32 Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  u32 n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0)
      lo = 0xA0;  // no overlong forms
    else if (c == 0xED)
      hi = 0x9F;  // no encoded surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0)
      lo = 0x90;
    else if (c == 0xF4)
      hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (end - p < static_cast<long>(n)) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (u32 i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

// How many leading bytes of p[0, n) are plain: 0x20-0x7F and not a backslash. readable (>= n) bytes
// from p may be read: sixteen at a time while that many are readable, so that a short string costs one
// comparison and not a loop; eight, then one at a time near the end of the text.
u32 PlainRun(const unsigned char* p, u32 n, u64 readable) {
  constexpr u64 k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  u32 i = 0;
#if defined(__SSE2__)
  // Signed bytes: below 0x20 holds the control characters and everything from 0x80.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i < n && readable - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int stop = _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, backslash)));
    if (stop) {
      const u32 at = i + static_cast<u32>(__builtin_ctz(static_cast<unsigned>(stop)));
      return at < n ? at : n;
    }
  }
  if (i >= n) return n;
#endif
  while (i + 8 <= n) {
    u64 v;
    std::memcpy(&v, p + i, 8);
    const u64 control = (v - k01 * 0x20) & ~v & k80;
    const u64 x = v ^ (k01 * 0x5C);
    const u64 backslash = (x - k01) & ~x & k80;
    if ((control | backslash | (v & k80)) != 0) break;
    i += 8;
  }
  while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '\\') ++i;
  return i;
}

// The reader's cache of interned texts, one per thread, made on the thread's first read.
constexpr u32 kInternCacheBits = 12;
struct InternCache {
  SharedStringEntry* slots[1u << kInternCacheBits];
};
struct InternCacheHolder {
  InternCache* cache = nullptr;
  ~InternCacheHolder() {
    if (cache) GlobalHeap::Free(cache);
  }
};
thread_local InternCacheHolder t_internCache;

InternCache& ThreadInternCache() {
  InternCacheHolder& holder = t_internCache;
  if (!holder.cache) {
    holder.cache = static_cast<InternCache*>(GlobalHeap::Alloc(sizeof(InternCache), 64));
    std::memset(holder.cache, 0, sizeof(InternCache));
  }
  return *holder.cache;
}

u64 Load64(const char* p) {
  u64 v;
  std::memcpy(&v, p, 8);
  return v;
}
u32 Load32(const char* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// a[0, n) == b[0, n), short texts without a call.
bool SameText(const char* a, const char* b, u32 n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return Load64(a) == Load64(b) && Load64(a + n - 8) == Load64(b + n - 8);
  if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
  for (u32 i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A cache index only (the table keeps the FNV hash): the first, last and, above 16 bytes, middle eight
// bytes and the length, mixed by multiplication; the top bits are the ones to use. n > 0.
u64 QuickHash(const char* p, u32 n) {
  u64 a, b;
  if (n >= 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
    if (n > 16) a ^= Load64(p + n / 2 - 4) * 0x9E3779B97F4A7C15ull;
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else {
    a = static_cast<u8>(p[0]) | u32(static_cast<u8>(p[n >> 1])) << 8 | u32(static_cast<u8>(p[n - 1])) << 16;
    b = 0;
  }
  return (a ^ 0xA0761D6478BD642Full) * 0xBF58476D1CE4E5B9ull ^ (b ^ n) * 0x94D049BB133111EBull;
}

class JsonReader {
 public:
  JsonReader(const char* text, u32 length) : m_text(text), m_length(length) {
    TokenStore& store = t_tokenStore;
    if (!store.busy) {
      store.busy = true;
      m_store = &store;
      m_tokens = store.tokens;
      m_capacity = store.capacity;
    }
  }
  ~JsonReader() {
    TakeReferences();
    if (m_store) {
      if (m_capacity > kKeptTokens && (m_count < m_capacity / 4 || m_capacity > kMostKeptTokens)) {
        GlobalHeap::Free(m_tokens);
        m_tokens = nullptr;
        m_capacity = 0;
      }
      m_store->tokens = m_tokens;
      m_store->capacity = m_capacity;
      m_store->busy = false;
    } else if (m_tokens) {
      GlobalHeap::Free(m_tokens);
    }
    if (m_scratch) GlobalHeap::Free(m_scratch);
  }

  // One pass over the text with the open containers on a stack: a closing bracket finds its container
  // at once, and nesting past the limit is refused where it happens. Separators and the shapes of
  // primitives are left to the reader, which checks the text between and inside the tokens.
  bool Tokenize() {
    if (m_length > 0x7FFFFFF0u) return Fail(0, "text too long");
    // Documents hold a token per six bytes or more: room for that at once saves most regrowth.
    if (m_capacity < m_length / 6 + 16) Reserve(m_length / 6 + 16, 0);
    const char* const p = m_text;
    const u32 n = m_length;
    JsonToken* tokens = m_tokens;
    u32 capacity = m_capacity;
    u32 count = 0;
    u32 open[kJsonMaxDepth];      // token numbers of the open containers
    u32 children[kJsonMaxDepth];  // their direct children so far
    u32 depth = 0;
    u32 pos = 0;
    auto add = [&](u32 start, u32 end, u32 info) {
      if (count == capacity) {
        Reserve(capacity * 2, count);
        tokens = m_tokens;
        capacity = m_capacity;
      }
      tokens[count++] = JsonToken{start, end, info};
      if (depth) ++children[depth - 1];
    };
    while (pos < n) {
      const u8 c = static_cast<u8>(p[pos]);
      switch (kBytes.outside[c]) {
        case kByteSkip: ++pos; break;
        case kByteOpen: {
          if (depth == kJsonMaxDepth) return Fail(pos, "nesting too deep");
          add(pos, 0, c == '{' ? kTokenObject : kTokenArray);
          open[depth] = count - 1;
          children[depth] = 0;
          ++depth;
          ++pos;
          break;
        }
        case kByteClose: {
          const u32 kind = c == '}' ? kTokenObject : kTokenArray;
          if (depth == 0) return Fail(pos, "invalid character");
          JsonToken& t = tokens[open[depth - 1]];
          if (t.Kind() != kind) return Fail(pos, "invalid character");
          const u32 k = children[depth - 1];
          t.end = pos + 1;
          t.info = kind | (k < kTokenSizeMax ? k : kTokenSizeMax) << kTokenSizeShift;
          --depth;
          ++pos;
          if (pos < n && p[pos] == ',') ++pos;  // compact text: a separator follows most tokens
          break;
        }
        case kByteQuote: {
          u32 end;
          bool plain;
          if (!ScanString(pos, end, plain)) return false;
          add(pos + 1, end, kTokenString | (plain ? kTokenPlain : 0));
          pos = end + 1;
          if (pos < n && (p[pos] == ':' || p[pos] == ',')) ++pos;
          break;
        }
        case kByteValue: {
          const u32 start = pos;
          for (++pos; pos < n; ++pos) {
            const u8 k = kBytes.primitive[static_cast<u8>(p[pos])];
            if (k == kPrimEnd) break;
            if (k == kPrimBad) return Fail(start, "invalid character");
          }
          add(start, pos, kTokenPrimitive);
          if (pos < n && p[pos] == ',') ++pos;
          break;
        }
        default: return Fail(pos, "invalid character");
      }
    }
    m_count = count;
    if (depth) return Fail(n, "unexpected end of text");
    if (count == 0) return Fail(n, "no value");
    return true;
  }

  // The root token's kind, after Tokenize.
  JsonTokenKind RootKind() const { return m_tokens[0].Kind(); }

  // Reads the root value; the text around it may hold white space only.
  bool ReadRoot(DictValue& out) {
    if (!Space(0, OuterStart(m_tokens[0]))) return false;
    if (!ReadValue(out)) return false;
    return Finish();
  }
  bool ReadRootObject(Dict& out) {
    const JsonToken& t = m_tokens[0];
    if (!Space(0, OuterStart(t))) return false;
    m_next = 1;
    if (!ReadObject(out, t)) return false;
    return Finish();
  }
  bool ReadRootArray(DictArray& out) {
    const JsonToken& t = m_tokens[0];
    if (!Space(0, OuterStart(t))) return false;
    m_next = 1;
    if (!ReadArray(out, t)) return false;
    return Finish();
  }

  const JsonParseError& Error() const { return m_error; }

 private:
  bool Fail(u32 offset, const char* reason) {
    m_error.offset = offset;
    m_error.reason = reason;
    return false;
  }

  static u32 OuterStart(const JsonToken& t) { return t.Kind() == kTokenString ? t.start - 1 : t.start; }
  static u32 OuterEnd(const JsonToken& t) { return t.Kind() == kTokenString ? t.end + 1 : t.end; }

  void Reserve(u32 capacity, u32 keep) {
    auto* tokens = static_cast<JsonToken*>(GlobalHeap::Alloc(sizeof(JsonToken) * u64(capacity), 16));
    if (keep) std::memcpy(tokens, m_tokens, sizeof(JsonToken) * keep);
    if (m_tokens) GlobalHeap::Free(m_tokens);
    m_tokens = tokens;
    m_capacity = capacity;
  }

  // The string whose opening quote is at q: end is its closing quote; plain when it holds 0x20-0x7F
  // bytes only and no backslash. Escapes are checked for their form here (a short one, or \u and four
  // hex digits, else the string is refused at its quote); the reader decodes them.
  bool ScanString(u32 q, u32& end, bool& plain) {
    const char* const p = m_text;
    const u32 n = m_length;
    u32 i = q + 1;
    bool clean = true;
    for (;;) {
      bool hit = false;
#if defined(__SSE2__)
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i backslash = _mm_set1_epi8('\\');
      const __m128i space = _mm_set1_epi8(0x20);
      while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const u32 stop =
            static_cast<u32>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
        const u32 special = static_cast<u32>(_mm_movemask_epi8(_mm_cmplt_epi8(v, space)));  // below 0x20 or from 0x80
        if (stop) {
          const u32 at = static_cast<u32>(__builtin_ctz(stop));
          if (special & ((1u << at) - 1)) clean = false;
          i += at;
          hit = true;
          break;
        }
        if (special) clean = false;
        i += 16;
      }
#endif
      if (!hit) {
        for (; i < n && p[i] != '"' && p[i] != '\\'; ++i) {
          const u8 c = static_cast<u8>(p[i]);
          if (c < 0x20 || c >= 0x80) clean = false;
        }
        if (i >= n) return Fail(n, "unexpected end of text");
      }
      if (p[i] == '"') {
        end = i;
        plain = clean;
        return true;
      }
      clean = false;
      if (i + 1 >= n) return Fail(n, "unexpected end of text");
      switch (p[i + 1]) {
        case '"':
        case '/':
        case '\\':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': i += 2; break;
        case 'u':
          for (u32 k = 2; k < 6; ++k) {
            if (i + k >= n) return Fail(n, "unexpected end of text");
            if (HexValue(p[i + k]) < 0) return Fail(q, "invalid character");
          }
          i += 6;
          break;
        default: return Fail(q, "invalid character");
      }
    }
  }

  // [from, to) holds white space only.
  bool Space(u32 from, u32 to) {
    for (u32 i = from; i < to; ++i) {
      if (!IsJsonSpace(m_text[i])) return Fail(i, "unexpected character");
    }
    return true;
  }
  // [from, to) holds white space and exactly one separator.
  bool Separator(u32 from, u32 to, char separator) {
    if (to == from + 1 && m_text[from] == separator) return true;  // compact text
    bool seen = false;
    for (u32 i = from; i < to; ++i) {
      const char c = m_text[i];
      if (IsJsonSpace(c)) continue;
      if (c == separator && !seen) {
        seen = true;
        continue;
      }
      return Fail(i, separator == ',' ? "expected ','" : "expected ':'");
    }
    if (!seen) return Fail(to, separator == ',' ? "missing ','" : "missing ':'");
    return true;
  }

  bool Finish() {
    const u32 end = m_lastEnd;
    if (m_next < m_count) return Fail(OuterStart(m_tokens[m_next]), "text after the root value");
    return Space(end, m_length);
  }

  // The tokenizer bounds the nesting, and with it the recursion here.
  bool ReadValue(DictValue& out) {
    const JsonToken& t = m_tokens[m_next++];
    switch (t.Kind()) {
      case kTokenObject: return ReadObject(out.MakeDict(), t);
      case kTokenArray: return ReadArray(out.MakeArray(), t);
      case kTokenString: {
        StringView s;
        if (!StringText(t, s)) return false;
        out.SetStringMove(Intern(s));
        m_lastEnd = OuterEnd(t);
        return true;
      }
      default: m_lastEnd = OuterEnd(t); return ReadPrimitive(t, out);
    }
  }

  // A child of the container t is a token that starts before t's end.
  bool HasChild(const JsonToken& t) const { return m_next < m_count && m_tokens[m_next].start < t.end; }

  // shape: the object before this one in the same array, or null. Arrays of records repeat their keys
  // in the same order: while the keys match the shape's one by one, each is the shape's (no lookup in
  // the cache) and cannot repeat an earlier key of this object (the shape's keys are distinct).
  bool ReadObject(Dict& d, const JsonToken& t, const Dict* shape = nullptr) {
    u32 pos = t.start + 1;
    bool first = true;
    // The tokenizer counted the children, keys and values: room for all keys at once, as growing entry
    // by entry would end at.
    const u32 keys = (t.Children() + 1) / 2;
    if (keys > 0) d.Reserve(keys);
    const u32 shapeCount = shape ? shape->Count() : 0;
    u32 matched = 0;  // leading keys equal to the shape's
    while (HasChild(t)) {
      const JsonToken& key = m_tokens[m_next];
      if (key.Kind() != kTokenString) return Fail(OuterStart(key), "expected a string key");
      if (first ? !Space(pos, OuterStart(key)) : !Separator(pos, OuterStart(key), ',')) return false;
      ++m_next;
      StringView keyText;
      if (!StringText(key, keyText)) return false;
      if (!HasChild(t)) return Fail(static_cast<u32>(t.end) - 1, "missing value");
      if (!Separator(OuterEnd(key), OuterStart(m_tokens[m_next]), ':')) return false;
      DictValue* slot;
      if (matched < shapeCount && SameKey(shape->KeyAt(matched), keyText)) {
        SharedStringEntry* e = const_cast<SharedStringEntry*>(shape->KeyAt(matched).Entry());
        AddReference(e);
        ++matched;
        slot = &d.ValueAt(d.AppendEntry(SharedString::Adopt(e), DictValue()));
      } else {
        matched = shapeCount;  // off the shape for the rest of the object
        SharedString name = Intern(keyText);
        const i32 existing = d.IndexOfKey(name);
        if (existing >= 0) {
          slot = &d.ValueAt(static_cast<u32>(existing));
          // A repeated key: the last value wins. The old value's strings may hold references still
          // counted here only: they are taken before it drops them.
          TakeReferences();
          slot->Release();
        } else {
          slot = &d.ValueAt(d.AppendEntry(std::move(name), DictValue()));
        }
      }
      if (!ReadValue(*slot)) return false;
      pos = m_lastEnd;
      first = false;
    }
    if (d.Count() != keys) d.FitCapacity();  // repeated keys
    if (!Space(pos, static_cast<u32>(t.end) - 1)) return false;
    m_lastEnd = static_cast<u32>(t.end);
    return true;
  }

  static bool SameKey(const SharedString& k, StringView text) {
    return k.Length() == text.len && SameText(k.Text(), text.ptr, text.len);
  }

  bool ReadArray(DictArray& a, const JsonToken& t) {
    u32 pos = t.start + 1;
    bool first = true;
    if (t.Children() > 0) a.Reserve(t.Children());
    const Dict* shape = nullptr;
    while (HasChild(t)) {
      const JsonToken& e = m_tokens[m_next];
      if (first ? !Space(pos, OuterStart(e)) : !Separator(pos, OuterStart(e), ',')) return false;
      if (e.Kind() == kTokenObject) {
        ++m_next;
        Dict& d = a.Append().MakeDict();
        if (!ReadObject(d, e, shape)) return false;
        shape = &d;
      } else {
        shape = nullptr;
        if (!ReadValue(a.Append())) return false;
      }
      pos = m_lastEnd;
      first = false;
    }
    if (!Space(pos, static_cast<u32>(t.end) - 1)) return false;
    m_lastEnd = static_cast<u32>(t.end);
    return true;
  }

  bool ReadPrimitive(const JsonToken& t, DictValue& out) {
    const char* p = m_text + t.start;
    const u32 n = static_cast<u32>(t.end - t.start);
    switch (p[0]) {
      case 't':
        if (n == 4 && std::memcmp(p, "true", 4) == 0) {
          out.SetBool(true);
          return true;
        }
        break;
      case 'f':
        if (n == 5 && std::memcmp(p, "false", 5) == 0) {
          out.SetBool(false);
          return true;
        }
        break;
      case 'n':
        if (n == 4 && std::memcmp(p, "null", 4) == 0) {
          out.SetNull();
          return true;
        }
        break;
      default:
        if (p[0] == '-' || (p[0] >= '0' && p[0] <= '9')) return ReadNumber(p, n, static_cast<u32>(t.start), out);
        break;
    }
    return Fail(static_cast<u32>(t.start), "invalid literal");
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, checked and read in one pass: up to 19
  // significant digits gather into a 64-bit mantissa with a decimal exponent.
  bool ReadNumber(const char* p, u32 n, u32 at, DictValue& out) {
    u32 i = 0;
    const bool negative = p[0] == '-';
    if (negative) ++i;
    u64 mantissa = 0;
    u32 digits = 0;        // significant digits kept in the mantissa
    bool dropped = false;  // a non-zero digit did not fit
    int exponent = 0;
    if (i < n && p[i] == '0') {
      ++i;
    } else if (i < n && p[i] >= '1' && p[i] <= '9') {
      for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        if (digits < 19) {
          mantissa = mantissa * 10 + static_cast<u32>(p[i] - '0');
          ++digits;
        } else {
          ++exponent;
          dropped |= p[i] != '0';
        }
      }
    } else {
      return Fail(at + i, "invalid number");
    }
    bool isFloat = false;
    if (i < n && p[i] == '.') {
      ++i;
      if (i >= n || p[i] < '0' || p[i] > '9') return Fail(at + i, "digit expected after '.'");
      for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        if (digits < 19) {
          if (mantissa == 0 && p[i] == '0') {  // leading zeros only scale
            --exponent;
            continue;
          }
          mantissa = mantissa * 10 + static_cast<u32>(p[i] - '0');
          ++digits;
          --exponent;
        } else {
          dropped |= p[i] != '0';
        }
      }
      isFloat = true;
    }
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
      ++i;
      bool negExp = false;
      if (i < n && (p[i] == '+' || p[i] == '-')) negExp = p[i++] == '-';
      if (i >= n || p[i] < '0' || p[i] > '9') return Fail(at + i, "digit expected in exponent");
      int e = 0;
      for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
        if (e < 100000) e = e * 10 + (p[i] - '0');
      }
      exponent += negExp ? -e : e;
      isFloat = true;
    }
    if (i != n) return Fail(at + i, "invalid number");
    if (!isFloat) {
      // The integer part alone: dropped digits or more than the limit mean beyond 64 bits, kept as a
      // float like any other large number.
      const u64 limit = negative ? u64(1) << 63 : (u64(1) << 63) - 1;
      if (exponent == 0 && mantissa <= limit) {
        out.SetInt(negative ? static_cast<i64>(0 - mantissa) : static_cast<i64>(mantissa));
        return true;
      }
    }
    f32 f = 0.0f;
    if (!dropped && FastFloat(mantissa, exponent, f)) {
      out.SetFloat(negative ? -f : f);
      return true;
    }
    const auto r = std::from_chars(p, p + n, f);
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow gives an infinity, underflow a zero, each with the number's sign.
      const f64 d = ParseDouble(StringView(p, n));
      const f32 magnitude = std::fabs(d) >= 1.0 ? HUGE_VALF : 0.0f;
      f = negative ? -magnitude : magnitude;
    } else if (r.ec != std::errc() || r.ptr != p + n) {
      return Fail(at, "invalid number");
    }
    out.SetFloat(f);
    return true;
  }

  // mantissa * 10^exponent rounded to a float, when that is quick and exact. With at most 2^53 as the
  // mantissa and a power of ten up to 22, one double multiplication or division of exact operands is
  // the correctly rounded double; rounding that on to a float is correct unless the double lies exactly
  // half-way between two floats (then the text decides, and the slow path reads it).
  static bool FastFloat(u64 mantissa, int exponent, f32& out) {
    static constexpr f64 kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa > (u64(1) << 53) || exponent < -22 || exponent > 22) return false;
    const f64 m = static_cast<f64>(mantissa);
    const f64 d = exponent < 0 ? m / kPow10[-exponent] : m * kPow10[exponent];
    u64 bits;
    std::memcpy(&bits, &d, 8);
    // Doubles here are at least 1e-22, far above the floats' subnormal range, so the float keeps the
    // top 24 of the double's 53 significant bits; the other 29 tell a tie.
    if ((bits & ((u64(1) << 29) - 1)) == (u64(1) << 28)) return false;
    out = static_cast<f32>(d);
    return true;
  }

  // Keys and texts repeat, within a document and across documents: the thread's cache, looked up by a
  // quick hash of the bytes, finds most of them without the FNV hash and the table's lock. Entries are
  // never freed, so a cached pointer stays valid for good.
  SharedString Intern(StringView s) {
    if (s.len == 0) return SharedString();
    SharedStringEntry*& slot = m_internCache.slots[QuickHash(s.ptr, s.len) >> (64 - kInternCacheBits)];
    SharedStringEntry* e = slot;
    if (e && e->length == s.len && SameText(e->Text(), s.ptr, s.len)) {
      AddReference(e);
      return SharedString::Adopt(e);
    }
    e = SharedStringTable::Intern(s.ptr, s.len, Fnv1a32Prefix64(s.ptr, s.len));
    slot = e;
    return SharedString::Adopt(e);
  }

  // A reference for a handle the tree adopts, counted here per entry and added to the entry's count
  // at once (TakeReferences): keys and texts repeat through a document, and one atomic addition per
  // distinct entry replaces one per handle, each of which also held back the loads behind it. Until
  // then an entry's count is lower than its handles; nothing may drop a handle of this tree before
  // the references are taken (the one place that drops values while reading takes them first, and
  // the reader takes them when it ends, before the caller can release the tree).
  void AddReference(SharedStringEntry* e) {
    if (e->length == 0) return;  // the empty entry is not counted
    // Direct-mapped by address; the first entry in a slot keeps it and one that clashes is counted at
    // once, so that the keys, met first and most often, stay counted here.
    const u32 slot = static_cast<u32>((reinterpret_cast<uintptr_t>(e) >> 3) * 0x9E3779B97F4A7C15ull >> 56);
    if (m_pendingCount[slot] == 0) {
      m_pendingEntry[slot] = e;
      m_pendingCount[slot] = 1;
      m_pendingAny = true;
    } else if (m_pendingEntry[slot] == e) {
      ++m_pendingCount[slot];
    } else {
      e->AddRef();
    }
  }
  void TakeReferences() {
    if (!m_pendingAny) return;
    for (u32 i = 0; i < kPendingSlots; ++i) {
      if (m_pendingCount[i] == 0) continue;
      m_pendingEntry[i]->refCount.fetch_add(m_pendingCount[i], std::memory_order_relaxed);
      m_pendingCount[i] = 0;
    }
    m_pendingAny = false;
  }

  char* Scratch(u32 n) {
    if (n > m_scratchCapacity) {
      if (m_scratch) GlobalHeap::Free(m_scratch);
      m_scratchCapacity = n < 256 ? 256 : n;
      m_scratch = static_cast<char*>(GlobalHeap::Alloc(m_scratchCapacity, 16));
    }
    return m_scratch;
  }

  // The string token's text with escapes decoded; the view points into the text or the scratch buffer.
  bool StringText(const JsonToken& t, StringView& out) {
    if (t.Plain()) {
      out = StringView(m_text + t.start, t.end - t.start);
      return true;
    }
    return DecodeString(t, out);
  }
  bool DecodeString(const JsonToken& t, StringView& out) {
    const char* p = m_text + t.start;
    const u32 n = static_cast<u32>(t.end - t.start);
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const u64 readable = static_cast<u64>(m_length) - static_cast<u32>(t.start);
    u32 i = PlainRun(u, n, readable);
    // Fast path: plain characters need no copy.
    while (i < n) {
      const unsigned char c = u[i];
      if (c >= 0x20 && c < 0x80 && c != '\\') {
        ++i;
        continue;
      }
      if (c >= 0x80) {
        const u32 len = Utf8SequenceLength(u + i, u + n);
        if (!len) return Fail(static_cast<u32>(t.start) + i, "invalid UTF-8");
        i += len;
        continue;
      }
      break;
    }
    if (i == n) {
      out = StringView(p, n);
      return true;
    }
    // Escapes only shrink the text (a surrogate pair's 12 characters become 4 bytes).
    char* w = Scratch(n);
    std::memcpy(w, p, i);
    u32 o = i;
    while (i < n) {
      const unsigned char c = u[i];
      if (c < 0x20) return Fail(static_cast<u32>(t.start) + i, "control character in string");
      if (c >= 0x80) {
        const u32 len = Utf8SequenceLength(u + i, u + n);
        if (!len) return Fail(static_cast<u32>(t.start) + i, "invalid UTF-8");
        std::memcpy(w + o, p + i, len);
        o += len;
        i += len;
        continue;
      }
      if (c != '\\') {
        const u32 run = PlainRun(u + i, n - i, readable - i);
        std::memcpy(w + o, p + i, run);
        o += run;
        i += run;
        continue;
      }
      if (i + 1 >= n) return Fail(static_cast<u32>(t.start) + i, "invalid escape");
      const char e = p[i + 1];
      i += 2;
      switch (e) {
        case '"': w[o++] = '"'; break;
        case '\\': w[o++] = '\\'; break;
        case '/': w[o++] = '/'; break;
        case 'b': w[o++] = '\b'; break;
        case 'f': w[o++] = '\f'; break;
        case 'n': w[o++] = '\n'; break;
        case 'r': w[o++] = '\r'; break;
        case 't': w[o++] = '\t'; break;
        case 'u': {
          u32 cp;
          if (!Hex4(p, n, i, t, cp)) return false;
          i += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            u32 low;
            if (i + 6 <= n && p[i] == '\\' && p[i + 1] == 'u' && Hex4(p, n, i + 2, t, low) && low >= 0xDC00 &&
                low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              i += 6;
            } else {
              cp = 0xFFFD;
            }
            m_error = JsonParseError();
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
          }
          o += EncodeUtf8(cp, w + o);
          break;
        }
        default: return Fail(static_cast<u32>(t.start) + i - 1, "invalid escape");
      }
    }
    out = StringView(w, o);
    return true;
  }

  bool Hex4(const char* p, u32 n, u32 at, const JsonToken& t, u32& cp) {
    if (at + 4 > n) return Fail(static_cast<u32>(t.start) + at, "invalid \\u escape");
    cp = 0;
    for (u32 k = 0; k < 4; ++k) {
      const int h = HexValue(p[at + k]);
      if (h < 0) return Fail(static_cast<u32>(t.start) + at + k, "invalid \\u escape");
      cp = cp << 4 | static_cast<u32>(h);
    }
    return true;
  }

  const char* m_text;
  u32 m_length;
  TokenStore* m_store = nullptr;  // the thread's, when this reader borrowed it
  JsonToken* m_tokens = nullptr;
  u32 m_capacity = 0;
  u32 m_count = 0;
  u32 m_next = 0;
  u32 m_lastEnd = 0;
  char* m_scratch = nullptr;
  u32 m_scratchCapacity = 0;
  JsonParseError m_error;
  static constexpr u32 kPendingSlots = 256;  // AddReference keeps the top eight bits of its hash
  bool m_pendingAny = false;
  u32 m_pendingCount[kPendingSlots] = {};
  SharedStringEntry* m_pendingEntry[kPendingSlots];
  InternCache& m_internCache = ThreadInternCache();
  DictMemory::NodeBatch m_nodeBatch;  // the tree's nodes come from the pools in groups
};

// The text ends at the first zero byte.
u32 EffectiveLength(const char* text, u32 length) {
  if (!text) return 0;
  const void* zero = std::memchr(text, 0, length);
  return zero ? static_cast<u32>(static_cast<const char*>(zero) - text) : length;
}

bool Report(const JsonReader& reader, JsonParseError* error) {
  if (error) *error = reader.Error();
  return false;
}

}  // namespace

bool ParseJSON(StringView text, DictValue& out, JsonParseError* error) {
  out.Release();
  JsonReader reader(text.ptr, EffectiveLength(text.ptr, text.len));
  if (!reader.Tokenize() || !reader.ReadRoot(out)) return Report(reader, error);
  return true;
}

bool ParseJSONToDict(const char* text, u32 length, Dict& out, JsonParseError* error) {
  out.Clear();
  const u32 n = EffectiveLength(text, length);
  if (n == 0) return true;
  JsonReader reader(text, n);
  if (!reader.Tokenize()) return Report(reader, error);
  if (reader.RootKind() != kTokenObject) {
    if (error) *error = JsonParseError{0, "the root is not an object"};
    return false;
  }
  if (!reader.ReadRootObject(out)) return Report(reader, error);
  return true;
}

bool ParseJSONToDictArray(StringView text, DictArray& out, JsonParseError* error) {
  out.Clear();
  const u32 n = EffectiveLength(text.ptr, text.len);
  if (n == 0) return true;
  JsonReader reader(text.ptr, n);
  if (!reader.Tokenize()) return Report(reader, error);
  if (reader.RootKind() != kTokenArray) {
    if (reader.RootKind() == kTokenObject) CORE_LOG(LOG_ERROR, "ParseJSON: tried to parse object as array");
    if (error) *error = JsonParseError{0, "the root is not an array"};
    return false;
  }
  if (!reader.ReadRootArray(out)) return Report(reader, error);
  return true;
}
