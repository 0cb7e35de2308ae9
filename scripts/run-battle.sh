#!/usr/bin/env bash
# A battle over real UDP on 127.0.0.1: builds the optimised configuration (as scripts/run.sh does), then
# starts the program three times, each in a folder of its own with its own user folder: once as the
# dedicated server (program kind 3, no window) on a free port with a map from the data folder, and twice
# as a headless client that joins it. The server ends the battle after the given game time and lets the
# clients go; every process must exit with 0. At the end it prints a summary drawn from the logs.
#
#   bash scripts/run-battle.sh [--seconds N] [--map NAME] [--bots N] [--gameplay NAME] [--exe PATH] [--lossy]
#                              [--junk] [--hostile KIND] [--heap-check] [--position-tolerance M] [--keep] [--tick-budget MS] [--no-tick-check] [--stuck-limit SHARE]
#                              [--expect-captures] [--no-respawn-check] [--stop-after SECONDS] [--forge] [--analytics]
#                              [--observer] [--client-session FILE] [--pin-core N]
#
# --seconds: the battle's game time (default 60); --map: a map of the data folder (default arena);
# --bots: the server runs a battle mode (--gameplay, default arena_deathmatch) whose rules add that many
# bots beside the two clients; the bots' controllers drive them on the map's navigation mesh and the
# rules end the battle (their timer is the battle time), with the checks below on the bots' figures;
# --gameplay alone: that battle mode with the bots its definition asks for; neither: the two clients'
# duel by the rules (arena_duel), so every battle has a result; --tick-budget: a server
# frame's budget in milliseconds (default the frame cap's 33.3; a sanitizer build is slower);
# --no-tick-check: the ticks' figures against the budget are shown and fail nothing (how long a tick
# takes depends on the machine and its load, which a test cannot hold still);
# --exe: run this program and build nothing (the tests pass their build's); --keep: leave the run
# folder in place (it is named at the end); --lossy: the clients reach the server through
# scripts/udp-relay.py, which drops 20% of the datagrams each way, holds each for 50 ms and reorders 5%.
# --junk: a hostile peer sends 200 datagrams a second of random bytes at the server all the while, and
# the battle must go on. --hostile KIND: a third client joins and all the while sends what the server
# must refuse, the refusals logged on the server (the first of a second per client and kind, then a sum), while the two good clients' battle goes on: replay (a
# control state the server already holds, again and again), claim (a car command, the car's suicide,
# naming another player's slot), flood (remote calls, many times a client's budget a second) or controls
# (control states with every field at the end of its code, ten a frame, numbers far ahead of their base
# and far behind the newest, tick values far off).
# --forge: once both clients play, scripts/forge-datagrams.py sends the server disconnection notices
# in the first client's name (its address and port, through a raw socket: needs root) all the battle
# long; the traffic is encrypted, so both clients must still play to the end.
# --stop-after: the server is sent SIGTERM that many seconds after both clients' levels run; it must
# end the battle through its rules (result "dsfarm_disconnect"), tell the clients GAME_SHUTDOWN and quit
# with 0 (a second signal ends it at once).
# --position-tolerance: how far, in metres, the server's and a client's final position of the client's
# car may lie apart (default 6, the largest error the replicas' correction blends rather than snaps).
# --expect-captures: a battle with capture points fails when no point changed hands. --no-respawn-check:
# a battle of 60 s or more is not held to a car destroyed and respawned (which of the bots' fights end in
# a kill within a minute is chance; the objective modes' tests ask only that the battle was fought).
# In the duel (no --bots, no --gameplay) the two clients take their cars with -design <file>: client1
# gamedata/designs/player_jumper.xml (gravity gun, sticky-bomb gun, two-state core, sonic emitter, coupler),
# client2 player_bomber.xml (gravity gun, mine thrower, shield, cooldown reset, squib), each with the machine
# gun; the scripted driver fires group 1 as it aims and presses each module group in turn.
# --analytics: the server uploads its analytics events to scripts/ta-collector.py, a stand-in collector on
# loopback with a secret of the run; the run fails when no upload arrived or one was not signed with it.
# --observer: a third client joins to watch (it takes no player slot and brings no car) and, as a watching
# user would, flips through the players ("cl_toggleSpectatorTarget"): the run fails when the server did
# not take it as an observer or its camera never watched a player's car.
# --client-session FILE: the first client plays the scripted session FILE (a path in the data folder, as
# cl_inputSession takes it); a session that opens the car debug window ("set Car.DebugInfoWnd 1") fails the
# run when the window never showed the client's car or its options file was not saved at the exit.
# --heap-check: the run fails when a process made a heap call after its warm-up (the summary shows the
# whole counts in every run; the battle's content still makes some, so the check is asked for).
# --rules-time: the rules keep their gameplay's own battle time (--seconds still ends the processes), so
# that a mode whose timer is shorter than the run ends by it (arena_tiebreak: its tiebreak).
# --pin-core N: the server alone runs on processor N (taskset), the clients wherever they may.
# DURN_DATA names another data folder, as for run.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# --forge writes raw datagrams, which needs root: a normal user's run goes into a network namespace of
# its own, where it is root over a loopback of its own (the battle's processes all run in there).
for arg in "$@"; do
  if [ "$arg" = --forge ] && [ "$(id -u)" != 0 ] && [ -z "${DURN_FORGE_NAMESPACE:-}" ]; then
    exec env DURN_FORGE_NAMESPACE=1 unshare --user --map-root-user --net \
      bash -c 'PATH="$PATH:/usr/sbin:/sbin"; ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
  fi
done
seconds=60
map=arena
exe=""
keep=0
expect_captures=0
respawn_check=1
bots=""
gameplay=""
tick_budget=""
tick_check=1
# The share of the battle a bot may stand stuck before the run fails.
stuck_limit="0.2"
lossy=0
junk=0
hostile=""
forge=0
stop_after=""
analytics=0
observer=0
# --client-session FILE: the first client plays that scripted session (data/sessions) as a developer
# at its console would.
client_session=""
# The replicas' correction blends a position error up to this many metres and snaps beyond it.
position_tolerance=6
rules_time=0
heap_check=0
pin_core=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --map) map="$2"; shift 2 ;;
    --bots) bots="$2"; shift 2 ;;
    --pin-core) pin_core="$2"; shift 2 ;;
    --gameplay) gameplay="$2"; shift 2 ;;
    --tick-budget) tick_budget="$2"; shift 2 ;;
    --no-tick-check) tick_check=0; shift ;;
    --stuck-limit) stuck_limit="$2"; shift 2 ;;
    --exe) exe="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --expect-captures) expect_captures=1; shift ;;
    --no-respawn-check) respawn_check=0; shift ;;
    --lossy) lossy=1; shift ;;
    --junk) junk=1; shift ;;
    --forge) forge=1; shift ;;
    --position-tolerance) position_tolerance="${2:-}"; shift 2 || shift ;;
    --hostile) hostile="${2:-}"; shift 2 || shift ;;
    --stop-after) stop_after="${2:-}"; shift 2 || shift ;;
    --replay) replay="${2:-x}"; shift 2 || shift ;;
    --analytics) analytics=1; shift ;;
    --observer) observer=1; shift ;;
    --client-session) client_session="${2:-}"; shift 2 || shift ;;
    --rules-time) rules_time=1; shift ;;
    --heap-check) heap_check=1; shift ;;
    *) echo "run-battle.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
# The log line on the server that shows each hostile kind's messages refused.
case "$hostile" in
  "") ;;
  replay) refusal="server: control state 1 from clientNum [0-9]* is not newer than [0-9]*; dropped" ;;
  claim) refusal="CheatDetected: client [0-9]* '.*'. send contol for wrong player '[01]'" ;;
  flood) refusal="UiGameRpc: client [0-9]* calls more than [0-9]* times a second; [0-9]* calls dropped" ;;
  # Ten states a frame: the rate's refusal; the numbers far ahead and far behind have lines of their
  # own, checked below (the values at the ends of their codes are clamped as they are read).
  controls) refusal="server: control states from clientNum [0-9]* above [0-9]* a second refused" ;;
  *) echo "run-battle.sh: --hostile takes replay, claim, flood or controls" >&2; exit 2 ;;
esac
case "$position_tolerance" in
  ''|*[!0-9.]*|*.*.*|.) echo "run-battle.sh: --position-tolerance takes a number of metres" >&2; exit 2 ;;
esac
case "$seconds" in
  ''|*[!0-9]*) echo "run-battle.sh: --seconds takes a whole number of seconds" >&2; exit 2 ;;
esac
if [ -n "$stop_after" ]; then
  case "$stop_after" in
    ''|*[!0-9]*|0) echo "run-battle.sh: --stop-after takes a whole number of seconds above 0" >&2; exit 2 ;;
  esac
  if [ "$stop_after" -ge "$seconds" ]; then
    echo "run-battle.sh: --stop-after must come before the battle's end (--seconds $seconds)" >&2; exit 2
  fi
  # The battle ends early: no minute's kill and respawn to ask for.
  respawn_check=0
fi
if [ -n "${replay:-}" ]; then
  case "$replay" in
    *[!0-9]*|0) echo "run-battle.sh: --replay takes a whole number of seconds above 0" >&2; exit 2 ;;
  esac
fi
if [ -n "$bots" ]; then
  # 32 slots, two of them the clients'.
  case "$bots" in
    ''|*[!0-9]*) echo "run-battle.sh: --bots takes a whole number from 1 to 30" >&2; exit 2 ;;
  esac
  if [ "$bots" -lt 1 ] || [ "$bots" -gt 30 ]; then
    echo "run-battle.sh: --bots takes a whole number from 1 to 30" >&2; exit 2
  fi
fi
if [ -z "$exe" ]; then
  cd "$root"
  bash scripts/install-deps.sh
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/durnvale-ccache}"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "${DURN_JOBS:-$(nproc)}" --target Durnvale
  exe="$root/build/release/src/Game/Durnvale"
fi
data="${DURN_DATA:-$root/data}"
if [ ! -f "$data/datasources.txt" ]; then
  echo "run-battle.sh: $data holds no datasources.txt: DURN_DATA must name a data folder" >&2
  exit 2
fi
data="$(cd "$data" && pwd)"

run="$(mktemp -d "${TMPDIR:-/tmp}/durn-battle.XXXXXX")"
pids=()
relay_pid=""
junk_pid=""
collector_pid=""
cleanup() {
  if [ -n "$junk_pid" ]; then kill "$junk_pid" 2>/dev/null || true; fi
  if [ -n "$collector_pid" ]; then kill "$collector_pid" 2>/dev/null || true; fi
  for pid in "${pids[@]+"${pids[@]}"}"; do kill -9 "$pid" 2>/dev/null || true; done
  if [ -n "$relay_pid" ]; then kill "$relay_pid" 2>/dev/null || true; fi
  if [ -n "${forge_pid:-}" ]; then kill "$forge_pid" 2>/dev/null || true; fi
  if [ "$keep" = 0 ]; then rm -rf "$run"; fi
}
trap cleanup EXIT

# A UDP port nobody holds now (the server binds it a moment later).
free_port() {
  python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Each process runs in its own folder: the data folder is mounted first and the process's folder over
# it, so the process's config.cfg (a frame cap, no timed quit) is the one read.
make_folder() {
  local dir="$run/$1"
  mkdir -p "$dir/user"
  printf '%s\n* .\n' "$data" > "$dir/datasources.txt"
  printf 'set cl_maxActiveFps 30\nset cl_maxFps 30\n' > "$dir/config.cfg"
  echo "$dir"
}

start() {
  local name="$1"; shift
  local dir; dir="$(make_folder "$name")"
  local pin=()
  if [ "$name" = server ] && [ -n "$pin_core" ]; then pin=(taskset -c "$pin_core"); fi
  ( cd "$dir" && DURNVALE_USER_DIR="$dir/user" exec "${pin[@]}" "$exe" -multiCopies "$@" >"$dir/out.txt" 2>&1 ) &
  pids+=("$!")
  names+=("$name")
}
names=()

log_of() { find "$run/$1/user/logs" -name game.log 2>/dev/null | head -n 1 || true; }
# figure NAME LINE: the whole number that follows " NAME " in a summary line (empty when it has none).
figure() { sed -n "s/.* $1 \([0-9]*\).*/\1/p" <<<"$2"; }

server_args=(-dedicated -map "$map" -battleTime "$seconds")
# The clients' slots are the battle's expected players: the rules' bots leave them free.
if [ -n "$hostile" ]; then server_args+=(-expectClients 3); else server_args+=(-expectClients 2); fi
if [ -n "$bots" ]; then
  [ -n "$gameplay" ] || gameplay="arena_deathmatch"
  # The rules fill the battle up to this many participants: the bots and the two clients.
  server_args+=(--cvar sv_forceNumBots "$((bots + 2))")
fi
# Without bots or a named mode the two clients fight a duel by the rules (arena_duel: a team each, no
# bots), so that every run's battle has a result.
[ -n "$gameplay" ] || gameplay="arena_duel"
server_args+=(-gameplay "$gameplay")
if [ "$rules_time" = 1 ]; then server_args+=(-rulesTime); fi
if [ -n "$tick_budget" ]; then server_args+=(-tickBudget "$tick_budget"); fi
server_args+=(--cvar cl_combatLog 1)
if [ -n "${replay:-}" ]; then server_args+=(--cvar sv_forceReplayRecord 1); fi
# ---- analytics (the collector's block) ----
if [ "$analytics" = 1 ]; then
  ta_secret="run-$$-$RANDOM"
  python3 "$root/scripts/ta-collector.py" --secret "$ta_secret" --port-file "$run/collector.port" \
    >"$run/collector.txt" 2>&1 &
  collector_pid="$!"
  for _ in $(seq 1 100); do [ -s "$run/collector.port" ] && break; sleep 0.05; done
  server_args+=(--cvar tanalytics_enabled 1 --cvar tanalytics_secret "$ta_secret"
                --cvar tanalytics_url "http://127.0.0.1:$(cat "$run/collector.port")/events")
fi
# ---- end of the collector's block ----
# The clients come once the server listens (its port is open when its level has started). Another run
# may bind the free port first (runs in parallel, as the tests are): a server that could not open it
# is started again on another port.
for attempt in 1 2 3 4 5; do
  port="$(free_port)"
  # The server's LAN locator answers on the first free one of three ports from its own free port: the
  # default ports are held by whichever battle of the runs in parallel came first.
  start server "${server_args[@]}" --cvar net_gamePort "$port" --cvar net_locatorPort "$(free_port)"
  for _ in $(seq 1 600); do
    log="$(log_of server)"
    if [ -n "$log" ] && grep -q "battle run: level running as server" "$log"; then break; fi
    if ! kill -0 "${pids[0]}" 2>/dev/null; then break; fi
    sleep 0.1
  done
  log="$(log_of server)"
  if kill -0 "${pids[0]}" 2>/dev/null || [ "$attempt" = 5 ] || [ -z "$log" ] ||
     ! grep -q "NetworkSystem::OpenServer failed" "$log"; then
    break
  fi
  wait "${pids[0]}" 2>/dev/null || true
  echo "run-battle.sh: port $port was taken before the server opened it; starting the server again" >&2
  mv "$run/server" "$run/server.taken$attempt"
  pids=()
  names=()
done
# The server made (or loaded) its transport key pair in its user folder at start-up and logged the
# public key: the clients get it with the address, so every connection of the battle is encrypted.
server_key="$(sed -n 's/.*server: transport key pair .* public key \([0-9a-f]\{128\}\).*/\1/p' "$(log_of server)" 2>/dev/null | tail -n 1)"
key_args=()
if [ -n "$server_key" ]; then key_args=(-serverKey "$server_key"); fi
client_port="$port"
if [ "$lossy" = 1 ]; then
  client_port="$(free_port)"
  python3 "$root/scripts/udp-relay.py" --listen "$client_port" --target "$port" --loss 0.2 --reorder 0.05 \
    --delay 0.05 >"$run/relay.txt" 2>&1 &
  relay_pid="$!"
  sleep 0.3
fi
if [ "$junk" = 1 ]; then
  python3 "$root/scripts/udp-relay.py" --junk 200 --target "$port" >"$run/junk.txt" 2>&1 &
  junk_pid="$!"
fi
# Each client drives from the scripted control states (the stand-in for a player) and brings its car
# design in its ready message as a player brings his active blueprint ("-design <file>", a design file
# of the data folder): the two cars carry the modules and weapons that a player presses and the bots
# never use (the duel's runs); in a battle mode's or the bots' run both bring the demo buggy, for a player
# without an active blueprint has no design to bring (the client logs that as an error).
design1=(-design gamedata/designs/demo_buggy.xml)
design2=(-design gamedata/designs/demo_buggy.xml)
if [ -z "$bots" ] && [ "$gameplay" = "arena_duel" ]; then
  design1=(-design gamedata/designs/player_jumper.xml)
  design2=(-design gamedata/designs/player_bomber.xml)
fi
# ---- the module cars' battle (module cars' block) ----
# In the module cars' own battle (arena_modules) the clients bring module cars whose modules a player
# presses: client1 stealth, a jetpack, a dash and a booster, client2 a shield and turret, harpoon and
# guard-drone deployers; both carry a stealth detector.
if [ "$gameplay" = "arena_modules" ]; then
  design1=(-design gamedata/designs/modules_pilot.xml)
  design2=(-design gamedata/designs/modules_warden.xml)
fi
# ---- end of the module cars' block ----
# ---- the physics skills' battle (the car skills' block) ----
# In arena_skills client1 drives the buggy on hopping wheels and wheeling legs (their group a player
# presses switches them) and client2 the bots' hopping buggy.
if [ "$gameplay" = "arena_skills" ]; then
  design1=(-design gamedata/designs/modules_gear.xml)
  design2=(-design gamedata/designs/skills_hopper.xml)
fi
# ---- end of the physics skills' designs ----
# ---- the cars' repair: the mender's driver (the repair engineer's block) ----
# In the cars' own battle (arena_carparts) both clients bring the mender (gamedata/designs/car_repair.xml),
# whose repair their drivers start with the use key; the arena's script gives it its repair kit. (Both:
# now and then a minute's fight passes one car by and leaves it whole, with nothing to mend.)
if [ "$gameplay" = "arena_carparts" ]; then
  design1=(-design gamedata/designs/car_repair.xml)
  design2=(-design gamedata/designs/car_repair.xml)
fi
# ---- end of the mender's driver ----
# ---- quests (the quests engineer's block) ----
# Each client brings the quest lists a player's user record carries ("-quests <file>"), for the server's
# quest observer to count on the battle's events.
quests_args=(-quests gamedata/quests/battle_lists.json)
# ---- end of the quests block ----
# ---- the second player's settings (the client presentation's block) ----
# The second client's player has turned camera shake on (a user setting, off by default): blasts near
# his camera shake it.
client2_settings=(--cvar CarCamera.EnableShake 1)
# ---- end of the second player's settings ----
client1_session=()
[ -z "$client_session" ] || client1_session=(--cvar cl_inputSession "$client_session")
start client1 -connect "127.0.0.1:$client_port" "${key_args[@]}" -scriptedDriver "${design1[@]}" "${quests_args[@]}" "${client1_session[@]}"
start client2 -connect "127.0.0.1:$client_port" "${key_args[@]}" -scriptedDriver "${design2[@]}" "${quests_args[@]}" "${client2_settings[@]}"
# Waits (at most N tenths of a second) until both clients' levels run.
wait_for_clients() {
  for _ in $(seq 1 "$1"); do
    if [ "$(grep -h "battle run: level running as client" "$(log_of client1)" "$(log_of client2)" 2>/dev/null | wc -l)" -ge 2 ]; then break; fi
    sleep 0.1
  done
}
# --stop-after: the server is sent SIGTERM that long after both clients' levels run, as an operator
# stopping it would.
stop_pid=""
if [ -n "$stop_after" ]; then
  (
    wait_for_clients 600
    sleep "$stop_after"
    kill -TERM "${pids[0]}" 2>/dev/null || true
  ) &
  stop_pid="$!"
fi
# The hostile client comes once the good ones hold the first two slots (its claim names one of them).
if [ -n "$hostile" ]; then
  wait_for_clients 300
  start hostile -connect "127.0.0.1:$client_port" "${key_args[@]}" -hostile "$hostile"
fi
# ---- the observer (the client presentation's block) ----
# --observer: a third client joins to watch once the players hold their slots. Its user's profile
# carries a design as every user's does, but it takes no slot and brings no car.
if [ "$observer" = 1 ]; then
  wait_for_clients 300
  start observer -connect "127.0.0.1:$client_port" "${key_args[@]}" -observe -design gamedata/designs/demo_buggy.xml
fi
# ---- end of the observer's block ----
# The forger speaks in the name of the connection the server took first.
forge_pid=""
forge_source=""
if [ "$forge" = 1 ]; then
  wait_for_clients 300
  forge_source="$(sed -n 's/.*server: incoming connection from 127\.0\.0\.1|\([0-9]*\)\. .*/\1/p' "$(log_of server)" | head -n 1)"
  if [ -n "$forge_source" ]; then
    python3 "$root/scripts/forge-datagrams.py" --source "$forge_source" --target "$port" --seconds "$seconds" \
      >"$run/forge.txt" 2>&1 &
    forge_pid="$!"
  fi
fi

# Every process ends by itself; one that is still running long after the battle is killed and fails.
deadline=$(( $(date +%s) + seconds + 120 ))
codes=()
failed=0
for i in "${!pids[@]}"; do
  pid="${pids[$i]}"
  while kill -0 "$pid" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "run-battle.sh: ${names[$i]} did not end in time; killed" >&2
    kill -9 "$pid" 2>/dev/null || true
  fi
  set +e
  wait "$pid"
  code=$?
  set -e
  codes+=("$code")
  [ "$code" = 0 ] || failed=1
done
pids=()
for helper in relay_pid junk_pid stop_pid forge_pid; do
  if [ -n "${!helper}" ]; then
    kill "${!helper}" 2>/dev/null || true
    wait "${!helper}" 2>/dev/null || true
    printf -v "$helper" '%s' ""
  fi
done

echo
echo "==== battle run on 127.0.0.1:$port, map '$map', $seconds s of game time"
if [ "$lossy" = 1 ]; then echo "   through the relay on port $client_port: $(cat "$run/relay.txt")"; fi
if [ "$junk" = 1 ]; then echo "   hostile peer: $(cat "$run/junk.txt")"; fi
encryption="$(sed -n 's/.*battle run: server traffic encrypted \(.*\)/\1/p' "$(log_of server)" 2>/dev/null | tail -n 1)"
echo "   traffic encrypted: ${encryption:-unknown}"
for i in "${!names[@]}"; do
  name="${names[$i]}"
  log="$(log_of "$name")"
  echo "-- $name: exit code ${codes[$i]}, log ${log:-none}"
  if [ -n "$log" ]; then
    grep -h "battle run: \(server clients\|server allocations\|server memory\|client \|server car \|server shots \)" "$log" | sed 's/^\[INFO\] battle run: /   /' || true
    # The process's CPU time per tick beside the main thread's own (the clients' lines come above).
    grep -h "battle run: server cpu " "$log" | sed 's/^\[INFO\] battle run: /   /' || true
    errors="$(grep -c '^\[ERROR\]\|^\[FATAL\]' "$log" || true)"
    echo "   $errors ERROR or FATAL lines"
    # A battle logs no error. Under a hostile peer the server logs each refusal of it at ERROR (the
    # hostile checks below count them), and the hostile client is the run's attacker, not a player: it
    # comes without a design of its own (no car to drive into the players' or to idle until kicked).
    # Every other process logs none.
    if [ "${errors:-0}" != 0 ] && [ "$name" != hostile ] &&
       ! { [ "$name" = server ] && { [ -n "$hostile" ] || [ "$junk" = 1 ] || [ "$forge" = 1 ]; }; }; then
      echo "FAIL: $name logged $errors ERROR or FATAL lines:"
      grep -h '^\[ERROR\]\|^\[FATAL\]' "$log" | sort | uniq -c | sort -rn | head -n 5 | sed 's/^/     /'
      failed=1
    fi
  else
    failed=1
  fi
done

# ---- heap calls after the warm-up (the program's first 10 s of game time): each process's whole count
# of heap calls (of them the game thread's and the network transport's) and of operator new, shown;
# with --heap-check each must be 0. A battle no longer than the warm-up counts nothing; a longer one
# without the figures fails. The hostile client is the run's attacker (its flood is the harness's, not
# play), so it is not held to it.
for name in "${names[@]}"; do
  [ "$name" = hostile ] && continue
  line="$(grep -h "battle run: [a-z]* heap calls after warm-up " "$(log_of "$name")" 2>/dev/null | tail -n 1 || true)"
  if [ -z "$line" ]; then
    case "$name" in server | client1 | client2)
      if awk -v s="$seconds" 'BEGIN { exit !(s > 10) }'; then
        echo "FAIL: $name logged no heap calls after the warm-up"; failed=1
      fi ;;
    esac
    continue
  fi
  echo "-- $name ${line#*battle run: [a-z]* }"
  heap="$(sed -n 's/.* heap calls after warm-up \([0-9]*\) over [0-9]* [a-z]*, game thread \([0-9]*\), network transport \([0-9]*\), operator new \([0-9]*\|not counted\)$/\1 \2 \3 \4/p' <<<"$line")"
  read -r heap_calls heap_game heap_net heap_new <<<"${heap:-x x x x}"
  for n in "$heap_calls" "$heap_game" "$heap_net" "${heap_new%% *}"; do
    if [ "$heap_check" = 1 ] && [ "$n" != 0 ] && [ "$n" != not ]; then echo "FAIL: $name made heap calls after the warm-up (${line#*warm-up })"; failed=1; break; fi
  done
done
# ---- end of the heap calls after the warm-up

# The checks: the server served both clients, each client played to the battle's end, snapshots went
# out and were acknowledged.
server_log="$(log_of server)"
clients=2
if [ -n "$hostile" ]; then clients=3; fi
if [ -z "$server_log" ] || ! grep -q "battle run: server clients $clients " "$server_log"; then
  echo "FAIL: the server did not serve $clients clients at the battle's end"; failed=1
fi
if [ "$forge" = 1 ]; then
  forged="$(sed -n 's/^forged \([0-9]*\) .*/\1/p' "$run/forge.txt" 2>/dev/null | tail -n 1)"
  echo "-- forge: ${forged:-0} forged disconnection notices as 127.0.0.1:${forge_source:-?} ($(tail -n 1 "$run/forge.txt" 2>/dev/null || echo 'no forger'))"
  if [ "${forged:-0}" -lt 1 ]; then echo "FAIL: no datagram was forged"; failed=1; fi
fi
# A hostile peer (a third client, junk, forged notices) must not make the server hold much more than a
# clean battle does: its peak memory over the battle may pass what it held when the battle began by
# at most 50 MiB (a clean battle's grows by a few).
if [ -n "$hostile" ] || [ "$junk" = 1 ] || [ "$forge" = 1 ]; then
  memory="$(sed -n 's/.*battle run: server memory atBattleStartMiB \([0-9.]*\) residentMiB [0-9.]* peakMiB \([0-9.]*\).*/\1 \2/p' "${server_log:-/dev/null}" 2>/dev/null | tail -n 1)"
  if [ -z "$memory" ]; then
    echo "FAIL: the server logged no memory figures"; failed=1
  else
    read -r mem_start mem_peak <<<"$memory"
    if [ "$(awk -v a="$mem_start" -v p="$mem_peak" 'BEGIN { print (a > 0 && p - a <= 50.0) ? 1 : 0 }')" != 1 ]; then
      echo "FAIL: under the hostile peer the server's memory grew from $mem_start MiB to a peak of $mem_peak MiB"; failed=1
    fi
  fi
fi
# Every connection of the battle is encrypted (the server's key reached each client).
if [ -z "$server_key" ]; then echo "FAIL: the server logged no transport public key"; failed=1; fi
case "$encryption" in
  "yes "*) ;;
  *) echo "FAIL: the battle traffic was not encrypted (${encryption:-no figures})"; failed=1 ;;
esac
if [ -n "$stop_after" ]; then
  # The stopped server ended the battle through its rules, told its clients it shuts down and quit
  # with 0 (every process's exit code is checked above).
  if [ -z "$server_log" ] || ! grep -q "dedicated server: stop signal received; the battle ends" "$server_log"; then
    echo "FAIL: the server did not take the stop signal"; failed=1
  fi
  combat_stop="$(dirname "${server_log:-.}")/combat.log"
  if [ ! -f "$combat_stop" ] || ! grep -q "Gameplay finish, reason: dsfarm_disconnect" "$combat_stop"; then
    echo "FAIL: the rules did not end the stopped battle (no 'dsfarm_disconnect' result in combat.log)"; failed=1
  fi
  for c in client1 client2; do
    if ! grep -q "battle run: client done (GAME_SHUTDOWN)" "$(log_of "$c")" 2>/dev/null; then
      echo "FAIL: $c was not told that the server shuts down"; failed=1
    fi
  done
  echo "-- stop: SIGTERM after ${stop_after} s; the rules' result and the clients' GAME_SHUTDOWN checked"
fi
# ---- the clients' game UI: what the game told the UI layer, as its stand-in counted it; each client
# was told of its level and of cars spawned.
for c in client1 client2; do
  ui="$(grep -h -- '-- game ui:' "$(log_of "$c")" 2>/dev/null | tail -n 1 | sed 's/^.*-- game ui: //')"
  echo "-- $c game ui: ${ui:-none}"
  ui_levels="$(sed -n 's/^levels loaded \([0-9]*\),.*/\1/p' <<<"$ui")"
  ui_cars="$(sed -n 's/.* cars spawned \([0-9]*\),.*/\1/p' <<<"$ui")"
  if [ "${ui_levels:-0}" -lt 1 ] || [ "${ui_cars:-0}" -lt 1 ]; then
    echo "FAIL: $c's game UI was not told of its level and of the cars spawned"; failed=1
  fi
done
# ---- end of the clients' game UI
if [ -n "$hostile" ]; then
  hostile_log="$(log_of hostile)"
  sent="$(sed -n 's/.*battle run: client hostile [a-z]* sent \([0-9]*\).*/\1/p' "$hostile_log" 2>/dev/null | tail -n 1)"
  refused="$(grep -c "$refusal" "$server_log" 2>/dev/null || true)"
  echo "-- hostile $hostile: ${sent:-0} sent, ${refused:-0} refusal lines on the server"
  if [ "${sent:-0}" -lt 1 ]; then echo "FAIL: the hostile client sent nothing"; failed=1; fi
  if [ "${refused:-0}" -lt 1 ]; then echo "FAIL: the server logged no refusal of the hostile client's messages"; failed=1; fi
  if [ "$hostile" = controls ]; then
    for line in "server: control message [0-9]* with base [0-9]* from clientNum [0-9]* refused" \
                "server: control state [0-9]* from clientNum [0-9]* is not newer than [0-9]*; dropped"; do
      if ! grep -q "$line" "$server_log" 2>/dev/null; then echo "FAIL: the server never logged '$line'"; failed=1; fi
    done
  fi
fi
for name in client1 client2; do
  log="$(log_of "$name")"
  end_reason=GAME_FINISHED
  [ -n "$stop_after" ] && end_reason=GAME_SHUTDOWN  # the stopped server's end of the battle
  if [ -z "$log" ] || ! grep -q "battle run: client done ($end_reason)" "$log"; then
    echo "FAIL: $name did not play to the battle's end"; failed=1; continue
  fi
  line="$(grep -h "battle run: client number" "$log" | tail -n 1)"
  snaps="$(sed -n 's/.* snapshots \([0-9]*\) acked \([0-9]*\) .*/\1 \2/p' <<<"$line")"
  read -r sent acked <<<"${snaps:-0 0}"
  if [ "${sent:-0}" -lt 1 ] || [ "${acked:-0}" -lt 1 ]; then
    echo "FAIL: $name received or acknowledged no snapshot"; failed=1
  fi
  controls="$(sed -n 's/.* controls \([0-9]*\) controlsAcked \([0-9]*\) .*/\1 \2/p' <<<"$line")"
  read -r csent cacked <<<"${controls:-0 0}"
  if [ "${csent:-0}" -lt 1 ] || [ "${cacked:-0}" -lt 1 ]; then
    echo "FAIL: $name sent no control state or none was acknowledged"; failed=1
  fi
done
if [ -n "$server_log" ] && grep -q "battle run: sessions still open" "$server_log"; then failed=1; fi
# A map that ships its ground navigation mesh must have it loaded: bots route over it. A file that no
# longer fits its level (changed scene, bounds or build settings) is refused at load.
if [ -f "$data/levels/maps/$map/navmesh.rem" ] && [ -n "$server_log" ] && grep -q "Failed to load navmesh\." "$server_log"; then
  echo "FAIL: the server did not load the map's stored navigation mesh (levels/maps/$map/navmesh.rem)"; failed=1
fi
# The players' cars: the server spawned one for each client and drove it from the client's control
# states, and each client held the replica of its own car, with its parts, and saw it move. A slot's car counts as
# driven when one of its cars (a killed car comes again) went at least a metre over the ground (the drop onto the
# ground at its spawn is left out).
driven() { sed -n 's/.* driven \([0-9.]*\) .*/\1/p' <<<"$1" | awk '{ print ($1 >= 1.0) ? 1 : 0 }'; }
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] || continue
  number="$(sed -n 's/.*battle run: client number \([0-9]*\) .*/\1/p' "$log" | tail -n 1)"
  own="$(grep -h "battle run: client car ${number:-x} netId" "$log" | tail -n 1 || true)"
  if [ -z "$own" ]; then
    echo "FAIL: $name never held its own car"; failed=1
  elif [ "$(driven "$own")" != 1 ]; then
    echo "FAIL: $name's car did not move on $name"; failed=1
  fi
  seen="$(sed -n 's/.*battle run: client cars seen \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
  if [ "${seen:-0}" -lt 2 ]; then echo "FAIL: $name saw ${seen:-0} cars, not both"; failed=1; fi
  server_car="$(grep -h "battle run: server car ${number:-x} netId" "$server_log" 2>/dev/null | tail -n 1 || true)"
  if [ -z "$server_car" ]; then
    echo "FAIL: the server spawned no car for $name"; failed=1
  elif [ "$(driven "$server_car")" != 1 ]; then
    echo "FAIL: $name's car did not move on the server (its control states did not drive it)"; failed=1
  fi
  # Its parts came with it: as many hung below the replica as the server's car held (the most of each
  # while the car lived), and, with the car alive at the end on both, as many hang there now. A car
  # killed at the end is left out of the second: the client loses a dying car's parts a moment before
  # it learns of the death, while the server never sees it living without them.
  field() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$2"; }
  most="$(field mostParts "$server_car")"
  mostAttached="$(field mostAttached "$own")"
  if [ -n "$own" ] && [ -n "$server_car" ] && { [ "${most:-0}" -lt 1 ] || [ "${mostAttached:-0}" != "${most:-0}" ]; }; then
    echo "FAIL: $name's car had at most ${mostAttached:-0} parts attached, the server's at most ${most:-0}"; failed=1
  fi
  parts="$(field parts "$server_car")"
  attached="$(field attached "$own")"
  if [ -n "$own" ] && [ -n "$server_car" ] && [ "$(field alive "$server_car")" = 1 ] && [ "$(field alive "$own")" = 1 ] &&
     [ "${attached:-0}" != "${parts:-0}" ]; then
    echo "FAIL: $name's car has ${attached:-0} parts attached, the server's ${parts:-0}"; failed=1
  fi
done
# Every battle goes by a mode's rules (without bots or --gameplay the clients' duel): the rules ended
# the battle (their timer or a score) and wrote its result to the combat log. The summary shows each
# participant's kills, deaths and respawns (the rules' count); in a battle of 60 s or more some car
# was destroyed and came again. A shorter run skips that check: its battle may end before a car has
# taken enough hits. So does a run through the lossy relay: its drivers see the other car a round
# trip and a lost snapshot late and aim so much worse that a 60 s battle often ends with no car
# destroyed (the run must still hit).
all_hits=0
if [ -n "$server_log" ]; then
  rules="$(grep -h "battle run: rules " "$server_log" | tail -n 1 || true)"
  echo "-- battle: ${rules#*battle run: }"
  combat="$(dirname "$server_log")/combat.log"
  # The mission-script rules (field_script) have no battle end of their own: the run's time ends it.
  light_rules=0
  [ "$gameplay" = field_script ] && light_rules=1
  if [ "$light_rules" = 0 ] && { [ -z "$rules" ] || ! grep -q " state FINALIZED " <<<"$rules"; }; then
    echo "FAIL: the battle mode's rules did not end the battle"; failed=1
  fi
  if [ "$light_rules" = 1 ]; then
    :
  elif [ ! -f "$combat" ] || ! grep -q "Gameplay finish, reason: " "$combat"; then
    echo "FAIL: the combat log holds no battle result"; failed=1
  else
    echo "   combat log: $(grep -h "Gameplay finish, reason: " "$combat" | tail -n 1 | sed 's/^[^|]*| //')"
  fi
  came_again=0
  while read -r line; do
    [ -n "$line" ] || continue
    read -r slot bot kills deaths respawns < <(sed -n \
      's/.*battle run: player \([0-9]*\) bot \([01]\) .* kills \([0-9]*\) deaths \([0-9]*\) .* respawns \([0-9]*\).*/\1 \2 \3 \4 \5/p' <<<"$line")
    kind=client
    [ "${bot:-0}" = 1 ] && kind=bot
    echo "   player $slot ($kind): kills ${kills:-0} deaths ${deaths:-0} respawns ${respawns:-0}"
    if [ "${deaths:-0}" -ge 1 ] && [ "${respawns:-0}" -ge 1 ]; then came_again=1; fi
  done < <(grep -h "battle run: player [0-9]* bot " "$server_log")
  # ---- Mode-aware checks: where a game mode's rules differ from a deathmatch's. The mode is the one the
  # server's battle-end record names ("gameMode" of its 'gameFinish' event, the rules' mode number).
  # A race (9) is won at the checkpoints, not by kills: a minute's race need not see a car destroyed
  # and respawned. The modes without respawns (17 BomberAssault, 19 BombPlanting, 21 PvpArena) must see
  # a car destroyed, which does not come again. Every other mode keeps the check.
  game_mode="$(sed -n 's/.*Analytics event .gameFinish.: {"gameMode":\([0-9]*\).*/\1/p' "$server_log" | tail -n 1)"
  kills_expected=1
  destroyed=0
  if grep -h "battle run: player [0-9]* bot " "$server_log" | grep -q " deaths [1-9]"; then destroyed=1; fi
  case "$game_mode" in
    9) kills_expected=0 ;;
    17|19|21)
      kills_expected=0
      if [ "$seconds" -ge 60 ] && [ "$destroyed" = 0 ]; then
        echo "FAIL: no car was destroyed in the battle (game mode $game_mode has no respawns)"; failed=1
      fi ;;
  esac
  if [ "$kills_expected" = 0 ] && [ "$came_again" = 0 ]; then
    echo "   game mode $game_mode: no car destroyed and respawned, as its rules allow"
  fi
  # ---- end of the mode-aware checks.
  # ---- The scripted mission (levels/maps/mission, mode mission_script): its scripts write "mission: ..."
  # lines to the server's combat log. The run fails unless the level started the raid, raiders spawned
  # and were destroyed, the fight began and the script itself ended the battle.
  if [ "$gameplay" = mission_script ] && [ -f "$combat" ]; then
    # The script's own end comes 44 s into the fight: a shorter run ends by its battle time first.
    events=("level started" "spawned in group" "wave 1 sent" "active, raiders hostile" "raider [0-9]* destroyed")
    if [ "$seconds" -ge 60 ]; then events+=("finished ("); fi
    for event in "${events[@]}"; do
      count="$(grep -c "mission: .*$event" "$combat" || true)"
      echo "   mission event '$event': ${count:-0}"
      if [ "${count:-0}" -lt 1 ]; then echo "FAIL: the mission script logged no '$event'"; failed=1; fi
    done
    # The mission's figures (the server's "mission calls", "mission tally" and "mission sounds" lines):
    # each kind of thing the mission does must have acted, and the clients must have played the
    # server's sounds and effects.
    grep -h "battle run: mission " "$server_log" | sed 's/.*battle run: /-- /' || true
    tally="$(sed -n 's/.*battle run: mission tally //p' "$server_log" | tail -n 1)"
    calls="$(sed -n 's/.*battle run: mission calls //p' "$server_log" | tail -n 1)"
    mission_kinds=(objectives markers hud sounds effects entity values damage deaths detached quests state movement supply)
    if [ "$seconds" -ge 60 ]; then mission_kinds+=(results ends exploration); fi
    # The level's entities found by name, definition and class, the ground mesh's places, the raiders'
    # sight of the cars, and the players' places at the end.
    mission_kinds+=(queries navmesh sighted)
    if [ "$seconds" -ge 60 ]; then mission_kinds+=(places); fi
    for kind in "${mission_kinds[@]}"; do
      n="$(tr ' ' '\n' <<<" $tally" | grep -A1 -x "$kind" | tail -n 1)"
      case "$n" in ''|*[!0-9]*) n=0 ;; esac
      if [ "$n" -lt 1 ]; then echo "FAIL: the mission's tally shows no '$kind'"; failed=1; fi
    done
    for callback in SV_OnCarDamage OnCarDeath SV_OnCarPartsDetach SV_OnEntityDamage OnEntityDeath; do
      n="$(tr ' ' '\n' <<<" $calls" | grep -A1 -x "$callback" | tail -n 1)"
      case "$n" in ''|*[!0-9]*) n=0 ;; esac
      if [ "$n" -lt 1 ]; then echo "FAIL: the rules' queue never called the mission's $callback"; failed=1; fi
    done
    for c in client1 client2; do
      played="$(sed -n 's/.*battle run: client script sounds \([0-9]*\) effects \([0-9]*\).*/\1 \2/p' "$(log_of "$c")" | tail -n 1)"
      read -r c_sounds c_effects <<<"${played:-0 0}"
      if [ "${c_sounds:-0}" -lt 1 ] || [ "${c_effects:-0}" -lt 1 ]; then
        echo "FAIL: $c played none of the mission's sounds or effects (${played:-none})"; failed=1
      fi
    done
  fi
  # ---- end of the scripted mission's check.
  # ---- The sudden death (the battle rules' block): the server's "tiebreak" line counts the waits for a
  # capture under way and the tiebreaks begun when the time ran out undecided; the combat log's lines the
  # rounds that ended. arena_tiebreak's 8 s rounds (--rules-time) run out before a side can hold two of
  # the three points: a round must go to the tiebreak, two rounds at least must be played (a drawn round
  # is won by both sides, and two are needed) and the last must end the battle.
  tiebreak="$(sed -n 's/.*battle run: tiebreak //p' "$server_log" | tail -n 1)"
  rounds=0
  if [ -f "$combat" ]; then rounds="$(grep -c "Best Of N round [0-9]* finish" "$combat" || true)"; fi
  echo "-- tiebreak ${tiebreak:-none} rounds ${rounds:-0}"
  if [ "$gameplay" = arena_tiebreak ] && [ "$rules_time" = 1 ]; then
    begun="$(figure started " $tiebreak")"
    case "$begun" in ''|*[!0-9]*) begun=0 ;; esac
    if [ "$begun" -lt 1 ]; then echo "FAIL: the battle went to no tiebreak"; failed=1; fi
    if [ "${rounds:-0}" -lt 2 ]; then echo "FAIL: ${rounds:-0} rounds ended, not two or more"; failed=1; fi
    # Its battle music: each client's rules turn the play mode from calm to battle 4 s into a round.
    for c in client1 client2; do
      music="$(sed -n 's/.*battle run: client music //p' "$(log_of "$c")" | tail -n 1)"
      turned="$(figure changes " $music")"
      case "$turned" in ''|*[!0-9]*) turned=0 ;; esac
      if [ "$turned" -lt 1 ]; then echo "FAIL: $c's battle music never changed its play mode"; failed=1; fi
    done
    if ! grep -qE " finishReason (timer|base_captured) " <<<"$rules"; then
      echo "FAIL: the tiebreak did not end the battle (${rules:-no result})"; failed=1
    fi
  fi
  # ---- end of the sudden death's check.
  # ---- The mission-script rules (the battle rules' block): levels/maps/field/mission.lua's table counts
  # the lifecycle the rules hand it ("mission script" lines, the server's and each client's). The server
  # must have loaded it, started it, updated it and told it of both players, and beaten into "net_sync";
  # each client must have run its own table and heard the beats through the snapshots.
  if [ "$light_rules" = 1 ]; then
    script_line="$(sed -n 's/.*battle run: mission script //p' "$server_log" | tail -n 1)"
    echo "-- mission script (server): ${script_line:-none}"
    for kind in inits starts updates players beats; do
      n="$(figure "$kind" " $script_line")"
      case "$n" in ''|*[!0-9]*) n=0 ;; esac
      want=1
      [ "$kind" = players ] && want=2
      if [ "$n" -lt "$want" ]; then echo "FAIL: the server's mission script shows $kind $n"; failed=1; fi
    done
    for c in client1 client2; do
      c_line="$(sed -n 's/.*battle run: client mission script //p' "$(log_of "$c")" | tail -n 1)"
      for kind in starts updates heard; do
        n="$(figure "$kind" " $c_line")"
        case "$n" in ''|*[!0-9]*) n=0 ;; esac
        if [ "$n" -lt 1 ]; then echo "FAIL: $c's mission script shows $kind $n"; failed=1; fi
      done
    done
  fi
  # ---- end of the mission-script rules' check.
  # A battle that its rules ended early by an objective (a domination's points all held, a base taken)
  # had no minute for a car to be destroyed and come again: the check counts the rules' active time.
  active_whole="$(sed -n 's/.* activeTime \([0-9]*\)[.0-9]* .*/\1/p' <<<"$rules")"
  if [ "$seconds" -ge 60 ] && [ "${active_whole:-60}" -ge 45 ] && [ "$lossy" = 0 ] && [ "$respawn_check" = 1 ] &&
     [ "$came_again" = 0 ] && [ "$kills_expected" = 1 ]; then
    echo "FAIL: no car was destroyed and respawned in the battle"; failed=1
  elif [ "$came_again" = 0 ] && [ "${active_whole:-60}" -lt 45 ]; then
    echo "   the rules ended the battle after ${active_whole} s of play: no car destroyed and respawned asked"
  fi
  under="$(grep -c "car is under ground. try to respawn" "$server_log" || true)"
  if [ "${under:-0}" -gt 0 ]; then echo "   ${under} times a car was found under the ground and put back"; fi
fi
# With bots: every bot asked for was there and drove, the bots found routes on the map's mesh and fired
# shots that hit; none stood
# stuck for more than the stuck limit's share of the battle (a fifth), no route query failed between two points on the mesh,
# and the server's ticks kept within their budget (the mean, and all but 1% of them).
if [ -n "$bots" ] && [ -n "$server_log" ]; then
  grep -h "battle run: bot " "$server_log" | sed 's/^\[INFO\] battle run: /   /' || true
  present="$(sed -n 's/.*battle run: bots \([0-9]*\) .*/\1/p' "$server_log" | tail -n 1)"
  # The expedition's script brings two guides (bots) of its own.
  bots_expected="$bots"
  if [ "$gameplay" = yard_expedition ]; then bots_expected=$((bots + 2)); fi
  if [ "${present:-0}" != "$bots_expected" ]; then echo "FAIL: ${present:-0} bots in the battle, not $bots_expected"; failed=1; fi
  active="$(sed -n 's/.* activeTime \([0-9.]*\).*/\1/p' <<<"$rules")"
  all_routes=0
  all_shots=0
  while read -r line; do
    [ -n "$line" ] || continue
    read -r slot distance shots hits stuck alive routes failures < <(sed -n \
      's/.*bot \([0-9]*\) .* distance \([0-9.]*\) shots \([0-9]*\) hits \([0-9]*\) .* stuck \([0-9.]*\) alive \([0-9.]*\) routes \([0-9]*\) routeFailures \([0-9]*\).*/\1 \2 \3 \4 \5 \6 \7 \8/p' <<<"$line")
    all_routes=$(( all_routes + ${routes:-0} ))
    all_shots=$(( all_shots + ${shots:-0} ))
    all_hits=$(( all_hits + ${hits:-0} ))
    # What a bot drove counts against the time its cars lived while the battle was on: one destroyed
    # in the first seconds of a mode without respawns (less than the 5 s any car may stand before it
    # counts stuck) is no bot that never drove; past that, a metre a second up to 10 m, so one that lived
    # 10 s or more must have driven the 10 m.
    if [ "$(awk -v d="${distance:-0}" -v t="${alive:-0}" 'BEGIN { need = t < 5.0 ? 0.0 : (t < 10.0 ? t : 10.0); print (d >= need) ? 1 : 0 }')" != 1 ]; then
      echo "FAIL: bot $slot drove ${distance:-0} m in ${alive:-0} s alive"; failed=1
    fi
    if [ "$(awk -v s="${stuck:-0}" -v a="${active:-0}" -v l="$stuck_limit" 'BEGIN { print (s > l * a) ? 1 : 0 }')" = 1 ]; then
      echo "FAIL: bot $slot stood stuck for $stuck s of ${active:-0} s"; failed=1
    fi
    if [ "${failures:-0}" != 0 ]; then echo "FAIL: bot $slot: $failures route queries failed on the mesh"; failed=1; fi
  done < <(grep -h "battle run: bot [0-9]* team " "$server_log")
  # ---- Bot behaviours and capture points (the bot AI's block) ----
  # Each bot's time in its behaviour states (the per-bot line's last field, "NAME:seconds,..."); each
  # capture point's captures, from the server's line when a point changes hands (team -1: nobody held
  # it). With --expect-captures, a battle with capture points in which none changed hands fails (about
  # one battle of 16 bots in four still ends with no point taken, so the tests do not ask it yet).
  while read -r slot states; do
    [ -n "$slot" ] || continue
    echo "   bot $slot behaviour times: $(sed 's/:\([0-9.]*\)/ \1 s/g; s/,/, /g' <<<"$states")"
  done < <(sed -n 's/.*battle run: bot \([0-9]*\) team .* states \([^ ]*\).*/\1 \2/p' "$server_log")
  # ---- Running gear (the running gear's block) ----
  # Each gear's bots and how far they drove: a bot's gear is the last one its cars were set up on (the
  # server's "running gear: player N moves on KIND" line), its distance the per-bot line's.
  awk '/running gear: player [0-9]+ moves on / { for (i = 1; i <= NF; ++i) if ($i == "player") p = $(i + 1); else if ($i == "on") gear[p] = $(i + 1) }
    /battle run: bot [0-9]+ team / { for (i = 1; i <= NF; ++i) if ($i == "bot") b = $(i + 1); else if ($i == "distance") d = $(i + 1)
      g = (b in gear) ? gear[b] : "unknown"; if (!(g in n)) order[++k] = g; n[g]++; sum[g] += d; if (!(g in lo) || d < lo[g]) lo[g] = d
      list[g] = list[g] " " b ":" d }
    END { for (i = 1; i <= k; ++i) printf "   gear %s: %d bots drove %.1f m (least %.1f m; bot:metres%s)\n", order[i], n[order[i]],
      sum[order[i]], lo[order[i]], list[order[i]] }' "$server_log" || true
  points="$(sed -n 's/.*battle run: capture points \([0-9]*\).*/\1/p' "$server_log" | tail -n 1)"
  if [ "${points:-0}" -gt 0 ]; then
    changes="$(sed -n "s/.*DominationPoint \([0-9]*\) '\([^']*\)' captured by team \([-0-9]*\) from team \([-0-9]*\).*/\1 \2 \3 \4/p" \
      "$server_log")"
    echo "   capture points $points, $(grep -c . <<<"$changes") changes of hands"
    [ -z "$changes" ] || awk '{ key = $1 " " $2; if (!(key in n)) order[++k] = key; n[key]++; seq[key] = seq[key] " " $4 "->" $3 }
      END { for (i = 1; i <= k; ++i) printf "   point %s: %d captures (teams%s)\n", order[i], n[order[i]], seq[order[i]] }' \
      <<<"$changes"
    if [ -z "$changes" ] && [ "$expect_captures" = 1 ]; then echo "FAIL: no capture point changed hands"; failed=1; fi
  fi
  # ---- end of the bot AI's block ----
  # A bot already on its way (a straight drive within a capture point) asks for no new route; the bots
  # together must have routed over the mesh.
  if [ "$all_routes" -lt 1 ]; then echo "FAIL: no bot asked for a route on the mesh"; failed=1; fi
  # The bots pick targets, aim and fire: together they fired and hit (a single bot may find no one).
  if [ "$all_shots" -lt 1 ]; then echo "FAIL: no bot fired a shot"; failed=1
  elif [ "$all_hits" -lt 1 ]; then echo "FAIL: the bots fired $all_shots shots and none hit"; failed=1; fi
  # The delta coding against the raw state: each client's snapshot bytes a second beside the replicated
  # state written whole at the rate its snapshots went; with 16 cars or more it must win by 5 times.
  raw_line="$(grep -h "battle run: server replicated entities" "$server_log" | tail -n 1)"
  echo "   ${raw_line#*battle run: server }"
  while read -r line; do
    [ -n "$line" ] || continue
    read -r client per_second raw_per_second ratio < <(sed -n \
      's/.*client \([0-9]*\) .* snapshotBytesPerSecond \([0-9]*\) rawStateBytesPerSecond \([0-9]*\) rawOverSnapshot \([0-9.]*\).*/\1 \2 \3 \4/p' <<<"$line")
    echo "   client $client: snapshots $per_second bytes/s, the raw state $raw_per_second bytes/s, ${ratio}x"
    if [ "$((bots + 2))" -ge 16 ] && [ "$(awk -v r="${ratio:-0}" 'BEGIN { print (r >= 5.0) ? 1 : 0 }')" != 1 ]; then
      echo "FAIL: client $client's snapshots took more than a fifth of the raw state (${ratio:-0}x)"; failed=1
    fi
  done < <(grep -h "battle run: client [0-9]* snapshots .* rawOverSnapshot" "$server_log")
  budget="$(sed -n 's/.*battle run: bots [0-9]* overBudgetTicks \([0-9]*\) tickBudgetMs \([0-9.]*\).*/\1 \2/p' "$server_log" | tail -n 1)"
  read -r over budget_ms <<<"${budget:-0 0}"
  ticks_line="$(grep -h "battle run: server clients " "$server_log" | tail -n 1)"
  ticks="$(sed -n 's/.* ticks \([0-9]*\) .*/\1/p' <<<"$ticks_line")"
  mean="$(sed -n 's/.* meanTickMs \([0-9.]*\) .*/\1/p' <<<"$ticks_line")"
  echo "   ticks ${ticks:-0}, mean ${mean:-?} ms, ${over:-0} over the budget of ${budget_ms} ms"
  if [ "$(awk -v m="${mean:-0}" -v b="${budget_ms:-0}" -v o="${over:-0}" -v t="${ticks:-0}" \
      'BEGIN { print (m > b || o > 0.01 * t) ? 1 : 0 }')" = 1 ]; then
    if [ "$tick_check" = 1 ]; then
      echo "FAIL: the server's ticks exceeded their budget"; failed=1
    else
      echo "   (the ticks exceeded their budget; not checked in this run)"
    fi
  fi
fi
# Each client's car: its shots and hits (the server's count, a killed car's too), and the server's and
# the client's final position of it, which must agree within the tolerance. The server takes its
# positions as it lets the clients go and a client its last before its connection ends, a snapshot's
# way and its interpolation behind, so the client's is held against the server's path of the last
# moments. A car that is not alive at the end on both, or that the client knew as another car (it
# was killed and came again), is left out: the client learns of a death a moment late.
client_hits=0; stat_hits_all=0; stat_shots_all=0  # hooks block
end_of() { sed -n 's/.* end \([-0-9.]*\) \([-0-9.]*\) \([-0-9.]*\) .*/\1 \2 \3/p' <<<"$1"; }
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] && [ -n "$server_log" ] || continue
  number="$(sed -n 's/.*battle run: client number \([0-9]*\) .*/\1/p' "$log" | tail -n 1)"
  [ -n "$number" ] || continue
  shots="$(sed -n "s/.*battle run: server shots $number fired \([0-9]*\) hits \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1)"
  read -r fired hits <<<"${shots:-0 0}"
  echo "-- $name (slot $number): shots fired $fired, hits $hits"
  all_hits=$(( all_hits + ${hits:-0} ))
  # ---- hooks block: the rules' weapon statistics count the hits the shot tracker saw ----
  stats="$(sed -n "s/.*battle run: server weapon stats $number shots \([0-9]*\) hits \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1)"
  read -r stat_shots stat_hits <<<"${stats:-0 0}"
  echo "-- $name (slot $number): weapon stats shots $stat_shots, hits $stat_hits"
  client_hits=$(( client_hits + ${hits:-0} )); stat_hits_all=$(( stat_hits_all + ${stat_hits:-0} ))
  stat_shots_all=$(( stat_shots_all + ${stat_shots:-0} ))
  # ---- end of the hooks block ----
  own="$(grep -h "battle run: client car $number netId" "$log" | tail -n 1 || true)"
  server_car="$(grep -h "battle run: server car $number netId" "$server_log" | tail -n 1 || true)"
  # A living car far below where it came in fell out of the map and was not put back: the walls hold
  # the cars on the arena, and the rules put a car found under the ground back on a spawn spot.
  start_y="$(sed -n 's/.* start [-0-9.]* \([-0-9.]*\) [-0-9.]* end .*/\1/p' <<<"$server_car")"
  end_y="$(end_of "$server_car" | cut -d' ' -f2)"
  if [ "$(sed -n 's/.* alive \([01]\) .*/\1/p' <<<"$server_car")" = 1 ] && [ -n "$start_y" ] && [ -n "$end_y" ] &&
     awk -v a="$start_y" -v b="$end_y" 'BEGIN { exit !(b < a - 50) }'; then
    echo "FAIL: $name's car fell out of the map and was not respawned ($end_y m high, it came in at $start_y m)"; failed=1
    continue
  fi
  [ -n "$own" ] && [ -n "$server_car" ] || continue
  netid() { sed -n 's/.* netId \([-0-9]*\) .*/\1/p' <<<"$1"; }
  alive() { sed -n 's/.* alive \([01]\) .*/\1/p' <<<"$1"; }
  if [ "$(alive "$own")" != 1 ] || [ "$(alive "$server_car")" != 1 ] || [ "$(netid "$own")" != "$(netid "$server_car")" ]; then
    echo "   final position not compared: the car was not the same living car on both at the end"
    continue
  fi
  # The client's last position against the server's last and its path of the moments before (a point
  # every few frames): the nearest of them is where the server had the car when the client's view of it
  # was taken.
  path="$(sed -n "s/.*battle run: server path $number \(.*\)$/\1/p" "$server_log" | tail -n 1)"
  [ -n "$path" ] || path="$(end_of "$server_car" | tr ' ' ',')"
  # A fast car (one falling off the map) goes far between two moments: the client's view may stand a
  # quarter of a second (a snapshot lost, a round trip through the relay) on either side of the path.
  read -r apart last allowed ok < <(awk -v path="$path" -v b="$(end_of "$own")" -v t="$position_tolerance" \
      -v step="$(awk 'BEGIN { print 3 / 30 }')" 'BEGIN {
    split(b, q, " "); n = split(path, points, " "); best = -1; speed = 0;
    for (i = 1; i <= n; ++i) {
      split(points[i], p, ",");
      x[i] = p[1]; y[i] = p[2]; z[i] = p[3];
      d = sqrt((x[i] - q[1]) ^ 2 + (y[i] - q[2]) ^ 2 + (z[i] - q[3]) ^ 2);
      if (i == 1) lastd = d;
      if (best < 0 || d < best) best = d;
    }
    # The nearest point of each stretch between two points of the path.
    for (i = 2; i <= n; ++i) {
      ux = x[i - 1] - x[i]; uy = y[i - 1] - y[i]; uz = z[i - 1] - z[i];
      len2 = ux * ux + uy * uy + uz * uz;
      if (i == 3) speed = sqrt(len2) / step;
      if (len2 <= 0) continue;
      k = ((q[1] - x[i]) * ux + (q[2] - y[i]) * uy + (q[3] - z[i]) * uz) / len2;
      if (k < 0) k = 0;
      if (k > 1) k = 1;
      d = sqrt((x[i] + k * ux - q[1]) ^ 2 + (y[i] + k * uy - q[2]) ^ 2 + (z[i] + k * uz - q[3]) ^ 2);
      if (d < best) best = d;
    }
    allowed = t + 0.25 * speed;
    printf "%.2f %.2f %.2f %d\n", best, lastd, allowed, (best >= 0 && best <= allowed) ? 1 : 0 }')
  echo "   final position: $name's car $apart m from the server's path ($last m from its last position; allowed $allowed m)"
  if [ "$ok" != 1 ]; then
    echo "FAIL: the server and $name put $name's car $apart m apart at the end, more than $allowed m"; failed=1
  fi
done
# ---- weapon families and module kinds (weapons engineer's block) ----
# The server's tally per weapon family and module kind: each line as it stands, then a check that every
# family and kind the battle's cars carried acted (a weapon family fired, a module kind came into action).
# A race (game mode 9) is driven, not fought, and its cars meet only in passing: there the figures are
# shown and not held to that.
if [ -n "$server_log" ] && [ "${game_mode:-}" = 9 ]; then
  grep -h "battle run: family " "$server_log" | sed 's/.*battle run: /-- /' || true
elif [ -n "$server_log" ]; then
  grep -h "battle run: family " "$server_log" | sed 's/.*battle run: /-- /' || true
  carried="$(grep -h "battle run: families carried " "$server_log" | tail -n 1 || true)"
  if [ -z "$carried" ]; then
    echo "FAIL: the server logged no families its cars carried"; failed=1
  else
    echo "-- ${carried#*battle run: }"
    read -r carried_weapons carried_modules < <(sed -n 's/.*families carried weapons \([^ ]*\) modules \([^ ]*\).*/\1 \2/p' <<<"$carried")
    for name in ${carried_weapons//,/ }; do
      [ "$name" = "-" ] && continue
      # A shot or a hit: a shredder's saw and a spear strike without a shot of their own.
      n="$(sed -n "s/.*battle run: family weapon $name shots \([0-9]*\) hits \([0-9]*\) .*/\1 \2/p" "$server_log" | tail -n 1)"
      read -r n_shots n_hits <<<"${n:-0 0}"
      if [ "$(( ${n_shots:-0} + ${n_hits:-0} ))" -eq 0 ]; then echo "FAIL: the weapon family $name was carried but never fired"; failed=1; fi
    done
    for name in ${carried_modules//,/ }; do
      [ "$name" = "-" ] && continue
      n="$(sed -n "s/.*battle run: family module $name activations \([0-9]*\) .*/\1/p" "$server_log" | tail -n 1)"
      if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the module kind $name was carried but never came into action"; failed=1; fi
    done
  fi
fi
# ---- end of the weapon families' block ----
# ---- weapon actions (weapons engineer's block) ----
# What the weapons did beyond their shots: targets their own AI took, charges, swarm salvos, overheats
# and clip reloads. Each figure is held to acting where the battle's cars carried the family that does
# it and fought (not in a race): the weapons' own AI (a carried family that aims by it), the swarm strike's charged
# salvos, the rotary gun's (MiniGun) overheats and the reloads of clips that fired (the cannon's).
if [ -n "$server_log" ]; then
  actions="$(grep -h "battle run: weapon actions " "$server_log" | tail -n 1 || true)"
  if [ -z "$actions" ]; then
    echo "FAIL: the server logged no weapon actions"; failed=1
  else
    echo "-- ${actions#*battle run: }"
    fired() {
      local n; n="$(sed -n "s/.*battle run: family weapon $1 shots \([0-9]*\) .*/\1/p" "$server_log" | tail -n 1)"
      [ "${n:-0}" -gt 0 ]
    }
    if [ "${game_mode:-}" != 9 ]; then
      carried_now="$(sed -n 's/.*families carried weapons \([^ ]*\) modules.*/\1/p' "$server_log" | tail -n 1)"
      has() { [[ ",$carried_now," == *",$1,"* ]]; }
      turreted=0
      for name in SingleShot MiniGun Artillery Sonic HomingMissile CruiseMissile ChaoticMissile MultiTargetMissile \
        Laser Lightning SkyRay Gravity Shredder; do
        has "$name" && turreted=1
      done
      # Only bots' weapons aim by their own AI: the players' cars are aimed by their drivers.
      if [ "${bots:-0}" -gt 0 ] && [ "$turreted" = 1 ] && [ "$(figure aiTargets "$actions")" -eq 0 ]; then
        echo "FAIL: the weapons' own AI took no target"; failed=1
      fi
      if has SwarmStrike && fired SwarmStrike && { [ "$(figure charges "$actions")" -eq 0 ] || [ "$(figure swarmSalvos "$actions")" -eq 0 ]; }; then
        echo "FAIL: the swarm strike fired without a charged salvo"; failed=1
      fi
      # A clip starts loading at its first shot and loads a round within seconds (the cannon's in 2 s).
      if [ "$(figure clipShots "$actions")" -ge 4 ] && [ "$(figure reloads "$actions")" -eq 0 ]; then
        echo "FAIL: the weapons fired $(figure clipShots "$actions") shots from their clips and no clip reloaded"; failed=1
      fi
      # The rotary guns' shells are the family's sum over every gun, and a gun's pauses cool it: the
      # overheats are shown, not held to a number of shells.
      rotary="$(sed -n "s/.*battle run: family weapon MiniGun shots \([0-9]*\) .*/\1/p" "$server_log" | tail -n 1)"
      if [ "${rotary:-0}" -gt 0 ]; then
        echo "   the rotary guns fired ${rotary} shells and overheated $(figure overheats "$actions") times"
      fi
      # Perk mechanics: a run of enemy hits moves a perk's stacks (the tally's perkStacks: three in a row
      # refund the perk cannon a shell, five the turret gun's bonus, three arm the rotating drum's heavy
      # shells); saws that hit did so by their blades' strikes.
      if [ "$(figure perkHits "$actions")" -ge 30 ] && [ "$(figure perkStacks "$actions")" -eq 0 ]; then
        echo "FAIL: the perk weapons took $(figure perkHits "$actions") hits and no perk stacked"; failed=1
      fi
      saw_hits="$(sed -n "s/.*battle run: family weapon Saw shots [0-9]* hits \([0-9]*\) .*/\1/p" "$server_log" | tail -n 1)"
      if [ "${saw_hits:-0}" -gt 0 ] && [ "$(figure sawStrikes "$actions")" -eq 0 ]; then
        echo "FAIL: the saws hit $saw_hits times and no blade struck"; failed=1
      fi
      # The ball lightning gun's balls fly 12 m apart, within their summed reach: pairs merge.
      if [ "$(figure balls "$actions")" -ge 10 ] && [ "$(figure ballMerges "$actions")" -eq 0 ]; then
        echo "FAIL: $(figure balls "$actions") ball lightnings flew and none merged"; failed=1
      fi
    fi
  fi
  # What the shots did: instant shots resolved and hit, shells that burst into sub-shots, spiral shots,
  # the spreading areas they left (the points they spread to, the ticks they dealt), harpoon ropes and
  # the ropes whose time ran out on an enemy. Held where the battle's cars carried the family that does
  # it and it fired (not in a race).
  shots="$(grep -h "battle run: shot actions " "$server_log" | tail -n 1 || true)"
  if [ -z "$shots" ]; then
    echo "FAIL: the server logged no shot actions"; failed=1
  else
    echo "-- ${shots#*battle run: }"
    shots_of() { sed -n "s/.*battle run: family weapon $1 shots \([0-9]*\) .*/\1/p" "$server_log" | tail -n 1; }
    if [ "${game_mode:-}" != 9 ]; then
      carried_now="$(sed -n 's/.*families carried weapons \([^ ]*\) modules.*/\1/p' "$server_log" | tail -n 1)"
      carries() { [[ ",$carried_now," == *",$1,"* ]]; }
      n="$(shots_of InstantShot)"
      if carries InstantShot && [ "${n:-0}" -gt 0 ] && [ "$(figure instantShots "$shots")" -eq 0 ]; then
        echo "FAIL: the instant-shot guns fired $n times and no instant shot was resolved"; failed=1
      fi
      # Misses fly their whole range and go off there: a flak cannon that fired ten shells burst some.
      n="$(shots_of SubShot)"
      if carries SubShot && [ "${n:-0}" -ge 10 ] && [ "$(figure subShots "$shots")" -eq 0 ]; then
        echo "FAIL: the flak cannons fired $n shells and none burst into sub-shots"; failed=1
      fi
      n="$(shots_of Spiral)"
      if carries Spiral && [ "${n:-0}" -gt 0 ] && [ "$(figure spirals "$shots")" -eq 0 ]; then
        echo "FAIL: the spiral guns fired $n times and no spiral shot flew"; failed=1
      fi
      # Every spiral and flak shell leaves a spreading area on the ground where it ends, and an area
      # spreads at once. The areas find ground only on the static geometry, which the other maps' clip
      # floors are not: the range (levels/maps/range) has a ground block of it amid its floor.
      if [ "$map" = range ] && [ "$(figure spirals "$shots")" -ge 5 ] &&
        { [ "$(figure spreadingAreas "$shots")" -eq 0 ] || [ "$(figure spreadPoints "$shots")" -eq 0 ]; }; then
        echo "FAIL: $(figure spirals "$shots") spiral shots flew and left no spreading area that spread"; failed=1
      fi
      # A harpoon that hits holds on by its rope.
      n="$(sed -n "s/.*battle run: family weapon Harpoon shots [0-9]* hits \([0-9]*\) .*/\1/p" "$server_log" | tail -n 1)"
      if carries Harpoon && [ "${n:-0}" -gt 0 ] && [ "$(figure ropes "$shots")" -eq 0 ]; then
        echo "FAIL: the harpoons hit $n times and no rope held on"; failed=1
      fi
    fi
  fi
fi
# ---- end of the weapon actions' block ----
# ---- the weapons' further reach (weapons engineer's block) ----
# Chaotic missiles that their launcher set on a path to a ground point (a swarm strike's salvos), shots that
# flew inside a shield of their own and the parts those shields paid damage to, the turrets a script
# aimed and the shots they fired on its orders, and the turrets that shots set down where they landed. A
# swarm strike that fired set its missiles on their paths; the range's arsenal (levels/maps/range/
# arsenal.lua) holds its shield cannons' flights and what they paid, and its scripted gun post's aims and
# shots.
if [ -n "$server_log" ]; then
  reach="$(grep -h "battle run: weapon reach " "$server_log" | tail -n 1 || true)"
  if [ -z "$reach" ]; then
    echo "FAIL: the server logged no weapon reach"; failed=1
  else
    echo "-- ${reach#*battle run: }"
    swarm="$(sed -n "s/.*battle run: family weapon SwarmStrike shots \([0-9]*\) .*/\1/p" "$server_log" | tail -n 1)"
    if [ "${game_mode:-}" != 9 ] && [ "${swarm:-0}" -gt 0 ] && [ "$(figure chaoticPaths "$reach")" -eq 0 ]; then
      echo "FAIL: the swarm strikes fired $swarm times and no chaotic missile flew a path to its ground point"; failed=1
    fi
    if [ "$gameplay" = range_arsenal ]; then
      if [ "$(figure shieldFlights "$reach")" -eq 0 ] || [ "$(figure shieldPays "$reach")" -eq 0 ]; then
        echo "FAIL: the arsenal's shield cannons flew $(figure shieldFlights "$reach") shielded shots that paid $(figure shieldPays "$reach") parts"; failed=1
      fi
      if [ "$(figure scriptAims "$reach")" -eq 0 ] || [ "$(figure scriptTurretShots "$reach")" -eq 0 ]; then
        echo "FAIL: the arsenal's script aimed its gun post $(figure scriptAims "$reach") times for $(figure scriptTurretShots "$reach") shots"; failed=1
      fi
    fi
  fi
fi
# ---- end of the weapons' further reach ----
# ---- the range's tension cannon, thrown mines and swarm (weapons engineer's block) ----
# The range deals every design of its bots' list: the tension cannon's pulls build tension and end in a
# shot let go or held past the full tension, the mine layer's mines go off (by their fuse or their time),
# and the swarm launcher's charged salvos rain on their ground points.
if [ -n "$server_log" ] && [ "$map" = range ] && [ "$gameplay" != range_arsenal ]; then
  range_weapons="$(grep -h "battle run: weapon actions " "$server_log" | tail -n 1 || true)"
  range_shots="$(grep -h "battle run: shot actions " "$server_log" | tail -n 1 || true)"
  range_figure() { sed -n "s/.* $2 \([0-9]*\).*/\1/p" <<<"$1"; }
  pulls="$(range_figure "$range_weapons" tensionPulls)"
  if [ "${pulls:-0}" -eq 0 ]; then
    echo "FAIL: no tension cannon on the range built up tension"; failed=1
  elif [ "$(( $(range_figure "$range_weapons" tensionShots) + $(range_figure "$range_weapons" overPulls) ))" -eq 0 ]; then
    echo "FAIL: the tension cannons pulled $pulls times and no pull ended in a shot"; failed=1
  fi
  if [ "$(( $(range_figure "$range_shots" thrownMineFuses) + $(range_figure "$range_shots" thrownMineExpiries) ))" -eq 0 ]; then
    echo "FAIL: no mine the range's mine layers threw went off"; failed=1
  fi
  if [ "$(range_figure "$range_weapons" swarmSalvos)" -eq 0 ]; then
    echo "FAIL: no swarm salvo on the range found its ground points"; failed=1
  fi
  # The tension shells' blasts mark the surfaces their rays meet, on the clients that see them (shown:
  # the rays find the range's ground block, not its clip floor).
  for name in client1 client2; do
    log="$(log_of "$name")"
    [ -n "$log" ] || continue
    lit="$(grep -h "battle run: client shot presentation " "$log" | tail -n 1 || true)"
    echo "-- $name shot presentation: ${lit#*battle run: client shot presentation }"
  done
fi
# ---- end of the range's block ----
# ---- the maps' ground (floor block) ----
# A map whose floor is a prop (its props.mxml) places it with its body; on the range the mine layers'
# thrown mines come to lie on that ground, beyond the block in its middle.
if [ -n "$server_log" ] && [ -f "$data/levels/maps/$map/props.mxml" ]; then
  ground="$(grep -h "battle run: ground " "$server_log" | tail -n 1 || true)"
  echo "-- ground: ${ground#*battle run: ground }"
  if [ "$(figure propBodies "$ground")" = "" ] || [ "$(figure propBodies "$ground")" -eq 0 ]; then
    echo "FAIL: the map's props (levels/maps/$map/props.mxml) were placed without a body: no floor"; failed=1
  fi
  if [ "$map" = range ] && [ "$(figure minesOnLevelGround "$ground")" -eq 0 ]; then
    echo "FAIL: no mine the range's mine layers threw came to lie on its ground"; failed=1
  fi
fi
# ---- end of the ground's block ----
# ---- the range's blast lights and guided shots (the light presets' block) ----
# The clients load the light presets (assets/lights.mxml) and light a flash at each tension shell's blast
# they see: no light may miss its preset, and the clients together must have lit some.
if [ -n "$server_log" ] && [ "$map" = range ] && [ "$gameplay" != range_arsenal ]; then
  lit_total=0
  for name in client1 client2; do
    log="$(log_of "$name")"
    [ -n "$log" ] || continue
    if grep -q "light preset with id '.*' not found" "$log"; then
      echo "FAIL: a light on $name found no light preset"; failed=1
    fi
    n="$(sed -n "s/.*battle run: client shot presentation blastLights \([0-9]*\).*/\1/p" "$log" | tail -n 1)"
    lit_total=$(( lit_total + ${n:-0} ))
  done
  echo "-- blast lights lit on the clients: $lit_total"
  if [ "$lit_total" -eq 0 ]; then
    echo "FAIL: no client lit a blast light on the range"; failed=1
  fi
  # The guided car's launcher lays its laser from its gun's "fx1" bone and its missiles fly along it.
  guided="$(grep -h "battle run: guided shots " "$server_log" | tail -n 1 || true)"
  echo "-- guided shots: ${guided#*battle run: guided shots }"
  guided_missiles="$(sed -n "s/.* laserMissiles \([0-9]*\).*/\1/p" <<<"$guided")"
  guided_steers="$(sed -n "s/.* laserSteers \([0-9]*\).*/\1/p" <<<"$guided")"
  if [ "${guided_missiles:-0}" -eq 0 ] || [ "${guided_steers:-0}" -eq 0 ]; then
    echo "FAIL: no guided missile on the range flew along its launcher's laser"; failed=1
  fi
fi
# ---- end of the light presets' block ----
# Homing missiles fired in any battle must leave with a target to home on (a missile whose launcher
# cannot find it flies straight).
if [ -n "$server_log" ]; then
  homing_shots="$(sed -n 's/.*family weapon HomingMissile shots \([0-9]*\).*/\1/p' "$server_log" | tail -n 1)"
  homing_targets="$(grep -h "battle run: guided shots " "$server_log" | tail -n 1 | sed -n 's/.* homingTargets \([0-9]*\).*/\1/p')"
  if [ "${homing_shots:-0}" -gt 0 ]; then
    echo "-- homing missiles: shots $homing_shots, launched with a target ${homing_targets:-0}"
    if [ "${homing_targets:-0}" -eq 0 ]; then
      echo "FAIL: homing missiles were fired and none left with a target"; failed=1
    fi
  fi
fi
# ---- the mines' actions (the second weapons engineer's block) ----
# The range (levels/maps/range) lays ten land mines of the mobs' side on its floor, where the battle's
# cars drive (and the bots may shoot them): some fuse must fire, and a fired mine goes off with a blast
# or as a dud.
if [ -n "$server_log" ] && [ "$map" = range ]; then
  mines="$(grep -h "battle run: shot actions " "$server_log" | tail -n 1 || true)"
  if [ -z "$mines" ] || [ "$(figure landMineFuses "$mines")" -eq 0 ]; then
    echo "FAIL: no land mine on the range was set off"; failed=1
  elif [ "$(( $(figure landMineBlasts "$mines") + $(figure landMineDuds "$mines") ))" -eq 0 ]; then
    echo "FAIL: $(figure landMineFuses "$mines") land mines were set off and none went off"; failed=1
  fi
fi
# The mine car's mines, where it was dealt and threw them: lure mines draw bots to them, mines that go off
# in stages let out their next stage, and sticking mines stick bombs on the cars they reach.
if [ -n "$server_log" ]; then
  mines="$(grep -h "battle run: shot actions " "$server_log" | tail -n 1 || true)"
  if [ -n "$mines" ]; then
    if [ "$(figure lureMines "$mines")" -ge 10 ] && [ "$(figure mineLures "$mines")" -eq 0 ]; then
      echo "FAIL: $(figure lureMines "$mines") lure mines flew and drew no bot"; failed=1
    fi
    # Many are shot down first (they draw the bots' fire): a stage follows one in six or so.
    if [ "$(figure stagedMines "$mines")" -ge 30 ] && [ "$(figure mineStages "$mines")" -eq 0 ]; then
      echo "FAIL: $(figure stagedMines "$mines") mines that go off in stages flew and none let out its next stage"; failed=1
    fi
    if [ "$(figure stickMines "$mines")" -ge 20 ] && [ "$(figure mineStickyBombs "$mines")" -eq 0 ]; then
      echo "FAIL: $(figure stickMines "$mines") sticking mines flew and none stuck a bomb on a car"; failed=1
    fi
  fi
fi
# ---- end of the mines' actions ----
# ---- the weapons' paths: barrel bursts, replicated mines and ejected cases (third weapons engineer's block) ----
# Charges that ended without a burst, the shrapnel and cumulative blasts (shown), sticky bombs' periodic
# hits and bombs shot down (shown), and over-pulled tension charges that blew up in the barrel (the range's
# tension car carries the barrel-burst cannon beside its tension cannon: where the pulls went on past the
# full tension, some blew up); the physic mines and spiral shots each client followed from their net
# states; the
# cases each client's own guns ejected (shown: a case is thrown only within 20 m of an active camera).
if [ -n "$server_log" ]; then
  paths="$(grep -h "battle run: weapon paths " "$server_log" | tail -n 1 || true)"
  if [ -z "$paths" ]; then
    echo "FAIL: the server logged no weapon paths"; failed=1
  else
    echo "-- ${paths#*battle run: }"
    pulled="$(grep -h "battle run: weapon actions " "$server_log" | tail -n 1 || true)"
    if [ "$map" = range ] && [ "$gameplay" != range_arsenal ] && [ "$(figure overPulls "$pulled")" -ge 10 ] &&
      [ "$(figure barrelBursts "$paths")" -eq 0 ]; then
      echo "FAIL: $(figure overPulls "$pulled") tension pulls went on past the full tension and none blew up in a barrel"; failed=1
    fi
    # The split cannon beside it lets out a bomblet from its shells 25 m out, which bursts with shrapnel.
    if [ "$map" = range ] && [ "$gameplay" != range_arsenal ] && [ "$(figure tensionPulls "$pulled")" -ge 10 ] &&
      { [ "$(figure shotDeploys "$paths")" -eq 0 ] || [ "$(figure shrapnelBlasts "$paths")" -eq 0 ]; }; then
      echo "FAIL: the split cannons' shells let out $(figure shotDeploys "$paths") bomblets and $(figure shrapnelBlasts "$paths") burst with shrapnel"; failed=1
    fi
  fi
  thrown="$(grep -h "battle run: shot actions " "$server_log" | tail -n 1 || true)"
  mine_states=0
  spiral_states=0
  for name in client1 client2; do
    log="$(log_of "$name")"
    [ -n "$log" ] || continue
    line="$(grep -h "battle run: client mines " "$log" | tail -n 1 || true)"
    echo "-- $name ${line#*battle run: client }"
    n="$(figure netStates "$line")"
    mine_states=$(( mine_states + ${n:-0} ))
    line="$(grep -h "battle run: client shells " "$log" | tail -n 1 || true)"
    echo "-- $name ${line#*battle run: client }"
    line="$(grep -h "battle run: client spirals " "$log" | tail -n 1 || true)"
    echo "-- $name ${line#*battle run: client }"
    n="$(figure netStates "$line")"
    spiral_states=$(( spiral_states + ${n:-0} ))
    line="$(grep -h "battle run: client deploys " "$log" | tail -n 1 || true)"
    echo "-- $name ${line#*battle run: client }"
  done
  lure="$(figure lureMines "$thrown")"
  stick="$(figure stickMines "$thrown")"
  if [ "$(( ${lure:-0} + ${stick:-0} ))" -ge 10 ] && [ "$mine_states" -eq 0 ]; then
    echo "FAIL: $(( ${lure:-0} + ${stick:-0} )) physic mines flew and no client took a net state of one"; failed=1
  fi
  spirals="$(figure spirals "$thrown")"
  if [ "${spirals:-0}" -ge 5 ] && [ "$spiral_states" -eq 0 ]; then
    echo "FAIL: ${spirals:-0} spiral shots flew and no client took a net state of one"; failed=1
  fi
fi
# ---- end of the weapons' paths ----

# ---- the rotor cars' flight (module cars' block) ----
# The bots' rotor cars and their seconds in the air: where a battle's bots drove one, it must have flown
# (a rotor car that stands on the ground never reached the map's flight volume).
if [ -n "$server_log" ]; then
  flight="$(grep -h "battle run: rotor bots " "$server_log" | tail -n 1 || true)"
  if [ -n "$flight" ]; then
    echo "-- ${flight#*battle run: }"
    read -r rotor_bots rotor_flight < <(sed -n 's/.*rotor bots \([0-9]*\) flight \([0-9.]*\) s.*/\1 \2/p' <<<"$flight")
    if [ "${rotor_bots:-0}" -gt 0 ] && awk -v f="${rotor_flight:-0}" 'BEGIN { exit !(f <= 0) }'; then
      echo "FAIL: $rotor_bots bots drove a rotor car and none of them flew"; failed=1
    fi
  fi
fi
# ---- end of the rotor cars' block ----
# ---- the module effects (module cars' block) ----
# What the modules did once in action (drones launched and their shots, domes raised and the shots they
# stopped, units deployed, turret shots, ropes tied and broken, stealth entered and found, pole beam
# hits, spells, sonic blasts, magnet pulls, linked couplers). In the module cars' own battle every effect
# its cars are made to show must have happened.
if [ -n "$server_log" ]; then
  effects="$(grep -h "battle run: module effects " "$server_log" | tail -n 1 || true)"
  if [ -z "$effects" ]; then
    echo "FAIL: the server logged no module effects"; failed=1
  else
    echo "-- ${effects#*battle run: }"
    if [ "$gameplay" = "arena_modules" ]; then
      for effect in dronesLaunched droneShots domesRaised shotsStopped unitsDeployed turretShots ropesAttached \
        stealthEntered stealthDetected; do
        n="$(sed -n "s/.* $effect \([0-9]*\).*/\1/p" <<<"$effects")"
        if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the module cars' battle shows no $effect"; failed=1; fi
      done
    fi
    # The trains' battle couples a wagon behind each engine car.
    if [ "$gameplay" = "arena_trains" ]; then
      n="$(sed -n "s/.* jointsLinked \([0-9]*\).*/\1/p" <<<"$effects")"
      if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the trains' battle coupled no wagon"; failed=1; fi
    fi
    # In the poles' battle both clients take the poles' state and links with the poles' records.
    if [ "$gameplay" = "arena_poles" ]; then
      n="$(sed -n "s/.* unitsDeployed \([0-9]*\).*/\1/p" <<<"$effects")"
      if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the poles' battle deployed no unit"; failed=1; fi
      # The sentry cars' escort drones circle the car that set them out.
      n="$(sed -n "s/.* dronesCircling \([0-9]*\).*/\1/p" <<<"$effects")"
      if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the poles' battle shows no drone circling its car"; failed=1; fi
      for name in client1 client2; do
        log="$(log_of "$name")"
        [ -n "$log" ] || continue
        got="$(sed -n "s/.*battle run: client module poles read \([0-9]*\).*/\1/p" "$log" | tail -n 1)"
        echo "   $name read ${got:-0} pole records"
        if [ "${got:-0}" -eq 0 ]; then echo "FAIL: $name read no pole record"; failed=1; fi
      done
    fi
    # In the magnets' battle the magnet cars' fields pull the arena's scrap crates and throw them, the
    # anvil cars lock their turrets onto enemies, turrets that go up in a blast at their end, and set out
    # wingman bot cars, and the shade cars' shots and overdrive (a maintained aura) end their stealth;
    # the catches are shown.
    if [ "$gameplay" = "arena_magnets" ]; then
      for effect in magnetPulls magnetPushes locksCommitted turretBlasts stealthBroken maintainedAurasEnded \
        botCarsDeployed; do
        n="$(sed -n "s/.* $effect \([0-9]*\).*/\1/p" <<<"$effects")"
        if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the magnets' battle shows no $effect"; failed=1; fi
      done
    fi
    # In the poles' battle the fence cars' domes draw their beams; in the module cars' battle client1's
    # pressed booster pushes.
    if [ "$gameplay" = "arena_poles" ]; then
      n="$(sed -n "s/.* shieldBeams \([0-9]*\).*/\1/p" <<<"$effects")"
      if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the poles' battle shows no shieldBeams"; failed=1; fi
    fi
    if [ "$gameplay" = "arena_modules" ]; then
      n="$(sed -n "s/.* boostsFired \([0-9]*\).*/\1/p" <<<"$effects")"
      if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the module cars' battle shows no boostsFired"; failed=1; fi
    fi
    # The trains' engine cars let their wagons go 10 s after coupling (the arena's level script).
    if [ "$gameplay" = "arena_trains" ]; then
      n="$(sed -n "s/.* jointsUnlinked \([0-9]*\).*/\1/p" <<<"$effects")"
      if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the trains' battle let no wagon go"; failed=1; fi
    fi
  fi
fi
# ---- end of the module effects' block ----
# ---- the shields' scores ----
# The scores the rules gave, by reason, from the server's combat log. In the module cars' battle the
# domes score for their players: domes that stopped five shots or more and gave no "SHIELD" score fail.
if [ -n "$server_log" ]; then
  score_log="$(dirname "$server_log")/combat.log"
  if [ -f "$score_log" ]; then
    by_reason="$(sed -n 's/.*Score:.*Got: *\([0-9]*\),.*reason: \([A-Z_]*\).*/\2 \1/p' "$score_log" |
      sort |
      awk '!($1 in n) {order[++k] = $1} {n[$1]++; p[$1] += $2} END {for (i = 1; i <= k; i++) printf " %s %d/%d", order[i], n[order[i]], p[order[i]]}')"
    echo "-- scores (reason lines/points):${by_reason:- none}"
    if [ "$gameplay" = "arena_modules" ]; then
      stopped="$(grep -h "battle run: module effects " "$server_log" | tail -n 1 | sed -n 's/.* shotsStopped \([0-9]*\).*/\1/p' || true)"
      shield_lines="$(grep -c "Score:.*reason: SHIELD" "$score_log" || true)"
      if [ "${stopped:-0}" -ge 5 ] && [ "${shield_lines:-0}" -eq 0 ]; then
        echo "FAIL: the domes stopped ${stopped} shots and gave their players no SHIELD score"; failed=1
      fi
    fi
  fi
fi
# ---- end of the shields' scores ----
# ---- the physics skills' battle (the car skills' block) ----
# In arena_skills the hopping buggies' ram drives and hopping wheels act (a modifiers phase reached and
# eased out again, a hop raised and ended), and client1's hopping wheels and wheeling legs switch.
if [ -n "$server_log" ] && [ "$gameplay" = "arena_skills" ]; then
  effects="$(grep -h "battle run: module effects " "$server_log" | tail -n 1 || true)"
  for effect in modifiersApplied modifiersCleared hopsStarted hopsEnded wheelToggles legSwitches; do
    n="$(sed -n "s/.* $effect \([0-9]*\).*/\1/p" <<<"$effects")"
    if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the physics skills' battle shows no $effect"; failed=1; fi
  done
fi
# ---- end of the physics skills' battle ----

# ---- the cars' own parts (the car parts engineer's block) ----
# The server's tally of what the cars' parts did: per kind (fireworks, activated decorations, staged and
# cabin perks, nested cars, death blasts, ...) how many the battle carried and how often the kind acted
# (for nested cars and death blasts: the deaths that asked for one). Each line as it stands; on the arena
# maps, whose battles are fought from the start, a check that every kind carried acted (elsewhere a bot
# may spend the battle on the mode's errands).
if [ -n "$server_log" ]; then
  parts_lines="$(grep -h "battle run: car parts " "$server_log" || true)"
  if [ -z "$parts_lines" ]; then
    echo "FAIL: the server logged no tally of the cars' parts"; failed=1
  else
    summary="$(sed -n 's/.*battle run: car parts \([A-Za-z]*\) carried \([0-9]*\) acted \([0-9]*\).*/\1 \2\/\3/p' <<<"$parts_lines" | tr '\n' ' ')"
    echo "-- car parts (kind carried/acted): $summary"
    if [ "${map#arena}" != "$map" ]; then
      while read -r kind carried acted; do
        if [ "${carried:-0}" -gt 0 ] && [ "${acted:-0}" -eq 0 ]; then
          echo "FAIL: the car parts' kind $kind was carried ($carried) but never acted"; failed=1
        fi
      done < <(sed -n 's/.*battle run: car parts \([A-Za-z]*\) carried \([0-9]*\) acted \([0-9]*\).*/\1 \2 \3/p' <<<"$parts_lines")
    fi
  fi
fi
# ---- end of the car parts block ----

# ---- quests (the quests engineer's block) ----
# The server's quest observer at the battle's end: the definitions loaded, the players holding active
# quests, those quests, the ones that gained progress and the ones completed. Both clients bring quest
# lists, so a battle whose mode their quests name must show both players and progress.
if [ -n "$server_log" ]; then
  quest_line="$(grep -h "battle run: quests defined " "$server_log" | tail -n 1 || true)"
  if [ -z "$quest_line" ]; then
    echo "FAIL: the server logged no quest tally"; failed=1
  else
    read -r q_defined q_players q_active q_advanced q_completed < <(sed -n 's/.*quests defined \([0-9]*\) players \([0-9]*\) active \([0-9]*\) advanced \([0-9]*\) completed \([0-9]*\).*/\1 \2 \3 \4 \5/p' <<<"$quest_line")
    echo "-- quests defined ${q_defined:-0} players ${q_players:-0} active ${q_active:-0} advanced ${q_advanced:-0} completed ${q_completed:-0}"
    if [ "${q_defined:-0}" -eq 0 ]; then echo "FAIL: no quest definitions were loaded"; failed=1; fi
    if [ "${q_active:-0}" -gt 0 ] && [ "${q_advanced:-0}" -eq 0 ]; then
      echo "FAIL: the players held $q_active quests and none advanced"; failed=1
    fi
    if [ -n "$bots" ] && [ -z "$gameplay" ] && { [ "${q_players:-0}" -lt 2 ] || [ "${q_advanced:-0}" -eq 0 ]; }; then
      echo "FAIL: the bots' battle shows no quests of both players advancing"; failed=1
    fi
  fi
  # The cars that entered and left the level's locations; the mission's location round its depot must
  # have seen cars come and go.
  read -r l_entries l_leaves < <(sed -n 's/.*battle run: locations carEntries \([0-9]*\) carLeaves \([0-9]*\).*/\1 \2/p' "$server_log" | tail -n 1)
  echo "-- locations carEntries ${l_entries:-0} carLeaves ${l_leaves:-0}"
  if [ "$map" = "mission" ] && { [ "${l_entries:-0}" -eq 0 ] || [ "${l_leaves:-0}" -eq 0 ]; }; then
    echo "FAIL: no car entered and left the mission's depot area"; failed=1
  fi
fi
# ---- end of the quests block ----

# ---- the cars' repair (the repair engineer's block) ----
# A car whose design carries a repair module has the repair block; its driver starts a repair with the
# use key when the car is worn (bots never do: the clients' scripted drivers are the battle's players).
# The repairs begun (the tally's "repair" kind; "from its kit" for those the use key started), ended and
# the parts they put back, from the server's log, and each driver's use-key presses for a repair and the
# repairs it saw begin, from the clients' logs. On the arena maps a battle that held such a car must have
# seen it begin a repair, paid from its kit; a driver that saw a repair begin must have paid for it there
# too, and one that pressed the key a few times for a repair must have seen one begin.
if [ -n "$server_log" ]; then
  repair_line="$(grep -h "battle run: car parts repair " "$server_log" | tail -n 1 || true)"
  read -r repair_cars repair_started < <(sed -n 's/.*car parts repair carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p' <<<"$repair_line") || true
  repair_by_use="$(grep -c ": repair begun from its kit, " "$server_log" || true)"
  repair_ended="$(grep -c ": repair ended (" "$server_log" || true)"
  repair_parts="$(grep -c ": repair put back part " "$server_log" || true)"
  repair_presses=0
  repair_seen=0
  for name in client1 client2; do
    rlog="$(log_of "$name")"
    [ -n "$rlog" ] || continue
    read -r r_pressed r_seen < <(sed -n 's/.*battle run: client driver .* repairPresses \([0-9]*\) repairsBegun \([0-9]*\).*/\1 \2/p' "$rlog" | tail -n 1) || true
    repair_presses=$(( repair_presses + ${r_pressed:-0} ))
    repair_seen=$(( repair_seen + ${r_seen:-0} ))
    if [ "${r_pressed:-0}" -ge 3 ] && [ "${r_seen:-0}" -eq 0 ]; then
      echo "FAIL: $name pressed the use key ${r_pressed} times for a repair and never saw one begin"; failed=1
    fi
  done
  echo "-- repair: cars ${repair_cars:-0} started ${repair_started:-0} byUseKey ${repair_by_use:-0} ended ${repair_ended:-0} partsPutBack ${repair_parts:-0} driverPresses ${repair_presses} driverSawBegun ${repair_seen}"
  if [ "${map#arena}" != "$map" ] && [ "${repair_cars:-0}" -gt 0 ] && [ "${repair_by_use:-0}" -eq 0 ]; then
    echo "FAIL: ${repair_cars} cars had the repair block and none began a repair with its kit (${repair_started:-0} begun)"; failed=1
  fi
  if [ "${repair_seen}" -gt "${repair_by_use:-0}" ]; then
    echo "FAIL: the drivers saw ${repair_seen} repairs begin and the server began ${repair_by_use:-0} with a kit"; failed=1
  fi
fi
# ---- end of the repair block ----

# ---- the cars' own battle (the car engineer's block) ----
# arena_carparts is the battle that shows the cars' own parts: each of its designs carries a kind of
# the tally, so every kind but the staged perks must be carried and must act, the two that a death sets
# off (nested cars, death blasts) as soon as a death asked for them.
if [ -n "$server_log" ] && [ "$gameplay" = "arena_carparts" ]; then
  for kind in fireworks activeDecor cabinPerk legs repair perkExplode auraMovement nestedCar deathBlast damageCounter blower leviathanCore quickMsg hero; do
    read -r k_carried k_acted < <(sed -n "s/.*battle run: car parts $kind carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
    case "$kind" in
      nestedCar|deathBlast) ;;
      *) if [ "${k_carried:-0}" -eq 0 ]; then echo "FAIL: the cars' own battle carried no $kind"; failed=1; fi ;;
    esac
    if [ "${k_carried:-0}" -gt 0 ] && [ "${k_acted:-0}" -eq 0 ]; then
      echo "FAIL: the cars' own battle carried $kind ($k_carried) and it never acted"; failed=1
    fi
  done
  echo "-- car parts' own battle: perk explosions $(grep -c ': perk explosion, ' "$server_log" || true)"
fi
# The rotor cars' battle (arena_rotors) is the one that shows the helicopters' propellers: its bots must
# have driven rotor cars (the flight check above then sees them fly).
if [ -n "$server_log" ] && [ "$gameplay" = "arena_rotors" ]; then
  read -r r_bots _ < <(sed -n 's/.*battle run: rotor bots \([0-9]*\) flight \([0-9.]*\) s.*/\1 \2/p' "$server_log" | tail -n 1) || true
  if [ "${r_bots:-0}" -eq 0 ]; then echo "FAIL: the rotor cars' battle drove no rotor car"; failed=1; fi
fi
# ---- end of the cars' own battle block ----
# ---- the plated parts (the second car parts engineer's block) ----
# The cars' own battle carries plate racks (parts made of sub-parts): one must lose a plate to the hits.
if [ -n "$server_log" ] && [ "$gameplay" = "arena_carparts" ]; then
  read -r mp_carried mp_acted < <(sed -n "s/.*battle run: car parts multiPart carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
  if [ "${mp_carried:-0}" -eq 0 ]; then echo "FAIL: the cars' own battle carried no part made of sub-parts"; failed=1; fi
  if [ "${mp_acted:-0}" -eq 0 ]; then echo "FAIL: no part made of sub-parts lost a sub-part to a hit"; failed=1; fi
fi
# ---- end of the plated parts block ----
# ---- the cabins' battle (the perks and sockets engineer's block) ----
# arena_cabins shows the cabin perks and the part lamps: its seven designs each carry a cabin perk, three of
# them lamps; the arena's script equips each racer with a lamp in its first brawl slot, and each guard's
# design mounts a lamp in the weapon socket of its socket rack; the racer's rear wheels wear hubcaps
# (covers, the tally's partCover: the hubcaps shown and their headlight glows made). The lamps' lights
# and effects made (the tally's partLights) and the first action of each perk, by name: the addict's
# cooling weapons, the racer's drive charge and the gauge wheels' staged perk must act; the furnace's blaze, the cooler's heat reset, the parasite's feeding on wrecks, the guard's
# stacks and the caster's spell wait on the fight (enemies near for long, a hot gun, a wreck ahead, a hit on
# the body) and are shown.
if [ -n "$server_log" ] && [ "$gameplay" = "arena_cabins" ]; then
  read -r pl_carried pl_acted < <(sed -n "s/.*battle run: car parts partLights carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
  cabin_summary=""
  for perk in CabinAddict CabinRacer CabinGauge CabinFurnace CabinCooler CabinParasite CabinGuard CabinCaster; do
    n="$(grep -c "perk '$perk' acted" "$server_log" || true)"
    cabin_summary="$cabin_summary $perk ${n:-0}"
    case "$perk" in
      CabinAddict|CabinRacer|CabinGauge)
        if [ "${n:-0}" -eq 0 ]; then echo "FAIL: the cabins' battle never saw the perk $perk act"; failed=1; fi ;;
    esac
  done
  brawl_lamps="$(grep -c "Car::EquipBrawlCarPart. player's .* to 'CabinBrawlLamp'" "$server_log" || true)"
  socket_lamps="$(grep -c "Car::EquipCarPart. player's .* carPart placed 'CabinStopLamp'" "$server_log" || true)"
  read -r pc_carried pc_acted < <(sed -n "s/.*battle run: car parts partCover carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
  echo "-- cabins' battle: hubcaps ${pc_carried:-0} hubcapLights ${pc_acted:-0}"
  if [ "${pc_carried:-0}" -eq 0 ]; then echo "FAIL: no racer's wheel showed its hubcap"; failed=1; fi
  echo "-- cabins' battle: lamps ${pl_carried:-0} lightsMade ${pl_acted:-0} brawlLamps ${brawl_lamps:-0} socketLamps ${socket_lamps:-0} perks acted:$cabin_summary"
  if [ "${socket_lamps:-0}" -eq 0 ]; then echo "FAIL: no guard's socket rack was fitted with its lamp"; failed=1; fi
  if [ "${brawl_lamps:-0}" -eq 0 ]; then echo "FAIL: the arena's script equipped no racer with its brawl lamp"; failed=1; fi
  if [ "${pl_carried:-0}" -eq 0 ] || [ "${pl_acted:-0}" -eq 0 ]; then
    echo "FAIL: the cabins' battle carried ${pl_carried:-0} lamps and made ${pl_acted:-0} of their lights"; failed=1
  fi
fi
# ---- end of the cabins' battle block ----

# ---- replay record and playback (the perks and replays engineer's block) ----
# --replay SECONDS: the server records the battle (sv_forceReplayRecord) and the level's stop saves the
# file in the server's replays folder; then the program runs once more as a headless client with no
# server, plays the file back (the console command replay_play, a second after start-up) for SECONDS
# of game time and quits. The playback must end with 0, start, and show the recorded cars moving: at
# least two cars of the file went more than a metre (the client's closing line of the playback).
if [ -n "${replay:-}" ]; then
  replay_file="$(find "$run/server/user/replays" -name '*.qzreplay' 2>/dev/null | head -n 1)"
  if [ -z "$replay_file" ]; then
    echo "FAIL: the server saved no replay"; failed=1
  else
    dir="$(make_folder playback)"
    # Halfway through, the viewer winds back to a quarter of the way (replay_seek): the playback jumps
    # to the keyframe before it and plays on from there. Then he takes the replay camera (cam_mode 4),
    # flies it forward for two seconds (the camera keys' command) and goes back to the game camera.
    seek_to=$(( replay / 4 ))
    # At least 6 s in: the keyframe before it is then one written after the cars took their slots (the
    # first is written as the level starts, before any car is there).
    [ "$seek_to" -ge 6 ] || seek_to=6
    printf 'wait 30\nreplay_play %s\nwait %d\nreplay_seek %d\nreplay_archive\nset cam_mode 4\n+cam_moveForward\nwait 60\n-cam_moveForward\nset cam_mode 0\nwait %d\nquit\n' \
      "$replay_file" "$(( replay * 15 ))" "$seek_to" "$(( replay * 15 ))" >>"$dir/config.cfg"
    set +e
    ( cd "$dir" && DURNVALE_USER_DIR="$dir/user" exec timeout "$(( replay + 120 ))" "$exe" -multiCopies >"$dir/out.txt" 2>&1 )
    code=$?
    set -e
    log="$(log_of playback)"
    echo "-- playback of ${replay_file##*/} ($(wc -c <"$replay_file") bytes): exit code $code, log ${log:-none}"
    played="$(grep -h "ReplayManager::StopPlay(): played" "$log" 2>/dev/null | tail -n 1 || true)"
    [ -z "$played" ] || echo "   played$(sed 's/.*StopPlay(): played .* to / to /' <<<"$played")"
    playback_errors="$(grep -c '^\[ERROR\]\|^\[FATAL\]' "$log" 2>/dev/null || true)"
    echo "   ${playback_errors:-0} ERROR or FATAL lines"
    if [ "${playback_errors:-0}" != 0 ]; then echo "FAIL: the playback logged ERROR or FATAL lines"; failed=1; fi
    moved="$(sed -n 's/.* moved over 1 m \([0-9]*\),.*/\1/p' <<<"$played")"
    if [ "$code" != 0 ]; then echo "FAIL: the playback exited with $code"; failed=1; fi
    if [ -z "$log" ] || ! grep -q "ReplayManager::StartPlay(): start replay" "$log"; then
      echo "FAIL: the playback did not start"; failed=1
    elif [ "${moved:-0}" -lt 2 ]; then
      echo "FAIL: the playback showed ${moved:-0} cars moving"; failed=1
    fi
    # The seek: it landed on the position asked for, through a keyframe at most 5 s before it (one is
    # written at least every five seconds), the battle's entities went and came again from the keyframe
    # (the cars driving at the seek's start among them), and the playback went on past it.
    sought="$(grep -h "ReplayManager::Seek(): from" "$log" 2>/dev/null | tail -n 1 || true)"
    read -r s_from s_to s_key <<<"$(sed -n 's/.*Seek(): from \([0-9.]*\) s to \([0-9.]*\) s through the keyframe at \([0-9.]*\) s.*/\1 \2 \3/p' <<<"$sought")"
    s_removed="$(sed -n 's/.* entities removed \([0-9]*\),.*/\1/p' <<<"$sought")"
    s_end="$(sed -n 's/.*StopPlay(): played .* to \([0-9.]*\) s of .*/\1/p' <<<"$played")"
    if [ -n "$sought" ]; then
      echo "   seek: from $s_from s to $s_to s through the keyframe at $s_key s, played on to ${s_end:-?} s;${sought#*;}"
    fi
    if [ -z "$sought" ]; then
      echo "FAIL: the playback made no seek"; failed=1
    elif ! awk -v to="$s_to" -v key="$s_key" -v want="$seek_to" -v from="$s_from" -v end="${s_end:-0}" \
        'BEGIN { exit !(to == want && key <= to && to - key <= 5.1 && from > to && end > to) }'; then
      echo "FAIL: the seek to $seek_to s went to ${s_to:-?} s through the keyframe at ${s_key:-?} s (from ${s_from:-?} s, played on to ${s_end:-?} s)"; failed=1
    elif [ "${s_removed:-0}" -lt 2 ]; then
      echo "FAIL: the seek removed ${s_removed:-0} of the battle's entities (the cars at least go and come again)"; failed=1
    fi
    # The replay camera flew: it rendered frames in its mode and went some metres (cam_speed is 10 m/s).
    flown="$(grep -h "GameApp: camera mode 4 left for mode 0 after" "$log" 2>/dev/null | tail -n 1 || true)"
    read -r f_frames f_metres <<<"$(sed -n 's/.* after \([0-9]*\) frames, \([0-9.]*\) m from .*/\1 \2/p' <<<"$flown")"
    echo "   replay camera: ${f_frames:-no} frames, ${f_metres:-0} m flown"
    if [ -z "$flown" ] || ! grep -q "(replay playing)" <<<"$flown"; then
      echo "FAIL: the viewer's replay camera was not taken while the replay played"; failed=1
    elif ! awk -v m="${f_metres:-0}" 'BEGIN { exit !(m >= 5) }'; then
      echo "FAIL: the replay camera flew ${f_metres:-0} m in ${f_frames:-0} frames with the forward key held"; failed=1
    fi
    # The keyframes carried each player slot's entity and the entities' component sections: the
    # server's recording wrote them, and the playback's seek gave the slots their cars again and read the
    # sections back (the components with data in them are the perk machines', on the designs that carry
    # perks: counted, not required).
    rec="$(grep -h "ReplayManager::StopRecording: keyframe player slots" "$(log_of server)" 2>/dev/null | tail -n 1 || true)"
    read -r r_slots r_sections r_components <<<"$(sed -n 's/.*slots recorded \([0-9]*\), component sections written \([0-9]*\) with \([0-9]*\) .*/\1 \2 \3/p' <<<"$rec")"
    res="$(grep -h "ReplayManager::StopPlay(): keyframe player slots" "$log" 2>/dev/null | tail -n 1 || true)"
    read -r p_slots p_found p_sections p_components <<<"$(sed -n 's/.*slots restored \([0-9]*\) (\([0-9]*\) found their entity), component sections read \([0-9]*\) with \([0-9]*\) .*/\1 \2 \3 \4/p' <<<"$res")"
    echo "   slots and components: recorded slots ${r_slots:-0} sections ${r_sections:-0} components ${r_components:-0}; restored slots ${p_slots:-0} found ${p_found:-0} sections ${p_sections:-0} components ${p_components:-0}"
    if [ "${r_slots:-0}" -lt 2 ] || [ "${r_sections:-0}" -lt 1 ]; then
      echo "FAIL: the recording carried ${r_slots:-0} slot entities and ${r_sections:-0} component sections"; failed=1
    elif [ "${p_found:-0}" -lt 2 ] || [ "${p_sections:-0}" -lt 1 ]; then
      echo "FAIL: the playback restored ${p_found:-0} slots to their entity and read ${p_sections:-0} component sections"; failed=1
    fi
    # After the seek the viewer keeps the battle (replay_archive): a zip of the replay in his replays folder.
    archive="$(find "$dir/user/replays" -name '*.zip' -size +0 2>/dev/null | head -n 1)"
    if [ -n "$archive" ]; then
      echo "   archive: ${archive##*/} ($(wc -c <"$archive") bytes)"
    else
      echo "FAIL: the viewer's replay_archive wrote no archive"; failed=1
    fi
  fi
fi
# ---- end of the replay block ----

# ---- characters on foot (the characters' block) ----
# The server's figures of the characters on foot: spawned, whose behaviour tree ran (and its frames),
# who walked a metre or more (and the ground covered), their shots and the shots that hit, the hits
# they took and their deaths. A map with characters (its scene places a definition of class DvCharacter,
# or the battle spawned some) fails when none ran its tree or none walked.
if [ -n "$server_log" ]; then
  chars="$(grep -h "battle run: characters spawned " "$server_log" | tail -n 1 || true)"
  placed=0
  scene="$data/levels/maps/$map/scene.mxml"
  if [ -f "$scene" ] && [ -f "$data/gamedata/def/main.lua" ]; then
    for def in $(sed -n 's/^[[:space:]]*\(Def\.\)\{0,1\}\([A-Za-z0-9_]*\) = { class = "DvCharacter".*/\2/p' \
        "$data/gamedata/def/main.lua"); do
      placed=$(( placed + $(grep -c "Def=\"$def\"" "$scene" || true) ))
    done
  fi
  figures="$(sed -n 's/.*characters spawned \([0-9]*\) trees \([0-9]*\) .* walked \([0-9]*\) .*/\1 \2 \3/p' <<<"$chars")"
  read -r spawned trees walked <<<"${figures:-0 0 0}"
  if [ -n "$chars" ]; then echo "-- ${chars#*battle run: }"; fi
  if [ "$placed" -gt 0 ] || [ "${spawned:-0}" -gt 0 ]; then
    echo "   the scene places $placed characters on foot"
    if [ "${spawned:-0}" -lt 1 ]; then
      echo "FAIL: the scene places characters on foot and none was spawned"; failed=1
    elif [ "${trees:-0}" -lt 1 ]; then
      echo "FAIL: none of the ${spawned} characters on foot ran its behaviour tree"; failed=1
    elif [ "${walked:-0}" -lt 1 ]; then
      echo "FAIL: none of the ${spawned} characters on foot walked"; failed=1
    fi
  fi
  # The animated entities the server posed (their animation and IK evaluated and written into their
  # model instances) and, of those, the poses with bones produced: the outpost's guards animate.
  anim="$(grep -h "battle run: server animation posed " "$server_log" | tail -n 1 || true)"
  read -r posed moved < <(sed -n 's/.*animation posed \([0-9]*\) moved \([0-9]*\).*/\1 \2/p' <<<"$anim") || true
  [ -z "$anim" ] || echo "-- server animation posed ${posed:-0} moved ${moved:-0}"
  if [ "$map" = outpost ] && { [ "${posed:-0}" -lt 1 ] || [ "${moved:-0}" -lt 1 ]; }; then
    echo "FAIL: the outpost's animated guards were never posed with bones produced"; failed=1
  fi
  # The game entities' actions level logic fired: the outpost holds its reserve guard back from the
  # load (hidden, out of its behaviour, unhurt) and sends it in after 20 s, six kinds of action.
  acts="$(grep -h "battle run: entity actions run " "$server_log" | tail -n 1 || true)"
  read -r a_runs a_kinds < <(sed -n 's/.*entity actions run \([0-9]*\) kinds \([0-9]*\).*/\1 \2/p' <<<"$acts") || true
  [ -z "$acts" ] || [ "${a_runs:-0}" -eq 0 ] || echo "-- entity actions run ${a_runs:-0} kinds ${a_kinds:-0}"
  if [ "$map" = outpost ] && [ "${a_kinds:-0}" -lt 6 ]; then
    echo "FAIL: the outpost's level logic ran ${a_kinds:-0} kinds of entity action, not the reserve guard's six"; failed=1
  fi
  # The characters' jumps and deaths are told to every client: a client told of none while the
  # server's characters jumped or died missed its remote calls.
  read -r c_deaths c_jumps < <(sed -n 's/.* deaths \([0-9]*\) jumps \([0-9]*\) .*/\1 \2/p' <<<"$chars") || true
  for name in client1 client2; do
    log="$(log_of "$name")"
    [ -n "$log" ] && [ "${spawned:-0}" -gt 0 ] || continue
    told="$(grep -h "battle run: client characters told " "$log" | tail -n 1 || true)"
    [ -n "$told" ] || continue
    echo "   $name: ${told#*battle run: client }"
    read -r t_jumps t_kills < <(sed -n 's/.*told jumps \([0-9]*\) kills \([0-9]*\) .*/\1 \2/p' <<<"$told") || true
    if [ $(( ${c_deaths:-0} + ${c_jumps:-0} )) -gt 0 ] && [ $(( ${t_jumps:-0} + ${t_kills:-0} )) -eq 0 ]; then
      echo "FAIL: $name was told none of the ${c_jumps:-0} jumps and ${c_deaths:-0} deaths of the characters on foot"; failed=1
    fi
  done
fi
# ---- end of the characters' block ----

# ---- world entities (the world entities' block) ----
# The server's tally of the level's world entities per kind: how many the battle spawned, how often they
# acted (a timer fired, a counter changed, a gate opened, a storm or a damaging area dealt damage, a
# rivalry point was mined...) and the net states written for the clients; then what each client took of
# them. A kind the battle placed that never acted fails the run, and so does a client that took none of
# the net states the server wrote of a kind.
if [ -n "$server_log" ]; then
  world_entities="$(grep -h "battle run: world entity " "$server_log" | sed 's/.*battle run: /-- /' || true)"
  [ -z "$world_entities" ] || echo "$world_entities"
  while read -r kind placed acted written first_ago; do
    [ -n "$kind" ] || continue
    # A plain game entity acts only by being destroyed: held to it on the yard, whose barrels stand in
    # its fire pit, not where one may outlast the battle (the mission's depot). A bomb site acts only
    # under the bomb mode's rules: held to it on the sites (below), not where a map only holds one. The
    # proving ground's skill-test course is shown, not held to: whether a bot's car drives onto a start
    # pad within the minute is chance (two runs of four had none). So are the areas that shells leave
    # where they land (the map places none): whether a car drives into one in a short duel is chance. And
    # the hill's high strikers: whether a bot rams one within the minute is chance (a full minute's
    # conquer battle in CI had none).
    if [ "$placed" -gt 0 ] && [ "$acted" -eq 0 ] && { [ "$kind" != DvBaseEntity ] || [ "$map" = yard ]; } &&
      [ "$kind" != BombSite ] && [ "$kind" != SkillTestCheckpoint ] && [ "$kind" != DamagingArea ] &&
      [ "$kind" != HighStriker ]; then
      echo "FAIL: the world entities $kind were placed ($placed) and never acted"; failed=1
    fi
    [ "$written" -gt 0 ] || continue
    for name in client1 client2; do
      log="$(log_of "$name")"
      [ -n "$log" ] || continue
      got="$(sed -n "s/.*battle run: client world entity $kind replicated \([0-9]*\).*/\1/p" "$log" | tail -n 1)"
      echo "   $name took ${got:-0} net states of $kind"
      # A kind whose first state the server wrote in the battle's last second (a shell's landing area
      # spawned as the run stops) cannot have reached a client yet: shown, not held.
      if [ "${got:-0}" -eq 0 ] && awk -v a="${first_ago:-0}" 'BEGIN { exit !(a >= 1.0) }'; then
        echo "FAIL: $name took none of the $written net states of $kind the server wrote"; failed=1
      fi
    done
  done < <(sed -n 's/^-- world entity \([A-Za-z]*\) placed \([0-9]*\) acted \([0-9]*\) amount [0-9.]* written \([0-9]*\) firstWrittenAgo \([-0-9.]*\).*/\1 \2 \3 \4 \5/p' \
      <<<"$world_entities")
  # The maps that hold the game's machines and hazards: each kind a map holds must be in its tally and
  # have acted (a kind that drops out of the map or the count fails here, not only one that idles).
  case "$map" in
    proving_ground) expected_kinds="JumpPad Geyser Collectable FlyingMine HurtBox TriggerHurt SoftWall PlasmaHoop Shredder Smasher CarLauncher TargetDummy Breakable DpsMeter NumericDisplay MapBound AnimatedEntity CrackingEntity SpeedMeter Gate WarningVolume CablePath PhysJoint FrameCommand" ;;
    hill) expected_kinds="JumpPad Geyser PlasmaHoop Smasher" ;;
    field) expected_kinds="FlyingMine HurtBox TriggerHurt LogicTimer" ;;
    sites) expected_kinds="BombSite" ;;
    *) expected_kinds="" ;;
  esac
  for kind in $expected_kinds; do
    acted="$(sed -n "s/^-- world entity $kind placed [0-9]* acted \([0-9]*\) .*/\1/p" <<<"$world_entities" | tail -n 1)"
    if [ "${acted:-0}" -eq 0 ]; then
      echo "FAIL: the map $map's world entities $kind did not act (${acted:-none placed})"; failed=1
    fi
  done
fi
# ---- end of the world entities' block ----
# ---- behaviour trees and mob waves (the behaviour trees' block) ----
# The server's behaviour tree nodes that ran, by kind: each kind's runs and how many of its node types
# ran. The outpost's guards and squad are made to use every kind (composites, decorators, plain tasks,
# character and squad nodes, Lua nodes, queries and operators): there a kind that never ran fails.
if [ -n "$server_log" ]; then
  bt="$(grep -h "battle run: behaviour nodes " "$server_log" | tail -n 1 || true)"
  if [ -n "$bt" ]; then echo "-- ${bt#*battle run: }"; fi
  if [ "$map" = outpost ]; then
    if [ -z "$bt" ]; then
      echo "FAIL: the server logged no behaviour tree figures"; failed=1
    else
      for kind in composite decorator task character squad lua query operator; do
        n="$(sed -n "s/.* $kind \([0-9]*\)\/.*/\1/p" <<<"$bt")"
        if [ "${n:-0}" -eq 0 ]; then echo "FAIL: no behaviour tree node of kind $kind ran"; failed=1; fi
      done
    fi
  fi
  # The guards' watch (gamedata/behaviors/outpost_guard.xml): every few seconds each guard marks its
  # enemy's chest and says so in the log when that enemy, farther than twelve metres, faces it.
  if [ "$gameplay" = outpost_pve ]; then
    watched="$(grep -c "guard sees a far enemy face it" "$server_log" || true)"
    aimed="$(grep -c "guard sees an enemy aim at it" "$server_log" || true)"
    echo "   the guards' watch saw a far enemy face them ${watched:-0} times, an enemy aim at them ${aimed:-0} times"
    if [ "${watched:-0}" -lt 1 ]; then echo "FAIL: no outpost guard's watch saw a far enemy face it"; failed=1; fi
  fi
  # The mob population: its periodic waves, the mobs queued, spawned and alive at the end.
  mobs="$(grep -h "battle run: mobs waves " "$server_log" | tail -n 1 || true)"
  if [ -n "$mobs" ]; then echo "-- ${mobs#*battle run: }"; fi
fi
# ---- end of the behaviour trees' block ----
# ---- the PvE block: the PvE rules' own raiders (spawned, destroyed, sent off, tries with no spot) ----
# The outpost's raid is their battle: there it fails when no raider came or none was destroyed.
if [ -n "$server_log" ]; then
  pve="$(grep -h "battle run: pve raiders " "$server_log" | tail -n 1 || true)"
  if [ -n "$pve" ]; then echo "-- ${pve#*battle run: }"; fi
  if [ "$gameplay" = outpost_raid ]; then
    read -r pve_spawned pve_killed <<<"$(sed -n 's/.*pve raiders spawned \([0-9]*\) killed \([0-9]*\) .*/\1 \2/p' <<<"$pve")"
    if [ "${pve_spawned:-0}" -lt 1 ]; then echo "FAIL: the PvE rules spawned no raider"; failed=1
    elif [ "${pve_killed:-0}" -lt 1 ]; then echo "FAIL: no raider of the PvE rules was destroyed"; failed=1; fi
    # The raid's script (levels/maps/outpost/raid.lua): its tally counts each kind of step it took; a
    # battle of a minute goes through both stages, the second's raiders come through the rules' queue,
    # the players' cars are armoured by the stage's modifier (a car's maximum health grew: "armoured"),
    # raiders destroyed score their killers and the script ends the raid.
    raid_tally="$(sed -n 's/.*battle run: mission tally //p' "$server_log" | tail -n 1)"
    echo "-- raid tally ${raid_tally:-none}"
    raid_kinds=(state stages raiders sorties destroyed scores values hud)
    if [ "$seconds" -ge 60 ]; then raid_kinds+=(rewards queued armour armoured ends); fi
    for kind in "${raid_kinds[@]}"; do
      n="$(tr ' ' '\n' <<<" $raid_tally" | grep -A1 -x "$kind" | tail -n 1)"
      case "$n" in ''|*[!0-9]*) n=0 ;; esac
      if [ "$n" -lt 1 ]; then echo "FAIL: the raid's tally shows no '$kind'"; failed=1; fi
    done
    # The raid's stripes, as the server's combat log credits them: a raider destroyed, a hand in one, the
    # first stage held (a double kill is shown, not asked).
    if [ -f "$combat" ]; then
      stripes=""
      for stripe in RaidRaiderKill RaidRaiderTakedown RaidFirstStage RaidDoubleKill; do
        n="$(grep -c "Stripe '$stripe' value increased" "$combat" || true)"
        stripes="$stripes $stripe ${n:-0}"
        if [ "$stripe" != RaidDoubleKill ] && [ "${n:-0}" -lt 1 ]; then
          echo "FAIL: the raid credited no stripe '$stripe'"; failed=1
        fi
      done
      echo "-- raid stripes${stripes}"
    fi
    queue_spawned="$(sed -n 's/.*battle run: mobs waves [0-9]* queued [0-9]* spawned \([0-9]*\) .*/\1/p' "$server_log" | tail -n 1)"
    if [ "$seconds" -ge 60 ] && [ "${queue_spawned:-0}" -lt 1 ]; then
      echo "FAIL: the rules' mob queue spawned none of the raid's second stage"; failed=1
    fi
  fi
fi
# ---- end of the PvE block ----
# ---- the PvE start spots (the PvE placement's block) ----
# How a PvE battle's first spawns found their start spots (a figure: no map of the runs has them yet).
if [ -n "$server_log" ]; then
  starts="$(grep -h "battle run: pve start spots " "$server_log" | tail -n 1 || true)"
  if [ -n "$starts" ]; then echo "-- ${starts#*battle run: }"; fi
fi
# ---- end of the PvE start spots ----

# ---- the outpost's alarm and its guards' calls (the outpost entities' block) ----
# The outpost's level script writes "outpost: ..." lines to the server's combat log: each alarm a fallen
# or badly hurt guard raised (the guards it turned on that guard's enemy and those told to hold their
# ground), each alarm's end and each car its supply crate mended. The guards' own behaviour looks for its enemy by line of sight and, hurt, sets the
# reserve guard's enemy ("guard calls up the reserve" in the game log). A 60 s outpost battle fails
# without an alarm, a guard turned by it, a car mended at the crate, or a look by line of sight.
if [ "$map" = outpost ] && [ -n "$server_log" ]; then
  combat_log="$(dirname "$server_log")/combat.log"
  alarms=0 turned=0 held=0 over=0
  if [ -f "$combat_log" ]; then
    alarms="$(grep -c "outpost: alarm, " "$combat_log" || true)"
    over="$(grep -c "outpost: alarm over" "$combat_log" || true)"
    read -r turned held <<<"$(sed -n 's/.*outpost: alarm, .*; \([0-9]*\) guards turned on it, \([0-9]*\) hold.*/\1 \2/p' \
      "$combat_log" | awk '{t += $1; h += $2} END {print t + 0, h + 0}')"
  fi
  crate=0
  if [ -f "$combat_log" ]; then crate="$(grep -c "outpost: supply crate mends " "$combat_log" || true)"; fi
  calls="$(grep -c "guard calls up the reserve" "$server_log" || true)"
  types="$(grep -h "battle run: behaviour node types " "$server_log" | tail -n 1 || true)"
  sighted="$(tr ',' '\n' <<<"${types#*behaviour node types }" | sed -n 's/^Is Visibile By Raycast?:\([0-9]*\)$/\1/p' | head -n 1)"
  echo "-- outpost alarms ${alarms:-0} turned ${turned:-0} held ${held:-0} over ${over:-0} reserveCalls ${calls:-0} sightChecks ${sighted:-0} crateMends ${crate:-0}"
  if [ "$seconds" -ge 60 ]; then
    if [ "${alarms:-0}" -lt 1 ]; then echo "FAIL: no fallen or hurt outpost guard raised the alarm"; failed=1; fi
    if [ "${turned:-0}" -lt 1 ]; then echo "FAIL: the outpost's alarm turned no guard on its enemy"; failed=1; fi
    if [ "${crate:-0}" -lt 1 ]; then echo "FAIL: no car used the outpost's supply crate"; failed=1; fi
  fi
  if [ "${sighted:-0}" -lt 1 ]; then echo "FAIL: no outpost guard looked for its enemy by line of sight"; failed=1; fi
fi
# ---- end of the outpost entities' block ----

# ---- analytics (the uploads' block) ----
if [ -n "$collector_pid" ]; then
  kill -TERM "$collector_pid" 2>/dev/null || true
  wait "$collector_pid" 2>/dev/null || true
  collector_pid=""
  ta="$(tail -n 1 "$run/collector.txt")"
  echo "-- analytics collector: $ta"
  read -r ta_uploads ta_bad ta_junk <<<"$(sed -n 's/^uploads \([0-9]*\), .* bad signatures \([0-9]*\), bad bodies \([0-9]*\)$/\1 \2 \3/p' <<<"$ta")" || true
  if [ "${ta_uploads:-0}" -lt 1 ]; then
    echo "FAIL: no analytics upload reached the collector"; failed=1
  elif [ "${ta_bad:-1}" != 0 ] || [ "${ta_junk:-1}" != 0 ]; then
    echo "FAIL: analytics uploads with a wrong signature or body"; failed=1
  fi
fi
# ---- end of the uploads' block ----

# ---- what the clients presented (the client presentation's block) ----
# Each client's figures of what a player would have seen: the frames its car camera rendered the main
# view, of them the kill cam's, the HUD state's records it took from the server, the hit and blast
# messages it was told of, the effects, tracers, material impacts and camera shakes made of them, the
# ragdolls of the characters on foot that died, the HUD types it has and the most cars it saw at once
# that the HUD marks with one. A client fails whose car camera never rendered the
# view; in a HUD task mode (4 to 7, 10 to 12, 20: the modes whose HUD state the server sends) one that
# took no HUD record, or kept the state out; and one whose car was destroyed and came again while its
# camera never showed the kill cam.
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] || continue
  shown="$(grep -h "battle run: client presentation " "$log" | tail -n 1 || true)"
  if [ -z "$shown" ]; then echo "FAIL: $name logged no presentation figures"; failed=1; continue; fi
  echo "-- $name presentation: ${shown#*battle run: client presentation }"
  pfield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$shown"; }
  view_frames="$(pfield viewFrames)"
  if [ "${view_frames:-0}" -lt 1 ]; then echo "FAIL: $name's car camera never rendered the view"; failed=1; fi
  case "${game_mode:-0}" in
    4|5|6|7|10|11|12|20)
      if [ "$(pfield hudReplicated)" != 1 ]; then
        echo "FAIL: $name kept the HUD state out in game mode $game_mode, whose HUD state the server sends"; failed=1
      elif [ "$(pfield hudReads)" -lt 1 ]; then
        echo "FAIL: $name took no HUD state record from the server"; failed=1
      fi ;;
    *) echo "   game mode ${game_mode:-?} keeps its HUD state on the server (no HUD tasks): no HUD record asked" ;;
  esac
  number="$(sed -n 's/.*battle run: client number \([0-9]*\) .*/\1/p' "$log" | tail -n 1)"
  fate="$(sed -n "s/.*battle run: player ${number:-x} bot 0 .* deaths \([0-9]*\) .* respawns \([0-9]*\).*/\1 \2/p" \
    "${server_log:-/dev/null}" 2>/dev/null | tail -n 1)"
  read -r died came <<<"${fate:-0 0}"
  kill_cam="$(pfield killCamFrames)"
  if [ "${died:-0}" -ge 1 ] && [ "${came:-0}" -ge 1 ] && [ "${kill_cam:-0}" -lt 1 ]; then
    echo "FAIL: $name's car was destroyed and came again, and its camera never showed the kill cam"; failed=1
  fi
  # The second player shakes his camera: his buggy's own death blast, next to the camera, shakes it (a
  # car that came again was destroyed in time for the client to see it).
  if [ "$name" = client2 ] && [ "${died:-0}" -ge 1 ] && [ "${came:-0}" -ge 1 ] && [ "$(pfield shakes)" -lt 1 ] &&
      grep -q "battle run: client design 'gamedata/designs/demo_buggy.xml'" "$log"; then
    echo "FAIL: $name's buggy was destroyed and came again, and its camera, with shake on, never shook"; failed=1
  fi
  # The HUD types of the game data: every client has them, and on the arena, whose level script marks
  # each player's car as an arena car, the client saw cars that the HUD marks with their type.
  if [ "$(pfield hudTypes)" -lt 1 ]; then echo "FAIL: $name has no HUD type of the game data"; failed=1
  elif [ "$map" = arena ] && [ "$(pfield hudTypedCars)" -lt 1 ]; then
    echo "FAIL: $name saw no car that the HUD marks with its type on the arena"; failed=1
  fi
  # The arena's deathmatch takes its override effects (the game data's "arena_wrecks"): a car destroyed
  # there blows apart into loose pieces.
  if [ "$gameplay" = arena_deathmatch ]; then
    if [ "$(pfield overrideEffects)" != 1 ]; then echo "FAIL: $name took no override effects in the arena's deathmatch"; failed=1; fi
    pieces="$(pfield blowPieces)"
    blow_pieces=$(( ${blow_pieces:-0} + ${pieces:-0} ))
  fi
done
if [ "$gameplay" = arena_deathmatch ] && [ "${came_again:-0}" = 1 ] && [ "${blow_pieces:-0}" -lt 1 ]; then
  echo "FAIL: cars were destroyed in the arena's deathmatch and no client threw a wreck's piece"; failed=1
fi
# ---- end of the client presentation's block ----
# ---- the shots' streaks and bangs, the arena's crowd (the client presentation's block) ----
# On the range the rail and flak tracers streak from the shot to the hit and the tension shells' bangs go
# to the combined sound list, each after a water probe; the clients that drew tracers drew their streaks
# and those that lit a shell's flash heard its bang. On the arena the level script has the crowd roar as
# a player's intro ends: every client starts the crowd's ambient sound by name.
if [ -n "$server_log" ] && [ "$map" = range ]; then
  for name in client1 client2; do
    log="$(log_of "$name")"
    [ -n "$log" ] || continue
    lit="$(grep -h "battle run: client shot presentation " "$log" | tail -n 1 || true)"
    shown="$(grep -h "battle run: client presentation " "$log" | tail -n 1 || true)"
    drawn="$(figure tracers "$shown")"; streaks="$(figure beams "$lit")"; flashes="$(figure blastLights "$lit")"
    if [ "${drawn:-0}" -gt 0 ] && [ "${streaks:-0}" = 0 ]; then
      echo "FAIL: $name drew tracers on the range but no streak of a tracer's shot"; failed=1
    fi
    if [ "${flashes:-0}" -gt 0 ] && { [ "$(figure combinedBlasts "$lit")" = 0 ] || [ "$(figure waterProbes "$lit")" = 0 ]; }; then
      echo "FAIL: $name saw the tension shells' blasts on the range but handed no bang to the combined sounds"; failed=1
    fi
  done
fi
if [ -n "$server_log" ] && [ "$map" = arena ] && [ -f "${combat:-}" ] && grep -q "arena: the crowd roars" "$combat"; then
  for name in client1 client2; do
    log="$(log_of "$name")"
    [ -n "$log" ] || continue
    crowd="$(grep -h "battle run: client ambient sounds " "$log" | tail -n 1 || true)"
    echo "-- $name ambient sounds: ${crowd#*battle run: client ambient sounds }"
    if [ "$(sed -n 's/.*playedByName \([0-9]*\).*/\1/p' <<<"$crowd")" = "" ] ||
        [ "$(sed -n 's/.*playedByName \([0-9]*\).*/\1/p' <<<"$crowd")" = 0 ]; then
      echo "FAIL: the arena's crowd roared on the server but $name never started it"; failed=1
    fi
  done
fi
# Every surface's shell impact names its sound (gamedata/materials): clients that presented impacts played
# some of them.
impacts_total=0; impact_sounds=0
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] || continue
  n="$(sed -n 's/.*battle run: client presentation .* impacts \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
  m="$(sed -n 's/.*battle run: client shot presentation .* materialSounds \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
  impacts_total=$(( impacts_total + ${n:-0} )); impact_sounds=$(( impact_sounds + ${m:-0} ))
done
if [ "$impacts_total" -gt 0 ] && [ "$impact_sounds" -eq 0 ]; then
  echo "FAIL: the clients presented $impacts_total material impacts and played no surface's impact sound"; failed=1
fi
# ---- end of the shots' streaks and the arena's crowd ----

# ---- health effects (the replay and car camera's block) ----
# The smoke of a worn demo cabin (its "health_fx", below 90 % of its health) on each client's cars, its
# own and the others it sees. Shown, not held to: a car destroyed at a blow from above the band never
# smokes, and a minute of the plain battle now and then ends with only such deaths.
health_fx_total=0
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] || continue
  hfx="$(sed -n 's/.*battle run: client health effects spawned \([0-9]*\).*/\1/p' "$log" | tail -n 1)"
  echo "-- $name health effects spawned ${hfx:-0}"
  health_fx_total=$(( health_fx_total + ${hfx:-0} ))
done
echo "-- health effects shown on the clients: $health_fx_total"
# ---- end of the health effects block ----

# ---- what the clients' players felt (the client feedback's block) ----
# Each client's muzzle lights (the demo buggy's gun shows one per shot), the server's script calls it
# received and ran, its pad's rumble requests and the frames they moved a motor, and the frames its
# camera watched another player's car. A client in the demo buggy whose car fired at least five shots
# (the buggy's drone gun fires one in ten seconds, its gun four a second) fails that lit no muzzle
# light; on the arena, whose level script calls each player's client when his intro ended, one fails
# that ran no call or queued no rumble.
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] || continue
  felt="$(grep -h "battle run: client feedback " "$log" | tail -n 1 || true)"
  if [ -z "$felt" ]; then echo "FAIL: $name logged no feedback figures"; failed=1; continue; fi
  echo "-- $name feedback: ${felt#*battle run: client feedback }"
  ffield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$felt"; }
  number="$(sed -n 's/.*battle run: client number \([0-9]*\) .*/\1/p' "$log" | tail -n 1)"
  fired="$(sed -n "s/.*battle run: server shots ${number:-x} fired \([0-9]*\) .*/\1/p" "${server_log:-/dev/null}" 2>/dev/null | tail -n 1)"
  if grep -q "battle run: client design 'gamedata/designs/demo_buggy.xml'" "$log" && [ "${fired:-0}" -ge 5 ] &&
      [ "$(ffield muzzleFlashes)" -lt 1 ]; then
    echo "FAIL: $name's buggy fired $fired shots and lit no muzzle light"; failed=1
  fi
  if [ "$map" = arena ]; then
    if [ "$(ffield luaCallsRun)" -lt 1 ]; then echo "FAIL: $name ran none of the arena script's calls"; failed=1
    elif [ "$(ffield rumbles)" -lt 1 ]; then echo "FAIL: $name's pad was given no rumble"; failed=1
    fi
  fi
done
# ---- end of the client feedback's block ----
# ---- the observer's checks (the client presentation's block) ----
# The observer joined as one (the server keeps it out of the players), flipped through the players and
# its car camera followed their cars: it fails that did not join as an observer, never changed the
# player in view or never watched a car.
if [ "$observer" = 1 ]; then
  olog="$(log_of observer)"
  watched="$(grep -h "battle run: client observer " "$olog" 2>/dev/null | tail -n 1 || true)"
  echo "-- observer: ${watched#*battle run: client observer }"
  read -r o_switches o_frames <<<"$(sed -n 's/.*switches \([0-9]*\) watchedFrames \([0-9]*\).*/\1 \2/p' <<<"$watched")"
  if ! grep -q "joined the game as observer" "${server_log:-/dev/null}"; then
    echo "FAIL: the server did not take the observer as one"; failed=1
  elif [ "${o_switches:-0}" -lt 1 ]; then echo "FAIL: the observer never changed the player in view"; failed=1
  elif [ "${o_frames:-0}" -lt 1 ]; then echo "FAIL: the observer's camera never watched a player's car"; failed=1
  fi
fi
# ---- end of the observer's checks ----

# ---- the cinematics (the client cinematics' block) ----
# The arena's level script plays its intro (cinematics/battle_intro.xml) on each player's client when
# his car first comes in: the server starts it for the player and lets him go when his sequence ended.
# Each client's line (shown with its figures above) counts the sequences it played, their commands
# and the frames the animated camera rendered; on the arena a client fails that played none, whose
# camera animation never rendered the view, or whose sequence the server did not end.
cin="$(grep -h "battle run: server cinematics " "${server_log:-/dev/null}" 2>/dev/null | tail -n 1 || true)"
[ -z "$cin" ] || echo "-- server cinematics: ${cin#*battle run: server cinematics }"
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] || continue
  cin="$(grep -h "battle run: client cinematics " "$log" | tail -n 1 || true)"
  if [ -z "$cin" ]; then echo "FAIL: $name logged no cinematics figures"; failed=1; continue; fi
  [ "$map" = arena ] || continue
  cfield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$cin"; }
  if [ "$(cfield played)" -lt 1 ]; then echo "FAIL: $name played no cinematic on the arena"; failed=1
  elif [ "$(cfield animatedCameraFrames)" -lt 1 ]; then echo "FAIL: $name's cinematic camera never rendered the view"; failed=1
  elif [ "$(cfield stoppedByServer)" -lt 1 ]; then echo "FAIL: the server never ended $name's cinematic"; failed=1
  fi
done
# ---- end of the client cinematics' block ----

# ---- the rules' pick-ups (the battle rules' block) ----
# Destroyed cars leave ammunition boxes and scraps for the players they were dropped for, and the cars
# that pass by collect them. The yard's free-for-all drops boxes for half its destroyed cars (some must
# be dropped and collected) and scraps for its scavengers (shown, not held to: whether a scavenger is
# dealt among the bots and outlives a kill within the minute is chance).
drops="$(grep -h "battle run: drops " "${server_log:-/dev/null}" 2>/dev/null | tail -n 1 || true)"
if [ -n "$drops" ]; then
  echo "-- drops: ${drops#*battle run: drops }"
  dfield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$drops"; }
  if [ "$gameplay" = yard_freeforall ]; then
    if [ "$(dfield ammo)" -lt 1 ]; then echo "FAIL: no destroyed car left an ammunition box"; failed=1
    elif [ "$(dfield ammoCollected)" -lt 1 ]; then echo "FAIL: no car collected an ammunition box"; failed=1
    fi
  fi
elif [ -n "${server_log:-}" ]; then
  echo "FAIL: the server logged no drops figures"; failed=1
fi
# The yard's bounty hunt (levels/maps/yard/bounty.lua): each player got his clock, a kill took a bounty,
# the script brought the destroyed cars back itself and the hunt's winners left the battle first.
if [ "$gameplay" = yard_bounty ] && [ -n "${server_log:-}" ]; then
  hunt="$(grep -h "battle run: mission tally " "$server_log" | tail -n 1 || true)"
  tfield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$hunt"; }
  for kind in clocks bounties respawns finished; do
    if [ "$(tfield "$kind")" = "" ] || [ "$(tfield "$kind")" -lt 1 ]; then
      echo "FAIL: the bounty hunt counted no $kind"; failed=1
    fi
  done
fi
# ---- end of the rules' pick-ups block ----
# ---- the expedition's block (levels/maps/yard/expedition.lua): the players learnt their adventures,
# the guides joined, finds were rewarded, a destroyed car came back armoured, the camera followed the
# leader, who left first, and the script ended the battle with every player's result.
if [ "$gameplay" = yard_expedition ] && [ -n "${server_log:-}" ]; then
  expedition="$(grep -h "battle run: mission tally " "$server_log" | tail -n 1 || true)"
  echo "-- expedition tally ${expedition#*mission tally }"
  efield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$expedition"; }
  expedition_kinds=(opened featured adventures locked participants blinded guides finds rewards completed armoured
    redesigned focus leaders)
  if [ "$seconds" -ge 60 ]; then expedition_kinds+=(results finalizing); fi
  for kind in "${expedition_kinds[@]}"; do
    n="$(efield "$kind")"
    case "$n" in ''|*[!0-9]*) n=0 ;; esac
    if [ "$n" -lt 1 ]; then echo "FAIL: the expedition counted no $kind"; failed=1; fi
  done
fi
# ---- end of the expedition's block ----
# ---- the wilds' dens (levels/maps/wilds, levels/maps/wilds/patrol.lua): both dens (mob fight areas)
# found their zones, the north den's raiders came out while players were near and the players destroyed
# some, the script closed the den (no more raiders, its raiders taken off, its totem down) and moved the
# players' respawns, the south totem faded from view, the north one stood again and the mission ended.
if [ "$gameplay" = wilds_patrol ] && [ -n "${server_log:-}" ]; then
  patrol="$(grep -h "battle run: mission tally " "$server_log" | tail -n 1 || true)"
  echo "-- patrol tally ${patrol#*mission tally }"
  pfield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$patrol"; }
  patrol_kinds=(adventure dens rowClosed raiders destroyed closed rowOpened anchor cleared totems linked totemDown
    wreck undeployed charged)
  if [ "$seconds" -ge 60 ]; then patrol_kinds+=(faded revived removed ends); fi
  for kind in "${patrol_kinds[@]}"; do
    n="$(pfield "$kind")"
    case "$n" in ''|*[!0-9]*) n=0 ;; esac
    if [ "$n" -lt 1 ]; then echo "FAIL: the patrol counted no $kind"; failed=1; fi
  done
  if [ "$(pfield dens)" != "" ] && [ "$(pfield dens)" -lt 2 ]; then echo "FAIL: a den found no zones"; failed=1; fi
  # The practice dummy between the dens is a car of the buggy's design that its spawner put up.
  dummies="$(grep -c "TargetDummy 'DenDummy' puts up a dummy" "$server_log" || true)"
  echo "   the dens' practice dummy was put up ${dummies:-0} times"
  if [ "${dummies:-0}" -lt 1 ]; then echo "FAIL: the dens' practice dummy was never put up"; failed=1; fi
fi
# ---- end of the wilds' dens ----
# ---- the wilds' survey (levels/maps/wilds/survey.lua): the dens' raiders were set on the players' cars,
# the crew looked the cars over (auras and parts listed, heat read, a raider's destroyer heated, the cars
# marked on the screen, the mouse ray taken) and the mission ended.
if [ "$gameplay" = wilds_survey ] && [ -n "${server_log:-}" ]; then
  survey="$(grep -h "battle run: mission tally " "$server_log" | tail -n 1 || true)"
  echo "-- survey tally ${survey#*mission tally }"
  survey_kinds=(tempered raidersSet raiderKinds looks auraLists parts heatRead screenLooks onScreen mouseRay)
  # The crew's stores, sheets, zones, totems, cars, charts and screens (the rations given, eaten and read
  # back through the car, the fuel, the definitions named, the dens' zones measured and sampled, the
  # totems reinforced and watched, the cars' mass read and their ammunition topped up, the raiders'
  # ground charted, the screens blacked out and the rules' word that each went black, the totems marked on
  # the HUDs, the cars' regroup points, sight lines and network ids, the clients' briefings played and
  # ended; at the end the south totem taken down with its mark, the marks cleared and the report logged).
  survey_kinds+=(rationsGiven rationsEaten carStores fuelled fuelBurnt hudIcons crewBadges factionLevels zones
    zonePoints zoneSamples denLooks totemsReinforced totemsSeen totemsUnowned massRead refills charts airReady fades
    fadesShown totemMarks regroupPoints sightLines netFound briefings briefed countdowns)
  if [ "$seconds" -ge 60 ]; then survey_kinds+=(destroyed heated ends horns pulses totemsDown marksRemoved marksCleared reports); fi
  for kind in "${survey_kinds[@]}"; do
    n="$(sed -n "s/.* $kind \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$survey")"
    case "$n" in ''|*[!0-9]*) n=0 ;; esac
    if [ "$n" -lt 1 ]; then echo "FAIL: the survey counted no $kind"; failed=1; fi
  done
fi
# ---- end of the wilds' survey ----
# Cars that fought: some shot of the clients' or the bots' hit (a shot that dealt damage).
if [ "$all_hits" -lt 1 ]; then echo "FAIL: no shot hit in the battle"; failed=1; fi
# ---- hooks block: the drivers' hits as the rules' weapon statistics counted them. A hit counts only
# where the round already keeps a record of the item (made by damage after the hit), so the figure is
# shown, not held to the hits (under a hostile peer it counted none of 5 to 8 hits).
if [ "$stat_shots_all" -gt 0 ]; then
  echo "   the drivers' weapon statistics counted $stat_hits_all hits of the drivers' $client_hits"
fi
# ---- end of the hooks block ----
# ---- the developer client's block (--client-session): the first client played its session in full,
# and the car debug window it opened showed the client's car and saved its options.
if [ -n "$client_session" ]; then
  slog="$(log_of client1)"
  played="$(grep -h -m1 -- '-- input session:' "${slog:-/dev/null}" 2>/dev/null || true)"
  echo "-- client1 session: ${played#*-- input session: }"
  read -r s_done s_total <<<"$(sed -nE 's/.*session: ([0-9]+) of ([0-9]+) lines.*/\1 \2/p' <<<"$played")"
  if [ -z "${s_done:-}" ] || [ "$s_done" = 0 ] || [ "$s_done" != "$s_total" ]; then
    echo "FAIL: client1 did not play its session '$client_session' in full"; failed=1
  fi
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+set[[:space:]]+Car\.DebugInfoWnd[[:space:]]+1' "$data/$client_session" 2>/dev/null; then
    cdw="$(grep -h -m1 -- '-- car debug window:' "${slog:-/dev/null}" 2>/dev/null || true)"
    echo "-- client1 car debug window: ${cdw#*-- car debug window: }"
    if [ "$(sed -n 's/.*with a car \([0-9]*\).*/\1/p' <<<"$cdw")" = "" ] ||
        [ "$(sed -n 's/.*with a car \([0-9]*\).*/\1/p' <<<"$cdw")" = 0 ] ||
        [ ! -s "$run/client1/user/CarDebugInfoWnd.json" ]; then
      echo "FAIL: client1 opened the car debug window but it showed no car or kept no options file"; failed=1
    fi
  fi
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+dev_switch[[:space:]]+1' "$data/$client_session" 2>/dev/null; then
    dtl="$(grep -h -m1 -- '-- developer tools:' "${slog:-/dev/null}" 2>/dev/null || true)"
    echo "-- client1 developer tools: ${dtl#*-- developer tools: }"
    if [ "$(sed -n 's/.*window frames \([0-9]*\).*/\1/p' <<<"$dtl")" = "" ] ||
        [ "$(sed -n 's/.*window frames \([0-9]*\).*/\1/p' <<<"$dtl")" = 0 ]; then
      echo "FAIL: client1 switched developer windows on but the developer tools drew none"; failed=1
    fi
  fi
  # The main view's debug drawing and the screen overlays the session switched on reached the client's
  # view debug sink.
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+set[[:space:]]+MainView\.DebugFlags[[:space:]]+[1-9]' "$data/$client_session" 2>/dev/null; then
    vdl="$(grep -h -m1 -- '-- view debug:' "${slog:-/dev/null}" 2>/dev/null || true)"
    echo "-- client1 view debug: ${vdl#*-- view debug: }"
    if [ "$(sed -n 's/.*lines \([0-9]*\).*/\1/p' <<<"$vdl")" = "" ] ||
        [ "$(sed -n 's/.*lines \([0-9]*\).*/\1/p' <<<"$vdl")" = 0 ] ||
        [ "$(sed -n 's/.*texts \([0-9]*\).*/\1/p' <<<"$vdl")" = 0 ]; then
      echo "FAIL: client1 switched the view's debug drawing on but its sink drew no lines or texts"; failed=1
    fi
    # The weapons' debug shapes (`cl_debugWeapons`) reach the view's sink as spheres.
    if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+set[[:space:]]+cl_debugWeapons[[:space:]]+1' "$data/$client_session" 2>/dev/null &&
        [ "$(sed -n 's/.*spheres \([0-9]*\).*/\1/p' <<<"$vdl")" = 0 ]; then
      echo "FAIL: client1 switched the weapons' debug shapes on but the view's sink drew no sphere"; failed=1
    fi
  fi
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+set[[:space:]]+cl_performanceStats[[:space:]]+[1-5]' "$data/$client_session" 2>/dev/null; then
    sol="$(grep -h -m1 -- '-- screen overlays:' "${slog:-/dev/null}" 2>/dev/null || true)"
    echo "-- client1 screen overlays: ${sol#*-- screen overlays: }"
    if [ "$(sed -n 's/.*texts \([0-9]*\).*/\1/p' <<<"$sol")" = "" ] ||
        [ "$(sed -n 's/.*texts \([0-9]*\).*/\1/p' <<<"$sol")" = 0 ]; then
      echo "FAIL: client1 switched the performance overlay on but the overlays drew no text"; failed=1
    fi
  fi
  # The camera modes the session switched to (cam_mode 1 to 3), the free observer it flew and the debug
  # shake it asked for each took the client's view (the client presentation's block).
  if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+set[[:space:]]+cam_mode[[:space:]]+3' "$data/$client_session" 2>/dev/null; then
    cml="$(grep -h "battle run: client camera modes " "${slog:-/dev/null}" 2>/dev/null | tail -n 1 || true)"
    echo "-- client1 camera modes: ${cml#*battle run: client camera modes }"
    if [ "$(figure changes "$cml")" = "" ] || [ "$(figure changes "$cml")" -lt 4 ] || [ "$(figure photoFrames "$cml")" = 0 ] ||
        [ "$(figure developerFrames "$cml")" = 0 ] || [ "$(figure gameFrames "$cml")" = 0 ]; then
      echo "FAIL: client1's session switched the camera modes but its view did not go through them"; failed=1
    fi
    if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+cam_freeObserverMode' "$data/$client_session" 2>/dev/null &&
        [ "$(figure freeObserverFrames "$cml")" = 0 ]; then
      echo "FAIL: client1's session switched the free observer on but the car camera never flew free"; failed=1
    fi
    if grep -qE '^[[:space:]]*[0-9]+[[:space:]]+console[[:space:]]+cam_carShakeDbgOnce' "$data/$client_session" 2>/dev/null &&
        [ "$(figure debugShake "$cml")" = 0 ]; then
      echo "FAIL: client1's session asked for a debug shake but the car camera took none"; failed=1
    fi
  fi
fi
# ---- end of the developer client's block ----
# ---- the car AI's block: the navigation mesh's obstacles. The gates and other static obstacles enter
# the mesh's tile caches as they spawn; the proving ground's gates must, or its bots drive into them.
nav="$(grep -h "battle run: navigation announced " "${server_log:-/dev/null}" 2>/dev/null | tail -n 1 || true)"
if [ -n "$nav" ]; then
  echo "-- navigation: ${nav#*battle run: navigation }"
  if [ "$map" = proving_ground ] && { [ "$(sed -n 's/.* announced \([0-9]*\).*/\1/p' <<<"$nav")" -eq 0 ] ||
    [ "$(sed -n 's/.* obstacleEntities \([0-9]*\).*/\1/p' <<<"$nav")" -eq 0 ]; }; then
    echo "FAIL: the proving ground's gates did not enter its navigation mesh as they spawned"; failed=1
  fi
  # Its fence posts and target dummies are flagged obstacles: the posts and fixed dummies are marked for
  # the mesh, the press's dummy is steered round.
  if [ "$map" = proving_ground ] && { [ "$(sed -n 's/.* fixed \([0-9]*\).*/\1/p' <<<"$nav")" -eq 0 ] ||
    [ "$(sed -n 's/.* moving \([0-9]*\).*/\1/p' <<<"$nav")" -eq 0 ]; }; then
    echo "FAIL: the proving ground's posts and dummies did not become obstacles"; failed=1
  fi
fi
# ---- end of the car AI's block ----
# ---- the outpost squad's block: the level's squad watch (levels/maps/outpost/event_handlers.lua) writes
# "outpost: squad ..." lines to the server's combat log: the squad seen, its fallen guards let go, the
# badly hurt guards it leaves behind, the fresh guard it takes in, its break-up. The squad is always
# seen; the rest follows from the fight.
if [ "$map" = outpost ] && [ -n "$server_log" ]; then
  squad_log="$(dirname "$server_log")/combat.log"
  sq_seen=0 sq_let=0 sq_left=0 sq_fresh=0 sq_broke=0
  if [ -f "$squad_log" ]; then
    sq_seen="$(grep -c "outpost: squad stands with " "$squad_log" || true)"
    sq_let="$(sed -n 's/.*outpost: squad lets \([0-9]*\) fallen guards go.*/\1/p' "$squad_log" | awk '{n += $1} END {print n + 0}')"
    sq_left="$(grep -c "outpost: squad leaves its badly hurt guard" "$squad_log" || true)"
    sq_fresh="$(grep -c "outpost: squad takes in a fresh guard" "$squad_log" || true)"
    sq_broke="$(grep -c "outpost: squad breaks up" "$squad_log" || true)"
  fi
  # A guard the squad let go, or left when it broke up, switches its own behaviour (its tree's "Set Behavior").
  sq_types="$(grep -h "battle run: behaviour node types " "$server_log" | tail -n 1 || true)"
  sq_switched="$(tr ',' '\n' <<<"${sq_types#*behaviour node types }" | sed -n 's/^Set Behavior:\([0-9]*\)$/\1/p' | head -n 1)"
  echo "-- outpost squad seen ${sq_seen:-0} fallenLetGo ${sq_let:-0} hurtLeft ${sq_left:-0} freshTaken ${sq_fresh:-0} brokeUp ${sq_broke:-0} behaviourSwitches ${sq_switched:-0}"
  if [ "${sq_seen:-0}" -lt 1 ]; then echo "FAIL: the outpost's level never looked over its squad"; failed=1; fi
  if [ "${sq_left:-0}" -gt 0 ] && [ "${sq_switched:-0}" -lt 1 ]; then
    echo "FAIL: a guard the outpost's squad let go never switched to a behaviour of its own"; failed=1
  fi
  if grep -q "outpost: squad refused its fresh guard" "$squad_log" 2>/dev/null; then
    echo "FAIL: the outpost's squad refused the fresh guard the level brought"; failed=1
  fi
fi
# ---- end of the outpost squad's block ----

# ---- the level logic's actions on entities (the app block) ----
# The proving ground's drill: its timers set a dummy's health to half and hide it, bring it back, then
# knock it down (the server's level actions).
actions="$(grep -h "battle run: level actions " "$server_log" 2>/dev/null | tail -n 1 || true)"
if [ -n "$actions" ]; then
  echo "-- level actions: ${actions#*battle run: level actions }"
  if [ "$map" = proving_ground ]; then
    for field in healthSets suicides deactivations activations; do
      n="$(sed -n "s/.* $field \([0-9]*\).*/\1/p" <<<"$actions")"
      if [ "${n:-0}" = 0 ]; then
        echo "FAIL: the proving ground's drill took no $field action"; failed=1
      fi
    done
  fi
elif [ "$map" = proving_ground ]; then
  echo "FAIL: the proving ground's server logged no level actions"; failed=1
fi
# ---- end of the app block ----
# ---- the characters' block: the characters' own acts on the server (suicide countdowns their trees
# set, the countdowns' beep steps, suicides) and the outpost guards' drill (levels/maps/outpost/
# event_handlers.lua: "outpost: drill ..." lines in the server's combat log). In the outpost's battle a
# guard hurt below nine twentieths of its health arms its last-stand charge (gamedata/behaviors/
# outpost_guard.xml), the reserve guard takes a fresh rifle and a hurt guard changes its magazine.
if [ -n "$server_log" ]; then
  acts="$(grep -h "battle run: character acts " "$server_log" | tail -n 1 || true)"
  ch_count="$(sed -n 's/.* countdowns \([0-9]*\) .*/\1/p' <<<"$acts")"
  ch_rifles=0 ch_mags=0
  ch_log="$(dirname "$server_log")/combat.log"
  if [ -f "$ch_log" ]; then
    ch_rifles="$(grep -c "outpost: drill, .* takes a fresh rifle (taken)" "$ch_log" || true)"
    ch_mags="$(grep -c "outpost: drill, .* changes its magazine (rifle lowered, raised)" "$ch_log" || true)"
  fi
  if [ -n "$acts" ]; then echo "-- ${acts#*battle run: } drillRifles ${ch_rifles:-0} drillMagazines ${ch_mags:-0}"; fi
  if [ "$gameplay" = outpost_pve ]; then
    if [ -z "$acts" ]; then echo "FAIL: the server logged no figures of the characters' acts"; failed=1; fi
    if [ "${ch_count:-0}" -lt 1 ]; then echo "FAIL: no outpost guard armed its last-stand charge"; failed=1; fi
    if [ "${ch_rifles:-0}" -lt 1 ]; then echo "FAIL: the outpost's reserve guard took no fresh rifle"; failed=1; fi
    if [ "${ch_mags:-0}" -lt 1 ]; then echo "FAIL: no hurt outpost guard changed its magazine"; failed=1; fi
  fi
fi
# ---- end of the characters' block ----
# ---- the field perks' battle (the car engineer's block) ----
# arena_fieldperks shows the part perks that read the field round their car (the enemies about it, the
# wrecks near it, its drive) and the auras that change a car's damage, shells and protection: the tally's
# fieldPerk (the parts that came with one, those whose perk took its first stacks) and auraModifier (such
# auras that came or went, those that changed the car), the wardens' cabin spells cast and each mechanic's
# parts that acted; the wardens grown by the arena's script and their overload (the tally's overload: the
# cars overloaded, the seconds their load hurt a wheel) and the leviathans' focus (the tally's focus: the
# leviathans, the new targets their view found). The scouts' flanker heroes show in the tally's hero kind
# (every kind carried is held to acting above).
if [ -n "$server_log" ] && [ "$gameplay" = "arena_fieldperks" ]; then
  read -r fp_carried fp_acted < <(sed -n "s/.*battle run: car parts fieldPerk carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
  read -r am_carried am_acted < <(sed -n "s/.*battle run: car parts auraModifier carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
  fp_summary=""
  for mech in ROLLERCOASTER CAST_SPELL_WHEN_MOVE BACKSTAB ENEMIES_AROUND_PROTECTION ENEMIES_AROUND_PROTECTION_SELF CALCINATION_DEFENDER HEALTH_RESTORE_FROM_WRECK; do
    fp_summary="$fp_summary $mech $(grep -c ": field perk '[A-Za-z]*' ($mech) acted" "$server_log" || true)"
  done
  fp_spells="$(grep -c ": cabin spell '[A-Za-z]*' cast, " "$server_log" || true)"
  fp_wardens="$(grep -c ": field perk 'FpCrowd' (ENEMIES_AROUND_PROTECTION) acted" "$server_log" || true)"
  read -r ov_carried ov_acted < <(sed -n "s/.*battle run: car parts overload carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
  fp_grown=0
  if [ -f "$(dirname "$server_log")/combat.log" ]; then
    fp_grown="$(grep -c "arena: warden [0-9]* grows" "$(dirname "$server_log")/combat.log" || true)"
  fi
  fp_rescaled="$(grep -c ": rescaled to size " "$server_log" || true)"
  echo "-- field perks: parts ${fp_carried:-0} acted ${fp_acted:-0}; auras ${am_carried:-0} changed ${am_acted:-0}; cabin spells ${fp_spells:-0}; by mechanic:$fp_summary"
  read -r fc_carried fc_acted < <(sed -n "s/.*battle run: car parts focus carried \([0-9]*\) acted \([0-9]*\).*/\1 \2/p" "$server_log" | tail -n 1) || true
  echo "-- field perks' wardens: grown ${fp_grown:-0} rescaled ${fp_rescaled:-0} overloaded ${ov_carried:-0} overloadHurts ${ov_acted:-0}"
  echo "-- field perks' leviathans: ${fc_carried:-0} focusTargets ${fc_acted:-0}"
  # The wardens' bodies cast their cabin spell with an enemy in sight, the arena's script grows each warden
  # over 3 s and each drives overloaded (a warden's plates acting shows one drove).
  if [ "${fp_wardens:-0}" -gt 0 ]; then
    if [ "${fp_spells:-0}" -eq 0 ]; then echo "FAIL: ${fp_wardens} wardens fought and none cast its cabin spell"; failed=1; fi
    if [ "${fp_rescaled:-0}" -eq 0 ]; then echo "FAIL: ${fp_wardens} wardens fought and none was grown by the arena's script"; failed=1; fi
    if [ "${ov_acted:-0}" -eq 0 ]; then echo "FAIL: ${fp_wardens} wardens fought and no load hurt their wheels"; failed=1; fi
  fi
  if [ "${fp_carried:-0}" -eq 0 ] || [ "${fp_acted:-0}" -eq 0 ]; then
    echo "FAIL: the field perks' battle carried ${fp_carried:-0} field perks and ${fp_acted:-0} acted"; failed=1
  fi
  if [ "${am_acted:-0}" -eq 0 ]; then echo "FAIL: no horn's aura changed a car's damage, shells or protection"; failed=1; fi
fi
# ---- end of the field perks' battle block ----

# ---- the car AI's block: the cars no player slot holds (mobs a script or the rules spawned) and the
# time their controllers spent in each state, from the server's "mob cars" line. In the arena's escort
# (levels/maps/arena/escort.lua) the script gives each car of its convoy a part: the escorts follow or
# return to their leader, the gunner holds its ground, the sniper takes its spot, the marksman shoots
# from afar, the raider (a rammer) holds its ground, the runner retreats and leaves the battle, the
# kamikazes hunt or ram, the caravans drive their path and their hunter pursues them.
if [ -n "${server_log:-}" ]; then
  mobs="$(grep -h "battle run: mob cars " "$server_log" | tail -n 1 || true)"
  if [ -n "$mobs" ]; then echo "-- ${mobs#*battle run: }"; fi
  if [ "$gameplay" = arena_escort ]; then
    retreated="$(grep -c "CarAi '.*' removed because it retreated" "$server_log" || true)"
    echo "   mob cars removed after their retreat: ${retreated:-0}"
    if [ -z "$mobs" ]; then echo "FAIL: the server logged no figures of the mob cars"; failed=1; fi
    mstate() { tr ',' '\n' <<<"${mobs##* states }" | sed -n "s/^$1:\([0-9.]*\)$/\1/p"; }
    for group in "FOLLOW_CHIEF RETURN_TO_CHIEF" "KAMIKAZE EXPLORE" STATIONARY_ATTACK SNIPE SNIPER_ATTACK RETREAT CONQUER \
      CARAVAN_PATH PURSUIT_ATTACK; do
      seen=0
      for state in $group; do [ -n "$(mstate "$state")" ] && seen=1; done
      if [ "$seen" = 0 ]; then echo "FAIL: no mob car's controller was in ${group// / or }"; failed=1; fi
    done
    if [ "${retreated:-0}" -lt 1 ]; then echo "FAIL: no retreating mob car left the battle"; failed=1; fi
    escort="$(grep -h "battle run: mission tally " "$server_log" | tail -n 1 || true)"
    echo "-- escort tally ${escort#*mission tally }"
    efield() { sed -n "s/.* $1 \([0-9]*\)\( .*\)\{0,1\}$/\1/p" <<<"$escort"; }
    # The caravans drive their path off their dock (down the drop, the ground link at its edge: "down")
    # and their hunter pursues them.
    for kind in spawned spots companion kamikaze_companion stationary_shooter retreat sniper conquer left \
      caravan caravan_hunter down; do
      n="$(efield "$kind")"
      case "$n" in ''|*[!0-9]*) n=0 ;; esac
      if [ "$n" -lt 1 ]; then echo "FAIL: the escort counted no $kind"; failed=1; fi
    done
  fi
fi
# ---- end of the car AI's block ----

# ---- the ground marks' block: the skid marks and shell marks each client laid (the decal presets of
# assets/decals.mxml, named by the game materials). The cars of the plain battle skid as they turn and
# brake, and their shells hit the ground before the client's camera (the main scene's view, which the
# marks are kept near): every client that watched a minute of it with eight bots or more laid skid
# marks and shell marks.
for name in client1 client2; do
  log="$(log_of "$name")"
  [ -n "$log" ] || continue
  marks="$(grep -h "battle run: client marks " "$log" | tail -n 1 || true)"
  [ -n "$marks" ] || continue
  echo "-- $name marks: ${marks#*battle run: client marks }"
  if [ "$map" = arena ] && [ -z "$gameplay" ] && [ "$seconds" -ge 30 ] && [ "${bots:-0}" -ge 8 ] && [ -z "$stop_after" ]; then
    if [ "$(figure skidDecals "$marks")" = 0 ]; then
      echo "FAIL: $name watched the battle's cars and laid no skid mark"; failed=1
    fi
    if [ "$(figure impactDecals "$marks")" = 0 ] || [ "$(figure sceneViewFrames "$marks")" = 0 ]; then
      echo "FAIL: $name saw the battle's shells hit and left no shell mark near its camera"; failed=1
    fi
  fi
  # The range's mines go off on the server, which sends their blow effects to every client to play.
  if [ "$map" = range ] && [ "$gameplay" = range_shots ] && [ "$(figure blowMessages "$marks")" = 0 ]; then
    echo "FAIL: $name was sent no blow effect of the range's mines"; failed=1
  fi
done
# ---- end of the ground marks' block ----
# The range's guns eject a spent case per shot on every client that watches them fire.
if [ "$map" = range ] && [ "$gameplay" = range_shots ] && [ -z "$stop_after" ]; then
  for name in client1 client2; do
    log="$(log_of "$name")"
    [ -n "$log" ] || continue
    shells="$(grep -h "battle run: client shells ejected " "$log" | tail -n 1 || true)"
    if [ -z "$shells" ] || [ "$(sed -n 's/.*shells ejected \([0-9]*\).*/\1/p' <<<"$shells")" = 0 ]; then
      echo "FAIL: $name saw the range's guns fire and no spent case ejected"; failed=1
    fi
  done
fi
# ---- the drum guns (the weapons' animated drums' block) ----
# The duel's players carry guns whose models' sequences carry frame commands (their drums' turns, the
# hatches' travel and the cases thrown): the server carries them out as the guns play them, and the
# second player's refund drum throws its cases by them on its own client (in a battle of 30 s or more,
# not through the lossy relay: the drum must have fired).
if [ -n "$server_log" ] && [ -z "$bots" ] && [ "$gameplay" = arena_duel ] && [ -z "$stop_after" ]; then
  drum_commands="$(sed -n 's/.*battle run: world entity FrameCommand placed [0-9]* acted \([0-9]*\) .*/\1/p' "$server_log" | tail -n 1)"
  drum_log="$(log_of client2)"
  drum_cases="$(sed -n 's/.*battle run: client shells ejected \([0-9]*\) .*/\1/p' "${drum_log:-/dev/null}" | tail -n 1)"
  echo "-- drum guns: frame commands carried out ${drum_commands:-0}, cases the second player's guns threw ${drum_cases:-0}"
  if [ "${drum_commands:-0}" -eq 0 ]; then
    echo "FAIL: the duel's drum guns carried out no frame command of their sequences"; failed=1
  fi
  if [ -n "$drum_log" ] && [ "$seconds" -ge 30 ] && [ "$lossy" = 0 ] && [ "${drum_cases:-0}" -eq 0 ]; then
    echo "FAIL: the second player's refund drum threw no case"; failed=1
  fi
fi
# ---- end of the drum guns' block ----
if [ "$keep" = 1 ]; then echo "run folder: $run"; fi
if [ "$failed" = 0 ]; then echo "==== battle run: OK"; else echo "==== battle run: FAILED"; fi
exit "$failed"
