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
  Game/Entity/          the game's entity core: component storages, the relationship table, game materials, health and the damage road with its bookkeeping, radar vision, HUD, inventory, the entity world systems, and (Animation/) the proxied entities' poses written into their model instances

library game_network: game_entity engine_ui engine_entity engine_renderer engine_physics net net_relnet core_logging core_utils core core_memory core_base
  Game/Network/         the battle's network system over the transport (sessions, packet framing and compression), its face to the game code, the snapshot manager's channels, and the client's physics-state prediction

library game_navigation: engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/AI/Navigation/   ground navigation: the navigation system, its tiled mesh, builds, route and point queries, road blocks

library game_ai: game_navigation game_entity engine_ui engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/AI/              the behaviour trees: the node model and registries, the loader, the scheduler with its instances, the common and Lua-defined nodes and the script functions

library game_ai_editor: game_ai engine_ui engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/AI/Editor/       the behaviour editor's documents over the node canvas

library game_gameentity: game_ai game_entity engine_ui engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/GameEntity/      the game entity layer above the entity core: spawn keys and children, placement and direction helpers, the replicated transform record, collision groups and impact sounds

library game_projectile: game_gameentity game_entity engine_ui engine_entity engine_renderer engine_physics core_utils core core_memory core_base
  Game/Projectile/      shells, flight, ballistics, blasts, mines and damaging areas

library game_worldentities: game_projectile game_gameentity game_navigation game_entity engine_entity engine_sound engine_renderer engine_physics core_utils core core_memory core_base
  Game/WorldEntities/   the objects level designers place, the view effects that read them, the small services their code carries, and (Services/) the car parts' face they use

library game_car: game_projectile game_gameentity game_navigation game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Car/             the car entity: class, parts, perks, parameters, physics and running gear over the vehicle solver, its frame work, and (CarAi/) its bot controller

library game_players: game_car game_gameentity game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Players/         who is in the battle: the player table, names, profiles, phases, the user record listener and the dedicated server's services

library game_objectives: game_players game_car game_gameentity game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Gameplay/Objectives/  the rules' and modes' systems: capture, control, domination and rivalry points, checkpoints, stripes, quests, skill test tracks, HUD states and markers, the combat log; stripe definitions

library game_designs: game_car game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Editor/Designs/  the car design manager's asset groups, design ratings and the user blueprint cache's pending slots; hangar visitors' definitions

library game_cinematics: game_gameentity game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Cinematics/      the cinematic state and manager, sentences, the car movement recorder, voice lines; speech definitions

library game_control: game_cinematics game_players game_car game_gameentity game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Control/         the local player's control and cameras: car controller, input commands, car and observer cameras, listener, gamepad feedback, the in-battle editor's fire-key actions; the main view's cameras and their moves, the car camera editor window

library game_durnvale: game_control game_objectives game_players game_car game_projectile game_gameentity game_ai game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Durnvale/        the game's own entity classes and character behaviour: the on-foot character, squads' behaviour nodes, the voice chat's control

library game_editor: game_objectives game_car game_navigation game_entity game_worldentities engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Editor/          the garage editor object: mode, selection, undo, settings, the design's battle wire form; editor placement and items

library game_skills: game_durnvale game_control game_car game_projectile game_gameentity game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Skills/          the module base below the weapons: skill base, shared cooldown, two-state and squib modules, spell definitions and casting, auras, shields, ropes

library game_weapons: game_skills game_durnvale game_control game_players game_car game_projectile game_gameentity game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Weapons/         the car's weapons: the weapon part, definition, parameters, ammunition, heat, firing cycle, turret reach, wire records

library game_modules: game_weapons game_skills game_durnvale game_control game_designs game_objectives game_players game_car game_projectile game_gameentity game_navigation game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Modules/         the modules above the weapons: turret, drone, deployer, stealth, booster, spells, sonic emitter and blaster, muzzle flash, the shot filters that tell drones and shields apart, the modules' start-up

library game_combat: game_modules game_skills game_durnvale game_car game_projectile game_gameentity game_network game_entity game_weapons game_worldentities engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Combat/          what happens when things hit: hit presentation and pushes, ram damage, projectile events, damaging areas, the near-effect throttle; shots that stick, join cars or set down deployables, and the mines' aggro

library game_carparts: game_weapons game_skills game_editor game_players game_car game_projectile game_gameentity game_network game_entity game_combat game_designs game_modules game_worldentities engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/CarParts/        the car parts' rooms above the car and its weapons: presets, battle messages, garage helpers, sockets, decorations, the leviathan core, designs shown without a car, previews; (Hooks/) the answers to the car's and its parts' hook tables: use, sounds, views, spells, cabin perks, part deaths, perk presentation and numbers, power items, world links, physics callbacks, item tags

library game_config: engine_input engine engine_renderer rend core core_memory core_base
  Game/Config/          the client's console-variable registers and start-up commands

library game_window: engine_input engine engine_renderer rend core core_memory core_base
  Game/Window/          the main window, its settings, modes and commands

library game_input: game_window game_config engine_input engine engine_renderer rend core core_memory core_base
  Game/Input/           input routing and developer overlays

library game_view: game_input game_window game_config engine_input engine engine_renderer rend core core_memory core_base
  Game/View/            presentation and composition of the main view

library game_ui: engine_input engine engine_renderer rend core core_memory core_base
  Game/UI/              the game's windows: what they ask of the application

library game_rules: game_ui game_config game_carparts game_modules game_weapons game_skills game_editor game_durnvale game_control game_cinematics game_designs game_objectives game_players game_car game_worldentities game_projectile game_gameentity game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Gameplay/Rules/  the gameplay rules: the rules' base and their battle states, teams, scores, reports and services, the level's questions the game logic answers, level requests, game events, player views

library game_modes: game_rules game_ui game_modules game_skills game_durnvale game_control game_cinematics game_designs game_objectives game_players game_car game_worldentities game_projectile game_gameentity game_network game_entity game_weapons engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Gameplay/Modes/  the game modes over the rules: their rule classes, objectives' services, bots' looks; PvE fight areas, the bots', heat and car control set-up, ally outlines, character sentences, level classes

library game_script: game_modes game_rules game_ui game_config game_carparts game_modules game_weapons game_skills game_editor game_durnvale game_control game_cinematics game_designs game_objectives game_players game_car game_worldentities game_projectile game_gameentity game_navigation game_network game_entity engine_entity engine_input engine_sound engine_renderer engine_vehiclephysics engine_physics gameshared core_logging core_utils core core_memory core_base
  Game/Gameplay/Script/ the game's script functions over the rules and modes

library game_app: game_script game_modes game_rules game_ui game_view game_input game_window game_config game_carparts game_combat game_modules game_weapons game_skills game_editor game_durnvale game_control game_cinematics game_designs game_objectives game_players game_car game_worldentities game_projectile game_gameentity game_ai_editor game_ai game_navigation game_network game_entity engine_entity engine_input engine engine_vehiclephysics gameshared net core_logging core core_memory core_base
  Game/App/             the game application: entry, stages, main loop, level road, logs, configuration, loading screens, frame jobs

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
