#!/usr/bin/env bash
# Builds the optimised configuration and runs the client headless over a data folder: the repository's
# data/ unless DURN_DATA names another one (a folder holding datasources.txt and config.cfg; a relative
# path is taken from the folder the command was started in). The program runs inside that folder;
# arguments go to the program. At the end it names the run's log and shows its level lines.
# DURN_EXE names another build of the program to run instead; then nothing is built.
set -euo pipefail
start_dir="$(pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
exe="${DURN_EXE:-}"
if [ -z "$exe" ]; then
  cd "$root"
  bash scripts/install-deps.sh
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${DURN_JOBS:-$(nproc)}" --target Durnvale
  exe="$root/build/release/src/Game/Durnvale"
  cd "$start_dir"
else
  # The program runs inside the data folder: a relative name is taken from here.
  case "$exe" in /*) ;; *) exe="$start_dir/$exe" ;; esac
  if [ ! -x "$exe" ]; then
    echo "run.sh: DURN_EXE names $exe, which is no program" >&2
    exit 2
  fi
fi
data="${DURN_DATA:-$root/data}"
if [ ! -f "$data/datasources.txt" ]; then
  echo "run.sh: $data holds no datasources.txt: DURN_DATA must name a data folder" >&2
  exit 2
fi
data="$(cd "$data" && pwd)"
user_dir="${DURNVALE_USER_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Vesnor/Durnvale}"
marker="$(mktemp)"
# The program runs inside the data folder: a relative --log-dir is made absolute from where the
# command was started, as a user would read it.
args=()
prev=""
for a in "$@"; do
  if [ "$prev" = "--log-dir" ] && [ "${a#/}" = "$a" ]; then a="$start_dir/$a"; fi
  args+=("$a")
  prev="$a"
done
set -- "${args[@]+"${args[@]}"}"
cd "$data"
set +e
"$exe" "$@"
code=$?
set -e
# The newest game.log written since the start: the user folder's, or the one --log-dir named.
log_dirs=("$user_dir/logs")
prev=""
for a in "$@"; do
  if [ "$prev" = "--log-dir" ]; then log_dirs+=("$a"); fi
  prev="$a"
done
log="$(find "${log_dirs[@]}" -name game.log -newer "$marker" -printf '%T@ %p\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2-)"
# The pad bindings file this run wrote, if any (read by the session's checks below).
bindings="$(find "$user_dir" -maxdepth 1 -name 'user_gamepad_bindings*.json' -newer "$marker" 2>/dev/null | head -n 1)"
rm -f "$marker"
echo
if [ -n "$log" ]; then
  echo "log: $log"
  grep -E '====== ' "$log" || true
  echo "$(grep -c 'WARNING' "$log" || true) WARNING and $(grep -c 'ERROR' "$log" || true) ERROR lines"
else
  echo "log: none written (see the program's output above)"
fi
# When the scripted session holds a line "<frame> <what $1 matches>", shows the log's "-- $2: …" line and
# fails the run ("the session '…' $3") when the line is missing or one of the figures named after $3 (a
# word of the line before its number) is missing or 0.
session_figures() {
  local verb="$1" tag="$2" what="$3" line n field bad=0
  shift 3
  grep -qE "^[[:space:]]*[0-9]+[[:space:]]+$verb" "$data/$session" 2>/dev/null || return 0
  line="$( [ -n "$log" ] && grep -m1 -- "-- $tag:" "$log" | sed "s/^.*-- $tag: //" || true)"
  echo "$tag: ${line:-none}"
  [ -n "$line" ] || bad=1
  for field in "$@"; do
    n="$(sed -n "s/.*$field \([0-9]*\).*/\1/p" <<<"$line")"
    if [ -z "$n" ] || [ "$n" = 0 ]; then bad=1; fi
  done
  if [ "$bad" = 1 ]; then
    echo "FAIL: the session '$session' $what" >&2
    code=3
  fi
}
# ---- scripted session: a run that names one (--cvar cl_inputSession FILE) must have played all of
# its lines into the window, and each kind of line the file holds must have been played.
session=""
prev=""
prev2=""
for a in "$@"; do
  if [ "$prev2" = "--cvar" ] && [ "$prev" = "cl_inputSession" ]; then session="$a"; fi
  prev2="$prev"
  prev="$a"
done
if [ -n "$session" ] && [ "$code" = 0 ]; then
  # The verbs the file holds (the second word of each line that is no comment).
  verbs="$(awk '!/^[[:space:]]*(#|$)/ {print $2}' "$data/$session" 2>/dev/null | sort -u || true)"
  played="$( [ -n "$log" ] && grep -m1 -- '-- input session:' "$log" || true)"
  echo "${played#\[INFO\] }"
  if [ -z "$played" ]; then
    echo "FAIL: the session '$session' was not played (no '-- input session' line in the log)" >&2
    code=3
  else
    read -r done_lines total_lines <<<"$(sed -E 's/.*session: ([0-9]+) of ([0-9]+) lines.*/\1 \2/' <<<"$played")"
    if [ "$done_lines" = 0 ] || [ "$done_lines" != "$total_lines" ]; then
      echo "FAIL: the session '$session' played $done_lines of $total_lines lines" >&2
      code=3
    fi
    for kind in keys mouse window console tools; do
      case $kind in
        keys) pattern='key_down|key_up|text' ;;
        mouse) pattern='mouse_move|mouse_down|mouse_up|wheel' ;;
        window) pattern='focus|app_focus|resize|move|mouse_left|input_device|network' ;;
        console) pattern='console' ;;
        tools) pattern='dev_switch|dev_click|dev_open' ;;
      esac
      n="$(sed -E "s/.* $kind ([0-9]+).*/\1/" <<<"$played")"
      if [ "$n" = 0 ] && grep -qxE "$pattern" <<<"$verbs"; then
        echo "FAIL: the session '$session' holds $kind lines but none was played" >&2
        code=3
      fi
    done
  fi
  # What the window's input router took of it: typed keys must reach it.
  routed="$( [ -n "$log" ] && grep -m1 -- '-- input routed:' "$log" || true)"
  [ -n "$routed" ] && echo "${routed#\[INFO\] }"
  if grep -qxE 'key_down|text' <<<"$verbs" &&
      [ "$(sed -E 's/.*routed: keys ([0-9]+).*/\1/' <<<"${routed:-routed: keys 0}")" = 0 ]; then
    echo "FAIL: the session '$session' typed keys but the input router took none" >&2
    code=3
  fi
  # Window mode changes typed at the console show as the window host's mode lines.
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+(resolution|toggleFullscreen|Client\.MainWindow\.ChangeMode)' \
      "$data/$session" 2>/dev/null; then
    # Counted from the session's start: the start-up's own placement may change the mode too.
    modes="$( [ -n "$log" ] && awk '/Input session .*: [0-9]+ lines/ {on = 1} on && /ChangeMode\(DeviceMode/ {n++} END {print n + 0}' "$log" || true)"
    echo "window mode changes: ${modes:-0}"
    if [ "${modes:-0}" = 0 ]; then
      echo "FAIL: the session '$session' changed the window mode but the window host changed none" >&2
      code=3
    fi
  fi
  # A session that attaches the behaviour editor to a running tree shows what the editor showed.
  session_figures 'console[[:space:]]+AI\.Editor\.DebugBehavior' 'behavior editor' \
    'attached the behaviour editor but it showed no live status' 'frames of live status'
  # A session that saves the pad bindings leaves the file in the user folder with what it bound.
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+gamepadBinds_save' "$data/$session" 2>/dev/null; then
    echo "gamepad bindings: ${bindings:+$(basename "$bindings") }$( [ -n "$bindings" ] && cat "$bindings" || echo none)"
    if [ -z "$bindings" ] || ! grep -q '":"' "$bindings"; then
      echo "FAIL: the session '$session' saved the gamepad bindings but no file with a binding was written" >&2
      code=3
    fi
  fi
  # A session that switches the developer tools' windows on shows what the tools drew.
  session_figures 'dev_switch[[:space:]]+1' 'developer tools' \
    'switched developer windows on but the developer tools drew none' 'window frames'
  # A session whose scripts show tutorial hints shows what the game UI was told.
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+(script|scriptRun|run)[[:space:]].*ShowUiHint' "$data/$session" 2>/dev/null; then
    ui="$( [ -n "$log" ] && grep -m1 -- '-- game ui:' "$log" | sed 's/^.*-- game ui: //' || true)"
    echo "game ui: ${ui:-none}"
    if [ "$(sed -n 's/.*hints shown \([0-9]*\) closed \([0-9]*\).*/\1 \2/p' <<<"$ui")" = "" ] ||
        grep -qE '^(0 |[0-9]+ 0$)' <<<"$(sed -n 's/.*hints shown \([0-9]*\) closed \([0-9]*\).*/\1 \2/p' <<<"$ui")"; then
      echo "FAIL: the session '$session' showed and closed tutorial hints but the game UI was told none" >&2
      code=3
    fi
  fi
  # A session that runs the full data validation shows its summary and the map check's plan.
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+DataCheck\.Full' "$data/$session" 2>/dev/null; then
    if [ -n "$log" ] && grep -q 'DataCheck.Full done. Total' "$log"; then
      grep -E 'DataCheck.Full done|^\[[A-Z]+\] +[A-Za-z]+: [0-9]+ errors|RunMapsTests: total maps' "$log" | sed 's/^\[[A-Z]*\] *//'
    else
      echo "FAIL: the session '$session' ran the data validation but no summary was logged" >&2
      code=3
    fi
  fi
  # A session that switches the main view's debug drawing on shows what reached the view's debug sink.
  session_figures 'console[[:space:]]+set[[:space:]]+MainView\.DebugFlags[[:space:]]+[1-9]' 'view debug' \
    "switched the view's debug drawing on but its sink drew no lines or texts" lines texts
  # A session that switches the performance overlay on shows what the screen overlays' painter drew.
  session_figures 'console[[:space:]]+set[[:space:]]+cl_performanceStats[[:space:]]+[1-5]' 'screen overlays' \
    'switched the performance overlay on but the overlays drew no text' texts
  # A session that takes the network away and gives it back suspends and resumes the application.
  session_figures 'network[[:space:]]+0' 'application suspend' \
    'took the network away but the application was not suspended and resumed' suspended resumed
  # A session that works the flying bots' mesh from the console (build, ray, route, timing test) shows
  # what the mesh answered: each command it typed must have logged its answer.
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+(NavMesh3d\.|Nav3d\.)' "$data/$session" 2>/dev/null; then
    m3_built="$(grep -c '3D NavMesh generated in ' "${log:-/dev/null}" || true)"
    m3_rays="$(grep -c 'Raycast result: ' "${log:-/dev/null}" || true)"
    m3_routes="$(grep -cE 'Route (found|not found)' "${log:-/dev/null}" || true)"
    m3_timed="$(grep -c 'Test .* performance: distance ' "${log:-/dev/null}" || true)"
    echo "flying mesh: built ${m3_built:-0}, rays ${m3_rays:-0}, routes ${m3_routes:-0}, timing lines ${m3_timed:-0}"
    # (The level's load builds the mesh too: the builds are shown, not held to.)
    for m3 in 'NavMesh3d\.Raycast:cast no ray:m3_rays' 'Nav3d\.FindRoute:searched no route:m3_routes' \
      'NavMesh3d\.TestPerformance:timed nothing:m3_timed'; do
      IFS=: read -r m3_cmd m3_what m3_var <<<"$m3"
      if grep -qE "^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+$m3_cmd" "$data/$session" &&
          [ "${!m3_var:-0}" -eq 0 ]; then
        echo "FAIL: the session '$session' typed a flying mesh command that $m3_what" >&2
        code=3
      fi
    done
  fi
  # A session that builds the ground mesh again from the level shows the build's end.
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+AI\.NavMesh\.Regenerate' "$data/$session" 2>/dev/null; then
    if grep -q 'Generate: Recast navmesh successfuly generated' "${log:-/dev/null}"; then
      echo "ground mesh: built again from the level"
    else
      echo "FAIL: the session '$session' built the ground mesh again but no build ended" >&2
      code=3
    fi
  fi
  # A session that runs data checks shows what the manager ran; one that runs a model check, the models
  # it looked at.
  checks_fields=(runs)
  grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+DataCheck\.Run[[:space:]]+AllModels' "$data/$session" 2>/dev/null &&
    checks_fields+=(models)
  grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+DataCheck\.Run[[:space:]]+ModelBones' "$data/$session" 2>/dev/null &&
    checks_fields+=(skeletons)
  session_figures 'console[[:space:]]+DataCheck\.Run' 'data checks' \
    'ran data checks but none completed, or a model check looked at no model' "${checks_fields[@]}"
  # A session that uses the navigation or road commands shows the cursor picks they took, and those
  # that met the ground (a pick that meets nothing leaves every command undone); one that uses the
  # road commands, on its level's roads, the road routes found and roads blocked.
  picks_fields=(picks hits)
  grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+AI\.RoadSystem\.(FindPath|FindAnyPath|BlockRoad)' "$data/$session" 2>/dev/null &&
    picks_fields+=('road routes')
  session_figures 'console[[:space:]]+AI\.(NavMesh\.(BuildPath|BuildAnyPath|BuildAirPath|Distance|Raycast|RandomPoint|AddObstacle)|RoadSystem\.(FindPath|FindAnyPath|BlockRoad))' \
    'developer picks' 'used the navigation commands but they took no pick, none met the ground, or the road commands found no road' \
    "${picks_fields[@]}"
fi
# ---- end of the scripted session's check
# The collection fusion defaults of the data folder are read and checked against the game data's
# fusion loot tables at start-up: a file that could not be read or did not check fails the run.
if [ -n "$log" ] && [ -f "$data/gamedata/default_collection_data.json" ] && [ "$code" = 0 ]; then
  if grep -qE "collection_fusion_event: (failed to read|'gamedata/default_collection_data.json' contain errors)" "$log"; then
    grep -E "collection_fusion_event:" "$log" | head -n 3 | sed 's/^\[[A-Z]*\] */  /'
    echo "FAIL: gamedata/default_collection_data.json was not read or did not check" >&2
    code=3
  else
    echo "collection fusion defaults: read and checked"
  fi
fi
# A user's run logs no error: each ERROR or FATAL line of the program's log fails it.
if [ -n "$log" ] && grep -qE '^\[(ERROR|FATAL)\]' "$log"; then
  grep -E '^\[(ERROR|FATAL)\]' "$log" | sort | uniq -c | sort -rn | head -n 5 | sed 's/^/  /'
  echo "FAIL: the program logged ERROR or FATAL lines" >&2
  [ "$code" = 0 ] && code=3
fi
echo "exit code: $code"
exit "$code"
