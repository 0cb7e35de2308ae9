#!/usr/bin/env python3
"""Writes the demo data's models: the car models (data/models/demo), for each a geometry chunk file
(.mdl: the header with the model's box, the skeleton and the slot markers the welds read) and, where
the part collides, a physics chunk file (.mdp: one collision chunk of boxes); and plain boxes for the
models the program itself asks for (the fallback model, the garage's markers, a prop of the main
menu). The files are committed; run this again after changing a model here.

    python3 scripts/make-demo-models.py [--data data]
"""
import argparse
import os
import struct

IDENTITY = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))


def frame(y=(0, 1, 0), z=(0, 0, 1), at=(0, 0, 0)):
    # Rows X, Y, Z, T with X = Y x Z.
    x = (y[1] * z[2] - y[2] * z[1], y[2] * z[0] - y[0] * z[2], y[0] * z[1] - y[1] * z[0])
    return ((*x, 0), (*y, 0), (*z, 0), (*at, 1))


def at(p):
    return ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (*p, 1))


def matrix_bytes(m):
    return b"".join(struct.pack("<4f", *row) for row in m)


def name_bytes(name):
    data = name.encode()
    assert len(data) < 32
    return data + b"\0" * (32 - len(data))


def chunk_file(kind, version, chunks):
    """A chunk container: 32-byte header, the bodies, then the table of 16-byte entries."""
    body = b""
    entries = []
    offset = 32
    for ctype, data in chunks:
        while len(data) % 4:
            data += b"\0"
        entries.append((ctype, len(data), offset + len(body)))
        body += data
    table = 32 + len(body)
    header = b"TCF " + kind.encode().ljust(12, b"\0") + struct.pack("<IIII", version, len(entries), table, 0)
    return header + body + b"".join(struct.pack("<IIII", t, s, o, 0) for t, s, o in entries)


def geometry(bounds, bones, markers):
    lo, hi = bounds
    header = struct.pack("<4f4f", *lo, 0, *hi, 0)
    skeleton = struct.pack("<I", len(bones)) + b"\0" * 44
    for name, parent, m in bones:
        record = name_bytes(name) + struct.pack("<i", parent)
        record += b"\0" * (112 - len(record)) + matrix_bytes(m)
        record += b"\0" * (240 - len(record))
        skeleton += record
    table = struct.pack("<I", len(markers)) + b"".join(name_bytes(n) + matrix_bytes(m) for n, m in markers)
    return chunk_file("MODEL", 9, [(13, header), (1, skeleton), (6, table)])


def collision(boxes, material="Default", usage=0):
    """A version-21 collision chunk of boxes (centre, half extents[, bone name]), wrapped in a chunk file;
    usage 0 makes ordinary shapes, 1 the hit collision that shots are tested against. A box bound to a
    bone is a ragdoll's body of that bone."""
    strings = b"\0" + material.encode() + b"\0"
    bone_at = {}
    for box in boxes:
        if len(box) > 2 and box[2] not in bone_at:
            bone_at[box[2]] = len(strings)
            strings += box[2].encode() + b"\0"
    while len(strings) % 16:
        strings += b"\0"
    records = b""
    for box in boxes:
        centre, half = box[0], box[1]
        bone = bone_at[box[2]] if len(box) > 2 else 0
        records += struct.pack("<4f", 0, 0, 0, 1) + struct.pack("<4f", *centre, 0)
        records += struct.pack("<IIII", 1, 0, usage, 0)  # box, its usage, no filter mask
        records += struct.pack("<IIII", bone, 0, 1, 0)  # the bone's text (0: none); the material's text at 1
        records += struct.pack("<3f", *half) + b"\0" * 20
    head = struct.pack("<IIHH", 21, 0, len(boxes), 0) + b"\0" * 8 + struct.pack("<III", len(strings), 0, 0)
    return chunk_file("PHYS", 1, [(9, head + records + strings)])


# The buggy: a 2 x 0.6 x 4 m body whose slot markers take the cabin on top, the gun before it, the drone gun
# at the back on the right (its shots pass beside the cabin) and another at the back on the left, and a
# wheel at each corner; every part welds by a marker at its origin that points down.
WHEEL_SPOTS = {"fl": (-1.0, 0.8, -1.4), "fr": (1.0, 0.8, -1.4), "rl": (-1.0, 0.8, 1.4), "rr": (1.0, 0.8, 1.4)}
MODULE_SPOTS = [(-0.8, 1.1, 0.0), (0.8, 1.1, 0.0), (-0.8, 1.1, 1.4), (0.0, 1.1, 1.4)]
UNDER = [("slot_under", frame(y=(0, -1, 0), z=(0, 0, -1)))]
MODELS = {
    "buggy_body": dict(
        bounds=((-1.0, 0.5, -2.0), (1.0, 1.1, 2.0)),
        bones=[("root", -1, IDENTITY)],
        markers=[("slot_cabin", frame(at=(0, 1.1, 0))), ("slot_gun", frame(at=(0, 1.1, -1.4))),
                 ("slot_drone_gun", frame(at=(0.8, 1.1, 1.4)))]
        + [("slot_wheel_" + k, frame(at=p)) for k, p in WHEEL_SPOTS.items()]
        + [("slot_drone_gun_l", frame(at=(-0.8, 1.1, 1.4)))],
        boxes=[((0, 0.8, 0), (1.0, 0.3, 2.0))],
    ),
    # The module cars' body: the buggy's, with five more slots on its top for modules, two beside the cabin
    # and three behind it (the right one is the drone gun's slot), and two beside the gun for more guns.
    "module_body": dict(
        bounds=((-1.0, 0.5, -2.0), (1.0, 1.1, 2.0)),
        bones=[("root", -1, IDENTITY)],
        markers=[("slot_cabin", frame(at=(0, 1.1, 0))), ("slot_gun", frame(at=(0, 1.1, -1.4))),
                 ("slot_drone_gun", frame(at=(0.8, 1.1, 1.4)))]
        + [("slot_wheel_" + k, frame(at=p)) for k, p in WHEEL_SPOTS.items()]
        + [("slot_module_" + str(i), frame(at=p)) for i, p in enumerate(MODULE_SPOTS)]
        + [("slot_gun_l", frame(at=(-0.5, 1.1, -1.4))), ("slot_gun_r", frame(at=(0.5, 1.1, -1.4)))],
        boxes=[((0, 0.8, 0), (1.0, 0.3, 2.0))],
    ),
    "buggy_cabin": dict(
        bounds=((-0.6, 0.0, -0.8), (0.6, 0.8, 0.8)),
        bones=[("root", -1, IDENTITY)],
        markers=UNDER,
        boxes=[((0, 0.4, 0), (0.6, 0.4, 0.8))],
    ),
    # The gun: a 0.3 x 0.3 x 1.2 m barrel block whose one fire bone at its front end points forward (-Z);
    # a gun that ejects cases throws them from "shells_01" on its right side, along the bone's up axis
    # (out to the right).
    "buggy_gun": dict(
        bounds=((-0.15, 0.0, -0.6), (0.15, 0.3, 0.6)),
        bones=[("root", -1, IDENTITY), ("fire_01", 0, at((0, 0.15, -0.65))),
               ("shells_01", 0, frame(y=(1, 0, 0), z=(0, 0, 1), at=(0.2, 0.25, 0.1)))],
        markers=UNDER,
        boxes=[((0, 0.15, 0), (0.15, 0.15, 0.6))],
    ),
    # The plate rack: a 1.2 m long, low block along the car (Z) whose three armour plates hang at its
    # "subpart_01".."03" bones along its length (front to back).
    "plate_rack": dict(
        bounds=((-0.15, 0.0, -0.6), (0.15, 0.2, 0.6)),
        bones=[("root", -1, IDENTITY)] + [("subpart_0%d" % (i + 1), 0, at((0, 0.2, z))) for i, z in enumerate((-0.4, 0, 0.4))],
        markers=UNDER,
        boxes=[((0, 0.1, 0), (0.15, 0.1, 0.6))],
    ),
    # One armour plate of the rack: 0.3 m across, 1.2 m tall and 0.4 m along the car, standing on its origin.
    "plate": dict(
        bounds=((-0.15, 0.0, -0.2), (0.15, 1.2, 0.2)),
        bones=[("root", -1, IDENTITY)],
        markers=[],
        boxes=[((0, 0.6, 0), (0.15, 0.6, 0.2))],
    ),
    # The wheel turns about the "wheel" bone at its origin; its centre hangs 0.4 m below it.
    "buggy_wheel": dict(
        bounds=((-0.15, -0.8, -0.4), (0.15, 0.0, 0.4)),
        bones=[("root", -1, at((0, -0.4, 0))), ("wheel", 0, IDENTITY), ("wheel_center", 1, at((0, -0.4, 0))),
               ("wheelfx_01", 1, at((0.2, 0, 0)))],
        markers=UNDER,
        boxes=None,
    ),
}

# A spent case the guns eject: a 6 x 6 x 16 cm block with its own body.
MODELS["case"] = dict(
    bounds=((-0.03, -0.03, -0.08), (0.03, 0.03, 0.08)),
    bones=[("root", -1, IDENTITY)],
    markers=[],
    boxes=[((0, 0, 0), (0.03, 0.03, 0.08))],
)

# The guided launcher: the gun's barrel block with a second bone, "fx1", above its muzzle, where the
# launcher's laser starts.
MODELS["guided_gun"] = dict(
    bounds=((-0.15, 0.0, -0.6), (0.15, 0.3, 0.6)),
    bones=[("root", -1, IDENTITY), ("fire_01", 0, at((0, 0.15, -0.65))), ("fx1", 0, at((0, 0.3, -0.6)))],
    markers=UNDER,
    boxes=[((0, 0.15, 0), (0.15, 0.15, 0.6))],
)


# The drum guns: the gun's barrel block (side by side barrels, their fire bones at the front end) with a
# drum on its right side whose chambers each throw their case from a "shells_0N" bone, out to the right
# along the bone's up axis; on top the perk's effect bone ("perk_fx"), the drum lights' bones
# ("barrels_1_move", "barrels_2_move") and the projectile switch's ("projectile_type_fx"). Each gun's
# description holds the sequences it plays and the frame commands they carry: times in seconds.
def drum_gun(chambers, barrels, anims):
    xs = [0.1 * (i - (barrels - 1) / 2.0) for i in range(barrels)]
    return dict(
        bounds=((-0.15, 0.0, -0.6), (0.3, 0.3, 0.6)),
        bones=[("root", -1, IDENTITY)]
        + [("fire_0%d" % (i + 1), 0, at((x, 0.15, -0.65))) for i, x in enumerate(xs)]
        + [("shells_0%d" % (i + 1), 0, frame(y=(1, 0, 0), z=(0, 0, 1), at=(0.25, 0.15, 0.3 - 0.1 * i)))
           for i in range(chambers)]
        + [("perk_fx", 0, at((0, 0.35, 0))), ("barrels_1_move", 0, at((0.2, 0.3, 0.2))),
           ("barrels_2_move", 0, at((0.2, 0.3, -0.2))), ("projectile_type_fx", 0, at((0, 0.3, -0.5)))],
        markers=UNDER,
        boxes=[((0, 0.15, 0), (0.15, 0.15, 0.6)), ((0.225, 0.15, 0.1), (0.075, 0.1, 0.3))],
        anims=anims,
    )


# The refund drum: three chambers, and a fired one turns the drum on, which throws that chamber's case
# (its SHELL_EJECTION); each chamber has its reload pose (SINGLE_REFILL), and the last shot and a
# forced refill throw every case.
MODELS["refund_drum"] = drum_gun(3, 1, [
    ("idle", "IDLE", [("duration", 1)]),
    ("fire", "FIRE", [("duration", 0.25)]),
    ("fire_last", "FIRE_LAST", [("duration", 0.4), ("fc", ["time 0.2 eject_shells"])]),
] + [("eject_%d" % i, "SHELL_EJECTION_%d" % i, [("duration", 0.3), ("fc", ["time 0.1 eject_shell shells_0%d" % i])])
     for i in (1, 2, 3)]
  + [("refill_%d" % i, "SINGLE_REFILL_%d" % i, [("duration", 0.5)]) for i in (1, 2, 3)]
  + [("force_refill", "FORCE_REFILL", [("duration", 0.6), ("fc", ["time 0.3 eject_shells"])])])
# The rotating drum: six chambers that spin while it fires its clip; each turn of FIRE (FIRE_SPECIAL
# while the perk is active) marks the turn's start and throws the case of the chamber it reached, and
# the drum opens on the perk and closes when it is spent.
MODELS["spin_drum"] = drum_gun(6, 1, [
    ("idle", "IDLE", [("duration", 1)]),
    ("spin", "FIRE", [("duration", 0.5), ("fc", ["time 0 attack_start", "time 0.25 eject_shell"])]),
    ("spin_special", "FIRE_SPECIAL", [("duration", 0.5), ("fc", ["time 0 attack_start", "time 0.25 eject_shell"])]),
    ("open", "OPEN", [("duration", 0.4)]),
    ("close", "CLOSE", [("duration", 0.4)]),
])
# The hatch cannon: three barrels behind hatches that open as the charge grows (its IDLE and OPEN mark
# the hatches' start), and a shot's recoil.
MODELS["hatch_gun"] = drum_gun(1, 3, [
    ("idle", "IDLE", [("duration", 1), ("fc", ["time 0 attack_start"])]),
    ("open", "OPEN", [("duration", 0.5), ("fc", ["time 0 attack_start"])]),
    ("fire", "FIRE", [("duration", 0.2)]),
])
# The switch cannon: its drum opens as the pull begins and gives way to the drawn pose (TENSION) where
# the charge changes the shell; then the shot.
MODELS["switch_gun"] = drum_gun(1, 1, [
    ("idle", "IDLE", [("duration", 1)]),
    ("open", "OPEN", [("duration", 0.6)]),
    ("tension", "TENSION", [("duration", 1)]),
    ("fire", "FIRE", [("duration", 0.3)]),
])


# The running gear beside the wheel, each welding by a marker at its origin that points down, with a
# description (.model) whose idle sequences carry the pose ranges the running gear reads.
# The track: four road wheels along it, each turning about its "wheel_0N" bone at the weld's height with
# its centre ("wheel_center_0N") 0.4 m below; a roller's suspension travel is its "TrackSuspensionN"
# range (from 0).
TRACK_ROLLERS = (-1.4, -0.47, 0.47, 1.4)
TRACK_TRAVEL = 0.5
# The leg: its foot hangs 0.8 m below the mount ("wheel_leg") and steps within the "LegX" / "LegZ" ranges
# about it, the smaller bound being its reach.
LEG_REACH = 0.5
GEAR = {
    # The gear cars' body: the buggy's, with a slot for a track at the middle of each side beside the
    # corner slots of wheels, legs and hovers.
    "gear_body": dict(
        bounds=((-1.0, 0.5, -2.0), (1.0, 1.1, 2.0)),
        bones=[("root", -1, IDENTITY)],
        markers=[("slot_cabin", frame(at=(0, 1.1, 0))), ("slot_gun", frame(at=(0, 1.1, -1.4)))]
        + [("slot_wheel_" + k, frame(at=p)) for k, p in WHEEL_SPOTS.items()]
        + [("slot_track_l", frame(at=(-1.0, 0.8, 0.0))), ("slot_track_r", frame(at=(1.0, 0.8, 0.0)))],
        boxes=[((0, 0.8, 0), (1.0, 0.3, 2.0))],
    ),
    "gear_track": dict(
        bounds=((-0.2, -0.8, -1.8), (0.2, 0.0, 1.8)),
        bones=[("root", -1, IDENTITY)]
        + [b for i, z in enumerate(TRACK_ROLLERS, 1)
           for b in (("wheel_0%d" % i, 0, at((0, 0, z))), ("wheel_center_0%d" % i, 1 + 2 * (i - 1), at((0, -0.4, z))))],
        markers=UNDER,
        boxes=None,
        # A sequence blends along at most two parameters: one a roller.
        anims=[("suspension_%d" % i, "IDLE", [("poseParameter", "TrackSuspension%d" % i, 0, TRACK_TRAVEL)])
               for i in range(1, len(TRACK_ROLLERS) + 1)],
    ),
    # The rotor: a disc 1.6 m across whose centre ("propellers_average_center", where its lift acts) stands
    # 1.4 m above the mount, clear of the body, the cabin and the gun.
    "gear_rotor": dict(
        bounds=((-0.8, 1.3, -0.8), (0.8, 1.5, 0.8)),
        bones=[("root", -1, IDENTITY), ("propellers_average_center", 0, at((0, 1.4, 0)))],
        markers=UNDER,
        boxes=None,
    ),
    # The module cars' rope (a harpoon's line): five links along -Z, "joint1" at the origin; the rope lays
    # them out between its two ends as it hangs.
    "module_rope": dict(
        bounds=((-0.05, -0.05, -4.05), (0.05, 0.05, 0.05)),
        bones=[("root", -1, IDENTITY)] + [("joint%d" % i, 0, at((0, 0, -(i - 1)))) for i in range(1, 6)],
        markers=[],
        boxes=None,
    ),
    "gear_leg": dict(
        bounds=((-0.15, -0.9, -0.15), (0.15, 0.0, 0.15)),
        bones=[("root", -1, IDENTITY), ("wheel_leg", 0, IDENTITY), ("foot", 1, at((0, -0.8, 0)))],
        markers=UNDER,
        boxes=None,
        anims=[("idle", "IDLE", [("poseParameterX", "LegX", -LEG_REACH, LEG_REACH),
                                 ("poseParameterY", "LegZ", -LEG_REACH, LEG_REACH)])],
    ),
    # The wheeling leg: the buggy's wheel, which as a leg mounts at the wheel's bone ("wheel_leg") and
    # stands on a foot at the bottom of the wheel, stepping within the leg's ranges.
    "wheeling_leg": dict(
        bounds=((-0.15, -0.8, -0.4), (0.15, 0.0, 0.4)),
        bones=[("root", -1, at((0, -0.4, 0))), ("wheel", 0, IDENTITY), ("wheel_center", 1, at((0, -0.4, 0))),
               ("wheelfx_01", 1, at((0.2, 0, 0))), ("wheel_leg", 0, IDENTITY), ("foot", 4, at((0, -0.4, 0)))],
        markers=UNDER,
        boxes=None,
        anims=[("idle", "IDLE", [("poseParameterX", "LegX", -LEG_REACH, LEG_REACH),
                                 ("poseParameterY", "LegZ", -LEG_REACH, LEG_REACH)])],
    ),
}


def description(anims, skins=()):
    """The model description's "skin" entries (a name and its material file) and its "anim" entries: a
    name, its activity and its pose parameters with ranges."""
    out = "".join("skin \"%s\" %s\n" % (name, file) for name, file in skins)
    for name, activity, params in anims:
        out += "anim %s {\n\tactivity %s\n" % (name, activity)
        for entry in params:
            if entry[0] == "fc":
                # Frame commands: one "<time keyword> <value> <type> <parameters>" a line.
                out += "\tfc {\n" + "".join("\t\t%s\n" % line for line in entry[1]) + "\t}\n"
                continue
            if len(entry) == 2:
                out += "\t%s %g\n" % entry
                continue
            key, param, lo, hi = entry
            out += "\t%s %s %g %g\n" % (key, param, lo, hi)
        out += "}\n"
    return out


# Boxes standing on their origin, by their half size.
def plain(half):
    return dict(bounds=((-half, 0.0, -half), (half, 2 * half, half)), bones=[("root", -1, IDENTITY)], markers=[],
                boxes=None)


PLAIN = {
    "models/misc/no_model": plain(0.5),
    "models/misc/slot_back": plain(0.25),
    "models/misc/material": plain(0.25),
    "models/misc/material_pail": plain(0.25),
    "models/misc/decal_preview": plain(0.25),
    "assets/props/bootcamp/blocks_concrete/block_6x6x6": plain(3.0),
}


# The proving ground's props (data/models/proving_ground): boxes standing on their origin, each with its
# collision box; the rig carries every bone the map's machines look for (sensors, muzzles, zones).
def prop(hx, hy, hz, bones=()):
    return dict(bounds=((-hx, 0.0, -hz), (hx, 2 * hy, hz)), bones=[("root", -1, IDENTITY)] + list(bones), markers=[],
                boxes=[((0, hy, 0), (hx, hy, hz))])


RIG_BONES = [(name, 0, at(p)) for name, p in (("sensor", (0, 1.0, 0)), ("fire_01", (0, 1.5, -1.2)),
                                              ("fire_02", (0, 1.5, 1.2)), ("smasher", (0, 0.5, 0)),
                                              ("active_zone", (0, 1.0, 0)), ("nozzle", (0, 1.0, 0)),
                                              ("activation_effect_bone", (0, 0.2, 0)), ("target", (0, 1.0, 0)),
                                              ("fxReady", (0, 2.0, 0)))]
PROVING_GROUND = {
    "pg_box": prop(1.0, 1.0, 1.0),
    "pg_gate": prop(4.0, 1.5, 0.5),
    "pg_post": prop(0.3, 0.75, 0.3),
    "pg_pad": prop(2.0, 0.15, 2.0, RIG_BONES),
    "pg_rig": prop(1.0, 1.0, 1.0, RIG_BONES),
    # A cable's two links.
    "pg_cable": prop(0.1, 0.1, 1.0, [("joint1", 0, at((0, 0.1, -1.0))), ("joint2", 0, at((0, 0.1, 1.0)))]),
    # The damage meter's stand: the sensor block on its origin, just larger than the stand's own box, so
    # that shots meet the sensor; four digits of the total and four of the blast damage below them on its
    # front (01 the leftmost).
    "pg_meter": prop(0.9, 0.95, 0.9, [("sensor", 0, IDENTITY)]
                     + [("digit_%02d" % i, 0, at((-0.75 + 0.5 * (i - 1), 1.6, -1.05))) for i in range(1, 5)]
                     + [("blast_digit_%02d" % i, 0, at((-0.75 + 0.5 * (i - 1), 1.1, -1.05))) for i in range(1, 5)]),
    # The banner by the north spawn row: a post whose sequences the map's logic plays as the switched
    # gate opens and closes, idling between.
    # Raised, it flashes at its foot, keeps a glow going and sways once (its idle as a gesture); lowered,
    # the glow goes out and a last flash follows (the sequences' frame commands).
    "pg_banner": dict(prop(0.3, 1.5, 0.3), anims=[
        ("idle", "IDLE", [("duration", 2)]),
        ("raise", "OPEN", [("duration", 1.5), ("fc", ["time 0.2 effect effects/blast_small root",
                                                       "time 0.5 loop_effect effects/blast_small root",
                                                       "locTime 0.9 play_gesture idle"])]),
        ("lower", "CLOSE", [("duration", 1.5), ("fc", ["frame 6 stop_effect",
                                                        "time 0.75 effect_rot_free effects/blast_small root"])])]),
    # A digit of the displays: one skin per figure and the blank "-".
    "pg_digit": dict(bounds=((-0.2, -0.2, -0.02), (0.2, 0.2, 0.02)), bones=[("root", -1, IDENTITY)], markers=[],
                     boxes=None, skins=[(c, "pg_digit_" + ("blank" if c == "-" else c)) for c in "0123456789-"]),
}

# The outpost's guard on foot (data/models/outpost): a 0.7 x 1.8 x 0.7 m body standing on its origin with
# its collision box (what shots hit), the hand its rifle hangs at ("weapon") and a head; the rifle's
# barrel block fires from the "fire_01" bone at its front end (-Z).
OUTPOST = {
    "guard": dict(bounds=((-0.35, 0.0, -0.35), (0.35, 1.8, 0.35)),
                  bones=[("root", -1, IDENTITY), ("weapon", 0, at((0.25, 1.3, -0.3))), ("head", 0, at((0, 1.65, 0)))],
                  markers=[], boxes=[((0, 0.9, 0), (0.35, 0.9, 0.35))], usage=1),
    # A dead guard's ragdoll: the guard's bones (its pose is copied bone by bone) and one body on the root
    # bone, the torso's box, that falls with the pose.
    "guard_ragdoll": dict(bounds=((-0.35, 0.0, -0.35), (0.35, 1.8, 0.35)),
                          bones=[("root", -1, IDENTITY), ("weapon", 0, at((0.25, 1.3, -0.3))),
                                 ("head", 0, at((0, 1.65, 0)))],
                          markers=[], boxes=[((0, 0.9, 0), (0.3, 0.85, 0.25), "root")]),
    "rifle": dict(bounds=((-0.05, -0.05, -0.5), (0.05, 0.05, 0.3)),
                  bones=[("root", -1, IDENTITY), ("fire_01", 0, at((0, 0, -0.55)))], markers=[], boxes=None),
}


# The cars' own decorations (models/demo/decor_*): a damage counter whose three digit places hang at its
# "digit_01".."03" bones (the display's digits are decor_digit, one skin per figure and a blank "-") with
# its work effect's "fx1" bone above them, and a blower whose "active" sequence (activity ACTIVE) plays as
# fast as its charge, its effect at the "fire" bone of its nozzle at the back (+Z).
DECOR = {
    "decor_counter": dict(
        bounds=((-0.25, 0.0, -0.1), (0.25, 0.3, 0.1)),
        bones=[("root", -1, IDENTITY)] + [("digit_0%d" % (i + 1), 0, at((x, 0.15, -0.11))) for i, x in enumerate((-0.15, 0, 0.15))]
        + [("fx1", 0, at((0, 0.35, 0)))],
        markers=UNDER,
        boxes=[((0, 0.15, 0), (0.25, 0.15, 0.1))],
    ),
    "decor_digit": dict(
        bounds=((-0.08, -0.1, -0.01), (0.08, 0.1, 0.01)),
        bones=[("root", -1, IDENTITY)],
        markers=[],
        boxes=None,
        skins=[(c, "decor_digit_" + ("minus" if c == "-" else c)) for c in "0123456789-"],
    ),
    "decor_blower": dict(
        bounds=((-0.2, 0.0, -0.3), (0.2, 0.4, 0.3)),
        bones=[("root", -1, IDENTITY), ("fire", 0, at((0, 0.2, 0.35)))],
        markers=UNDER,
        boxes=[((0, 0.2, 0), (0.2, 0.2, 0.3))],
        anims=[("active", "ACTIVE", [])],
    ),
    # The lamp of the cabin-perk cars: a low 0.4 m block whose two flares hang at its "flare_01" and
    # "flare_02" bones at its front face (-Z), its light at the "light" bone between them; its "open"
    # sequence (activity OPEN) lifts the lamp cover as the lights go on.
    "decor_lamp": dict(
        bounds=((-0.2, 0.0, -0.1), (0.2, 0.2, 0.1)),
        bones=[("root", -1, IDENTITY), ("flare_01", 0, at((-0.12, 0.1, -0.11))), ("flare_02", 0, at((0.12, 0.1, -0.11))),
               ("light", 0, at((0, 0.1, -0.12)))],
        markers=UNDER,
        boxes=[((0, 0.1, 0), (0.2, 0.1, 0.1))],
        anims=[("open", "OPEN", [])],
    ),
    # The racer's wheel: the demo wheel with a "decor" bone at its hub, where its hubcap (its cover) hangs.
    "decor_cover_wheel": dict(
        bounds=((-0.15, -0.8, -0.4), (0.15, 0.0, 0.4)),
        bones=[("root", -1, at((0, -0.4, 0))), ("wheel", 0, IDENTITY), ("wheel_center", 1, at((0, -0.4, 0))),
               ("wheelfx_01", 1, at((0.2, 0, 0))), ("decor", 1, at((0.16, 0, 0)))],
        markers=UNDER,
        boxes=None,
    ),
    # The racer's hubcap: a thin disc-like block across the wheel's hub, its headlight at its "fx" bone.
    "decor_hubcap": dict(
        bounds=((-0.02, -0.25, -0.25), (0.02, 0.25, 0.25)),
        bones=[("root", -1, IDENTITY), ("fx", 0, at((0.03, 0, 0)))],
        markers=[],
        boxes=None,
    ),
    # The socket rack of the guard buggy: a low 0.4 m block whose "weapon_socket_01" bone on its top holds
    # the part its design mounts there.
    "decor_socket_rack": dict(
        bounds=((-0.2, 0.0, -0.2), (0.2, 0.15, 0.2)),
        bones=[("root", -1, IDENTITY), ("weapon_socket_01", 0, at((0, 0.15, 0)))],
        markers=UNDER,
        boxes=[((0, 0.075, 0), (0.2, 0.075, 0.2))],
    ),
}


# The maps' ground (assets/props/ground): a slab 1 m on a side standing on its origin with its collision
# box, which a map's props file scales to its floor (placed 1 m down, its top is the floor at 0). A body
# only: the shots and their traces keep meeting the vehicles' floor under it as they did.
GROUND = {
    "assets/props/ground/ground_slab": prop(0.5, 0.5, 0.5),
}


def write(path, m):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".mdl", "wb") as f:
        f.write(geometry(m["bounds"], m["bones"], m["markers"]))
    if m["boxes"]:
        with open(path + ".mdp", "wb") as f:
            f.write(collision(m["boxes"], usage=m.get("usage", 0)))
    if m.get("anims") or m.get("skins"):
        with open(path + ".model", "w") as f:
            f.write(description(m.get("anims", []), m.get("skins", [])))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", default=os.path.join(root, "data"))
    args = parser.parse_args()
    for name, m in list(MODELS.items()) + list(GEAR.items()) + list(DECOR.items()):
        write(os.path.join(args.data, "models", "demo", name), m)
    for name, m in PLAIN.items():
        write(os.path.join(args.data, name), m)
    for name, m in PROVING_GROUND.items():
        write(os.path.join(args.data, "models", "proving_ground", name), m)
    for name, m in OUTPOST.items():
        write(os.path.join(args.data, "models", "outpost", name), m)
    for name, m in GROUND.items():
        write(os.path.join(args.data, name), m)


if __name__ == "__main__":
    main()
