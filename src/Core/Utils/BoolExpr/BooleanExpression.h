// Boolean conditions written by operators and designers, such as
//   (map == "factory" || map == "hangar") && score > 50
// parsed into one compact node array and evaluated with an evaluator that answers each terminal
// condition. Grammar: or-groups ("or", "||") of and-groups ("and", "&&") of operands; an operand is
// "!(" group ")", "(" group ")" or a terminal "identifier op value" (op <=, <, >=, >, ==, !=; value a
// quoted string without escapes, null, or a number) or the literal true / false. Keywords match as
// characters with no word-boundary test.
//
// Nodes keep views into the source text, which must outlive the expression. A failed parse leaves no
// nodes (it evaluates to false) and a list of error texts with byte positions in the trimmed text.
// One owner thread; evaluation does not change the expression.
#pragma once
#include <type_traits>

#include "Core/Base/StringView.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/StaticString.h"

class DictValue;
class String;

enum ExpressionNodeType : u32 {
  kExprOrGroup = 1,
  kExprOrGroupTail = 2,
  kExprAndGroup = 3,
  kExprAndGroupTail = 4,
  kExprNot = 5,
  kExprTerminal = 6,
};

enum TerminalValueKind : u32 {
  kValueInteger = 0,
  kValueFloat = 1,
  kValueString = 2,
  kValueBoolLiteral = 3,
  kValueNull = 4,
};

// Comparison operators in matching order; 4 is also the literal true and 5 the literal false.
enum CmpOp : u32 {
  kCmpLessEqual = 0,
  kCmpLess = 1,
  kCmpGreaterEqual = 2,
  kCmpGreater = 3,
  kCmpEqual = 4,
  kCmpNotEqual = 5
};
const char* CmpOpText(u32 op);

// The kinds a looked-up value can have (those of the Dict value).
enum LookupKind : u32 {
  kLookupNull = 0,
  kLookupBool = 1,
  kLookupInt = 2,
  kLookupFloat = 3,
  kLookupString = 4,
  kLookupObject = 5,
  kLookupArray = 6
};

class TerminalValueLookup;

// A value as a terminal condition sees it.
struct TerminalValue {
  u32 kind = kLookupNull;
  bool boolean = false;
  i64 integer = 0;
  f64 number = 0;
  StringView text;
  const TerminalValueLookup* object = nullptr;  // kind object: its entries
};

// Named values that terminals are matched against (for a Dict, see DictTerminalEvaluator.h).
class TerminalValueLookup {
 public:
  virtual bool Find(StringView key, TerminalValue& out) const = 0;

 protected:
  ~TerminalValueLookup() = default;
};

struct TerminalCondition {
  StringView identifier;
  StringView value;  // a string without its quotes; a number with its sign
  u32 valueKind = kValueInteger;
  u32 op = kCmpEqual;

  // value op literal: a null literal tests presence, a string literal compares text (== and != only),
  // a number compares as float when either side has a fraction, else as 64-bit integers.
  bool Matches(const TerminalValue& v) const;
  // The same for a Dict value (DictTerminalEvaluator.cpp).
  bool Matches(const DictValue& v) const;
  static bool CompareFloat(f32 value, u32 op, f32 literal);
  static bool CompareInt(i64 value, u32 op, i64 literal);
};

bool IsTrueLiteral(StringView text);
bool IsFalseLiteral(StringView text);

struct ExpressionNode {
  u32 type = 0;
  i32 link = 0;  // groups and tails: distance to the next tail of the chain (0: none)
  TerminalCondition terminal;
};

// Looks a terminal's identifier up as a whole key, then as a "."-separated path through objects; a
// missing value matches only "== null".
bool EvaluateTerminal(const TerminalCondition& condition, const TerminalValueLookup& values);

class BooleanExpression {
 public:
  using Evaluator = bool (*)(void* user, const TerminalCondition& condition);

  // Parses and prunes; false with the errors kept when the text does not parse.
  bool Parse(StringView text);
  // Starting at node 0 (or the given one); an empty expression is false. The evaluator is asked for
  // every terminal but the literals true and false, left to right with short-circuiting.
  bool Evaluate(Evaluator evaluator, void* user, u32 node = 0) const;
  template <class F>
  bool Evaluate(F&& fn) const {
    using Fn = std::remove_reference_t<F>;
    return Evaluate([](void* u, const TerminalCondition& c) -> bool { return (*static_cast<Fn*>(u))(c); },
                    const_cast<void*>(static_cast<const void*>(&fn)), 0u);
  }
  bool EvaluateWith(const TerminalValueLookup& values) const;
  // Appends the canonical text: groups in parentheses with " or " / " and ", strings in double quotes.
  void ToText(String& out) const;

  // Removes groups of one member and shortens the links that jumped over them.
  void Prune();

  bool Ok() const { return errors.Empty(); }

  Vector<ExpressionNode> nodes;
  Vector<StaticString512_t> errors;

 private:
  void WriteNode(String& out, u32 index) const;
};

namespace BooleanExpressionParser {
// Parentheses open at once, at most; deeper text fails to parse rather than exhaust the stack.
// Chains of "and" / "or" are read in a loop and may be any length.
constexpr u32 kMaxNestingDepth = 256;

// Fills nodes and errors from the text (trimmed of white space first); true when no error was added.
// An empty or blank text succeeds with no nodes.
bool Parse(StringView text, Vector<ExpressionNode>& nodes, Vector<StaticString512_t>& errors);
}  // namespace BooleanExpressionParser
