-- The raid on levels/maps/outpost: what the PvE rules read of the battle's `Mission` for their own
-- spawns of raiders, and the raid's stages. The first raider comes 4 s into the battle; then, while
-- fewer than five live, the next after the gap that the raiders alive give (none or one alive: 2 s,
-- two: 3 s, three: 4 s, four: 5 s).
--
-- Stage 1 holds the rules' own raiders, each sent out of its pen to one of the outpost's flanks. Once
-- two raiders are destroyed, or 20 s of play have passed, stage 2 begins: every player is rewarded for
-- the first stage (and told its stripe event), two more raiders break in by the outpost's flanks through
-- the rules' mob queue, and the outpost's workshop armours the players' cars (the gameplay modifier
-- "OutpostRaidArmour": their cabins hold a quarter more). At 55 s the raid is over: with three raiders
-- destroyed the players won it, else the raiders did. Each raider destroyed scores its killer the
-- stage's wave score (the definition's "score_for_wave") and counts in his value column; the players'
-- HUDs show the raid's task and its progress towards the raiders to destroy. Every step writes a line
-- "raid: ..." to the combat log, and `Mission.tally` counts what the raid did (the battle run's summary
-- shows it).
Mission = {
	max_mob_auto_spawn = 5,
	total_mob_to_spawn = -1,
	init_mob_spawn_timeout = 4,
	mob_spawn_timeout = { 2, 2, 3, 4, 5 },
	mob_defs = { { def = "OutpostRaider", weight = 1 } },

	-- One value column: the raiders each player destroyed.
	player_values_num = 1,
	ui_player_values_names = { val0 = "raiders" },

	raiderDef = "OutpostRaider",
	stageTwoKills = 2,
	stageTwoAt = 20,
	reinforcements = { "SpawnA", "SpawnB" },
	stageReward = 4,
	-- The stripe event every player of the first stage is told (StripeDef.RaidFirstStage).
	stageStripeEvent = "raid_first_stage",
	raidSeconds = 55,
	winKills = 3,
	armour = "OutpostRaidArmour",
	taskId = 1,
	-- Each player's car (its id) and, from the second stage on, its maximum health before the armour.
	playerCars = {},
	unarmoured = {},
	armouredAt = -1,

	stage = 0,
	activeTime = 0,
	raiders = {},
	destroyed = 0,
	playerRaiders = {},
	finished = false,
	-- What the raid did, by kind (the battle run's "mission tally" line).
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

-- The launch's parameters as the PvE rules keep them (a battle started by hand has none).
function Mission:SV_OnStart()
	SV_CombatLog(string.format("raid: difficulty %d, queue '%s', bots '%s'", Gameplay:GetDifficulty(),
		Gameplay:GetQueueTag(), Gameplay:GetBotlist()))
	self:Count("state")
end

function Mission:SV_OnStartActiveGame()
	self.stage = 1
	self.activeTime = 0
	Gameplay:SetPveStageIdx(self.stage)
	Gameplay:Script_SetGameplayStageTimer(self.raidSeconds)
	SV_HudTaskShow({ id = self.taskId, title = "raid_task_title", desc = "raid_task_desc", param1 = 0,
		param2 = self.winKills, timer = self.raidSeconds })
	SV_HudShowUltimateProgress({ value = 0 })
	self:Count("hud", 2)
	self:Count("stages")
	SV_CombatLog(string.format("raid: stage 1, %d s to destroy %d raiders", self.raidSeconds, self.winKills))
end

function Mission:SV_OnPlayerCarSpawned(player, carId)
	self.playerCars[player] = carId
end

-- A raider is sent out of its pen to one of the outpost's flanks, the raiders taking the flanks in turn:
-- the pens' walls keep it out of the cars' sight, and one that waits for a car to come into view waits
-- behind them.
function Mission:SV_OnMobCarSpawned(carId, def)
	if def ~= self.raiderDef then return end
	self.raiders[carId] = true
	self:Count("raiders")
	local raider = FindEntity(carId)
	local west, east = FindEntityByName(self.reinforcements[1]), FindEntityByName(self.reinforcements[2])
	if not raider or not west or not east then return end
	self.sorties = (self.sorties or 0) + 1
	local flank = self.sorties % 2 == 1 and west or east
	raider:Ai_DriveToPoint(flank:GetPos())
	self:Count("sorties")
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if self.finished or not self.raiders[victimId] then return end
	self.raiders[victimId] = nil
	self.destroyed = self.destroyed + 1
	self:Count("destroyed")
	if killerPlayer >= 0 then
		Gameplay:Script_AddPlayerScoreForWave(killerPlayer, self.stage - 1)
		self:Count("scores")
		local mine = (self.playerRaiders[killerPlayer] or 0) + 1
		self.playerRaiders[killerPlayer] = mine
		Gameplay:Script_SetPlayerValue(killerPlayer, 0, mine)
		self:Count("values")
	end
	SV_HudTaskUpdate({ id = self.taskId, param1 = self.destroyed, param2 = self.winKills })
	SV_HudUpdateUltimateProgress(math.min(self.destroyed / self.winKills, 1))
	self:Count("hud", 2)
	SV_CombatLog(string.format("raid: raider %d destroyed by player %d in stage %d, %d destroyed, score %d",
		victimId, killerPlayer, self.stage, self.destroyed,
		killerPlayer >= 0 and Gameplay:Script_GetPlayerScore(killerPlayer) or 0))
	if self.stage == 1 and self.destroyed >= self.stageTwoKills then self:StageTwo("raiders destroyed") end
end

function Mission:StageTwo(why)
	self.stage = 2
	Gameplay:SetPveStageIdx(self.stage)
	Gameplay:RewardPveObjective(self.stageReward)
	self:Count("rewards")
	for player, _ in pairs(self.playerCars) do
		SV_StripeScriptEvent(player, self.stageStripeEvent)
		self:Count("stripes")
	end
	local queued = 0
	for _, name in ipairs(self.reinforcements) do
		local spot = FindEntityByName(name)
		if spot then
			Gameplay:EnqueueMobSpawn(self.raiderDef, spot)
			queued = queued + 1
		end
	end
	self:Count("queued", queued)
	self:Count("stages")
	for player, carId in pairs(self.playerCars) do
		local car = FindEntity(carId)
		if car and not car:IsDead() then self.unarmoured[player] = car:GetMaxHealth() end
	end
	Gameplay:Script_SetGameplayModifierDef(self.armour)
	self.armouredAt = self.activeTime
	self:Count("armour")
	SV_CombatLog(string.format("raid: stage 2 (%s after %.0f s), every player rewarded %d, %d raiders more queued",
		why, self.activeTime, self.stageReward, queued))
end

function Mission:SV_OnUpdate(dt, active)
	if not active or self.finished then return end
	self.activeTime = self.activeTime + dt
	if self.stage == 1 and self.activeTime >= self.stageTwoAt then self:StageTwo("time") end
	if self.armouredAt >= 0 and self.activeTime >= self.armouredAt + 1 then self:CheckArmour() end
	if self.activeTime < self.raidSeconds then return end
	self.finished = true
	local result = self.destroyed >= self.winKills and 1 or 2
	SV_CombatLog(string.format("raid: over after %.0f s, %d raiders destroyed, %d alive, won by %s", self.activeTime,
		self.destroyed, Gameplay:Script_CountAliveMobs(), result == 1 and "the players" or "the raiders"))
	SV_HudTaskClear(self.taskId)
	SV_HudHideUltimateProgress()
	self:Count("hud", 2)
	Gameplay:FinishPveMission(result)
	self:Count("ends")
end

-- A second after the armour, the first car that drove into the second stage and still runs tells
-- what its cabin holds now.
function Mission:CheckArmour()
	self.armouredAt = -1
	for player, before in pairs(self.unarmoured) do
		local car = FindEntity(self.playerCars[player])
		if car and not car:IsDead() then
			local now = car:GetMaxHealth()
			SV_CombatLog(string.format("raid: player %d's car armoured, its maximum health %.0f, before %.0f", player,
				now, before))
			if now > before then self:Count("armoured") end
			return
		end
	end
end
