// The program's model manager while model streaming is not there: models are read at once, on the
// main thread, from their files in the mounts and kept until the manager goes.
//
// A model named "dir/base" is:
// - "dir/base.model", the description (optional): entries "mesh <name>" and "physics <name>" name the
//   geometry and physics files (both default to base); "skin <name> <file>" and "lodsMaxDistance <d>"
//   are passed over (skins and distances are the renderer's); "anim <name> { <key> <value> ... }"
//   names a sequence: keys "activity" (its activity's name), "duration" (seconds, above 0), "control"
//   (its control kind 0-255, or "frame" for 12), "frames" (its frame count, 1-65536), "weight" (at
//   least 0), "file" (an animation file,
//   any number of them) and "poseParameter" (or "poseParameterX") and "poseParameterY" with a pose
//   parameter's name and its minimum and maximum (the model's pose ranges gather them); a bad value is reported and the default kept, an unknown key reported and
//   its value passed over, a sequence without a name or an opening brace, or whose block does not
//   end, reported and dropped; any other token is reported and skipped;
// - "dir/<mesh>.mdl", the geometry chunk file (kind "MODEL", version 8 or 9), required: its first chunk
//   is the header (type 13; the box minimum and maximum as two 4-float vectors at 0 and 16), then the
//   skeleton (type 1: 48-byte header whose first word is the bone count, then 240-byte bones: name in
//   32 bytes, parent at 32, the bone's frame in model space as a 4 x 4 matrix of rows X, Y, Z, T at 112)
//   and the marker table (type 6: a count, then 96-byte records of a 32-byte name and a 4 x 4 frame in
//   the same form), which the welds read as the model's slot markers; other chunks are skipped;
// - "dir/<physics>.mdp", the physics chunk file (optional): its first collision chunk (type 9) becomes
//   the model's collision model; one that does not load is reported and the next one tried.
//
// Every size, count and offset is checked against the bytes read; a geometry file that does not read
// fails the model (logged with its path), and a failed model is not tried again. Main thread only.
#pragma once
#include <memory>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Engine/Renderer/RenderModel.h"

class ModelFileManager final : public ModelManager {
 public:
  ModelFileManager();
  ~ModelFileManager() override;

  RenderModel* GetModel(u32 nameId, bool block) override;
  void LoadSkin(RenderModel*, u32, bool, u32) override {}
  void AddRef(RenderModel* model) override;
  void Release(RenderModel* model) override;
  RenderModel* Fallback() override;

  // The readers, for the tests and the fuzz target: false (logged with `label`) when the bytes do not
  // read; `out` keeps what was read before the fault.
  static bool ReadGeometry(const u8* bytes, u64 size, RenderModel& out, const char* label);
  // The collision model of a physics chunk file, or null (logged) when it has none that loads.
  static const CollisionModel* ReadPhysics(const u8* bytes, u64 size, u32 nameId, const char* label);
  // The mesh and physics names of a description; base is their default. Its "anim" entries become
  // `sequences` and its "skin" entries the names in `skins` (null: read and dropped; at most
  // kMaxSkins names).
  static void ReadDescription(StringView text, StringView base, std::vector<char>& mesh, std::vector<char>& physics,
                              const char* label, Vector<RenderModel::SequenceDesc>* sequences = nullptr,
                              Vector<u32>* skins = nullptr);
  // The skin names of a skin list (".skins": "skin" name file entries only). A wrong token drops the
  // whole list; names past kMaxSkins are left out.
  static void ReadSkinList(StringView text, const char* label, Vector<u32>& skins);
  static constexpr u32 kMaxSkins = 32;
  // Who turns a loaded model's sequences into its animation (the game, at start-up): it returns the
  // animation and hands back in `keep` what keeps it alive, which the manager holds with the model.
  using AnimationBuilder = const AnimModel* (*)(const RenderModel& model, std::shared_ptr<void>& keep);
  static void SetAnimationBuilder(AnimationBuilder builder);

  // Installs a manager when none is, and removes the installed one again.
  static void InstallDefault();
  static void RemoveDefault();

 private:
  struct Entry {
    u32 nameId = 0;
    u32 refs = 0;
    std::unique_ptr<RenderModel> model;  // null: the model failed to load
    std::shared_ptr<void> animation;     // what keeps the model's animation alive
  };
  Entry* Find(u32 nameId);
  RenderModel* Load(u32 nameId, Entry& entry);
  std::vector<std::unique_ptr<Entry>> m_entries;
  RenderModel m_emptyFallback;
};
