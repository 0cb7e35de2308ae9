-- Start-up script of the demo data folder: runs once after the script system starts.
DemoStarted = true
-- The table difference pair the engine calls for replicated script state (a scripted mode's state, a
-- script's remote calls): a difference holds every key new or changed in the new table (the new value,
-- copied), nested tables on both sides as their own difference (left out when equal), and under
-- "_remove" the keys only the old table has, so "_remove" is reserved in diffed tables. Applying gives
-- a new table; neither input changes.
sys = sys or {}

local REMOVE = "_remove"
local MAX_DEPTH = 64

local function checkTable(v, what, level)
  if type(v) ~= "table" then
    error(what .. ": table expected, got " .. type(v), level + 1)
  end
end

local function checkDepth(depth)
  if depth > MAX_DEPTH then error("tables nested deeper than " .. MAX_DEPTH, 0) end
end

-- NaN is not equal to itself, but an unchanged NaN is no difference.
local function same(a, b)
  return rawequal(a, b) or a == b or (a ~= a and b ~= b)
end

local function copy(v, depth)
  if type(v) ~= "table" then return v end
  checkDepth(depth)
  local t = {}
  for k, x in next, v do rawset(t, k, copy(x, depth + 1)) end
  return t
end

local function diff(old, new, depth)
  checkDepth(depth)
  if rawget(new, REMOVE) ~= nil then error("key '" .. REMOVE .. "' is reserved in diffed tables", 0) end
  local d = {}
  for k, v in next, new do
    local o = rawget(old, k)
    if type(o) == "table" and type(v) == "table" then
      local sub = diff(o, v, depth + 1)
      if next(sub) ~= nil then rawset(d, k, sub) end
    elseif o == nil or not same(o, v) then
      rawset(d, k, copy(v, depth + 1))
    end
  end
  local removed
  for k in next, old do
    if rawget(new, k) == nil then
      removed = removed or {}
      removed[#removed + 1] = k
    end
  end
  if removed then rawset(d, REMOVE, removed) end
  return d
end

local function apply(target, d, depth)
  checkDepth(depth)
  for k, v in next, d do
    if k ~= REMOVE then
      local cur = rawget(target, k)
      if type(v) == "table" and type(cur) == "table" then
        apply(cur, v, depth + 1)
      else
        rawset(target, k, copy(v, depth + 1))
      end
    end
  end
  local removed = rawget(d, REMOVE)
  if removed ~= nil then
    if type(removed) ~= "table" then error("'" .. REMOVE .. "' must be an array of keys", 0) end
    for _, k in ipairs(removed) do rawset(target, k, nil) end
  end
end

function sys.GetTableDiff(old, new)
  checkTable(old, "old", 2)
  checkTable(new, "new", 2)
  return diff(old, new, 0)
end

function sys.ApplyTableDiff(t, d)
  checkTable(t, "table", 2)
  checkTable(d, "difference", 2)
  local result = copy(t, 0)
  apply(result, d, 0)
  return result
end
