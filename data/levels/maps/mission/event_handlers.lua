-- The level's side of the raid (see mission.lua, which the battle mode "mission_script" loads first
-- and whose `Mission` holds the shared state): the depot and the first wave at the level's start, the
-- raiders as they spawn, the destroyed cars. Outside that battle mode (no `Mission` of the raid, or rules without
-- the script methods) the level sends no raiders.

MissionLevel = {}

-- The raid needs the script rules' methods: under other rules a `Mission` left from an earlier level
-- is not this battle's.
function MissionLevel:Raid()
	if type(Mission) ~= "table" or not Mission.raiderDef then return nil end
	if not Gameplay or not Gameplay.Script_FinishGameplay then return nil end
	return Mission
end

-- The raiders keep still (neutral to both teams) until the fight begins; the first wave stands ready.
function MissionLevel:SV_OnStartLevel()
	local raid = self:Raid()
	if not raid then return end
	for team = 1, 2 do
		RelationshipTable:SetRelationship(raid.raiderGroup, team, 1)
	end
	SV_CombatLog("mission: level started, the first wave goes out")
	raid:SetUpDepot()
	raid:SpawnWave()
end

function MissionLevel:SV_OnMobCarSpawned(params)
	local raid = self:Raid()
	if not raid or params.mobDefName ~= raid.raiderDef then return end
	local car = FindEntity(params.carId)
	if not car then return end
	-- A raider always fights for the raiders' group, whatever its place gave it.
	if car:GetRelationshipGroup() ~= raid.raiderGroup then car:SetRelationshipGroup(raid.raiderGroup) end
	-- The raiders come in battered: a share of their full health.
	car:SetHealth(car:GetMaxHealth() * raid.raiderHealthShare)
	raid:Count("raiders")
	raid.raiders[params.carId] = true
	raid.spawned = raid.spawned + 1
	-- The raiders of the later waves are marked as they come; the first wave's when the fight begins.
	if raid.active then raid:MarkRaider(params.carId) end
	if raid.patrolEnd then raid:DriveScout(car) end
	SV_CombatLog(string.format("mission: raider %d '%s' of '%s' spawned in group %d with health %.0f of %.0f (%d so far)",
		params.carId, car:GetName(), params.mobDefName, car:GetRelationshipGroup(), car:GetHealth(), car:GetMaxHealth(),
		raid.spawned))
end

function MissionLevel:SV_OnCarKilled(params)
	local raid = self:Raid()
	if not raid then return end
	if raid.raiders[params.victimId] then
		raid:RaiderDestroyed(params.victimId, params.killerPlayerIdx)
	elseif params.victimPlayerIdx >= 0 then
		raid:Note("playerkill", string.format("player %d's car destroyed by player %d", params.victimPlayerIdx,
			params.killerPlayerIdx))
	end
end

Sys_RegisterGameEventsHandler("MissionLevel", MissionLevel)
