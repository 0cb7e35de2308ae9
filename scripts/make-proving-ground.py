#!/usr/bin/env python3
"""Writes the proving ground's level files (data/levels/maps/proving_ground/scene.mxml and props.mxml):
the floor and the ground slab prop on it, its walls and navigation bounds, 17 spawn spots a side and one or more of every level content class, placed
on the roads between the spawn rows and the middle. Run it after changing the layout here, then make the
stored meshes again: DURN_UPDATE_DEMO_NAVMESH=1 game_app_test --gtest_filter='*ProvingGround*'.

    python3 scripts/make-proving-ground.py [--data data]
"""
import argparse
import os
import struct

# Floats as the level files write them: the hex of their bits.
def h(v): return format(struct.unpack('<I', struct.pack('<f', float(v)))[0], 'x')
def h3(v): return ' '.join(h(x) for x in v)
n = [0]
ents = []
def guid():
    n[0] += 1
    return "5d7e2a40-%04x-4b6c-8e15-3f9a1c7d%04x" % (n[0], n[0])
def ent(defn, name, pos, scale=None, ypr=None, attrs=None, children="", points=None):
    g = guid()
    a = f'Def="{defn}" Name="{name}" Guid="{g}" PosHex="{h3(pos)}"'
    if ypr: a += f' YPRHex="{h3(ypr)}"'
    if scale: a += f' ScaleHex="{h3(scale)}"'
    for k, v in (attrs or {}).items(): a += f' {k}="{v}"'
    if points:
        a += f' PointsCount="{len(points)}" Points="' + ' '.join(h3(p) + ' ' + h(0) + ' ' + h(0) for p in points) + '"'
    if children:
        ents.append(f'\t<Entity {a}>\n{children}\t</Entity>')
    else:
        ents.append(f'\t<Entity {a} />')
    return g
def rect(hx, hz):
    return [(-hx, 0, -hz), (hx, 0, -hz), (hx, 0, hz), (-hx, 0, hz)]
def action(spawner, target, act, params="", delay=None, times=None, g=None):
    a = f'\t\t<ActionEvent Guid="{g or guid()}" Spawner="{spawner}" Target="{target}" Action="{act}"'
    if params: a += f' Params="{params}"'
    if delay is not None: a += f' Delay="{delay}"'
    if times is not None: a += f' TimesToFire="{times}"'
    return a + ' />\n'


def layout():
    # ---- the ground, the walls and the navigation bounds ----
    ent("EnvironmentLight", "SunLight", (0, 10, 0))
    # The vehicles' floor, which the ground navigation mesh is made of; the ground itself, which mines,
    # decals and drops find, is the slab prop of props.mxml (PROPS below) with its top at the same height.
    ent("LevelBlock", "Floor", (0, -0.5, 0), (160, 1, 160), attrs={"clip_type": 2})
    for name, pos, scale in (("WallNorth", (0, 3, 79), (160, 6, 2)), ("WallSouth", (0, 3, -79), (160, 6, 2)),
                             ("WallEast", (79, 3, 0), (2, 6, 156)), ("WallWest", (-79, 3, 0), (2, 6, 156))):
        ent("LevelBlock", name, pos, scale, attrs={"clip_type": 2})
    ent("NavMeshBound", "GroundNavBound", (0, 5, 0), (176, 30, 176), attrs={"navmesh_class": 1})
    ent("NavMeshBound", "AirNavBound", (0, 36, 0), (168, 48, 168), attrs={"navmesh_class": 0})
    ent("NavMeshFloodSource", "NavMesh_Generator", (0, 1, 0))
    ent("LevelBlock", "Cover1", (-30, 1.5, 0), (10, 3, 10), attrs={"clip_type": 2})
    ent("LevelBlock", "Cover2", (30, 1.5, 0), (10, 3, 10), attrs={"clip_type": 2})
    # ---- 34 spawn spots, 17 a side ----
    k = 0
    for team, z0, z1 in ((1, 62, 70), (2, -62, -70)):
        i = 0
        for x in range(-48, 49, 12):
            i += 1
            ent("PlayerSpawnSpot", f"Team{team}Spawn{i}", (x, 0, z0), ypr=(0 if team == 1 else 180, 0, 0), attrs={"Relationship": team})
        for x in range(-42, 43, 12):
            i += 1
            ent("PlayerSpawnSpot", f"Team{team}Spawn{i}", (x, 0, z1), ypr=(0 if team == 1 else 180, 0, 0), attrs={"Relationship": team})
    # ---- gates: two open by themselves as cars come near, one opens while a car stands on its switch ----
    ent("PGGate", "GateNorth", (-16, 0, 40))
    ent("PGGate", "GateSouth", (16, 0, -40))
    gate_c = ent("PGTriggeredGate", "GateSwitched", (0, 0, -52))
    # ---- logic: the switch's count, a relay, a branch, the console, the map-load trigger and the script timer ----
    script_g = "5d7e2a40-0f00-4b6c-8e15-3f9a1c7d0f00"
    counter_g = "5d7e2a40-0f01-4b6c-8e15-3f9a1c7d0f01"
    relay_g = "5d7e2a40-0f02-4b6c-8e15-3f9a1c7d0f02"
    branch_g = "5d7e2a40-0f03-4b6c-8e15-3f9a1c7d0f03"
    console_g = "5d7e2a40-0f04-4b6c-8e15-3f9a1c7d0f04"
    timer_g = "5d7e2a40-0f05-4b6c-8e15-3f9a1c7d0f05"
    relation_g = "5d7e2a40-0f06-4b6c-8e15-3f9a1c7d0f06"
    filter_g = "5d7e2a40-0f07-4b6c-8e15-3f9a1c7d0f07"
    filter_name_g = "5d7e2a40-0f08-4b6c-8e15-3f9a1c7d0f08"
    # The switched gate's cycle: a timer the map's start switches on toggles a branch that opens and closes
    # the gate (shut at the start); after three openings a counter rests the cycle for 15 s, runs the
    # switch's relay and switches it off for the rest, then a rest timer starts the cycle again at a
    # faster pace, switches the relay back on and asks four openings for the next rest; a car at the
    # switch restarts the timer's wait and the switch's relay fires it at once. (Fixed GUIDs, so the pieces after keep
    # theirs.)
    cycle_timer_g = "5d7e2a40-0f0a-4b6c-8e15-3f9a1c7d0f0a"
    cycle_branch_g = "5d7e2a40-0f0b-4b6c-8e15-3f9a1c7d0f0b"
    cycle_count_g = "5d7e2a40-0f0c-4b6c-8e15-3f9a1c7d0f0c"
    cycle_rest_g = "5d7e2a40-0f0d-4b6c-8e15-3f9a1c7d0f0d"
    def later(k): return "5d7e2a40-0e%02x-4b6c-8e15-3f9a1c7d0e%02x" % (k, k)
    # (The switch counts what its name filter lets through: every entity but one named "none".)
    ent("PGLocation", "GateSwitch", (0, 1, 54), (60, 2, 3), attrs={"filter_guid": filter_name_g},
        children=action("OnEnter", gate_c, "OpenGate", times=0) + action("OnLeave", gate_c, "CloseGate", delay=3, times=0)
        + action("OnEnter", counter_g, "Add", "1", times=0)
        + action("OnEnter", cycle_timer_g, "ResetTimer", times=0, g=later(1)))
    def fixed(g, defn, name, pos, attrs=None, children=""):
        a = f'Def="{defn}" Name="{name}" Guid="{g}" PosHex="{h3(pos)}"'
        for k, v in (attrs or {}).items(): a += f' {k}="{v}"'
        ents.append(f'\t<Entity {a}>\n{children}\t</Entity>' if children else f'\t<Entity {a} />')
    fixed(counter_g, "PGLogicCounter", "SwitchCount", (2, 1, 50), {"max_value": 2, "min_value": 0},
          action("OnReachedMaxValue", relay_g, "Trigger", times=0) + action("OnReachedMaxValue", counter_g, "SetCurValue", "0", times=0))
    fixed(relay_g, "PGLogicRelay", "SwitchRelay", (4, 1, 50), None,
          action("OnTrigger", branch_g, "ToggleTest", times=0) + action("OnTrigger", console_g, "ExecCommand", "echo proving ground switch passed twice", times=0)
          + action("OnTrigger", cycle_timer_g, "ForceFire", times=0, g=later(2)))
    fixed(branch_g, "PGLogicBranch", "SwitchBranch", (6, 1, 50), None,
          action("OnTrue", relation_g, "SetEnemies", times=0) + action("OnFalse", relation_g, "SetNeutral", times=0))
    fixed(console_g, "PGLogicConsoleCommand", "SwitchConsole", (8, 1, 50))
    fixed(relation_g, "PGLogicChangeRelationship", "HazardRelation", (10, 1, 50), {"group1": 33, "group2": 0})
    mines_script = ("local a = FindEntityByName('FlyingMineWest') local b = FindEntityByName('FlyingMineEast') "
                    "local p = FindEntityByName('FlyingMineTargetEast') local q = FindEntityByName('FlyingMineTargetWest') "
                    "if a and p then a:SetDestination(p:GetPos(), 7) end if b and q then b:SetDestination(q:GetPos(), 7) end")
    platform_script = ("LogicEntityMover:ActionBackAndForthMove(FindEntityByName('Platform'), FindEntityByName('PlatformPath'), "
                       "'PGPlatformTrigger', 6, true) "
                       # and on the server it turns a quarter every 3 s as it goes.
                       "if not Game_IsClient() then LogicEntityMover:ActionStartRot(FindEntityByName('Platform'), "
                       "Vec3(0, 90, 0), 3, 20) end")
    # After each rest of the gate cycle the platform goes at the cycle's faster pace too.
    pace_script = ("if Game_IsClient() then return end "
                   "LogicEntityMover:ActionSetMovingTime(FindEntityByName('Platform'), 4)")
    trigger_hurt_g = "5d7e2a40-0074-4b6c-8e15-3f9a1c7d0074"  # the south hurting strip's, made below
    strip_off = ("if Game_IsClient() then return end "
                 "local b = FindEntityByName('HurtBoxMiddle') if b then b:Deactivate() end")
    strip_on = ("if Game_IsClient() then return end "
                "local b = FindEntityByName('HurtBoxMiddle') if b then b:Activate() end")
    fixed(script_g, "PGLogicEvalScript", "MapScript", (0, 1, 0))
    fixed(timer_g, "PGLogicTimer", "MineTimer", (0, 1, 2), {"timeout": 8},
          action("OnTimer", script_g, "Eval", mines_script, times=0) + action("OnTimer", "5d7e2a40-0f09-4b6c-8e15-3f9a1c7d0f09", "RemovEntities", times=0))
    # The storm ring closes from 100 m to 60 m over 40 s, 5 s after the start.
    ring_script = "local r = FindEntityByName('StormRing') if r then r:StartMove(r:GetPos(), 60, 40, 5) end"
    ent("PGLogicMapLoad", "MapStart", (0, 1, 4),
        children=action("OnLoad", script_g, "Eval", mines_script) + action("OnLoad", script_g, "Eval", platform_script)
        + action("OnLoad", cycle_timer_g, "Enable", g=later(3)) + action("OnLoad", script_g, "Eval", ring_script, g=later(4))
        + action("OnLoad", cycle_branch_g, "SetValueTest", "0", g=later(15)))
    fixed(cycle_timer_g, "PGLogicTimer", "GateCycle", (12, 1, 50), {"timeout": 6, "disabled": 1},
          action("OnTimer", cycle_branch_g, "ToggleTest", times=0, g=later(5)))
    banner_g = "5d7e2a40-00b0-4b6c-8e15-3f9a1c7d00b0"  # the banner's, made below
    openings_script = ("if Game_IsClient() then return end "
                       "pg_gate_openings = (pg_gate_openings or 0) + 1 "
                       "local d = FindEntityByName('GateBoard') if d then d:SetNumber(pg_gate_openings) end")
    fixed(cycle_branch_g, "PGLogicBranch", "GateCycleBranch", (14, 1, 50), None,
          action("OnTrue", gate_c, "OpenGate", times=0, g=later(6)) + action("OnFalse", gate_c, "CloseGate", times=0, g=later(7))
          + action("OnTrue", cycle_count_g, "Add", "1", times=0, g=later(8))
          # The north hurting strip rests while the switched gate stands open and burns while it is shut.
          + action("OnTrue", script_g, "Eval", strip_off, times=0, g=later(21))
          + action("OnFalse", script_g, "Eval", strip_on, times=0, g=later(22))
          # and the south one burns twice as hot while it stands open.
          + action("OnTrue", trigger_hurt_g, "SetDamageCoef", "2", times=0, g=later(24))
          + action("OnFalse", trigger_hurt_g, "SetDamageCoef", "1", times=0, g=later(25))
          # The board by the switch counts the openings.
          + action("OnTrue", script_g, "Eval", openings_script, times=0, g=later(26))
          # and the banner by the north spawn row is raised as the gate opens and lowered as it shuts.
          + action("OnTrue", banner_g, "SetActivity", "OPEN", times=0, g=later(27))
          + action("OnFalse", banner_g, "SetActivity", "CLOSE", times=0, g=later(28)))
    fixed(cycle_count_g, "PGLogicCounter", "GateCycleCount", (16, 1, 50), {"max_value": 3, "min_value": 0},
          action("OnReachedMaxValue", cycle_timer_g, "Disable", times=0, g=later(9))
          + action("OnReachedMaxValue", cycle_count_g, "Substract", "3", times=0, g=later(10))
          + action("OnReachedMaxValue", relay_g, "Trigger", times=0, g=later(11))
          + action("OnReachedMaxValue", cycle_rest_g, "Enable", times=0, g=later(12))
          + action("OnReachedMaxValue", relay_g, "Disable", delay=0.5, times=0, g=later(16)))
    fixed(cycle_rest_g, "PGLogicTimer", "GateRest", (18, 1, 50), {"timeout": 15, "disabled": 1},
          action("OnTimer", cycle_timer_g, "SetTimeout", "4", times=0, g=later(13))
          + action("OnTimer", cycle_rest_g, "Disable", times=0, g=later(14))
          + action("OnTimer", relay_g, "Enable", times=0, g=later(17))
          + action("OnTimer", cycle_count_g, "SetMaxValue", "4", times=0, g=later(18))
          + action("OnTimer", script_g, "Eval", pace_script, times=0, g=later(20)))
    # ---- fences across both halves ----
    # (Ten metres behind the north gate and eight behind the south one, twelve metres apart: a car that
    # comes through a gap has room to turn before the gate.)
    for side in (1, -1):
        for i, x in enumerate(range(-48, 49, 12)):
            ent("PGFence", f"Fence{'N' if side > 0 else 'S'}{i + 1}", (x, 0, 50 if side > 0 else -48))
    # ---- jump pads and geysers on the middle road ----
    for i, x in enumerate((-36, -12, 12, 36)):
        for dx in (-2, 0, 2):
            ent("PGJumpPad", f"JumpPadNorth{i + 1}{chr(97 + dx // 2 + 1)}", (x + dx, 0, 24))
            ent("PGJumpPad", f"JumpPadSouth{i + 1}{chr(97 + dx // 2 + 1)}", (-x + dx, 0, -24))
    ent("PGGeyser", "GeyserNorth", (8, 0, 30), attrs={"Relationship": 33})
    ent("PGGeyser", "GeyserSouth", (-8, 0, -30), attrs={"Relationship": 33})
    # ---- the west lane: water, then mines; the east lane: a burning area, then mines ----
    ent("PGWater", "PoolWest", (-40, 0.4, 36), points=rect(14, 5), attrs={"depth": 1})
    ent("PGWater", "PoolEast", (40, 0.4, -36), points=rect(14, 5), attrs={"depth": 1})
    # The mines are laid on static ground (clip type 3): a slab flush with the floor under each field.
    ent("LevelBlock", "MineGroundWest", (-40, -0.05, -12), (28, 0.1, 12), attrs={"clip_type": 3})
    ent("LevelBlock", "MineGroundEast", (40, -0.05, 12), (28, 0.1, 12), attrs={"clip_type": 3})
    ent("PGMinefield", "MinesWest", (-40, 0, -12), points=rect(14, 6), attrs={"Relationship": 33, "step": 3, "surface": 2, "bottom": 1})
    # (The burning area lies across the south side's way out to the middle, from wall to wall.)
    hurt_g = ent("PGHurtVolume", "BurnSouth", (0, 0, -44), points=rect(70, 3), attrs={"Relationship": 33, "damage": 8, "surface": 3, "bottom": 1})
    ent("PGMinefield", "MinesEast", (40, 0, 12), points=rect(14, 6), attrs={"Relationship": 33, "step": 3, "surface": 2, "bottom": 1})
    # ---- hurting boxes at the middle ----
    # (A strip across the north half from wall to wall, like the hurting trigger across the south half.)
    ent("PGHurtBox", "HurtBoxMiddle", (0, 0, 12), (150, 1, 3), attrs={"Relationship": 33, "damage_per_second": 10})
    # (A strip across the middle from wall to wall: every car that makes for the other side drives through.)
    g = ent("PGTriggerHurt", "TriggerHurtMiddle", (0, 1, -12), (150, 2, 4), attrs={"Relationship": 33, "min_damage_per_second": 10, "max_damage_per_second": 10})
    assert g == trigger_hurt_g, "the gate cycle names the south hurting strip by this GUID"
    # ---- a trigger that takes the drones flying into the middle out of the battle ----
    fixed(filter_g, "PGFilterClass", "DroneFilter", (0, 1, 6), {"filter_class": "Quadrocopter"})
    fixed(filter_name_g, "PGFilterName", "SpawnNameFilter", (0, 1, 8), {"filter_name": "none", "negate": 1})
    fixed("5d7e2a40-0f09-4b6c-8e15-3f9a1c7d0f09", "PGTriggerRemove", "DroneTrap", (0, 6, 0), {"filter_guid": filter_g, "ScaleHex": h3((20, 12, 20))})
    # ---- warning areas, soft walls and a forbidden area by the side walls ----
    ent("PGWarningVolume", "WarningWest", (-66, 0, 0), points=rect(6, 10), attrs={"Relationship": 33, "surface": 3, "bottom": 1})
    ent("PGSoftWallBox", "SoftWallEast", (46, 0, -34), (6, 0.75, 0.5))
    ent("PGSoftWallVolume", "SoftWallWest", (-46, 0, 4), points=rect(8, 3), attrs={"surface": 3, "bottom": 1})
    ent("PGForbiddenArea", "ForbiddenEast", (66, 0, 40), points=rect(6, 6))
    # ---- collectables, an alarm trap and a saw in the line of fire ----
    for i, (x, z) in enumerate(((-20, 10), (20, -10), (-20, -10), (20, 10))):
        ent("PGCollectable", f"Collectable{i + 1}", (x, 0, z), attrs={"collectable_name": f"proving_ground_token_{i + 1}"})
    ent("PGAlarmTrap", "AlarmTrap", (24, 0, 30))
    ent("PGSaw", "Saw", (-4, 0, 0), attrs={"Relationship": 33})
    # ---- the flying mines and the points they fly between ----
    ent("PGFlyingMine", "FlyingMineWest", (-40, 1.5, -8), attrs={"Relationship": 33})
    ent("PGFlyingMine", "FlyingMineEast", (40, 1.5, 8), attrs={"Relationship": 33})
    ent("PGTagPoint", "FlyingMineTargetEast", (40, 1.5, -8))
    ent("PGTagPoint", "FlyingMineTargetWest", (-40, 1.5, 8))
    # ---- the moving platform and its path ----
    ent("PGPlatform", "Platform", (30, 0, 36))
    ent("PGPath", "PlatformPath", (30, 0, 36), points=[(0, 0, 0), (0, 0, -14)])
    # ---- machines on the lanes ----
    ent("PGPlasmaHoop", "PlasmaHoopEast", (56, 0, -20), attrs={"Relationship": 33})
    ent("PGShredder", "ShredderMiddle", (20, 0, 0), (2, 1, 2))
    ent("PGPlasmaLaser", "PlasmaLaser", (-20, 3, 0))
    ent("PGPracticeRange", "PracticeRange", (-56, 0, 44))
    ent("PGTargetDummy", "TargetDummyEast", (24, 0, -16))
    ent("PGTargetDummy", "TargetDummyWest", (-24, 0, 16))
    # ---- mode pieces ----
    ent("PGCarLauncher", "CarLauncher", (0, 0, 76), ypr=(0, 0, 0))
    ent("PGCargo", "Cargo", (56, 0, 0))
    ent("PGBombSite", "BombSite", (-56, 0, 0))
    ent("PGFootballGoal", "FootballGoal", (0, 0, -74))
    ent("PGLootChest", "LootChest", (60, 0, 60))
    ent("PGCheckpoint", "Checkpoint", (0, 0, 16))
    ent("PGCracking", "CrackingRock", (-60, 0, 60))
    # ---- presentation and sound ----
    ent("PGAreaEffectZone", "EffectZoneMiddle", (0, 2, 0), (20, 4, 20))
    ent("PGRandomEffectZone", "SparksEast", (40, 0, 0), points=rect(6, 6))
    ent("PGAmbientSound", "Wind", (0, 5, 0))
    ent("PGSplineSound", "WallHum", (0, 1, 77), points=[(-60, 0, 0), (60, 0, 0)])
    ent("PGSoundZone", "ArenaSound", (0, 2, 0), (150, 10, 150))
    ent("PGChainSound", "ChainSound", (-60, 1, 0))
    ent("PGAttachedBeam", "Beam", (60, 4, -60))
    ent("PGSpook", "Spook", (-60, 0, -60))
    # A storm front standing over the north side's back rows and facing south: what stands north of it burns.
    ent("PGSuddenDeath", "StormNorth", (0, 0, 58))
    ent("PGRoundSuddenDeath", "StormRing", (0, 0, 0))
    # ---- the rest ----
    ent("PGCablePath", "Cable", (0, 8, 60), points=[(-20, 0, 0), (20, 0, 0)])
    ent("PGRoad", "Road", (0, 0, 0), points=[(0, 0, 60), (0, 0, -60)])
    ent("PGSquad", "Squad", (10, 1, 60))
    ent("PGAiAnchor", "Anchor", (0, 1, 0))
    ent("PGSpline", "Spline", (0, 0, 70), points=[(-10, 0, 0), (10, 0, 0)])
    ent("PGDecalSpline", "SkidLine", (0, 0.05, -66), points=[(-20, 0, 0), (20, 0, 0)])
    ent("PGLandscape", "Landscape", (0, -2, 0))
    ent("PGSoftBody", "Flag", (60, 3, 60))
    ent("PGVegetation", "Grass", (-60, 0, -30))
    ent("PGBlastTest", "BlastTest", (60, 1, -30))
    # The playable area: from 10 m under the floor to 40 m over it, up to the walls but for the west,
    # where it ends at x = -66 in the middle of the warning strip (the press lies past it); a car past it
    # is destroyed and comes back.
    ent("PGMapBound", "MapBound", (7, 15, 0), (146, 50, 160))
    ent("PGAbyssCameraBox", "AbyssBox", (0, -20, 0), (200, 10, 200))
    swing = ent("PGSwingBox", "SwingBox", (60, 1, 30))
    joint_g = ent("PGJoint", "Joint", (60, 3, 30), attrs={"entity0": swing},
                  children=action("OnBreak", "5d7e2a40-0e21-4b6c-8e15-3f9a1c7d0e21", "ExecCommand", "echo proving ground swing box broke loose", times=0, g="5d7e2a40-0e24-4b6c-8e15-3f9a1c7d0e24"))
    ent("PGAreaClip", "ClipStrip", (0, 0, -77), points=rect(60, 1), attrs={"height": 4})
    ent("PGNavHelper", "NavHelper", (0, 0, 30))
    ent("PGAirNavHelper", "AirNavHelper", (0, 20, 0))
    ent("PGNav3dHelper", "Nav3dHelper", (0, 25, 0), points=[(0, 0, 0), (0, 0, 10)])
    ent("PGNav3dForbidden", "AirForbidden", (0, 50, 70), (10, 10, 10))
    ent("PGCollectableRandom", "RandomPickup", (30, 0, 50))
    ent("PGAnimated", "Banner", (-30, 0, 76))
    touchable_g = ent("PGTouchable", "Touchable", (30, 1, -50), (4, 2, 4))
    ent("PGTriggerVolume", "PlainVolume", (-30, 0, -50), points=rect(4, 4), attrs={"surface": 2, "bottom": 1})
    ent("PGContactDetector", "ContactPad", (-30, 0.5, 50), (4, 1, 4))
    # The plain trigger takes what its filter lets through (any entity).
    any_filter_g = ent("PGBaseFilter", "AnyFilter", (0, 1, 10))
    ent("PGTriggerBase", "PlainTrigger", (30, 1, 50), (4, 2, 4), attrs={"filter_guid": any_filter_g})
    # A press in the west corner (last, so that the pieces above keep their GUIDs).
    ent("PGSmasher", "Smasher", (-66, 0, 22), attrs={"groundTime": 1, "readyTime": 4, "fxReadyTime": 1})
    # A worn gate in the north-east corner, behind the storm front: the storm breaks it down (last again,
    # for the GUIDs above).
    ent("PGWornGate", "StormGate", (66, 0, 66))
    # The laser's sweep across the west road: every 15 s the map's script orders it along the path, back
    # and forth once; the server orders it, the clients' copies follow (last again, for the GUIDs above).
    ent("PGPath", "LaserPath", (-12, 0.8, 0), points=[(0, 0, -10), (0, 0, 10)])
    laser_script = ("if Game_IsClient() then return end "
                    "local l = FindEntityByName('PlasmaLaser') local p = FindEntityByName('LaserPath') "
                    "if l and p then l:TraversePath(p, 2) end")
    ent("PGLogicTimer", "LaserTimer", (-20, 1, 2), attrs={"timeout": 15},
        children=action("OnTimer", script_g, "Eval", laser_script, times=0))
    # The car launcher's mouth: a soft pen the cars it launches push their way out of, and a shredder
    # they drop onto.
    ent("PGSoftWallVolume", "LauncherPen", (0, 0, 74), points=rect(5, 4), attrs={"surface": 3, "bottom": 1})
    ent("PGShredder", "ShredderLauncher", (0, 0, 74.5), (3, 1, 2))
    # A target dummy under the press's blows: crushed every stroke, put up again after its rest.
    ent("PGPressTargetDummy", "TargetDummyPress", (-63.5, 0, 22))
    # Four more collectables in the middle's cross-fire (last again).
    for i, (x, z) in enumerate(((-8, 4), (8, -4), (-8, -4), (8, 4))):
        ent("PGCollectable", f"Collectable{i + 5}", (x, 0, z), attrs={"collectable_name": f"proving_ground_token_{i + 5}"})
    # A damage meter on the west road, where the laser's sweep crosses it and the middle's cross-fire
    # reaches, and the board by the switch that counts the switched gate's openings (last again).
    ent("PGDpsMeter", "DpsMeter", (-11, 0, 5))
    ent("PGNumberBoard", "GateBoard", (-6, 0, 60))
    # A cracking block in the laser's sweep south of the meter: its two pieces and then the whole block
    # break under the beam and the cross-fire (models/proving_ground/pg_crack.parts).
    ent("PGCracking", "CrackingBlock", (-11, 0, -5), attrs={"cracking": "models/proving_ground/pg_crack", "health": 300})
    # Speed meters between the spawn rows of either side, where the cars drive off (no body of their
    # own: the cars pass through them).
    ent("PGSpeedMeter", "SpeedMeterNorth", (0, 0.5, 66))
    ent("PGSpeedMeter", "SpeedMeterSouth", (0, 0.5, -66))
    # A drill by the west wall (last again): every 6 s a timer flips a branch whose true side opens a gate
    # by its action and marks it on the HUD by script, sends the laser on an extra sweep when it stands
    # idle and raises the banner when it rests, and whose false side closes the gate by script, widens the
    # storm ring once its move is over and lowers the banner. A counter doubles with each drill; at 16 a relay slams the gate open and shut at once,
    # brings the count back to 2, pauses the drill for 3 s and switches itself off. (Fixed GUIDs.)
    def drill(k): return "5d7e2a40-0d%02x-4b6c-8e15-3f9a1c7d0d%02x" % (k, k)
    drill_gate_g, drill_count_g, drill_branch_g, drill_timer_g, drill_relay_g = (drill(k) for k in range(1, 6))
    drill_open = ("if Game_IsClient() then return end local g = FindEntityByName('GateScripted') "
                  "if g then g:ShowInHud(true) g:SetTargetable(false) end "
                  "local l = FindEntityByName('PlasmaLaser') local p = FindEntityByName('LaserPath') "
                  "if l and p and l:GetCurrentState() == 'Disabled' then l:TraversePath(p, 1) end "
                  "local b = FindEntityByName('Banner') "
                  "if b and b:IsActivityFinished() and b:GetCurrentActivityName() ~= 'OPEN' then b:SetActivity('OPEN', false) end")
    drill_close = ("if Game_IsClient() then return end "
                   "for _, name in ipairs({ 'GateScripted' }) do local g = FindEntityByName(name) "
                   "if g then g:CloseGate() g:ShowInHud(false) g:SetTargetable(true) g:SetDamageable(false) end end "
                   "local r = FindEntityByName('StormRing') if r and r:GetMoveTimeRemaining() == 0 then "
                   "r:SetRadius(math.max(r:GetRadius() + 5, 40)) r:SetDamage(2) end "
                   "for _, name in pairs({ north = 'StormNorth' }) do local n = FindEntityByName(name) "
                   "if n then n:SetSpeed(0) end end "
                   "local b = FindEntityByName('Banner') if b and b:IsActivityFinished() then b:SetActivity('CLOSE', false) end")
    fixed(drill_gate_g, "PGTriggeredGate", "GateScripted", (-70, 0, 0))
    fixed(drill_timer_g, "PGLogicTimer", "DrillTimer", (-70, 1, 4), {"timeout": 6},
          action("OnTimer", drill_branch_g, "Toggle", times=0, g=drill(0x11))
          + action("OnTimer", drill_branch_g, "Test", delay=0.1, times=0, g=drill(0x12))
          + action("OnTimer", drill_count_g, "Multiply", "2", times=0, g=drill(0x13)))
    fixed(drill_branch_g, "PGLogicBranch", "DrillBranch", (-70, 1, 8), None,
          action("OnTrue", drill_gate_g, "OpenGate", times=0, g=drill(0x14))
          + action("OnTrue", script_g, "Eval", drill_open, times=0, g=drill(0x15))
          + action("OnFalse", script_g, "Eval", drill_close, times=0, g=drill(0x16)))
    fixed(drill_count_g, "PGLogicCounter", "DrillCount", (-70, 1, 12), {"current_value": 1, "max_value": 16, "min_value": 1},
          action("OnReachedMaxValue", drill_relay_g, "Trigger", times=0, g=drill(0x17)))
    fixed(drill_relay_g, "PGLogicRelay", "DrillRelay", (-70, 1, 16), None,
          action("OnTrigger", drill_gate_g, "ForceOpenGate", times=0, g=drill(0x18))
          + action("OnTrigger", drill_gate_g, "ForceCloseGate", delay=2, times=0, g=drill(0x19))
          + action("OnTrigger", drill_count_g, "Divide", "8", times=0, g=drill(0x1a))
          + action("OnTrigger", drill_count_g, "SetMinValue", "2", times=0, g=drill(0x1b))
          + action("OnTrigger", drill_timer_g, "Toggle", times=0, g=drill(0x1c))
          + action("OnTrigger", drill_timer_g, "Toggle", delay=3, times=0, g=drill(0x1d))
          + action("OnTrigger", drill_branch_g, "SetValue", "0", times=0, g=drill(0x1e))
          + action("OnTrigger", drill_relay_g, "Toggle", times=0, g=drill(0x1f)))
    # The skill-test course's three starts south of the north spawn row and its finish south of the middle (the
    # checkpoint between them stands with the entities above).
    for k, x in enumerate((-6, 24, 48)):
        fixed(drill(0x21 + k), "PGSkillStart", f"SkillStart{k + 1}", (x, 0, 46))
    fixed(drill(0x24), "PGSkillFinish", "SkillFinish", (0, 0, -30))
    # A dummy by the west wall on which three timers act: at 5 s it drops to half its health and is
    # hidden, at 10 s it comes back, at 15 s it is knocked down (the level's actions on an entity).
    # (GUIDs of their own: the cycle timer's actions above take 0e01-0e1c.)
    def dummy(k): return "5d7e2a40-0c%02x-4b6c-8e15-3f9a1c7d0c%02x" % (k, k)
    fixed(dummy(1), "PGDummy", "DrillDummy", (-70, 0, 30))
    fixed(dummy(2), "PGLogicTimer", "DrillHurt", (20, 1, 50), {"timeout": 5},
          action("OnTimer", dummy(1), "SetHealthPercent", "0.5", g=dummy(3))
          + action("OnTimer", dummy(1), "FullDeactivate", g=dummy(4)))
    fixed(dummy(5), "PGLogicTimer", "DrillBack", (22, 1, 50), {"timeout": 10},
          action("OnTimer", dummy(1), "FullActivate", g=dummy(6)))
    fixed(dummy(7), "PGLogicTimer", "DrillDown", (24, 1, 50), {"timeout": 15},
          action("OnTimer", dummy(1), "Suicide", g=dummy(8)))
    # Warning strips across the north side's west road and the south side's east road to the middle, 30 m
    # before the spawn rows (last again): a car on its way to the fight from those spawn spots is warned as
    # it drives in and let off as it leaves; one that stays 6 s is destroyed. The other roads stay open.
    for name, x, z in (("WarningNorthWest", -50, 33), ("WarningSouthEast", 50, -33)):
        ent("PGWarningLane", name, (x, 0, z), points=rect(20, 3), attrs={"Relationship": 33, "surface": 3, "bottom": 1})
    # The playable area narrows now and then: every 20 s the map's console makes the narrow bound (east of
    # x = -36, the west roads left out) the active one for 2 s and then gives the whole one back, so that
    # the cars on the west roads are destroyed and come back.
    narrow_console_g = "5d7e2a40-0e21-4b6c-8e15-3f9a1c7d0e21"
    ent("PGMapBound", "MapBoundNarrow", (22, 15, 0), (116, 50, 160))
    fixed(narrow_console_g, "PGLogicConsoleCommand", "BoundConsole", (12, 1, 50))
    ent("PGLogicTimer", "BoundTimer", (14, 1, 50), attrs={"timeout": 20},
        children=action("OnTimer", narrow_console_g, "ExecCommand", "mapBound_set MapBoundNarrow", times=0, g=dummy(0x22))
        + action("OnTimer", narrow_console_g, "ExecCommand", "mapBound_reset", delay=2, times=0, g=dummy(0x23)))
    # The workshop's timer (last again): every 9 s the cable over the north road burns from end to end
    # again, the south burning strip is switched off or back on and the touch box by the south road is
    # switched off or on; 25 s in, the swing box's joint is broken and the box falls loose.
    cable_script = ("if Game_IsClient() then return end "
                    "local c = FindEntityByName('Cable') if c then c:SV_BurnCables() end")
    burn_script = ("if Game_IsClient() then return end local h = FindEntityByName('BurnSouth') "
                   "if h then if h:IsActive() then h:Deactivate() else h:Activate() end end")
    ent("PGLogicTimer", "WorkshopTimer", (16, 1, 50), attrs={"timeout": 9},
        children=action("OnTimer", script_g, "Eval", cable_script, times=0, g=dummy(0x25))
        + action("OnTimer", script_g, "Eval", burn_script, times=0, g=dummy(0x26))
        + action("OnTimer", touchable_g, "ToggleTrigger", times=0, g=dummy(0x27)))
    ent("PGLogicTimer", "JointTimer", (18, 1, 50), attrs={"timeout": 25},
        children=action("OnTimer", joint_g, "Break", times=1, g=dummy(0x28)))
    # Four more collectables round the middle's cross-fire (last again), on the lines between the others.
    for i, (x, z) in enumerate(((0, 8), (0, -8), (-14, 0), (14, 0))):
        ent("PGCollectable", f"Collectable{i + 9}", (x, 0, z), attrs={"collectable_name": f"proving_ground_token_{i + 9}"})



# The level's props: the ground slab (assets/props/ground, scripts/make-demo-models.py) 1 m thick with its
# top at 0, as wide as the floor.
PROPS = [("6f1d2c30-0001-4a7e-9b52-8c3d0e5f0001", "ground/ground_slab", (0, -1, 0), (160, 1, 160))]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    parser = argparse.ArgumentParser()
    parser.add_argument('--data', default=os.path.join(root, 'data'))
    args = parser.parse_args()
    layout()
    out = os.path.join(args.data, 'levels', 'maps', 'proving_ground', 'scene.mxml')
    with open(out, 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<EntityContainer>\n')
        f.write('\n'.join(ents) + '\n</EntityContainer>\n')
    out = os.path.join(args.data, 'levels', 'maps', 'proving_ground', 'props.mxml')
    with open(out, 'w') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<props_container>\n')
        for class_id, name, pos, scale in PROPS:
            f.write(f'\t<instance ClassID="{class_id}" Name="{name}" PosHex="{h3(pos)}" ScaleHex="{h3(scale)}" />\n')
        f.write('</props_container>\n')


if __name__ == '__main__':
    main()
