-- A LuaJIT game for lua_scanmem.py: it holds one value in a hush object and reads it as
-- a game's frame loop does, keeping nothing of what it reads, while scanmem looks at its
-- memory. One command a line on stdin, one reply a line ("ok ..." or "error ...").
-- Usage: luajit scan_target.lua <folder of hush.lua> <library>
--   new TYPE VALUE [decoy]  a new object (a Vector3's VALUE is x,y,z), with a decoy if
--                           asked, and then the decoy's address in hex; the last is closed
--   read N                  N calls of try_get(), the values dropped
--   write N                 N writes that keep the value: add(0), or for a type without
--                           arithmetic set(get())
--   collect                 a full collection, twice (finalizers, then what they freed)
--   get                     the value, and the detections reported since the last get
-- A command may end with a word that holds the game still once it has replied, so that
-- a scan sees its memory as the command left it, the C stack below the caller's frames
-- too, before reading the next line reuses that stack:
--   ... stop                the game stops itself (SIGSTOP) after the reply, until the
--                           driver sends SIGCONT
--   ... hold                the reply is "ok" and HOLD's spaces, and the game waits in
--                           their write until the driver reads them
local binding_dir, library = arg[1], arg[2]
package.path = binding_dir .. "/?.lua;" .. package.path
local hush = assert(require("hush").load(library))
io.stdout:setvbuf("line")
-- More than a pipe holds (64 KiB on Linux unless raised): a reply this long blocks in
-- write() until the driver reads it.
local HOLD = string.rep(" ", 4 * 1024 * 1024)
local ffi = require("ffi")
pcall(ffi.cdef, "int kill(int pid, int sig); int getpid(void);")
-- Looked up once, here: a lookup at the stop would run the loader's symbol search over
-- the stack that the scan is to see.
local kill, pid = ffi.C.kill, ffi.C.getpid()
local SIGSTOP = 19 -- on Linux, the only system the scanmem tests run on

local held
local reports = {}
hush.set_detection_handler(function(d) reports[#reports + 1] = d.operation end)

local function value_of(type_name, text)
  if type_name == "Bool" then return text == "true" end
  if type_name ~= "Vector3" then return tonumber(text) end
  local x, y, z = text:match("^([^,]+),([^,]+),([^,]+)$")
  return {x = tonumber(x), y = tonumber(y), z = tonumber(z)}
end

local function shown(v)
  if type(v) == "table" then return string.format("%.17g,%.17g,%.17g", v.x, v.y, v.z) end
  if type(v) == "number" then return string.format("%.17g", v) end
  return tostring(v)
end

local commands = {}
function commands.new(type_name, text, decoy)
  if held ~= nil then held:close() end
  held = hush[type_name](value_of(type_name, text), {decoy = decoy == "decoy"})
  if held == nil or not held:has_decoy() then return held ~= nil end
  -- Where the decoy's bytes lie (the binding's own cdata), which a scan's match must name.
  return true, string.format("%x", tonumber(ffi.cast("uintptr_t", held._decoy)))
end
function commands.read(count)
  for _ = 1, tonumber(count) do held:try_get() end
  return true
end
function commands.write(count)
  for _ = 1, tonumber(count) do
    if held.add then held:add(0) else held:set(held:get()) end
  end
  return true
end
function commands.collect()
  collectgarbage("collect")
  collectgarbage("collect")
  return true
end
function commands.get()
  local text = shown(held:try_get()) .. " " .. (#reports > 0 and table.concat(reports, ",") or "-")
  reports = {}
  return true, text
end

print("ready")
for line in io.stdin:lines() do
  local words = {}
  for word in line:gmatch("%S+") do words[#words + 1] = word end
  local hold, stop = words[#words] == "hold", words[#words] == "stop"
  if hold or stop then words[#words] = nil end
  local command = commands[words[1]]
  local ok, done, text = pcall(command or error, select(2, unpack(words)))
  if ok and done then
    print("ok" .. (text and (" " .. text) or "") .. (hold and HOLD or ""))
  else
    print("error " .. tostring(done))
  end
  if stop then kill(pid, SIGSTOP) end
end
