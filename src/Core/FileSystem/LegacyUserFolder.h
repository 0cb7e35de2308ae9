// One-time move of the old per-user folder (<documents>/My Games/<application name>) into the game
// user folder.
//
// Rules: runs after `Platform::InitUserPaths`. Processes of the program on the same account are kept
// from migrating at the same time by an exclusive lock on "<game user folder>/.legacy-migration.lock"
// (blocking); once the move has run, the marker file "<game user folder>/legacy-migration.done"
// keeps it from running again. Nothing already in the game user folder is overwritten: an entry of
// the old folder whose name is taken stays where it is (folders of the same name are merged).
#pragma once

namespace Platform {
constexpr const char* kLegacyMigrationLockName = ".legacy-migration.lock";
constexpr const char* kLegacyMigrationMarkerName = "legacy-migration.done";

// Moves the legacy folder's contents once; returns when the move (of this or another process) is
// complete. An entry that cannot be moved is logged at WARNING and leaves the marker unwritten, so the
// next start tries again.
void MigrateLegacyUserFolder();
}  // namespace Platform
