// The reader of tokenized text data files (models, animations, pipeline states, material patterns,
// widget attributes, UI manifests, wind data, camera presets): hands its client one preprocessed token
// at a time.
//
// The preprocessor knows #include, #define (with up to 16 arguments and ## joining), #ifdef, #ifndef,
// #if, #elif, #else, #endif (32 levels), accepts #line and #pragma, expands macros and replaces "$name"
// with the value of the console variable of that name. It keeps a stack of lexans: the client's text,
// each included file, each macro expansion. Included files are read through the virtual file system
// by paths relative to the data sources; a path that would leave them is refused.
//
// Errors go through `Parser::Error`: logged as "<name>(<line>)Parser: <message>" at ERROR, after which
// every read returns false. Clients report their own grammar errors the same way.
//
// Thread: a parser and its lexans belong to one thread at a time. The pools behind it are shared by
// every parser and guarded by `ParserPools::Lock()`.
#pragma once
#include "Core/TextData/Lexan.h"

constexpr u32 kMacroNameMax = 63;
constexpr u32 kMacroArgsMax = 16;
constexpr u32 kMacroBodyMax = 8188;
constexpr u32 kExpansionTextMax = 32764;
constexpr u32 kConditionDepthMax = 32;
// Files open at once through #include (guarded files that include each other stop well before).
constexpr u32 kIncludeDepthMax = 32;
// Lexans on the stack at once (included files and macro expansions together).
constexpr u32 kLexanStackMax = 512;

struct MacroDefinition {
  char name[kMacroNameMax + 1];
  u32 nameLength;
  u32 argCount;
  char* body;  // 8,192-byte block: the text, then its length (u32) in the last four bytes
  MacroDefinition* next;

  StringView Body() const;
};

class Parser {
 public:
  enum Options : u32 {
    kExtendedNames = Lexan::kExtendedNames,
    kDottedIntegers = Lexan::kDottedIntegers,
    kNoEscapes = Lexan::kNoEscapes,
    kNoInclude = 8,
  };

  Parser();
  // Closes the parser when the client did not.
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Resets (lexans, macros and conditions; the expansion buffer stays) and starts on caller memory,
  // which must outlive the parse. False for a null or empty text.
  bool BeginParse(const char* text, u32 length, StringView name, u32 options);
  // Resets and starts on a whole file read through the virtual file system.
  bool BeginParseFile(StringView path, u32 options);

  // All reads return false at the end of the text and after an error.
  bool ReadToken(ParserToken* token);
  // A token that begins a new line is pushed back and false returned.
  bool ReadTokenOnLine(ParserToken* token);
  bool PeekToken(ParserToken* token);
  // Optional "-"/"+" token, then a number; another token is consumed and false returned.
  bool ReadInt(i32* out);
  bool ReadFloat(f32* out);
  // "(" x y z ")".
  bool ReadVec3(f32 out[3]);
  bool SkipRestOfLine();
  // 0: one value (a token or a braced block); 1: up to and including the next braced block; 2: to the
  // "}" that closes the current block. Other modes act as 1.
  bool SkipBlock(u32 mode);
  bool SkipTokens(u32 count);

  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Warning(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Gives everything back to the pools. The parser is not used afterwards.
  void Close();

  // True once an error stopped the parse.
  bool Failed() const { return m_current && m_current->error; }
  Lexan* CurrentLexan() const { return m_current; }
  u32 Depth() const { return m_depth; }

  // The directory that "#include <...>" names are resolved against (empty: the data-source root).
  FilePath includeRoot;

 private:
  void Reset();
  void PopAllLexans();
  void FreeMacros();
  void PopLexan();
  void PushLexan(Lexan* lexan);
  Lexan* EnsureFreeLexan();
  void GiveBackLexan(Lexan* lexan);
  bool CanPush();

  bool ReadRawToken(ParserToken* token);
  bool ReadRawTokenOnLine(ParserToken* token);
  void PushbackToken(const ParserToken& token);

  bool ProcessDirective();
  bool DirectiveInclude();
  bool DirectiveDefine();
  bool DirectiveIfdef(bool negate);
  bool DirectiveIf();
  bool DirectiveElif();
  bool DirectiveElse();
  bool DirectiveEndif();
  bool PushCondition(bool condition);
  bool SkipConditional();
  bool EvalCondition(u32 depth);
  bool SubstituteVariable(const ParserToken& dollar, ParserToken* token);
  MacroDefinition* FindMacro(StringView name) const;
  u32 ExpandMacro(MacroDefinition* macro, bool beginsLine, char** outStart);
  bool EnterNesting();
  bool ReadNumberValue(bool* negative, ParserToken* number);
  bool OpenInclude(const FilePath& path);

  u32 ExpansionUsed() const;
  void SetExpansionUsed(u32 n);

  Lexan* m_current = nullptr;
  Lexan* m_free = nullptr;
  u32 m_options = 0;
  u32 m_stackDepth = 0;
  bool m_lastReadPopped = false;
  bool m_closed = false;
  u32 m_nesting = 0;    // recursive steps in progress (see EnterNesting)
  ParserToken m_extra;  // a second pushed-back token, read before the lexan's own slot
  MacroDefinition* m_macros = nullptr;
  char* m_expansion = nullptr;  // 32,764 bytes of text, then the count in use (u32)
  u32 m_depth = 0;
  bool m_taken[kConditionDepthMax + 1];
  bool m_active[kConditionDepthMax + 1];
  bool m_skipping[kConditionDepthMax + 1];  // a skip of that level is running
};
