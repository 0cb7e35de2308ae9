// The recorder that the behaviour debugger attaches to one behaviour instance: its stepping state,
// breakpoints by node id and this frame's records (node statuses and function node evaluations). The
// tick uses it; the debugger's window (developer tools) owns the rest of the debugging. Every live
// recorder is in one list, so that an evaluation is reported to the recorder whose instance memory
// holds the function node. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

class BehaviorMemoryBlock;
class BehaviorFunctionNode;

class BehaviorDebugRecorder {
 public:
  enum State : u32 { kRunning = 0, kStep = 1, kStepOver = 2, kPaused = 3 };
  struct Record {
    u16 nodeId;
    u8 status;
  };
  struct Evaluation {
    const void* node;
    bool valid;
  };

  explicit BehaviorDebugRecorder(const BehaviorMemoryBlock* memory);
  ~BehaviorDebugRecorder();
  BehaviorDebugRecorder(const BehaviorDebugRecorder&) = delete;
  BehaviorDebugRecorder& operator=(const BehaviorDebugRecorder&) = delete;

  State GetState() const { return m_state; }
  void SetState(State state) { m_state = state; }
  void SetBreakpoint(u16 nodeId, bool on);
  bool HasBreakpoint(u16 nodeId) const;
  void ClearFrame() {
    m_records.Clear();
    m_evaluations.Clear();
  }
  void Report(u16 nodeId, u8 status) { m_records.PushBack({nodeId, status}); }
  const Vector<Record>& Records() const { return m_records; }
  const Vector<Evaluation>& Evaluations() const { return m_evaluations; }

  // Whether any recorder lives (links report their evaluations only then), and the report of one
  // evaluation to the recorder whose instance holds the node.
  static bool AnyLive() { return s_live != 0; }
  static void ReportEvaluation(const void* node, bool valid);
  // Whether anything watches the evaluations of links: a live recorder, or the run's figures (one
  // test on the link's path for both); `Watched` tells each watcher of one.
  static bool AnyWatcher() { return s_watchers != 0; }
  static void AddWatcher() { ++s_watchers; }
  static void Watched(BehaviorFunctionNode* node, bool valid);

 private:
  const BehaviorMemoryBlock* m_memory;
  State m_state = kRunning;
  Vector<u16> m_breakpoints;
  Vector<Record> m_records;
  Vector<Evaluation> m_evaluations;
  static u32 s_live;
  static u32 s_watchers;  // the live recorders and the figures
};
