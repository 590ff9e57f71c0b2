-- The Lua binding over the shipped library, as a game's LuaJIT runs it.
-- Usage: luajit hush_test.lua <folder of hush.lua> <wrapper_known_answers.txt> [library]
-- Without a library path, hush.load() asks the system's loader for "hush".
local binding_dir, answers, library = arg[1], arg[2], arg[3]
if binding_dir == nil or answers == nil then
  io.stderr:write("usage: luajit hush_test.lua <binding folder> <known answers> [library]\n")
  os.exit(2)
end
-- The binding first, so that no other hush.lua is found before it; the cases beside this file.
local here = arg[0]:match("^(.*)/[^/]*$") or "."
package.path = binding_dir .. "/?.lua;" .. here .. "/?.lua;" .. package.path

local hush, message = require("hush").load(library)
if hush == nil then
  io.stderr:write("hush.load failed: " .. tostring(message) .. "\n")
  os.exit(1)
end

local cases = require("hush_cases")
os.exit(cases.run(hush, answers, print) and 0 or 1)
