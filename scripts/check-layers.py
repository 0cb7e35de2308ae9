#!/usr/bin/env python3
"""Checks that every #include "..." under src/ points down the order of layers below.

Usage: check-layers.py [--root DIR]   check DIR/src (default: the source tree this script belongs to)
       check-layers.py --self-test    run the check over a small made-up tree and verify what it reports

A file belongs to the entry of ORDER that names it: a file pattern (no trailing "/", matched with
fnmatch against the path below src/) wins over a folder ("Name/", the longest one that holds the file).
Inside one library a file may include only files of its own entry and of entries listed above it.
Across libraries it may include only the libraries its library depends on (as the CMake files say,
taken transitively). A source file that no entry names fails too, so that a new folder is placed in
the order on purpose. The library dependencies of the order are also compared with the DEPS of each
durn_add_library(...) in src/**/CMakeLists.txt: the order may not let a library include one it does
not link. Exit 0 when every include points the right way, 1 otherwise.
Includes that do not resolve to a file under src/ (system and third-party headers) are not checked.
tests/, fuzz/ and bench/ are not checked: they may include anything at or below what they test.
"""
import fnmatch
import os
import re
import sys
import tempfile

# The allowed order, bottom to top. "library NAME: DEPS" opens a library (DEPS: the libraries it links,
# as in its CMakeLists.txt); each line below it is one layer: a folder or a file pattern under src/,
# then what lives there. A layer may include itself and the layers above it in this list (those are
# the lower ones), never the ones below.
ORDER = """
library core_base:
  Core/Base/            fixed-size types, traps, locks, string views, the central print

library core_memory: core_base
  Core/Memory/          allocators, the global heap, pools, temporary memory

library core: core_memory core_base
  Core/ErrorCode*       the error-code vocabulary (ErrorCodes.inc is its table)
  Core/CommandLine*     the program's command line
  Core/Time/            clocks, timers, the frame timer
  Core/Threading/       thread records, events, the task graph and worker pool
  Core/Events/          event records, the dispatcher, the quit state
  Core/Containers/      Vector, hash maps and indices, name tables, the name and byte hashes
  Core/Text/            strings, file paths, parsing, formatting, UTF-8, time texts
  Core/Guid*            GUID values and their text form
  Core/Math/            vectors, matrices, angles, the shared random sequence
  Core/Metrics/         counters and their dispatcher
  Core/Stats/           timing statistics
  Core/TextFold/        case and accent folding of text
  Core/Crash/           the crash handler, its report fields and signals
  Core/FileSystem/      native files, archives, the virtual file system, the folder watcher
  Core/Xml/             XML documents
  Core/Colors/          colours, colour tables, value texts
  Core/Console/         registration: console variables (CVar), command definitions and the command table
  Core/ClassRegistry/   class descriptors
  Core/Types/           Dict, JSON, shared strings, callbacks, functions
  Core/Futures/         results, promises, futures and their completion on the main thread
  Core/Platform/        the platform layer: windows, input, monitors, shell, system information
  Core/GameIdentity*    the program kind and the product's names
  Core/AsyncLoader/     asynchronous file reads and main-thread work
  Core/Localize/        language tables and text lookup
  Core/Reflection/      type and enum descriptors, the type registry
  Core/Script/          the script interpreter and its values and tables
  Core/TextData/        the text-data lexer and parser
  Core/Assert/          assertion reports and stack traces
  Core/ConsoleRun/      the runner: command buffer, aliases, exec and configuration files, built-in commands
  Core/Frame/           the main loop's frame step, its frame cap and the core's own settings variables
  Core/CoreStartup*     start-up and shut-down of the core

library core_logging: core
  Core/Logging/         structured logging: records, loggers, rules, sinks, line formats, log files

library core_utils: core
  Core/Utils/           bit streams, hashing and cryptography, formatting and small utilities

library net_relnet: core_utils
  Net/RelNet/           the reliable-UDP transport

library net: core_utils core_logging core core_memory core_base
  Net/NetLog*           the network log print
  Net/URLUtils*         percent coding, query arguments, request targets
  Net/HTTPRequestMethod*  the HTTP request methods
  Net/RegexSubstitutions*  URL rewrite rules
  Net/HTTPRouter*       the HTTP router
  Net/HTTPRequestParser*  HTTP requests parsed in place, with their limits
  Net/WebSocketFrames*  the accepting side of WebSocket: the accept value and frames
  Net/CancelableThisContext*  owner contexts of asynchronous operations
  Net/MetricsRegistry*  the telemetry metrics registry
  Net/StatsdClient*     statsd lines over UDP
  Net/LittleEndianBytes*  little-endian fields of the capture and GeoIP files
  Net/PacketHuffmanCoder*  the packet Huffman coder
  Net/PacketCapture*    game packet captures (pcap) and the compression tools
  Net/PacketCompressionBenchmark*  the packet compression benchmark (Huffman and zstd)
  Net/PacketsDumpCollector*  packet dumps in memory as pcapng
  Net/IpRangeList*      IPv4 address and network lists
  Net/GeoIP*            the GeoIP database
  Net/LanLocator*       finding services on the local network over UDP
  Net/AsyncService*     the socket service: sockets, name resolution, timers, deferred calls
  Net/AsyncUdpSocket*   UDP sockets on the service's loop
  Net/AsyncFdPoll*      readiness of descriptors other libraries own, on the service's loop
  Net/BenchmarkLoad*    a steady command rate on the service's loop for the benchmark commands
  Net/TlsConnection*    TLS client connections over the service's sockets
  Net/HTTPClient*       the HTTP client over libcurl
  Net/CachingFileDownloader*  files by URL kept on disk
  Net/Analytics*        analytics events: routes and the signed upload
  Net/EndpointConfig*   settings and commands of the endpoints
  Net/KubernetesAPI*    the cluster API client
  Net/EchoBeaconClient*  UDP echo beacons to the game hosts
  Net/MTR*              route tracing over ICMP
  Net/ContentUpdate/    the content update downloader and its patch and CDN source
  Net/HTTPServer*       the HTTP server: sessions, responses, the upgrade hand-over
  Net/NetStartup*       network start-up, the frame step, the shared utilities

library net_proto: net core_utils core_logging
  Net/Proto/            the proto server: service links, wire format, dispatch, requests, principals

library rend: core core_memory core_base
  Rend/                 the render device layer: capabilities, adapter record, swap chain, rendering thread

library engine_landscape: core core_memory core_base
  Engine/Landscape/     the landscape's face to the layers below: tiles, resident slots, collision memory, its extent

library engine_physics: engine_landscape core core_memory core_base
  Engine/Physics/       the physics library over Bullet: start, stop, worlds, the frame step

library engine_vehiclephysics: engine_physics engine_landscape core_utils core core_memory core_base
  Engine/VehiclePhysics/  the vehicle solver: one constraint per car over its running gear, controls and drive state, wheels

library engine: engine_physics rend core
  Engine/App/           the application base (Run, Init, stage slots), user configuration, window modes, the photo-mode permission

library engine_renderer: rend core_utils core core_memory core_base
  Engine/Renderer/      the renderer core: frames, the render graph, the main view and its components

library engine_sound: core core_memory core_base
  Engine/Sound/         the sound service as entities reach it: cue instances behind an installed interface; the music manager

library engine_input: core core_memory core_base
  Engine/Input/         the input devices as the game reads them: the gamepads' platform layer, the frame's poll, the published pad state and its button events, the gamepad-in-use flag

library engine_ui: core core_memory core_base
  Engine/UI/            the developer tools' immediate-mode widgets, the panels' switches; the UI services a level change calls (video player, draw switch, screen fade)

library engine_entity: engine_sound engine_renderer engine_physics core_utils core core_memory core_base
  Engine/Entity/        the entity tables: handles, network ids, containers, action events, worlds, contacts

library persistence_pq: net core
  Persistence/VesnoPQ/  PostgreSQL storage: table registry, shards, statement builders, the endpoint

library persistence_redis: net core
  Persistence/VesnoRedis/ Redis: settings, the RESP writer and reader, the endpoint, publish/subscribe

library gameshared_serverobject: net_proto net persistence_pq core_utils core_logging
  GameShared/ServerObject/  server objects: ids, message sets as tables, the framework's and registry's messages, objects and containers, the registry client, log-in tokens

library gameshared: gameshared_serverobject core_utils core_logging
  GameShared/Durnvale/  what the game data definitions give the settings and the game: queue names, the queue rotation cache, the part orientation table
  GameShared/           service settings: the data storages, their content types, readers and checks

library game_entity: engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/Entity/          the entity core: component storages, player index, aggro, weapon group and compound collision components, the relationship table, game materials, the base entity with its script methods and physics bodies, health and the damage road with its bookkeeping (auras, sources, assists, enemy memory, absorption), radar vision, HUD, inventory, skill timers, auto-suicide, fade-out and the car update system
  Game/Animation/       the entity animation system: poses of proxied entities written into their model instances

library game_network: game_entity engine_ui engine_entity engine_renderer engine_physics net net_relnet core_logging core_utils core core_memory core_base
  Game/Network/         the battle's replication: the network system's face to the game code, the snapshot manager and its channels of the entities it serves, the UI-game remote calls

library game_ai: engine_ui game_entity engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/AI/              the behaviour trees: node model and registries, loader, scheduler and instances, common, composite and Lua-defined nodes, script functions, the blackboard's script accessors; the navigation system and road blocks
  Game/AI/Editor/       the behaviour editor's documents: model, palette, macro and Lua catalogues, loader, writer, hashes, live-debug numbering

library game_gameentity: engine_ui game_ai game_entity engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/GameEntity/      the game entity layer: spawn keys, children and their per-world services, placement and direction helpers, the replicated transform record, collision groups, impact sounds, the visibility cache
  Game/Projectile/      the projectile shells as the layers above reach them so far: the class, the shell pools, parking and spawning

library game_durnvale: game_network game_ai game_gameentity game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Car/             the car entity: class, parts, parameters, physics and running-gear set-up, think pass and the car hooks
  Game/Durnvale/Gameplay/  the gameplay rules' and modes' systems: the player table, the combat log with its file sink and message, HUD states, skill test tracks, timed entries
  Game/Durnvale/Projectiles/  the damaging areas and the near-effect throttle
  Game/Durnvale/Level/  the physics-state prediction system
  Game/Durnvale/Designs/  the car design manager's asset groups and the user blueprint cache's pending slots
  Game/Durnvale/Cinematics/  the cinematic state and manager, sentences, the car movement recorder, voice lines, developer tools' runtime objects
  Game/Durnvale/User/   the user record listener
  Game/Editor/GameplayCarEditorActions*  the in-battle car editor's actions that the fire key reaches
  Game/Durnvale/Player/  what the player control gives the character: its frame input, the bot query of player slots; the camera record, its moves and the current camera; each slot's controlled entity; the game audio's listener and play step of the impact sounds; the sound and cue lists, the phase table, the gamepad feedback; the tool cameras' debug picker
  Game/Durnvale/Character/  the on-foot character: the entity, its definition parameters, movement on its capsule controller, frame update, animation state, its world system, the client's blending of physics corrections, the slots' character controllers
  Game/Durnvale/VoiceChat*  the voice chat's control: the channel, participation (message 149), the microphone test
  Game/Durnvale/EntitiesSquadBehaviorNodes*  the squads' behaviour-tree nodes
  Game/Editor/          the garage editor object: mode, selection, sudden effects, settings, the services it asks for
  Game/Durnvale/DedicatedServer/  the dedicated-server services as the level road reaches them: first-level flag, session id, public address, game parameters
  Game/CarParts/Presets/  the car parts' presets the car reads: tyre behaviours and wheel friction presets
  Game/CarParts/Messages/  the car parts' battle messages: the quick-message relay and icons
  Game/CarModules/      the car modules below the weapons: the shooting cooldown the weapons share, the skill base, the two-state and squib modules, spell definitions, casting and auras
  Game/Weapons/Services/  what the weapons ask of later subsystems: narrow interfaces filled by their owners
  Game/Weapons/         the car's weapons: the weapon part, its definition, parameters, ammunition store, heat, firing cycle, turret and reach grid, wire records
  Game/CarModules/CarStealthLogic*  the car's stealth: its binding, timing, ammunition, ends and cooldowns
  Game/CarModules/StealthSkill*  the stealth module, which binds the car's stealth logic to itself
  Game/CarModules/SpellSkill*  the spell-casting module, which spends the weapons' ammunition store
  Game/CarModules/BoosterSkill*  the booster, with the weapons' ammunition store and heat
  Game/CarModules/MuzzleFlash*  the weapons' muzzle flash light and the pool their shots trigger
  Game/CarModules/ResetCooldownSkill*  the reset-cooldown module, which also ends the weapons' cooldowns
  Game/CarModules/Turret*  the turret, with the weapons' parameter block
  Game/CarModules/Quadrocopter*  the drone, with the weapons' parameter block and the turret's entity references
  Game/CarModules/SonicEmitter*  the sonic emitter, with the weapons' parameter block and the drone's push factor
  Game/Weapons/SonicBlaster*  the sonic blaster, with the sonic emitter's rating table
  Game/CarModules/Deployer*  the deployer module and its deploy controller, which tell turrets and drones apart
  Game/Weapons/ShotTraceFilters*  the shot, owner, single-car and sticky-bomb query filters, which tell drones, shields and collectables apart
  Game/CarModules/CarModules*  the car modules' start-up: classes, remote calls, the car's part activation, the spell data
  Game/CarParts/Garage/  the car parts' garage and blade helpers: the part trace filters, the editor's part marks and analytics, ranked-event skins
  Game/Durnvale/Projectiles/Hit*  the presentation and pushes of hits and blasts (cars, parts, characters, shields) and message 180
  Game/Durnvale/Projectiles/CollisionDamage*  ram damage: the parameter sets, impact cylinders, the damage of each side and its walk through the struck parts
  Game/Durnvale/Projectiles/ProjectileEvents*  impact, stuck-projectile and deploy events, and the client handlers of messages 180 to 183
  Game/CarParts/Sockets/  the socket tables: their parts hung in the sockets of the car and of each other
  Game/CarParts/Decorations/  the decorative parts: firework launchers and their rockets, activated decorations, their place in the car's part activation
  Game/CarParts/Leviathan/  the leviathan core that burns its own vehicle, held down by its coolers
  Game/CarParts/Designs/  a car design shown without a car: its box and its static placeholder
  Game/CarParts/Previews/  parts and car designs shown outside a battle: preview looks, poses, children and effects, design previews

library game_worldentities: game_gameentity game_entity engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/CarParts/        the car parts' face to the world entities: the class preview hooks, the attraction bodies and their builder, the inventory service, the breakable model descriptions
  Game/WorldEntities/Services/  what world entities ask of later subsystems: narrow interfaces filled by their owners
  Game/WorldEntities/   world entities and the small services their code carries: value blocks, navigation routes, weapon references, effect tints, the base entity check, tutorial step names

library game_view: engine_input engine engine_renderer rend core core_memory core_base
  Game/Config/          the client's console-variable registers and start-up commands
  Game/Window/          the main window, its settings, modes and commands
  Game/Input/           input routing and developer overlays
  Game/View/            presentation and composition of the main view
  Game/UI/              the game's windows: what they ask of the application

library game_app: game_view game_durnvale game_network game_worldentities game_gameentity game_entity engine_entity engine_input engine engine_vehiclephysics gameshared net core_logging
  Game/App/             the game application: entry, stages, main loop, logs, configuration, loading screens

library game: game_app net net_relnet core_logging core_utils
  Game/                 the program
"""

SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".ipp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Layer:
    def __init__(self, rank, library, entry):
        self.rank = rank
        self.library = library
        self.entry = entry

    def __str__(self):
        return f"{self.library}:{self.entry} (layer {self.rank})"


def parse_order(text):
    """Returns (layers, deps): layers in order, deps[library] = every library below it."""
    layers, deps, library = [], {}, None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("library "):
            name, _, below = line[len("library "):].partition(":")
            library = name.strip()
            if library in deps:
                sys.exit(f"check-layers: order line {number}: library {library} listed twice")
            direct = below.split()
            for d in direct:
                if d not in deps:
                    sys.exit(f"check-layers: order line {number}: {library} depends on {d}, which is not listed above it")
            closed = set(direct)
            for d in direct:
                closed |= deps[d]
            deps[library] = closed
            continue
        if library is None:
            sys.exit(f"check-layers: order line {number}: layer before any library")
        entry = line.split()[0]
        if any(l.entry == entry for l in layers):
            sys.exit(f"check-layers: order line {number}: {entry} listed twice")
        layers.append(Layer(len(layers) + 1, library, entry))
    return layers, deps


def layer_of(path, layers):
    """The layer of a path below src/ (forward slashes), or None."""
    for layer in layers:
        if not layer.entry.endswith("/") and fnmatch.fnmatchcase(path, layer.entry):
            return layer
    best = None
    for layer in layers:
        if layer.entry.endswith("/") and path.startswith(layer.entry):
            if best is None or len(layer.entry) > len(best.entry):
                best = layer
    return best


CMAKE_LIBRARY = re.compile(r"durn_add_library\(\s*(\w+)([^)]*)\)", re.S)


def cmake_deps(src):
    """deps[library] = the libraries its CMake DEPS and PRIVATE_DEPS name, for each durn_add_library."""
    deps = {}
    for folder, _, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for m in CMAKE_LIBRARY.finditer(text):
            words = m.group(2).split()
            listed, keep = set(), False
            for w in words:
                if w in ("DEPS", "PRIVATE_DEPS"):
                    keep = True
                elif w in ("DIR", "EXCLUDE"):
                    keep = False
                elif keep:
                    listed.add(w)
            deps[m.group(1)] = listed
    return deps


def check_libraries(src, deps):
    """Problems where the order lets a library include one that its CMakeLists.txt does not link."""
    linked = cmake_deps(src)
    closed = {}

    def closure(name):
        if name not in closed:
            closed[name] = set()
            for d in linked.get(name, ()):
                closed[name] |= {d} | closure(d)
        return closed[name]

    problems = []
    for library, below in deps.items():
        if library not in linked:
            continue  # not a durn_add_library (the program, or a library without code yet)
        for other in sorted(below):
            if other in linked and other not in closure(library):
                problems.append(f"order: library {library} may include {other}, but src/**/CMakeLists.txt does not link "
                                f"{other} to {library}")
    return problems


def check(src, order_text=ORDER):
    """Returns the list of problems found under the folder src."""
    layers, deps = parse_order(order_text)
    problems = check_libraries(src, deps)
    for folder, subfolders, files in os.walk(src):
        subfolders.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            shown = os.path.relpath(full, os.path.dirname(src)).replace(os.sep, "/")
            own = layer_of(rel, layers)
            if own is None:
                problems.append(f"{shown}: not in any layer (place its folder in the order of scripts/check-layers.py)")
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
            for number, line in enumerate(lines, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                # Resolved like the compiler does for quoted includes: beside the file, then from src/.
                candidates = [os.path.join(folder, target), os.path.join(src, target)]
                found = next((c for c in candidates if os.path.isfile(c)), None)
                if found is None:
                    continue
                target_rel = os.path.relpath(os.path.normpath(found), src).replace(os.sep, "/")
                other = layer_of(target_rel, layers)
                if other is None:
                    problems.append(f"{shown}:{number} includes {target} (in no layer) from {own}")
                elif other.library == own.library:
                    if other.rank > own.rank:
                        problems.append(f"{shown}:{number} includes {target} ({other}) from {own}")
                elif other.library not in deps[own.library]:
                    problems.append(f"{shown}:{number} includes {target} ({other}) from {own}: "
                                    f"library {own.library} does not depend on {other.library}")
    return problems


def self_test():
    """Runs the check over a made-up tree: a clean one passes, each kind of fault is reported."""
    order = """
library low:
  A/        bottom folder
  Top.h     a single file above A
  B/        folder above both
library high: low
  H/        a library above
library side: low
  S/        a library beside high
"""

    def run(files):
        with tempfile.TemporaryDirectory() as root:
            src = os.path.join(root, "src")
            for path, text in files.items():
                full = os.path.join(src, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            return check(src, order)

    clean = {
        "A/a.h": "#pragma once\n#include <vector>\n#include \"Missing/Header.h\"\n",
        "A/a.cpp": "#include \"A/a.h\"\n#include \"a.h\"\n",
        "Top.h": "#include \"A/a.h\"\n",
        "B/b.cpp": "#include \"Top.h\"\n#include \"A/a.h\"\n",
        "H/h.cpp": "#include \"B/b.h\"\n",
        "B/b.h": "",
        "S/s.cpp": "#include \"A/a.h\"\n",
        "A/notes.md": "#include \"H/h.h\"\n",
        "CMakeLists.txt": "durn_add_library(low DIR A)\ndurn_add_library(mid DIR B DEPS low)\n"
                          "durn_add_library(high DIR H DEPS mid PRIVATE_DEPS zlib)\n",
    }
    failures = []
    got = run(clean)
    if got:
        failures.append(f"clean tree reported {got}")

    cases = [
        # (file added to the clean tree, its text, what the report must say)
        ("A/up.cpp", "// a comment\n#include \"B/b.h\"\n",
         "src/A/up.cpp:2 includes B/b.h (low:B/ (layer 3)) from low:A/ (layer 1)"),
        ("A/sibling.cpp", "#include \"../Top.h\"\n", "src/A/sibling.cpp:1 includes ../Top.h (low:Top.h (layer 2))"),
        ("B/lib.cpp", "#include \"H/h.cpp\"\n", "src/B/lib.cpp:1 includes H/h.cpp (high:H/ (layer 4)) from low:B/ (layer 3)"),
        ("S/side.cpp", "#include \"H/h.cpp\"\n", "library side does not depend on high"),
        ("C/new.cpp", "", "src/C/new.cpp: not in any layer"),
        ("CMakeLists.txt", "durn_add_library(low DIR A)\n# durn_add_library(x DIR B DEPS high)\n"
         "durn_add_library(high DIR H\n  DEPS x)\ndurn_add_library(side DIR S DEPS low)\n",
         "order: library high may include low, but src/**/CMakeLists.txt does not link low to high"),
    ]
    for path, text, expected in cases:
        tree = dict(clean)
        tree[path] = text
        got = run(tree)
        if len(got) != 1 or expected not in got[0]:
            failures.append(f"{path}: expected one report with '{expected}', got {got}")
    for f in failures:
        print(f"check-layers self-test: {f}", file=sys.stderr)
    if not failures:
        print(f"check-layers self-test: {len(cases) + 1} trees checked as expected")
    return 1 if failures else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if len(argv) == 3 and argv[1] == "--root":
        root = argv[2]
    elif len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    src = os.path.join(root, "src")
    if not os.path.isdir(src):
        print(f"check-layers: no folder {src}", file=sys.stderr)
        return 2
    problems = check(src)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"check-layers: {len(problems)} problem(s) against the order in scripts/check-layers.py", file=sys.stderr)
        return 1
    print("check-layers: every include points down the order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
