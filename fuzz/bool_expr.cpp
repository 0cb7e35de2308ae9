// Boolean expressions of any bytes: parsing never reads past the text, a failed parse leaves no nodes
// and at least one error, and a parsed expression evaluates and writes its canonical text.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/Text/String.h"
#include "Core/Utils/BoolExpr/BooleanExpression.h"

namespace {

class FixedValues final : public TerminalValueLookup {
 public:
  FixedValues() { m_inner.self = &m_inner; }
  bool Find(StringView key, TerminalValue& out) const override {
    out = TerminalValue{};
    if (key == StringView("score")) {
      out.kind = kLookupString;
      out.text = StringView("55");
    } else if (key == StringView("kills")) {
      out.kind = kLookupInt;
      out.integer = 7;
    } else if (key == StringView("ratio")) {
      out.kind = kLookupFloat;
      out.number = 1.25;
    } else if (key == StringView("a")) {
      out.kind = kLookupObject;
      out.object = &m_inner;
    } else {
      return false;
    }
    return true;
  }

 private:
  // An object that holds itself under "a", so paths can be any depth.
  struct Inner final : TerminalValueLookup {
    const Inner* self = nullptr;
    bool Find(StringView key, TerminalValue& out) const override {
      out = TerminalValue{};
      if (key == StringView("a")) {
        out.kind = kLookupObject;
        out.object = self;
        return true;
      }
      if (key == StringView("b")) {
        out.kind = kLookupInt;
        out.integer = 3;
        return true;
      }
      return false;
    }
  } m_inner;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // A copy of exactly the input's size, so that a read past the end is caught.
  char* text = new char[size ? size : 1];
  if (size) std::memcpy(text, data, size);
  BooleanExpression e;
  const bool ok = e.Parse(StringView(text, static_cast<u32>(size)));
  if (!ok && (!e.nodes.Empty() || e.errors.Empty())) __builtin_trap();
  if (ok && !e.errors.Empty()) __builtin_trap();
  static const FixedValues values;
  e.EvaluateWith(values);
  String canonical;
  e.ToText(canonical);
  if (ok && !e.nodes.Empty() && canonical.Empty()) __builtin_trap();
  delete[] text;
  return 0;
}
