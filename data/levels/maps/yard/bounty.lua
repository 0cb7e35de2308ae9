-- The bounty hunt on levels/maps/yard: every player for himself, each with his own clock on the HUD.
-- A kill raises the killer's bounty (the score board's column) and scores him 5 for each bounty the
-- victim carried, plus 5; a destroyed car waits a second more for each of its player's deaths before the
-- script brings it back. When the hunt's time is up, the players with the highest bounty have won it:
-- they leave the battle first, with the first place. The rules' timer ends the battle.
--
-- `Mission.tally` counts what the hunt did (the battle run's "mission tally" line); each kind of event
-- writes one line "bounty: ..." to the combat log.

Mission = {
	player_values_num = 1,
	ui_player_values_names = { val0 = "bounty" },

	clockSeconds = 50,
	killScore = 5,
	baseRespawn = 1,
	huntSeconds = 45,
	huntOver = false,

	bounty = {},
	deaths = {},
	-- Players whose car the script brings back, with the active time it is due.
	waiting = {},
	hunters = 0,
	activeTime = 0,
	active = false,
	seen = {},
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

function Mission:Note(kind, text)
	if self.seen[kind] then return end
	self.seen[kind] = true
	SV_CombatLog("bounty: " .. text)
end

function Mission:SV_OnStartActiveGame()
	self.active = true
	self.activeTime = 0
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		Gameplay:Script_SetGameplayStageTimerForPlayer(self.clockSeconds, info.playerId)
		Gameplay:Script_SetPlayerValue(info.playerId, 0, 0)
		self:Count("clocks")
	end
	self:Note("start", string.format("the hunt starts, each player's clock at %d s", self.clockSeconds))
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if not self.active or victimPlayer < 0 then return end
	self.deaths[victimPlayer] = (self.deaths[victimPlayer] or 0) + 1
	if killerPlayer >= 0 and killerPlayer ~= victimPlayer and not Gameplay:Script_IsGameplayFinishedForPlayer(killerPlayer) then
		local carried = self.bounty[victimPlayer] or 0
		local bounty = (self.bounty[killerPlayer] or 0) + 1
		self.bounty[killerPlayer] = bounty
		Gameplay:Script_SetPlayerValue(killerPlayer, 0, bounty)
		Gameplay:Script_AddPlayerScore(killerPlayer, self.killScore * (carried + 1))
		self:Count("bounties")
		self:Note("bounty", string.format("player %d took player %d's bounty of %d (his own now %d)", killerPlayer,
			victimPlayer, carried, bounty))
	end
	-- The script brings the car back itself, later for each death.
	Gameplay:Script_DisableAutorespawnForPlayer(victimPlayer, true)
	self.waiting[victimPlayer] = self.activeTime + self.baseRespawn + self.deaths[victimPlayer]
	self:Count("held")
end

-- The hunt's winners (the highest bounty, at least one) leave the battle with the first place, their cars
-- taken off the field.
function Mission:EndHunt()
	self.huntOver = true
	local best = 0
	for _, bounty in pairs(self.bounty) do best = math.max(best, bounty) end
	if best < 1 then
		self:Note("nowinner", "the hunt ends without a bounty taken")
		return
	end
	for player, bounty in pairs(self.bounty) do
		if bounty == best then
			Gameplay:Script_SetPlayerPlace(player, 1)
			Gameplay:Script_FinishGameplayForPlayer(player, true)
			if Gameplay:Script_IsGameplayFinishedForPlayer(player) then self:Count("finished") end
			self.hunters = self.hunters + 1
			self:Note("won", string.format("player %d won the hunt with a bounty of %d after %.1f s", player, best,
				self.activeTime))
		end
	end
end

function Mission:SV_OnUpdate(dt, active)
	if not active or not self.active then return end
	self.activeTime = self.activeTime + dt
	if not self.huntOver and self.activeTime >= self.huntSeconds then self:EndHunt() end
	for player, due in pairs(self.waiting) do
		if self.activeTime >= due then
			self.waiting[player] = nil
			Gameplay:Script_DisableAutorespawnForPlayer(player, false)
			if not Gameplay:Script_IsGameplayFinishedForPlayer(player) then
				Gameplay:RespawnPlayer(player)
				self:Count("respawns")
				self:Note("respawn", string.format("player %d brought back after %d deaths (clock %.1f s left)", player,
					self.deaths[player] or 0, Gameplay:Script_GetGameplayStageTimerForPlayer(player)))
			end
		end
	end
end

function Mission:SV_OnCleanupGameplay()
	self.active = false
end
