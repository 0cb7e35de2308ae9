#!/usr/bin/env bash
# How much of the program its own runs execute. Builds the program alone with clang's source-based
# coverage (preset "coverage", build/coverage), runs it the way the repository's run scripts do, each run
# writing its raw profiles to a folder of its own (every process of a battle its own file), merges them
# and prints, per folder of src/ (each direct subfolder of src/Game apart), the share of functions and
# of lines executed, then the totals for src/ and src/Game. The functions never executed go to a file in
# the report folder, grouped by folder.
#
#   bash scripts/reach.sh [--seconds N] [--lanes N] [--skip-build] [--only-report] [--keep-going]
#
# --seconds: each battle's game time (default 60); --lanes: battles run side by side in that many lanes
# (default 1: one after the other, as their tick figures are meant to be read; each battle takes ports of
# its own, so lanes only share the machine); --skip-build: reuse the built program; --only-report:
# run nothing and report the profiles of the last run again; --keep-going (always so): a failed run is
# shown as failed and the report counts what it executed. Exit 0 when the report was made, else non-zero.
#
# How functions are counted: a function is one definition in the source, named by its file, line and
# column. The copies of an inline function in every translation unit that includes its header, and the
# instantiations of a template, are that one function; it counts as executed when any copy ran (what
# llvm-cov's "functions" figure counts; its "instantiations" count every copy). Lines are llvm-cov's
# per-file line figures, which already merge every copy of a file's code.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=60
lanes=1
skip_build=0
only_report=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="${2:-}"; shift 2 || shift ;;
    --lanes) lanes="${2:-}"; shift 2 || shift ;;
    --skip-build) skip_build=1; shift ;;
    --only-report) only_report=1; skip_build=1; shift ;;
    --keep-going) shift ;;
    *) echo "reach.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
case "$seconds" in
  ''|*[!0-9]*|0) echo "reach.sh: --seconds takes a whole number of seconds above 0" >&2; exit 2 ;;
esac
case "$lanes" in
  ''|*[!0-9]*|0) echo "reach.sh: --lanes takes a whole number above 0" >&2; exit 2 ;;
esac

build="$root/build/coverage"
exe="$build/src/Game/Durnvale"
report="$build/reach"
profiles="$report/profiles"
runs="$report/runs"
cd "$root"

tool() {
  local t
  for t in "$1" "$1-14"; do
    if command -v "$t" >/dev/null 2>&1; then echo "$t"; return 0; fi
  done
  echo "reach.sh: $1 is not installed (scripts/install-deps.sh installs it)" >&2
  return 1
}

started=$(date +%s)
if [ "$skip_build" = 0 ]; then
  bash scripts/install-deps.sh
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
  echo "== building the program with coverage (build/coverage)"
  cmake --preset coverage >/dev/null
  if ! cmake --build --preset coverage -j "${DURN_JOBS:-6}" --target Durnvale; then
    echo "reach.sh: the coverage build failed" >&2
    exit 1
  fi
  echo "== built in $(( $(date +%s) - started )) s"
fi
profdata_tool="$(tool llvm-profdata)"
cov_tool="$(tool llvm-cov)"
filt_tool="$(tool llvm-cxxfilt)"
if [ ! -x "$exe" ]; then
  echo "reach.sh: $exe is not built (run without --skip-build)" >&2
  exit 1
fi

results=()
# run LABEL COMMAND...: runs one of the program's runs with its profiles in a folder of its own; its
# output goes to runs/<label>.log and a line tells how it ended.
run() {
  local label="$1"; shift
  local name; name="$(printf '%s' "$label" | tr -cs 'A-Za-z0-9_' '-')"
  local dir="$profiles/$name" log="$runs/$name.log" t0 code
  mkdir -p "$dir"
  t0=$(date +%s)
  echo "== $label: $*"
  set +e
  LLVM_PROFILE_FILE="$dir/%p-%m.profraw" "$@" >"$log" 2>&1
  code=$?
  set -e
  local n; n=$(find "$dir" -name '*.profraw' | wc -l)
  local verdict="passed"
  if [ "$code" != 0 ]; then
    verdict="FAILED (exit $code)"
  elif grep -q '^\[  SKIPPED \]' "$log"; then
    verdict="SKIPPED"  # a test that found what it needs missing ran next to nothing
  fi
  local line; line="$(printf '%-58s %-16s %4d s  %2d profiles' "$label" "$verdict" "$(( $(date +%s) - t0 ))" "$n")"
  # One block of output per run, so that runs in lanes side by side do not interleave their lines.
  {
    echo "   $line  (log: ${log#"$root/"})"
    # Why a battle failed, as it said.
    grep -E '^(FAIL|\[  SKIPPED \]|\[  FAILED  \] [^0-9])' "$log" | head -n 8 | sed 's/^/     /' || true
  } >"$runs/$name.verdict"
  cat "$runs/$name.verdict"
  printf '%s\n' "$line" >"$runs/$name.result"
  results+=("$line")
}

# The label's file name, as run() makes it.
result_of() {
  local name; name="$(printf '%s' "$1" | tr -cs 'A-Za-z0-9_' '-')"
  cat "$runs/$name.result" 2>/dev/null || printf '%-58s %s\n' "$1" "NO RESULT (its lane stopped)"
}

if [ "$only_report" = 0 ]; then
  rm -rf "$profiles" "$runs"
  mkdir -p "$profiles" "$runs"
  # The main menu as scripts/run.sh runs it (data/ and its config.cfg's timed quit), in a user folder of
  # its own so that no earlier run's settings or lock take part.
  run menu env DURN_EXE="$exe" DURNVALE_USER_DIR="$report/menu-user" bash scripts/run.sh
  # The main menu with a scripted session each (data/sessions): a user's keys, pointer, window and
  # language changes, and a developer's data checks, map check and tool commands typed at the console
  # (fixed steps: the developer's session names an entity by the id that its run gives it).
  for session in desktop developer tools; do
    run "menu $session session" env DURN_EXE="$exe" DURNVALE_USER_DIR="$report/menu-$session-user" \
      bash scripts/run.sh -fixedStep --cvar cl_inputSession "sessions/$session.session"
  done
  battle_runs=("" "--bots 8" "--bots 8 --map arena_points --gameplay arena_points" "--bots 30")
  # A battle the server records, then a headless client's playback of its file (run-battle.sh --replay).
  battle_runs+=("--bots 8 --replay 20")
  if [ -f "${DURN_DATA:-$root/data}/levels/maps/proving_ground/scene.mxml" ]; then
    battle_runs+=("--bots 8 --map proving_ground --gameplay proving_ground")
  fi
  # A third client joins to watch and flips through the players' cars (run-battle.sh --observer), and a
  # hostile third client whose control states and tick values (the server's tick delay estimator) and
  # undeclared UI calls the server refuses.
  # (These runs are not held to a car destroyed and respawned: eight bots' minute or the duel beside a
  # hostile peer need not end in a kill, and the runs are meant for the watching and the refusals.)
  battle_runs+=("--bots 8 --observer --no-respawn-check" "--hostile controls --no-respawn-check"
    "--hostile flood --no-respawn-check")
  # A developer plays the duel: the first client's session opens the car debug window on its car.
  battle_runs+=("--client-session sessions/battle-client.session")
  # The outpost's guards on foot run their behaviour trees against the cars.
  if [ -f "${DURN_DATA:-$root/data}/levels/maps/outpost/scene.mxml" ]; then
    battle_runs+=("--bots 8 --map outpost --gameplay outpost_pve")
    # The PvE rules' raid on the outpost: raiders they bring in themselves, and the raid's script. An
    # objective mode: the cars that die and come back are the raiders (held to it by the raid's own
    # checks); whether a raider kills a player's car within the minute is chance.
    battle_runs+=("--bots 8 --map outpost --gameplay outpost_raid --no-respawn-check")
  fi
  # The other game modes' battles, each on its map (the modes' own checks are run-battle.sh's), and the
  # scripted mission (its level and mission scripts drive the raiders and end the battle).
  mode_runs=("yard yard_freeforall 16" "yard yard_freeplay 16" "yard yard_pvparena 16" "yard yard_teampvp 16"
    "yard yard_teamchange 16" "yard yard_randomdesign 16" "yard yard_standoff 16" "yard yard_sandstorm 16"
    "bases bases_assault 16" "bases bases_bomber 16" "hill hill_conquer 16" "field field_battle 16" "track track_race 16"
    "sites sites_bomb 16" "mission mission_script 4")
  # Runs added since, one a line.
  mode_runs+=("range range_shots 8")
  mode_runs+=("arena arena_carparts 12")
  mode_runs+=("arena arena_modules 16")
  mode_runs+=("arena arena_trains 4")
  mode_runs+=("arena arena_poles 4")
  mode_runs+=("arena arena_rotors 6")
  mode_runs+=("yard yard_bounty 16")
  mode_runs+=("yard yard_expedition 16")
  mode_runs+=("wilds wilds_patrol 8")
  mode_runs+=("arena arena_cabins 14")
  mode_runs+=("range range_arsenal 8")
  mode_runs+=("arena arena_skills 6")
  mode_runs+=("wilds wilds_survey 8")
  # The points' rounds on their own short timer (run-battle.sh --rules-time): each goes to the sudden death.
  battle_runs+=("--bots 8 --map arena_points --gameplay arena_tiebreak --rules-time")
  # The mission-script rules on the field (levels/maps/field/mission.lua): the duel's clients and no bots.
  battle_runs+=("--map field --gameplay field_script --no-respawn-check")
  mode_runs+=("arena arena_magnets 6")
  mode_runs+=("arena arena_fieldperks 6")
  mode_runs+=("arena arena_escort 4")
  for entry in "${mode_runs[@]}"; do
    read -r mode_map mode_gameplay mode_bots <<<"$entry"
    if [ -f "${DURN_DATA:-$root/data}/levels/maps/$mode_map/scene.mxml" ]; then
      battle_runs+=("--bots $mode_bots --map $mode_map --gameplay $mode_gameplay")
    fi
  done
  # One after the other by default: the battles measure their ticks. In lanes, lane k takes the runs
  # k, k+lanes, k+2*lanes...; the results are read back in the list's order.
  if [ "$lanes" = 1 ]; then
    for args in "${battle_runs[@]}"; do
      # shellcheck disable=SC2086
      run "battle${args:+ $args}" bash scripts/run-battle.sh --exe "$exe" --seconds "$seconds" $args
    done
  else
    pids=()
    for ((lane = 0; lane < lanes; lane++)); do
      (
        for ((i = lane; i < ${#battle_runs[@]}; i += lanes)); do
          args="${battle_runs[$i]}"
          # shellcheck disable=SC2086
          run "battle${args:+ $args}" bash scripts/run-battle.sh --exe "$exe" --seconds "$seconds" $args
        done
      ) &
      pids+=("$!")
    done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
    for args in "${battle_runs[@]}"; do results+=("$(result_of "battle${args:+ $args}")"); done
  fi
  # The back-end run builds its client, the test build's, on its first call.
  run backend env DURN_EXE="$exe" DURN_JOBS="${DURN_JOBS:-4}" bash scripts/run-backend.sh
fi

mapfile -t raw < <(find "$profiles" -name '*.profraw' -size +0 2>/dev/null | sort)
if [ ${#raw[@]} -eq 0 ]; then
  echo "reach.sh: no profile in $profiles: nothing ran to report" >&2
  exit 1
fi
echo "== merging ${#raw[@]} profiles"
# A process killed while it wrote leaves a broken file; the others still count.
if ! "$profdata_tool" merge -sparse --failure-mode=all "${raw[@]}" -o "$report/reach.profdata"; then
  echo "reach.sh: llvm-profdata could not merge the profiles" >&2
  exit 1
fi
if ! "$cov_tool" export -format=text -skip-expansions -instr-profile="$report/reach.profdata" "$exe" \
    >"$report/export.json" 2>"$report/export.err"; then
  cat "$report/export.err" >&2
  echo "reach.sh: llvm-cov export failed" >&2
  exit 1
fi

echo
if [ ${#results[@]} -gt 0 ]; then
  echo "runs:"
  for r in "${results[@]}"; do echo "  $r"; done
  echo
fi
python3 - "$root" "$report/export.json" "$report/never-executed.txt" "$filt_tool" <<'PY'
import json, os, subprocess, sys

root, export, never_path, filt = sys.argv[1:5]
src = os.path.join(root, "src")


def source_path(name):
    """The file's path relative to the repository, or None when it is not one of src/'s."""
    p = os.path.normpath(name if os.path.isabs(name) else os.path.join(root, "build/coverage", name))
    if p.startswith(src + os.sep):
        return os.path.relpath(p, root)
    # An object compiled in another clone of the repository names that clone's files.
    i = p.find("/src/")
    while i >= 0:
        rel = p[i + 1:]
        if os.path.isfile(os.path.join(root, rel)):
            return rel
        i = p.find("/src/", i + 1)
    return None


def folder(rel):
    parts = rel.split("/")
    if parts[1] == "Game":
        return "src/Game/" + parts[2] if len(parts) > 3 else "src/Game (its own files)"
    return "src/" + parts[1] if len(parts) > 2 else "src (its own files)"


with open(export) as f:
    data = json.load(f)["data"][0]

lines = {}  # folder -> [covered, count]
seen_files = {}
for entry in data["files"]:
    rel = source_path(entry["filename"])
    if rel is None:
        continue
    s = entry["summary"]["lines"]
    # The same file reached through two spellings is counted once, with its larger figures.
    prev = seen_files.get(rel)
    if prev is None or s["count"] > prev[1] or (s["count"] == prev[1] and s["covered"] > prev[0]):
        seen_files[rel] = (s["covered"], s["count"])
for rel, (cov, cnt) in seen_files.items():
    acc = lines.setdefault(folder(rel), [0, 0])
    acc[0] += cov
    acc[1] += cnt

functions = {}  # (file, line, column) -> [executed, mangled name]
for fn in data["functions"]:
    regions = fn.get("regions") or []
    if not regions:
        continue
    r = regions[0]  # the body: line start, column start, ..., file id
    rel = source_path(fn["filenames"][r[5]])
    if rel is None:
        continue
    key = (rel, r[0], r[1])
    cur = functions.get(key)
    ran = fn["count"] > 0
    if cur is None:
        functions[key] = [ran, fn["name"]]
    elif ran:
        cur[0] = True

per_folder = {}
never = {}
for (rel, line, col), (ran, name) in functions.items():
    acc = per_folder.setdefault(folder(rel), [0, 0])
    acc[1] += 1
    if ran:
        acc[0] += 1
    else:
        never.setdefault(folder(rel), []).append((rel, line, col, name))

# Names of file-local functions carry their file in front ("file.cpp:name").
def plain(name):
    return name.rsplit(":", 1)[1] if ":" in name and not name.startswith("_Z") else name

names = sorted({plain(n) for items in never.values() for (_, _, _, n) in items})
demangled = {}
if names:
    out = subprocess.run([filt], input="\n".join(names) + "\n", capture_output=True, text=True, check=True).stdout
    demangled = dict(zip(names, out.split("\n")))


def pct(a, b):
    return f"{100.0 * a / b:.1f}%" if b else "-"


def row(label, f, l):
    return (f"{label:<34} functions {f[0]:>6}/{f[1]:<6} {pct(*f):>6}   "
            f"lines {l[0]:>7}/{l[1]:<7} {pct(*l):>6}")


folders = sorted(set(per_folder) | set(lines))
print("reach of the program's runs (functions and lines executed, per folder):")
total_f, total_l, game_f, game_l = [0, 0], [0, 0], [0, 0], [0, 0]
for d in folders:
    f = per_folder.get(d, [0, 0])
    l = lines.get(d, [0, 0])
    print(row(d, f, l))
    for acc, val in ((total_f, f), (total_l, l)):
        acc[0] += val[0]; acc[1] += val[1]
    # src/GameShared is a sibling of src/Game, not a part of it.
    if d.startswith("src/Game/") or d.startswith("src/Game "):
        for acc, val in ((game_f, f), (game_l, l)):
            acc[0] += val[0]; acc[1] += val[1]
print("-" * 96)
print(row("src/ (total)", total_f, total_l))
print(row("src/Game (total)", game_f, game_l))
if total_f[1] == 0:
    sys.exit("reach.sh: the profiles hold no function of src/")

with open(never_path, "w") as out:
    out.write("Functions of src/ that no run executed, per folder (file:line, name; a template is named by\n"
              "one of its instantiations).\n")
    for d in folders:
        items = sorted(never.get(d, []))
        f = per_folder.get(d, [0, 0])
        out.write(f"\n== {d}: {len(items)} of {f[1]} functions never executed\n")
        for rel, line, col, name in items:
            out.write(f"{rel}:{line}  {demangled.get(plain(name), name)}\n")
PY
echo
echo "report folder: ${report#"$root/"} (profiles/, runs/ with each run's output, reach.profdata)"
echo "never-executed functions: ${report#"$root/"}/never-executed.txt"
echo "took $(( $(date +%s) - started )) s"
