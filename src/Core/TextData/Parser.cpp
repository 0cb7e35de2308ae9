/*
 * Turns a stack of texts into one stream of tokens, running a C-like preprocessor on the way.
 * ReadRawToken takes tokens from the top text and drops back to the one below when it ends.
 * ReadToken builds on it: it carries out `#` directives, replaces `$` variables and pushes macro
 * expansions as new texts. The typed reads and the skips work on that preprocessed stream. One of
 * the BeginParse calls must come first, and Close hands the pooled memory back. A false return can
 * mean a plain end of text or line, so callers ask Failed() to tell an error apart.
 */
#include "Core/TextData/Parser.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/TextData/ParserPools.h"
#include "Core/TextData/ParserVariables.h"

namespace {

// Nesting of the recursive steps that the text itself drives ("((((" or "#if #if #if" in an #if, a
// macro call whose "(" is itself a macro call): bounded so that no input can exhaust the stack.
constexpr u32 kNestingMax = 256;

u32 MinU32(u32 a, u32 b) { return a < b ? a : b; }

// Precision for "%.*s": token texts are not zero-terminated, and the cap keeps a huge token from
// flooding a message.
int CutLength(StringView s, u32 max) { return static_cast<int>(MinU32(s.len, max)); }

// A float is cut to its whole part first, so 0.5 counts as false and 1.5 as true.
bool NumberIsTrue(const ParserToken& t) {
  if (t.NumberForm() == TOKEN_FLOAT) {
    f32 f;
    t.ParseFloat(&f);
    return std::trunc(f) != 0.0f;
  }
  u32 v;
  t.ParseUInt(&v);
  return v != 0;
}

f32 NumberAsFloat(const ParserToken& t) {
  if (t.NumberForm() == TOKEN_FLOAT) {
    f32 f;
    t.ParseFloat(&f);
    return f;
  }
  u32 v;
  t.ParseUInt(&v);
  return static_cast<f32>(v);
}

// The end itself is included, because a token's end pointer may equal textEnd. The result says
// whether a pointer can be used in arithmetic with this text's other pointers.
bool InText(const Lexan* lexan, const char* p) { return lexan && p >= lexan->textStart && p <= lexan->textEnd; }

// Growable text with inline room for the usual short argument lists; heap beyond.
class ScratchText {
 public:
  ~ScratchText() {
    if (m_data != m_inline) GlobalHeap::Free(m_data);
  }
  // False when the total would pass kExpansionTextMax; what was appended before stays intact.
  bool Append(const char* p, u32 n) {
    if (m_size + n > kExpansionTextMax) return false;
    if (m_size + n > m_capacity) {
      // Doubles until the new size fits: with 500 bytes held and 600 to add, 1024 is still too
      // small for 1100, so the capacity becomes 2048.
      u32 cap = m_capacity * 2;
      while (cap < m_size + n) cap *= 2;
      char* grown = static_cast<char*>(GlobalHeap::Alloc(cap));
      std::memcpy(grown, m_data, m_size);
      if (m_data != m_inline) GlobalHeap::Free(m_data);
      m_data = grown;
      m_capacity = cap;
    }
    std::memcpy(m_data + m_size, p, n);
    m_size += n;
    return true;
  }
  const char* Data() const { return m_data; }
  u32 Size() const { return m_size; }

 private:
  char m_inline[512];
  char* m_data = m_inline;
  u32 m_size = 0;
  u32 m_capacity = sizeof(m_inline);
};

// Undoes one successful EnterNesting on whichever path the scope is left. Create it only after
// EnterNesting returned true, since a refused call has not raised the counter.
struct NestingExit {
  u32* counter;
  ~NestingExit() { --*counter; }
};

}  // namespace

// The body's length lives in the bytes right behind its kMacroBodyMax characters, so a body block
// must be that much larger. It is copied out with memcpy because that position need not be aligned
// for a u32.
StringView MacroDefinition::Body() const {
  u32 length;
  std::memcpy(&length, body + kMacroBodyMax, sizeof(length));
  return StringView(body, length);
}

// Level 0 stands for text outside any #if and stays active; hence the arrays need
// kConditionDepthMax + 1 entries.
Parser::Parser() {
  for (u32 i = 0; i <= kConditionDepthMax; ++i) {
    m_taken[i] = true;
    m_active[i] = true;
    m_skipping[i] = false;
  }
}

Parser::~Parser() {
  if (!m_closed) Close();
}

// ---- lexan stack ----

u32 Parser::ExpansionUsed() const {
  u32 n;
  std::memcpy(&n, m_expansion + kExpansionTextMax, sizeof(n));
  return n;
}

void Parser::SetExpansionUsed(u32 n) { std::memcpy(m_expansion + kExpansionTextMax, &n, sizeof(n)); }

// Lexans this parser used before come first; the shared pool is asked only when its own list is
// empty.
Lexan* Parser::EnsureFreeLexan() {
  if (Lexan* lexan = m_free) {
    m_free = lexan->link;
    lexan->link = nullptr;
    return lexan;
  }
  return ParserPools::TakeLexan();
}

void Parser::GiveBackLexan(Lexan* lexan) {
  lexan->link = m_free;
  m_free = lexan;
}

void Parser::PushLexan(Lexan* lexan) {
  lexan->link = m_current;
  m_current = lexan;
  ++m_stackDepth;
}

// Expansions lie in m_expansion like a stack, in the order their lexans were pushed. Popping one
// lowers the used count by its length, which is right only while lexans leave in reverse order.
void Parser::PopLexan() {
  Lexan* lexan = m_current;
  m_current = lexan->link;
  --m_stackDepth;
  // The address tells an expansion from caller memory or a file buffer; only an expansion has
  // bytes to give back here.
  if (m_expansion && lexan->textStart >= m_expansion && lexan->textStart < m_expansion + kExpansionTextMax) {
    const u32 length = static_cast<u32>(lexan->textEnd - lexan->textStart);
    const u32 used = ExpansionUsed();
    CORE_CHECK(length <= used);
    SetExpansionUsed(used - length);
  }
  GiveBackLexan(lexan);
}

// Ask before taking a lexan, so that a refusal leaves nothing to return.
bool Parser::CanPush() {
  if (m_stackDepth < kLexanStackMax) return true;
  Error("macro expansions and included files nested deeper than %u", kLexanStackMax);
  return false;
}

void Parser::PopAllLexans() {
  while (m_current) PopLexan();
  // The waiting token points into one of the texts just dropped.
  m_extra = ParserToken{};
}

void Parser::FreeMacros() {
  // Close calls this with the same lock already held, so the lock has to allow re-entry by its
  // owner.
  LockGuard<CriticalSection> guard(ParserPools::Lock());
  while (MacroDefinition* m = m_macros) {
    m_macros = m->next;
    ParserPools::Give(ParserPools::kBodyPool, m->body);
    ParserPools::Give(ParserPools::kMacroPool, m);
  }
}

// Drops texts, macros and condition state but keeps the expansion block and the free lexans for
// the next parse. Clearing m_closed makes the destructor close the parser again.
void Parser::Reset() {
  PopAllLexans();
  FreeMacros();
  m_depth = 0;
  m_nesting = 0;
  for (u32 i = 0; i <= kConditionDepthMax; ++i) {
    m_taken[i] = true;
    m_active[i] = true;
    m_skipping[i] = false;
  }
  m_closed = false;
}

// The reset runs before the arguments are checked, so even a failed call ends the previous parse
// and forgets its macros.
bool Parser::BeginParse(const char* text, u32 length, StringView name, u32 options) {
  Reset();
  m_options = options;
  if (!text || length == 0) return false;
  Lexan* lexan = EnsureFreeLexan();
  if (!lexan->InitFromMemory(text, length, name.Sub(0, kMaxPath), options)) {
    GiveBackLexan(lexan);
    return false;
  }
  PushLexan(lexan);
  return true;
}

bool Parser::BeginParseFile(StringView path, u32 options) {
  Reset();
  m_options = options;
  Lexan* lexan = EnsureFreeLexan();
  if (!lexan->OpenFile(path, options)) {
    GiveBackLexan(lexan);
    return false;
  }
  PushLexan(lexan);
  return true;
}

// The texts go first: popping them lowers the used count stored in the expansion block, which must
// read zero before that block is returned, and it moves their lexans onto the free list emptied
// below.
void Parser::Close() {
  LockGuard<CriticalSection> guard(ParserPools::Lock());
  PopAllLexans();
  if (m_expansion) {
    CORE_CHECK(ExpansionUsed() == 0);
    ParserPools::Give(ParserPools::kExpansionPool, m_expansion);
    m_expansion = nullptr;
  }
  FreeMacros();
  while (Lexan* lexan = m_free) {
    m_free = lexan->link;
    ParserPools::GiveLexan(lexan);
  }
  m_depth = 0;
  m_closed = true;
}

// ---- messages ----

void Parser::Error(const char* format, ...) {
  // The error flag belongs to the current lexan; with no text open the message is dropped and
  // nothing is marked as failed.
  if (!m_current) return;
  va_list args;
  va_start(args, format);
  m_current->ErrorV(format, args);
  va_end(args);
}

void Parser::Warning(const char* format, ...) {
  if (!m_current) return;
  va_list args;
  va_start(args, format);
  m_current->WarningV(format, args);
  va_end(args);
}

// ---- raw reads ----

bool Parser::ReadRawToken(ParserToken* token) {
  m_lastReadPopped = false;
  if (m_current && m_current->error) return false;
  // The parser's slot holds the token pushed back last, so it has to be read before the one
  // waiting in the lexan.
  if (m_extra.kind != 0) {
    *token = m_extra;
    m_extra = ParserToken{};
    return true;
  }
  for (;;) {
    Lexan* lexan = m_current;
    if (!lexan) {
      *token = ParserToken{};
      return false;
    }
    if (lexan->ReadToken(token)) {
      // A token reached by leaving a text counts as at least one line further on, even if the
      // outer text continues the same line. Reads limited to one line therefore stop at the end of
      // an expansion or included file. Several texts left in one read add only one.
      if (m_lastReadPopped) ++token->newLines;
      return true;
    }
    // The bottom text is kept on the stack after its end, and so is a failed one, so that messages
    // still have a name and line and the error flag stays visible.
    if (lexan->error || !lexan->link) return false;
    PopLexan();
    m_lastReadPopped = true;
  }
}

// False without an error means the line or the text ended. A token from a later line is put back,
// so nothing is lost.
bool Parser::ReadRawTokenOnLine(ParserToken* token) {
  if (!ReadRawToken(token)) return false;
  if (token->newLines != 0) {
    PushbackToken(*token);
    return false;
  }
  return true;
}

// The lexan keeps one token; a second one (a "$" at the end of its line whose next-line token is
// already waiting, then peeked) waits in the parser's own slot, which is read first.
void Parser::PushbackToken(const ParserToken& token) {
  if (!m_current) return;
  if (!m_current->HasPushback()) {
    m_current->Pushback(token);
    return;
  }
  CORE_CHECK(m_extra.kind == 0);
  m_extra = token;
}

// ---- preprocessed reads ----

bool Parser::ReadToken(ParserToken* token) {
  for (;;) {
    if (!ReadRawToken(token)) return false;
    if (token->Type() == TOKEN_PUNCTUATION) {
      const StringView text = token->Text();
      if (text == "#") {
        if (!ProcessDirective() || Failed()) return false;
        continue;
      }
      // A variable's value goes straight to the caller and is not looked up as a macro.
      if (text == "$") return SubstituteVariable(*token, token);
    }
    MacroDefinition* macro = FindMacro(token->Text());
    if (!macro) return true;
    // This also ends self-referring macros: with `#define A A` the expansion yields A again, which
    // pushes another text on top of the first until the stack limit reports an error.
    if (!CanPush()) return false;
    char* start = nullptr;
    const u32 length = ExpandMacro(macro, token->newLines != 0, &start);
    if (Failed()) return false;
    // An empty expansion in mid-line simply leads on to the next token. One that begins a line
    // holds at least its line break, so it is pushed and the break is not lost.
    if (length == 0) continue;
    Lexan* lexan = EnsureFreeLexan();
    // The expansion takes over the name of the text it was called from, which messages and the
    // folder of a quoted #include depend on.
    lexan->InitFromMemory(start, length, m_current->name, m_options);
    lexan->textStart = start;  // the whole expansion is released when the lexan pops
    // ExpandMacro wrote above the used mark without moving it. The bytes are claimed here, before
    // any further read could expand another macro over them.
    SetExpansionUsed(ExpansionUsed() + length);
    PushLexan(lexan);
  }
}

bool Parser::ReadTokenOnLine(ParserToken* token) {
  if (!ReadToken(token)) return false;
  if (token->newLines != 0) {
    PushbackToken(*token);
    return false;
  }
  return true;
}

bool Parser::PeekToken(ParserToken* token) {
  if (!ReadToken(token)) return false;
  PushbackToken(*token);
  return true;
}

bool Parser::SubstituteVariable(const ParserToken& dollar, ParserToken* token) {
  ParserToken name;
  // `dollar` and `token` may be the same object, as in ReadToken's call, so the name is read into
  // a separate token. A "$" with nothing behind it on its line is returned as ordinary
  // punctuation.
  if (!ReadRawTokenOnLine(&name)) {
    if (Failed()) return false;
    *token = dollar;
    return true;
  }
  const StringView text = name.Text();
  ParserVariable variable;
  if (!FindParserVariable(text, &variable)) {
    Error("Cant find cvar '%.*s' in $...", CutLength(text, 32), text.ptr);
    return false;
  }
  ParserToken value;
  // The token points at the variable's own text, or at an empty literal when there is none.
  value.start = variable.text ? variable.text : "";
  value.end = value.start + (variable.text ? variable.length : 0);
  switch (variable.type) {
    case ParserVariable::kInt: value.kind = TOKEN_NUMBER | TOKEN_DECIMAL; break;
    case ParserVariable::kFloat: value.kind = TOKEN_NUMBER | TOKEN_FLOAT; break;
    default: value.kind = TOKEN_STRING; break;  // strings, and colours as their text
  }
  value.line = m_current->line;
  value.newLines = m_current->line;
  *token = value;
  return true;
}

// New definitions are put at the head of the list, so the latest one of a name wins and the older
// ones stay hidden until FreeMacros.
MacroDefinition* Parser::FindMacro(StringView name) const {
  for (MacroDefinition* m = m_macros; m; m = m->next) {
    if (m->nameLength == name.len && std::memcmp(m->name, name.ptr, name.len) == 0) return m;
  }
  return nullptr;
}

// Writes the expansion behind the used part of m_expansion and returns its length, leaving it to
// the caller to claim the bytes. Zero stands for an empty expansion as well as for a failure, so
// the caller checks Failed() first.
u32 Parser::ExpandMacro(MacroDefinition* macro, bool beginsLine, char** outStart) {
  struct Span {
    u32 offset, length;
  };
  Span spans[kMacroArgsMax];
  u32 argCount = 0;
  ScratchText args;

  if (macro->argCount > 0) {
    if (!EnterNesting()) return 0;
    NestingExit exit{&m_nesting};
    ParserToken open;
    // Read with preprocessing, so the "(" may itself come from a macro. That makes this call
    // recursive, which the nesting counter bounds.
    const bool gotOpen = ReadToken(&open);
    if (Failed()) return 0;
    if (!gotOpen || !open.IsPunctuation("(")) {
      Error("Expected '(' while macro expansion");
      return 0;
    }
    // Only separators at depth 0 count: `M(a, (b, c))` has the two arguments `a` and `(b, c)`. The
    // tokens are read raw, so macros named in an argument are expanded later, when the finished
    // expansion is read.
    u32 depth = 0;
    u32 argStart = 0;
    bool argHasTokens = false;
    const char* prevEnd = nullptr;
    const Lexan* prevLexan = nullptr;
    for (;;) {
      ParserToken t;
      if (!ReadRawToken(&t)) {
        if (!Failed()) Error("end of text inside the arguments of macro '%s'", macro->name);
        return 0;
      }
      if (depth == 0 && (t.IsPunctuation(",") || t.IsPunctuation(")"))) {
        // Counting goes on past the array's size without storing, so the mismatch message below
        // can give the real number. `M()` counts as one empty argument.
        if (argCount < kMacroArgsMax) spans[argCount] = {argStart, args.Size() - argStart};
        ++argCount;
        if (t.IsPunctuation(")")) break;
        argStart = args.Size();
        argHasTokens = false;
        continue;
      }
      if (t.IsPunctuation("(")) ++depth;
      if (t.IsPunctuation(")")) --depth;
      const char* s = t.start;
      const char* e = t.end;
      // A string token excludes its quotes, so the neighbouring characters are taken back in after
      // checking that they lie in the current text. Without them the string would be read again as
      // bare tokens.
      if (t.Type() == TOKEN_STRING && InText(m_current, s - 1) && InText(m_current, e + 1)) {
        --s;  // the quotes belong to the argument's text
        ++e;
      }
      bool ok = true;
      if (argHasTokens) {
        // The source text between two tokens of one text is kept as written; across texts a blank.
        if (!m_lastReadPopped && prevLexan == m_current && InText(m_current, prevEnd) && InText(m_current, s) &&
            prevEnd <= s) {
          ok = args.Append(prevEnd, static_cast<u32>(s - prevEnd));
        } else {
          ok = args.Append(" ", 1);
        }
      }
      ok = ok && args.Append(s, static_cast<u32>(e - s));
      if (!ok) {
        Error("arguments of macro '%s' are longer than %u bytes", macro->name, kExpansionTextMax);
        return 0;
      }
      prevEnd = e;
      prevLexan = m_current;
      argHasTokens = true;
    }
    // Equality also guarantees that each span the body can refer to has been filled in.
    if (argCount != macro->argCount) {
      Error("Number of arguments not equal to macro definition '%s', expected %d, but has %d", macro->name,
            static_cast<int>(macro->argCount), static_cast<int>(argCount));
      return 0;
    }
  }

  // Written after the arguments were read: reading them may have released expansions below.
  const u32 used = ExpansionUsed();
  char* dest = m_expansion + used;
  const u32 room = kExpansionTextMax - used;
  u32 n = 0;
  bool fits = true;
  // After the first piece that does not fit, later ones are ignored, so one check at the end
  // covers them all. Comparing with `room - n` avoids a sum that could wrap.
  auto put = [&](const char* p, u32 count) {
    if (!fits || count > room - n) {
      fits = false;
      return;
    }
    std::memcpy(dest + n, p, count);
    n += count;
  };
  // Makes the expansion's first token report a line break, as the macro's name did; otherwise
  // reads limited to one line would run on into it.
  if (beginsLine) put("\n", 1);
  const StringView body = macro->Body();
  if (macro->argCount == 0) {
    put(body.ptr, body.len);
  } else {
    u32 i = 0;
    while (i < body.len) {
      // DirectiveDefine stores a parameter as "@@", a byte holding its number from 1, and "@@".
      // For `#define ADD(a, b) a + b` the call `ADD(2, 3)` swaps both five-byte markers for their
      // arguments and gives "2 + 3 ". Anything that does not match is copied byte by byte.
      if (i + 4 < body.len && body[i] == '@' && body[i + 1] == '@' && body[i + 3] == '@' && body[i + 4] == '@') {
        const u32 index = static_cast<u8>(body[i + 2]);
        if (index >= 1 && index <= macro->argCount) {
          put(args.Data() + spans[index - 1].offset, spans[index - 1].length);
          i += 5;
          continue;
        }
      }
      put(&body.ptr[i], 1);
      ++i;
    }
  }
  if (!fits) {
    Error("expansion of macro '%s' does not fit into the %u bytes of expansion text", macro->name, kExpansionTextMax);
    return 0;
  }
  *outStart = dest;
  return n;
}

// ---- directives ----

bool Parser::ProcessDirective() {
  ParserToken name;
  if (!ReadRawTokenOnLine(&name)) {
    if (!Failed()) Error("found '#' without name");
    return false;
  }
  // A "##" outside a macro definition is skipped without effect.
  if (name.IsPunctuation("#")) return true;
  const StringView text = name.Text();
  if (name.Type() != TOKEN_NAME) {
    Error("invalid token '%.*s'", CutLength(text, 256), text.ptr);
    return false;
  }
  if (text == "include") return DirectiveInclude();
  if (text == "define") return DirectiveDefine();
  if (text == "ifdef") return DirectiveIfdef(false);
  if (text == "ifndef") return DirectiveIfdef(true);
  if (text == "if") return DirectiveIf();
  if (text == "elif") return DirectiveElif();
  if (text == "else") return DirectiveElse();
  if (text == "endif") return DirectiveEndif();
  if (text == "line" || text == "pragma") return true;
  Warning("unsupported directive '%.*s'", CutLength(text, 256), text.ptr);
  return true;
}

bool Parser::DirectiveInclude() {
  if (m_options & kNoInclude) {
    Error("Usage of #include directive is not allowed");
    return false;
  }
  // In a skipped region the file is not opened; the name stays unread and the running skip drops
  // it.
  if (!m_active[m_depth]) return true;
  ParserToken t;
  if (!ReadRawTokenOnLine(&t)) {
    if (!Failed()) Error("#include - expected a filename, found 'newline'");
    return false;
  }
  FilePath path;
  if (t.Type() == TOKEN_STRING) {
    const FilePath fileName(t.Text().Sub(0, kMaxPath));
    // Looked for in the including text only: that text stays on the stack under the included file
    // even when nothing follows, so that files including each other reach the depth limit.
    ParserToken extra;
    if (m_current->ReadToken(&extra)) {
      if (extra.newLines == 0 && !m_current->AtEndOfText()) {
        Error("#include - unexpected token - expect new line");
        return false;
      }
      PushbackToken(extra);
    } else if (Failed()) {
      return false;
    }
    // The folder of the including text: everything before its last separator ("C:/" keeps its '/').
    const StringView current = m_current->name.View();
    u32 cut = 0;
    // "data/a/b.txt" gives the folder "data/a", "C:/x.txt" gives "C:/", and a name without a
    // separator gives an empty folder.
    for (u32 i = current.len; i > 0; --i) {
      if (IsPathSeparator(current[i - 1])) {
        cut = i - 1;
        if (cut > 0 && current[cut - 1] == ':') ++cut;
        break;
      }
    }
    path = PathJoin(current.Sub(0, cut), fileName);
    path.ToForwardSlashes();
    path.Normalize();
  } else if (t.IsPunctuation("<")) {
    StringView name;
    bool any = false;
    for (;;) {
      ParserToken n;
      if (!ReadRawTokenOnLine(&n)) {
        if (!Failed()) Error("'#include' - missing '>'");
        return false;
      }
      if (n.IsPunctuation(">")) break;
      name = n.Text();
      any = true;
    }
    if (!any) {
      Error("'#include' - no name between '<>'");
      return false;
    }
    path = includeRoot;
    path.AppendPath(name);
  } else {
    Error("'#include' - invalid token");
    return false;
  }
  return OpenInclude(path);
}

bool Parser::OpenInclude(const FilePath& path) {
  // Included files come from the data sources only: a path on disk is taken relative to the mount that
  // holds it, and what stays absolute is refused. The file system refuses relative paths that climb
  // out of their mount.
  FilePath resolved = path;
  if (FileSystem::IsAbsolutePath(resolved)) resolved = FileSystem::ToMountRelativePath(resolved);
  if (resolved.Empty() || FileSystem::IsAbsolutePath(resolved)) {
    Error("'#include' - file '%s' is outside the data sources", path.c_str());
    return false;
  }
  u32 openFiles = 0;
  // Only lexans that own a file buffer count, so macro expansions and caller memory do not use up
  // the include limit. Files that include each other end here or at the stack limit.
  for (const Lexan* l = m_current; l; l = l->link) {
    if (l->fileBuffer) ++openFiles;
  }
  if (openFiles >= kIncludeDepthMax) {
    Error("'#include' - more than %u files open at once at '%s'", kIncludeDepthMax, path.c_str());
    return false;
  }
  if (!CanPush()) return false;
  Lexan* lexan = EnsureFreeLexan();
  if (!lexan->OpenFile(resolved, m_options)) {
    GiveBackLexan(lexan);
    Error("'#include' - file '%s' not found", path.c_str());
    return false;
  }
  PushLexan(lexan);
  return true;
}

bool Parser::DirectiveDefine() {
  if (!m_active[m_depth]) return true;
  ParserToken nameToken;
  if (!ReadRawTokenOnLine(&nameToken)) {
    if (!Failed()) Error("#define - expected a define name, found 'newline'");
    return false;
  }
  const StringView name = nameToken.Text();
  if (name.len > kMacroNameMax) {
    Error("#define - name '%.*s' is longer than %u characters", CutLength(name, 256), name.ptr, kMacroNameMax);
    return false;
  }
  MacroDefinition* macro;
  char* body;
  {
    // The lock covers only the pool calls, not the reading of the definition that follows.
    LockGuard<CriticalSection> guard(ParserPools::Lock());
    macro = static_cast<MacroDefinition*>(ParserPools::Take(ParserPools::kMacroPool));
    body = static_cast<char*>(ParserPools::Take(ParserPools::kBodyPool));
  }
  // Until the end of this method the macro is not in the list, so giving back both blocks undoes
  // everything.
  auto fail = [&]() {
    LockGuard<CriticalSection> guard(ParserPools::Lock());
    ParserPools::Give(ParserPools::kBodyPool, body);
    ParserPools::Give(ParserPools::kMacroPool, macro);
    return false;
  };
  std::memcpy(macro->name, name.ptr, name.len);
  macro->name[name.len] = 0;
  macro->nameLength = name.len;
  macro->body = body;
  macro->next = nullptr;

  StringView argNames[kMacroArgsMax];
  u32 argCount = 0;
  ParserToken t;
  const bool haveNext = ReadRawTokenOnLine(&t);
  if (Failed()) return fail();
  // A "(" right after the name opens the parameter list whether or not a blank stands between
  // them.
  if (haveNext && t.IsPunctuation("(")) {
    for (;;) {
      ParserToken arg;
      if (!ReadRawTokenOnLine(&arg)) {
        if (!Failed()) Error("#define - expected argument name, found 'newline'");
        return fail();
      }
      if (argCount == kMacroArgsMax) {
        Error("#define - '%s' has more than %u arguments", macro->name, kMacroArgsMax);
        return fail();
      }
      argNames[argCount++] = arg.Text();
      ParserToken separator;
      // Not limited to the line, because a "," or ")" may stand at the start of the next one; any
      // other token there is an error.
      if (!ReadRawToken(&separator)) {
        if (!Failed()) Error("#define - expected ',' or ')' while arguments enumerating, found 'newline'");
        return fail();
      }
      const bool closes = separator.IsPunctuation(")");
      if (separator.newLines != 0 && !closes && !separator.IsPunctuation(",")) {
        PushbackToken(separator);
        Error("#define - expected ',' or ')' while arguments enumerating, found 'newline'");
        return fail();
      }
      if (closes) break;
    }
  } else if (haveNext) {
    PushbackToken(t);
  }

  u32 length = 0;
  auto put = [&](const char* p, u32 n) {
    if (n > kMacroBodyMax - length) return false;
    std::memcpy(body + length, p, n);
    length += n;
    return true;
  };
  for (;;) {
    ParserToken b;
    if (!ReadRawToken(&b)) {
      if (Failed()) return fail();
      break;
    }
    // The first token of a later line ends the body and is put back for the next read.
    if (b.newLines != 0) {
      PushbackToken(b);
      break;
    }
    const StringView text = b.Text();
    bool ok = true;
    u32 argIndex = kMacroArgsMax;
    for (u32 i = 0; i < argCount; ++i) {
      if (argNames[i] == text) {
        argIndex = i;
        break;
      }
    }
    if (argIndex < kMacroArgsMax) {
      const char marker[5] = {'@', '@', static_cast<char>(argIndex + 1), '@', '@'};
      ok = put(marker, 5);
    } else if (b.Type() == TOKEN_STRING) {
      // The quotes are not part of the token, so they are written back for the expansion to be cut
      // into the same string again.
      ok = put("\"", 1) && put(text.ptr, text.len) && put("\"", 1);
    } else {
      ok = put(text.ptr, text.len);
    }
    // Blanks keep neighbouring tokens apart when the expansion is read. None follows "#" or "$",
    // so that "##" stays in one piece for the joining below and "$" stays next to its name.
    if (ok && !(b.IsPunctuation("#") || b.IsPunctuation("$"))) ok = put(" ", 1);
    if (!ok) {
      Error("#define - body of '%s' is longer than %u bytes", macro->name, kMacroBodyMax);
      return fail();
    }
  }
  // " ##" joins the tokens around it: "a ## b" was written "a ##b ".
  u32 w = 0;
  // Compacts in place, which works because w cannot overtake r. With `#define J(x, y) x##y` the
  // two markers end up side by side, so `J(foo, 1)` yields the single name `foo1`.
  for (u32 r = 0; r < length;) {
    if (r + 3 <= length && body[r] == ' ' && body[r + 1] == '#' && body[r + 2] == '#') {
      r += 3;
      continue;
    }
    body[w++] = body[r++];
  }
  length = w;
  // Stored only after the joining, which may have shortened the body.
  std::memcpy(body + kMacroBodyMax, &length, sizeof(length));
  macro->argCount = argCount;
  macro->next = m_macros;
  m_macros = macro;
  // Taken with the first definition and kept until Close. ExpandMacro can rely on it, since it
  // runs only for a macro that was defined.
  if (!m_expansion) {
    LockGuard<CriticalSection> guard(ParserPools::Lock());
    m_expansion = static_cast<char*>(ParserPools::Take(ParserPools::kExpansionPool));
    SetExpansionUsed(0);
  }
  return true;
}

bool Parser::DirectiveIfdef(bool negate) {
  ParserToken t;
  if (!ReadRawTokenOnLine(&t)) {
    if (!Failed()) Error("#%s - expected a name, found 'newline'", negate ? "ifndef" : "ifdef");
    return false;
  }
  // A number is judged by its value, so `#ifdef 0` is false; any other token asks whether a macro
  // of that text exists.
  bool condition = t.IsNumber() ? NumberIsTrue(t) : FindMacro(t.Text()) != nullptr;
  if (negate) condition = !condition;
  return PushCondition(condition);
}

bool Parser::DirectiveIf() {
  const bool condition = EvalCondition(0);
  if (Failed()) return false;
  return PushCondition(condition);
}

bool Parser::DirectiveElif() {
  if (m_depth == 0) {
    Error("invalid directive #elif");
    return false;
  }
  const u32 d = m_depth;
  bool activate = false;
  // The condition is evaluated only if the enclosing level is active and no earlier branch was
  // chosen. Otherwise its tokens stay unread and are dropped with the rest of the skipped branch.
  if (m_active[d - 1] && !m_taken[d]) {
    activate = EvalCondition(0);
    if (Failed()) return false;
  }
  m_active[d] = activate;
  if (activate) {
    m_taken[d] = true;
    return true;
  }
  // Already skipping this level: the running skip goes on (no nesting per #elif).
  return m_skipping[d] ? true : SkipConditional();
}

bool Parser::DirectiveElse() {
  if (m_depth == 0) {
    Error("invalid directive #else");
    return false;
  }
  const u32 d = m_depth;
  // Testing the enclosing level first keeps an #else inside a skipped region from switching itself
  // on.
  if (m_active[d - 1] && !m_taken[d]) {
    m_active[d] = true;
    m_taken[d] = true;
    return true;
  }
  m_active[d] = false;
  return m_skipping[d] ? true : SkipConditional();
}

bool Parser::DirectiveEndif() {
  if (m_depth == 0) {
    Error("invalid directive #endif");
    return false;
  }
  m_active[m_depth] = true;
  m_taken[m_depth] = true;
  --m_depth;
  return true;
}

// Opens a level even inside a skipped region, so that its #endif finds a partner. Such a level
// stays off whatever its own condition says.
bool Parser::PushCondition(bool condition) {
  if (m_depth >= kConditionDepthMax) {
    Error("Achieve maximum depth of #if-endif directives(%u)", kConditionDepthMax);
    return false;
  }
  ++m_depth;
  const bool on = m_active[m_depth - 1] && condition;
  m_active[m_depth] = on;
  m_taken[m_depth] = on;
  if (!on) return SkipConditional();
  return true;
}

// Reads and drops tokens until the level is closed or one of its later branches becomes active.
// The directives are carried out inside ReadToken: for `#if 0`, `a`, `#else`, `b` the loop drops
// `a`, the next read runs the #else and returns `b`, and `b` is put back because the level is now
// active.
bool Parser::SkipConditional() {
  if (!EnterNesting()) return false;
  NestingExit exit{&m_nesting};
  // Remembered because the directives met while reading change m_depth.
  const u32 d = m_depth;
  m_skipping[d] = true;
  for (;;) {
    ParserToken t;
    if (!ReadToken(&t)) {
      m_skipping[d] = false;
      // A level closed by the text's last directive has nothing after it to stop at: not an error.
      if (!Failed() && (m_depth < d || m_active[d])) return true;
      Error("unexpected end of file while #ifdef-#endif expansion");
      return false;
    }
    if (m_depth < d || m_active[d]) {
      m_skipping[d] = false;
      PushbackToken(t);
      return true;
    }
  }
}

bool Parser::EnterNesting() {
  if (m_nesting >= kNestingMax) {
    Error("directives, expressions and macro calls nested deeper than %u", kNestingMax);
    return false;
  }
  ++m_nesting;
  return true;
}

// Evaluates one operand and, after "&&" or "||", everything to its right by recursion. There is no
// precedence: `0 && 0 || 1` is taken as `0 && (0 || 1)` and is false. An operand that is neither a
// number nor "(" counts as false by itself but can be compared as text.
bool Parser::EvalCondition(u32 depth) {
  if (!EnterNesting()) return false;
  NestingExit exit{&m_nesting};
  ParserToken t;
  if (!ReadToken(&t)) {
    if (!Failed()) Error("expected value in #if directive");
    return false;
  }
  bool value = false;
  const bool leftIsNumber = t.IsNumber();
  const f32 leftNumber = leftIsNumber ? NumberAsFloat(t) : 0.0f;
  // Copied: reading on may release the expansion that the token points into.
  StaticString512_t leftText(t.Text());
  if (leftIsNumber) {
    value = NumberIsTrue(t);
  } else if (t.IsPunctuation("(")) {
    value = EvalCondition(depth + 1);
    if (Failed()) return false;
  }

  ParserToken op;
  // Peeked raw, so that a directive on the following line is not carried out while looking for an
  // operator.
  if (!ReadRawToken(&op)) return false;
  PushbackToken(op);
  const StringView o = op.Type() == TOKEN_PUNCTUATION ? op.Text() : StringView();
  if (o == "||" || o == "&&") {
    ReadRawToken(&op);
    // The right side is evaluated even when the left one already decides, because its tokens have
    // to be consumed.
    const bool rest = EvalCondition(depth + 1);
    if (Failed()) return false;
    value = (o == "||") ? (value || rest) : (value && rest);
  } else if (o == "==" || o == "!=" || o == ">" || o == "<" || o == ">=" || o == "<=") {
    const bool equality = o == "==" || o == "!=";
    const StaticString8_t opText(o);
    ReadRawToken(&op);
    ParserToken right;
    if (!ReadToken(&right)) {
      if (!Failed()) Error("expected value in #if directive");
      return false;
    }
    if (equality) {
      // Equality compares the spelling, so `1 == 1` holds but `1 == 1.0` does not.
      value = leftText.Equals(right.Text());
      if (opText.Equals("!=")) value = !value;
    } else {
      if (!leftIsNumber || !right.IsNumber()) {
        Error("Expect numeral operands in #if directive");
        return false;
      }
      // Ordering is done in f32, which is exact for integers up to 16777216; `16777217 > 16777216`
      // is false because both round to the same value.
      const f32 a = leftNumber;
      const f32 b = NumberAsFloat(right);
      if (opText.Equals(">"))
        value = a > b;
      else if (opText.Equals("<"))
        value = a < b;
      else if (opText.Equals(">="))
        value = a >= b;
      else
        value = a <= b;
    }
  }

  ParserToken close;
  if (!ReadRawToken(&close)) return Failed() ? false : value;
  if (close.IsPunctuation(")")) {
    // At depth 0 no "(" has been opened, so a ")" here has no partner.
    if (depth == 0) {
      Error("Redundant ')' in #if directive");
      return false;
    }
    return value;
  }
  PushbackToken(close);
  return value;
}

// ---- typed reads ----

// An optional "-" or "+" token, then a number token. A substituted console variable keeps its "-"
// inside the number's text; it counts as the sign.
bool Parser::ReadNumberValue(bool* negative, ParserToken* number) {
  *negative = false;
  if (!ReadToken(number)) return false;
  if (number->IsPunctuation("-") || number->IsPunctuation("+")) {
    *negative = number->IsPunctuation("-");
    if (!ReadToken(number)) return false;
  }
  // The tokens read so far are not put back on failure.
  if (!number->IsNumber()) return false;
  // A second minus cancels the first: with a variable x holding -5, `-$x` reads as 5.
  if (number->start < number->end && *number->start == '-') {
    ++number->start;
    *negative = !*negative;
  }
  return true;
}

bool Parser::ReadInt(i32* out) {
  *out = 0;
  bool negative;
  ParserToken t;
  if (!ReadNumberValue(&negative, &t)) return false;
  i64 value;
  if (t.NumberForm() == TOKEN_FLOAT) {
    f32 f;
    t.ParseFloat(&f);
    // Widened to f64 because 2147483647 has no exact f32 form. Fractions are cut off and values
    // out of range are clamped: 2.9 reads as 2 and 3e9 as 2147483647.
    const f64 truncated = std::trunc(static_cast<f64>(f));
    // A NaN reads as 0: converting it to an integer would be undefined.
    value = truncated != truncated       ? 0
            : truncated >= 2147483647.0  ? 2147483647
            : truncated <= -2147483648.0 ? -2147483647 - 1
                                         : static_cast<i64>(truncated);
  } else {
    u32 v;
    t.ParseUInt(&v);
    // Values above the signed range wrap, so 0xFFFFFFFF reads as -1.
    value = static_cast<i32>(v);
  }
  // Negating as unsigned avoids signed overflow: for -2147483648 the bits 0x80000000 negate to
  // themselves and give the right result.
  const u32 bits = static_cast<u32>(value);
  *out = static_cast<i32>(negative ? 0u - bits : bits);
  return true;
}

bool Parser::ReadFloat(f32* out) {
  *out = 0;
  bool negative;
  ParserToken t;
  if (!ReadNumberValue(&negative, &t)) return false;
  const f32 value = NumberAsFloat(t);
  *out = negative ? -value : value;
  return true;
}

// Expects "(", three numbers without commas, and ")". On failure the components read so far have
// already been written to `out`. An end of text is reported as an error, while a wrong token just
// returns false.
bool Parser::ReadVec3(f32 out[3]) {
  ParserToken t;
  if (!ReadToken(&t)) {
    Error("failed read expected token");
    return false;
  }
  if (!t.IsPunctuation("(")) return false;
  for (u32 i = 0; i < 3; ++i) {
    if (!ReadFloat(&out[i])) return false;
  }
  if (!ReadToken(&t)) {
    Error("failed read expected token");
    return false;
  }
  return t.IsPunctuation(")");
}

// False when the text ends before another line's token turns up, even though the line itself was
// skipped.
bool Parser::SkipRestOfLine() {
  ParserToken t;
  for (;;) {
    if (!ReadToken(&t)) return false;
    if (t.newLines != 0) {
      PushbackToken(t);
      return true;
    }
  }
}

// Mode 0 expects the "{" as the next token; if another comes, that one is consumed and the call
// succeeds. Mode 2 assumes the "{" has already been read. Any other mode first searches ahead for
// a "{".
bool Parser::SkipBlock(u32 mode) {
  ParserToken t;
  u32 depth = 1;
  if (mode == 0) {
    if (!ReadToken(&t)) return false;
    if (!t.IsPunctuation("{")) return true;
  } else if (mode != 2) {
    do {
      if (!ReadToken(&t)) return false;
    } while (!t.IsPunctuation("{"));
  }
  // Stops after the matching "}": in `{ a { b } c }` the depth goes 1, 2, 1, 0. False if the text
  // ends first.
  while (depth > 0) {
    if (!ReadToken(&t)) return false;
    if (t.IsPunctuation("{"))
      ++depth;
    else if (t.IsPunctuation("}"))
      --depth;
  }
  return true;
}

// Counts tokens after preprocessing, so a macro counts as the tokens it expands to. False if the
// text ends early.
bool Parser::SkipTokens(u32 count) {
  ParserToken t;
  for (u32 i = 0; i < count; ++i) {
    if (!ReadToken(&t)) return false;
  }
  return true;
}
