// Text data files of any bytes through the lexer and the preprocessor: macros with arguments and ##,
// conditions, "$" values, and includes of two small files of a scratch data source (one includes the
// fuzzer's own "self.txt", which is each input again, so include chains and cycles are reached).
//
// Every read must end, every token must be well formed, errors must stop the parse, and closing the
// parser must give every pooled object back.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Core/Base/Log.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/TextData/Parser.h"
#include "Core/TextData/ParserPools.h"
#include "Core/TextData/ParserVariables.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

std::string g_folder;

void WriteFile(const std::string& name, const void* data, size_t size) {
  FILE* f = std::fopen((g_folder + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

bool Variables(StringView name, ParserVariable* out) {
  static const char* const kNames[] = {"w", "f", "s", "c"};
  static const char* const kValues[] = {"-12", "2.5", "text", "1 2 3 4"};
  for (u32 i = 0; i < 4; ++i) {
    if (name == StringView(kNames[i])) {
      out->text = kValues[i];
      out->length = static_cast<u32>(__builtin_strlen(kValues[i]));
      out->type = i;
      return true;
    }
  }
  return false;
}

void RemoveFolder() {
  for (const char* name : {"a.h", "b.h", "self.txt"}) unlink((g_folder + "/" + name).c_str());
  rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  char tmpl[] = "/tmp/text-preprocessor-XXXXXX";
  if (const char* made = mkdtemp(tmpl)) g_folder = made;
  atexit(&RemoveFolder);
  const char a[] = "#define INC_A 1\na { 1 2 }\n#include \"b.h\"\n";
  const char b[] = "#ifndef INC_B\n#define INC_B\nb(x) x ## 1\n#include \"self.txt\"\n#endif\n";
  WriteFile("a.h", a, sizeof(a) - 1);
  WriteFile("b.h", b, sizeof(b) - 1);
  FileSystem::Mount(StringView(g_folder.c_str()));
  SetParserVariableLookup(&Variables);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  const u32 options = input[0] & 0x0F;
  const char* text = reinterpret_cast<const char*>(input + 1);
  const u32 length = static_cast<u32>(size - 1);
  WriteFile("self.txt", text, length);

  {
    Parser parser;
    if (parser.BeginParse(text, length, "fuzz.txt", options)) {
      ParserToken t;
      u32 reads = 0;
      for (;;) {
        const u32 pick = reads++ % 7;
        bool ok;
        if (pick == 3) {
          i32 v;
          ok = parser.ReadInt(&v);
        } else if (pick == 5) {
          f32 v[3];
          ok = parser.ReadVec3(v);
        } else if (pick == 6) {
          ok = parser.PeekToken(&t) && parser.ReadTokenOnLine(&t);
        } else {
          ok = parser.ReadToken(&t);
          if (ok) {
            Require(t.start <= t.end);
            const u32 type = t.Type();
            Require(type >= TOKEN_NAME && type <= TOKEN_DOTTED_INTEGER);
            Require(type == TOKEN_NUMBER ? (t.NumberForm() >= TOKEN_DECIMAL && t.NumberForm() <= TOKEN_FLOAT)
                                         : t.NumberForm() == 0);
            if (t.IsPunctuation("{")) ok = parser.SkipBlock(reads % 3);
          }
        }
        if (!ok && (parser.Failed() || !parser.PeekToken(&t))) break;
        Require(parser.Depth() <= kConditionDepthMax);
      }
      if (parser.Failed()) {
        Require(!parser.ReadToken(&t));
      }
    }
    parser.Close();
  }
  for (u32 p = 0; p < ParserPools::kPoolCount; ++p)
    Require(ParserPools::LiveCount(static_cast<ParserPools::Pool>(p)) == 0);
  return 0;
}
