-- The cases of the Lua binding, run by hush_test.lua under luajit and by the LÖVE game
-- in love_game/. Each case is a sentence; run() gives whether every one passed.
local ffi = require("ffi")
local bit = require("bit")

local cases = {}
local list = {}

local function case(name, body)
  list[#list + 1] = {name = name, body = body}
end

-- A failed expectation ends its case with a message naming what was seen.
local function expect(condition, ...)
  if not condition then error(table.concat({...}, " "), 2) end
end

local function hex(word)
  return bit.tohex(ffi.cast("uint64_t", word), 16)
end

-- The types of the table that the Lua binding has an object for; the table's other
-- rows (the narrower integers, bool) are the C++ and C# wrappers'.
local lua_types = {int64 = true, double = true, float = true}

-- Reads the known-answer table: its key lines and the word lines of lua_types, as
-- strings of hex.
local function read_known_answers(path)
  local file = assert(io.open(path, "r"))
  local keys, words = {}, {}
  for line in file:lines() do
    local handle, key = line:match("^key (%x+) (%x+)$")
    if handle then keys[#keys + 1] = {handle = handle, key = key} end
    local type_name, word_handle, bits, word = line:match("^word (%a+%d*) (%x+) (%x+) (%x+)$")
    if type_name and lua_types[type_name] then
      words[#words + 1] = {type = type_name, handle = word_handle, bits = bits, word = word}
    end
  end
  file:close()
  return keys, words
end

local function from_hex(text)
  return ffi.cast("uint64_t", tonumber(text:sub(1, 8), 16)) * 0x100000000ULL
       + tonumber(text:sub(9, 16), 16)
end

-- The Lua value whose bits (as the known-answer table writes them) are `bits`.
local function value_of_bits(type_name, bits)
  local view = ffi.new("union { uint64_t u; int64_t i; double d; float f; uint32_t u32; }")
  view.u = from_hex(bits)
  if type_name == "int64" then return view.i end
  if type_name == "double" then return view.d end
  local low = view.u32
  view.u = 0
  view.u32 = low
  return view.f
end

local function class_of(hush, type_name)
  return ({int64 = hush.Int64, double = hush.Double, float = hush.Float})[type_name]
end

-- Collects the detection handler's reports while body runs.
local function detections(hush, body)
  local seen = {}
  local previous = hush.set_detection_handler(function(d) seen[#seen + 1] = d end)
  local ok, err = pcall(body, seen)
  hush.set_detection_handler(previous)
  if not ok then error(err, 0) end
  return seen
end

local function same_bits(a, b)
  local x = ffi.new("double[2]", a, b)
  local u = ffi.cast("uint64_t*", x)
  return u[0] == u[1]
end

function cases.run(hush, answers_path, say)
  local keys, words = read_known_answers(answers_path)
  local C = hush.library()
  local passed, failed = 0, 0
  for _, c in ipairs(list) do
    local ok, err = pcall(c.body, hush, C, keys, words)
    if ok then
      passed = passed + 1
    else
      failed = failed + 1
      say("FAILED: " .. c.name .. ": " .. tostring(err))
    end
  end
  say(string.format("%d cases passed, %d failed", passed, failed))
  return failed == 0 and passed > 0
end

case("The known-answer table has keys and words of all three types", function(_, _, keys, words)
  expect(#keys >= 5, "keys:", #keys)
  local types = {}
  for _, w in ipairs(words) do types[w.type] = (types[w.type] or 0) + 1 end
  expect(types.int64 and types.double and types.float, "a type without words")
end)

case("Keys match the known-answer table word for word", function(hush, _, keys)
  for _, k in ipairs(keys) do
    local handle = ffi.cast("int64_t", from_hex(string.rep("0", 16 - #k.handle) .. k.handle))
    local key = hex(hush.key_for(handle))
    expect(key == k.key, "key of", k.handle, "is", key, "expected", k.key)
  end
end)

case("Stored words match the known-answer table word for word", function(hush, _, _, words)
  for _, w in ipairs(words) do
    local handle = ffi.cast("int64_t", from_hex(string.rep("0", 16 - #w.handle) .. w.handle))
    local word = hex(class_of(hush, w.type).word_for(value_of_bits(w.type, w.bits), handle))
    expect(word == w.word, w.type, w.handle, w.bits, "gives", word, "expected", w.word)
  end
end)

case("A live variable holds exactly the word its type stores for the value", function(hush, C, _, words)
  for _, w in ipairs(words) do
    local value = value_of_bits(w.type, w.bits)
    local v = class_of(hush, w.type)(value)
    expect(v ~= nil, "no variable")
    local handle = v:handle()
    local expected = hex(class_of(hush, w.type).word_for(value, handle))
    expect(hex(C.GetHushData(handle)) == expected, w.type, w.bits, "stored", hex(C.GetHushData(handle)))
    v:close()
  end
end)

-- Values that each type keeps bit for bit (NaN payloads and -0.0 among them).
local round_trips = {
  {"int64", {0, 1, -1, 2 ^ 53, -(2 ^ 53), 0x7fffffffffffffffLL, -0x7fffffffffffffffLL - 1,
             123456789012345678LL}},
  {"double", {0, -0.0, 1.5, -1e308, 1 / 0, -1 / 0, 2 ^ -1074, "nan"}},
  {"float", {0, -0.0, 1.5, 16777216, 2 ^ -149, 1 / 0, "nan"}},
}

case("Every stored value reads back bit for bit, in all three kinds", function(hush)
  for _, row in ipairs(round_trips) do
    local class = class_of(hush, row[1])
    for kind = 1, 3 do
      for _, value in ipairs(row[2]) do
        if value == "nan" then value = 0 / 0 end
        local v = class(value, kind)
        expect(v ~= nil, row[1], tostring(value), "no variable")
        local got = v:try_get()
        expect(got ~= nil, row[1], tostring(value), "read failed")
        if row[1] == "int64" then
          expect(got == ffi.cast("int64_t", value), row[1], tostring(value), "read", tostring(got))
        else
          expect(same_bits(got, value), row[1], tostring(value), "read", tostring(got))
        end
        v:close()
      end
    end
  end
end)

case("Int64 gives int64_t cdata, Double and Float give numbers", function(hush)
  local i, d, f = hush.Int64(7), hush.Double(7), hush.Float(7)
  expect(ffi.istype("int64_t", i:get()), "Int64 gave", type(i:get()))
  expect(type(d:get()) == "number" and type(f:get()) == "number", "a number view gave cdata")
  i:close(); d:close(); f:close()
end)

case("Float rounds a number to the nearest binary32 value, as C does", function(hush)
  local f = hush.Float(0.1)
  local nearest = ffi.new("float[1]", 0.1)[0]
  expect(f:get() == nearest and f:get() ~= 0.1, "stored", f:get())
  f:close()
end)

case("Add and sub follow each type's arithmetic", function(hush)
  local rows = {
    {hush.Int64, 0x7fffffffffffffffLL, "add", 1, -0x7fffffffffffffffLL - 1},
    {hush.Int64, -0x7fffffffffffffffLL - 1, "sub", 1, 0x7fffffffffffffffLL},
    {hush.Int64, 100, "add", 50, 150},
    {hush.Int64, 100, "sub", 150, -50},
    {hush.Double, 16777216, "add", 1, 16777217},
    {hush.Double, 0.1, "add", 0.2, 0.1 + 0.2},
    -- One binary32 operation: 2^24 + 1 rounds back to 2^24 in binary32.
    {hush.Float, 16777216, "add", 1, 16777216},
    {hush.Float, 1, "sub", 2 ^ -30, 1},
    {hush.Float, 0.5, "add", 0.25, 0.75},
  }
  for _, r in ipairs(rows) do
    local v = r[1](r[2])
    expect(v[r[3]](v, r[4]) == true, tostring(r[2]), r[3], tostring(r[4]), "failed")
    expect(v:last_write_ok(), "last_write_ok false after a write that succeeded")
    expect(v:get() == r[5], tostring(r[2]), r[3], tostring(r[4]), "gave", tostring(v:get()))
    v:close()
  end
end)

-- Ways a held variable stops reading back: a stored word of 0 (what any change the
-- library detects reads as) and a release behind the object.
-- A set after the first is a fresh write, which the library takes, the second refuses.
local tamperings = {
  {"its stored word is overwritten with 0", function(C, h) expect(C.SetHushData(h, 0) == 1, "raw write") end,
   set_repairs = true},
  {"it is released behind the object", function(C, h) C.ReleaseHushData(h) end, set_repairs = false},
}

case("Tampering is told from a stored 0 in every type and reported once per call", function(hush, C)
  for _, class in ipairs({hush.Int64, hush.Double, hush.Float}) do
    for _, t in ipairs(tamperings) do
      local v = class(0)
      expect(v:try_get() == 0, "a stored 0 reads as", tostring(v:try_get()))
      local handle = v:handle()
      t[2](C, handle)
      local seen = detections(hush, function()
        expect(v:try_get() == nil, t[1], ": try_get gave a value")
        local got = v:get()
        expect(got == 0, t[1], ": get gave", tostring(got))
        expect(v:add(1) == false and v:sub(1) == false, t[1], ": add or sub succeeded")
        expect(not v:last_write_ok(), t[1], ": last_write_ok true after a failed add")
        expect(v:set(5) == t.set_repairs, t[1], ": set gave", tostring(not t.set_repairs))
        local after = v:get()
        expect(after == (t.set_repairs and 5 or 0), t[1], ": after the set, get gave", tostring(after))
      end)
      local operations = {}
      for _, d in ipairs(seen) do
        expect(d.variable == v and d.handle == handle, t[1], ": a report names another variable")
        operations[#operations + 1] = d.operation
      end
      -- get is try_get: two reads, then add, sub, and set and the last get if they fail.
      local expected = t.set_repairs and "read read add sub" or "read read add sub set read"
      expect(table.concat(operations, " ") == expected, t[1], ": reports", table.concat(operations, " "))
      v:close()
    end
  end
end)

case("Add and sub on a tampered variable write nothing, so it keeps failing", function(hush, C)
  for _, class in ipairs({hush.Int64, hush.Double, hush.Float}) do
    local v = class(10)
    C.SetHushData(v:handle(), 0)
    expect(v:add(0) == false and v:sub(0) == false, "a step on a failed read succeeded")
    expect(C.GetHushData(v:handle()) == 0, "a step wrote", tostring(C.GetHushData(v:handle())))
    expect(v:try_get() == nil, "the variable reads again")
    v:close()
  end
end)

case("The detection handler runs after the call is over and may repair the variable", function(hush, C)
  local v = hush.Int64(3)
  C.SetHushData(v:handle(), 0)
  local previous = hush.set_detection_handler(function(d) d.variable:set(42) end)
  local first = v:try_get()
  hush.set_detection_handler(previous)
  expect(first == nil, "the failed read gave", tostring(first))
  expect(v:get() == 42, "the handler's write reads back as", tostring(v:get()))
  v:close()
end)

case("A closed object fails every call without a report, and closes once", function(hush, C)
  local v = hush.Double(2.5)
  local handle = v:handle()
  v:close()
  expect(C.SetHushData(handle, 1) == 0, "the variable is still registered")
  local seen = detections(hush, function()
    expect(not v:valid() and v:handle() == 0, "a closed object has a handle")
    expect(v:try_get() == nil and v:get() == 0, "a closed object reads")
    expect(v:set(1) == false and v:add(1) == false and v:sub(1) == false, "a closed object writes")
    v:close()
  end)
  expect(#seen == 0, "a closed object reported", #seen)
end)

case("An object the garbage collector finds unreachable releases its variable", function(hush, C)
  local handle
  do
    local v = hush.Int64(9)
    handle = v:handle()
  end
  collectgarbage()
  collectgarbage()
  expect(C.SetHushData(handle, 1) == 0, "the collected object's variable is still registered")
end)

case("release_all retires every object, whose calls, close and collection then touch nothing", function(hush, C)
  local old = hush.Int64(1)
  local collected = hush.Float(1)
  hush.release_all()
  -- Released numbers are given out again: the retired objects are handed the numbers
  -- of new variables, as if the library had reused theirs.
  local reused = {C.CreateHushData(1), C.CreateHushData(1)}
  expect(reused[1] ~= 0 and reused[2] ~= 0, "no new variables")
  old._box[0] = reused[1]
  collected._box[0] = reused[2]
  for _, h in ipairs(reused) do expect(C.SetHushData(h, 77) == 1, "raw write") end
  local fresh = hush.Int64(5)
  local seen = detections(hush, function()
    expect(not old:valid() and old:handle() == 0, "a retired object has a handle")
    expect(old:try_get() == nil and old:set(2) == false and old:add(1) == false, "a retired object works")
    old:close()
    collected = nil
    collectgarbage()
    collectgarbage()
  end)
  expect(#seen == 0, "a retired object reported", #seen)
  for _, h in ipairs(reused) do
    expect(C.GetHushData(h) == 77, "a retired object reached the variable", tostring(h))
    C.ReleaseHushData(h)
  end
  expect(fresh:get() == 5, "a retired object released a live variable")
  fresh:close()
end)

case("Arguments of the wrong type raise a Lua error and change nothing", function(hush)
  local i, d, f = hush.Int64(4), hush.Double(4), hush.Float(4)
  local bad = {
    {function() i:set(1.5) end}, {function() i:add(2 ^ 53 + 2) end}, {function() i:set(0 / 0) end},
    {function() i:set(1ULL) end}, {function() i:set("1") end}, {function() d:set("1") end},
    {function() f:add(nil) end}, {function() d:sub(1LL) end}, {function() hush.Int64(1, 4) end},
  }
  for n, b in ipairs(bad) do
    expect(not pcall(b[1]), "argument", n, "was taken")
  end
  expect(i:get() == 4 and d:get() == 4 and f:get() == 4, "a refused argument changed a value")
  i:close(); d:close(); f:close()
end)

case("A write whose encoded word would be 0 moves to a new variable and reads back", function(hush, C)
  -- The value whose bits plus the key are 0: the two's complement of the key.
  local v = hush.Int64(0)
  local handle = v:handle()
  local value = ffi.cast("int64_t", -hush.key_for(handle))
  expect(v:set(value), "the write failed")
  expect(v:handle() ~= handle, "the object kept the handle whose key encodes the value as 0")
  expect(C.SetHushData(handle, 1) == 0, "the old variable was not released")
  expect(v:get() == value, "read back", tostring(v:get()))
  v:close()
end)

case("Objects of every kind hold their values", function(hush)
  for kind = 1, 3 do
    local v = hush.Int64(kind, kind)
    expect(v ~= nil and v:get() == kind, "kind", kind)
    v:close()
  end
end)

return cases
