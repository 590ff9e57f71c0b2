-- scan_target.lua inside LÖVE: the same game, run by LÖVE's own LuaJIT in a headless
-- game (the conf.lua of love_game beside this file, as main.lua), for lua_scanmem.py.
-- Usage: love <game folder> <folder of hush.lua> <library> <scan_target.lua>
function love.load(args)
  arg = {[0] = args[3], args[1], args[2]}
  assert(loadfile(args[3]))()
  love.event.quit(0)
end
