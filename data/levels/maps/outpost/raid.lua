-- The raid on levels/maps/outpost: what the PvE rules read of the battle's `Mission` for their own
-- spawns of raiders. The first comes 4 s into the battle; then, while fewer than three live, the next
-- after the gap that the raiders alive give (none alive: 2 s, one: 3 s, two: 5 s).
Mission = {
	max_mob_auto_spawn = 3,
	total_mob_to_spawn = -1,
	init_mob_spawn_timeout = 4,
	mob_spawn_timeout = { 2, 3, 5 },
	mob_defs = { { def = "OutpostRaider", weight = 1 } },
}
