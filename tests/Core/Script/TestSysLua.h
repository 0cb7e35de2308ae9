// The tests' own start-up script "scripts/sys.lua": the `sys` table with the table diff pair and the
// table-constructor writer that the engine calls into.
//
// Diff form: a table holding every key whose value is new or changed in the new table (the new value,
// copied), nested tables present on both sides as their own nested diff (left out when equal), and
// under "_remove" an array of the keys only the old table has. "_remove" is therefore reserved in the
// tables being diffed. Applying gives a new table; neither input is changed.
#pragma once

inline constexpr const char kTestSysLua[] = R"lua(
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

-- Table-constructor text: the sequence 1..n first, then the other keys sorted (numbers, strings,
-- booleans), one entry a line, two spaces of indentation a level.
local keywords = {}
for w in ([[and break do else elseif end false for function if in local nil not or repeat return then
true until while]]):gmatch("%a+") do keywords[w] = true end

local keyRank = { number = 1, string = 2, boolean = 3 }

local function number(n)
  if n ~= n then return "0/0" end
  if n == math.huge then return "math.huge" end
  if n == -math.huge then return "-math.huge" end
  if n == math.floor(n) and math.abs(n) < 2^53 then return string.format("%d", n) end
  return string.format("%.17g", n)
end

local function scalar(v)
  local t = type(v)
  if t == "number" then return number(v) end
  if t == "string" then return string.format("%q", v) end
  if t == "boolean" then return tostring(v) end
  error("cannot write a " .. t .. " value", 0)
end

local function lessKey(a, b)
  local ra, rb = keyRank[type(a)], keyRank[type(b)]
  if ra ~= rb then return ra < rb end
  if ra == 3 then return (not a) and b end
  return a < b
end

local function write(t, indent, out, active)
  if active[t] then error("cannot write a table that contains itself", 0) end
  if next(t) == nil then out[#out + 1] = "{}" return end
  active[t] = true
  local inner = indent .. "  "
  local n = 0
  while rawget(t, n + 1) ~= nil do n = n + 1 end
  local rest = {}
  for k in next, t do
    if type(k) == "number" and k >= 1 and k <= n and k == math.floor(k) then
      -- part of the sequence
    elseif keyRank[type(k)] then
      rest[#rest + 1] = k
    else
      error("cannot write a " .. type(k) .. " key", 0)
    end
  end
  table.sort(rest, lessKey)
  out[#out + 1] = "{\n"
  local function value(v)
    if type(v) == "table" then write(v, inner, out, active) else out[#out + 1] = scalar(v) end
    out[#out + 1] = ",\n"
  end
  for i = 1, n do
    out[#out + 1] = inner
    value(rawget(t, i))
  end
  for _, k in ipairs(rest) do
    if type(k) == "string" and k:match("^[%a_][%w_]*$") and not keywords[k] then
      out[#out + 1] = inner .. k .. " = "
    else
      out[#out + 1] = inner .. "[" .. scalar(k) .. "] = "
    end
    value(rawget(t, k))
  end
  out[#out + 1] = indent .. "}"
  active[t] = nil
end

function sys.tostring(t)
  checkTable(t, "table", 2)
  local out = {}
  write(t, "", out, {})
  return table.concat(out)
end
)lua";
