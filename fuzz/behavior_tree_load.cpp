// Behaviour files as the loader reads them. Input: a flags byte (bit 0: read as a macro), then the
// file. A file is refused (no tree) or gives a tree whose instance runs a few frames without reading
// or writing outside its memory; a "macro" node named "m" finds one fixed macro with a placeholder.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzBehavior.h"
#include "Game/AI/BehaviorLuaNode.h"

DURN_FUZZ_QUIET_LOG_INIT

namespace {
class FuzzLibrary final : public BehaviorTreeLibrary {
 public:
  const BehaviorLuaNode* FindLuaNode(StringView) const override { return nullptr; }
  BehaviorTree* FindOrLoadMacro(StringView name) override {
    if (!(name == StringView("m"))) return nullptr;
    static BehaviorTree* macro = [this] {
      static const char kMacro[] =
          "<BehaviorMacro><Blackboard><Entry key=\"t\" type=\"float\" public=\"true\"/><Entry key=\"r\" type=\"bool\" "
          "reference_only=\"true\" public=\"true\"/></Blackboard><Nodes output_pos=\"0 5\"><Node id=\"0\" "
          "name=\"Sequence\" input=\"true\" output=\"true\"><Child id=\"1\"/></Node><Node id=\"1\" name=\"Wait\" "
          "pos=\"0 1\"/></Nodes><Properties><Property from_blackboard=\"t\" to_node=\"1\" to_input=\"Time\"/>"
          "</Properties></BehaviorMacro>";
      auto* m = new BehaviorTree();
      if (!m->LoadFromBuffer(StringView("m"), true, kMacro, sizeof(kMacro) - 1, *this)) fuzz::Require(false);
      return m;
    }();
    return macro;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static FuzzLibrary library;
  fuzz::BehaviorWorld();
  const bool macro = (data[0] & 1) != 0;
  BehaviorTree tree;
  if (!tree.LoadFromBuffer(StringView("fuzz"), macro, reinterpret_cast<const char*>(data + 1), size - 1, library))
    return 0;
  fuzz::Require(tree.NodeBlock().Size() <= BehaviorMemoryBlock::kMaxSize);
  fuzz::Require(tree.MemoryTemplate().Size() <= BehaviorMemoryBlock::kMaxSize);
  if (!macro) fuzz::RunTree(tree);
  return 0;
}
