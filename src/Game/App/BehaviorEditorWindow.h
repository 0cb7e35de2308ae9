// The developer window that hosts the behaviour editor: it owns the open documents, opens them (a
// document whose load fails is destroyed at once), keeps their modified flags, and attaches a document
// to the behaviour an entity runs for live debugging when the files the editor shows are the ones the
// running tree was built from. While a session runs, each frame's node statuses of the instance are
// shown on the document's nodes. The window draws into the UI context's open frame while its
// developer switch is on: a tree node per document with its blackboard and its node palette under
// the document's search filter, and the document's canvas
// (background, groups, nodes with their pins, connectors and links). Driven by its console commands
// and the game logic's frame. Main thread only.
#pragma once
#include <memory>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/UI/NodeCanvas.h"

class BehaviorDebugRecorder;
class BehaviorEditor;

class BehaviorEditorWindow {
 public:
  static constexpr const char* kPanelSwitch = "AI behavior editor";

  static BehaviorEditorWindow& Get();

  // The document of that behaviour, opened when it isn't open yet; null when the load fails.
  BehaviorEditor* Open(StringView name);
  // A new unnamed document.
  BehaviorEditor* New();
  BehaviorEditor* Find(StringView name) const;
  void Close(BehaviorEditor* document);
  void CloseAll();
  const std::vector<std::unique_ptr<BehaviorEditor>>& Documents() const { return m_documents; }

  // modified = not (never named with only the fixed pair, or the loaded hash equals the document's).
  void UpdateModifiedFlags();
  // Attaches the document of the entity's running behaviour; false with a warning flag set when the
  // files differ from what the tree was built from, or without a flag when there is nothing to attach.
  bool AttachDebugger(u32 entity);
  // Ends the document's session and every other document's session on the same entity, and frees
  // the recorder of the entity's instance.
  void StopDebugging(BehaviorEditor& document);
  // Once a frame: sessions whose instance has gone end, attached documents take this frame's node
  // statuses, then (with the window shown) the modified flags and the window's drawing.
  void Update();
  // The window's widgets and every document's canvas, into the UI context's open frame.
  void Draw();
  // The node palette's lists, the groups whose names hold the document's search filter (any case).
  static void DrawPalette(const BehaviorEditor& document);
  // One document's canvas, drawn into its own canvas context (the current one is restored).
  static void DrawCanvas(const BehaviorEditor& document);
  // The statuses that the instance reported this frame, on the nodes that stand for their ids.
  static void ShowLiveStatus(BehaviorEditor& document, const BehaviorDebugRecorder& recorder);

  // What the developer did with the window since the game started: documents opened (new or
  // loaded), debug sessions attached, frames in which an attached document took live statuses and the
  // most nodes lit in one. `LogActivity` writes them as "-- behavior editor: ...".
  struct Activity {
    u32 documents = 0;
    u32 sessions = 0;
    u32 liveFrames = 0;
    u32 mostLitNodes = 0;
  };
  const Activity& ActivityCounts() const { return m_activity; }
  void LogActivity() const;

  bool warnFileDiffers = false;  // the hashes agree, but the open document is not the file the tree read
  bool warnHashDiffers = false;  // the running tree was built from other files

 private:
  NodeCanvas::Config m_canvasConfig;  // names no settings file
  std::vector<std::unique_ptr<BehaviorEditor>> m_documents;
  Activity m_activity;
};

// Installs (or removes) the handlers of "AI.Editor.New" and "AI.Editor.DebugBehavior".
void InstallBehaviorEditorCommands(bool install);
