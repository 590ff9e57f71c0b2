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
-- rows (the 8- and 16-bit integers) are the C++ wrapper's.
local lua_types = {int64 = true, uint64 = true, int32 = true, uint32 = true, double = true,
                   float = true, bool = true}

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
  local view = ffi.new("union { uint64_t u; int64_t i; double d; float f; int32_t s; uint32_t u32; }")
  view.u = from_hex(bits)
  if type_name == "int64" then return view.i end
  if type_name == "uint64" then return view.u end
  if type_name == "double" then return view.d end
  if type_name == "int32" then return view.s end
  if type_name == "uint32" then return view.u32 end
  if type_name == "bool" then return view.u32 == 1 end
  return view.f
end

local function class_of(hush, type_name)
  return ({int64 = hush.Int64, uint64 = hush.UInt64, int32 = hush.Int32, uint32 = hush.UInt32,
           double = hush.Double, float = hush.Float, bool = hush.Bool})[type_name]
end

-- The float whose bits are the low (high) half of a table row's bits, or nil for a
-- negative NaN, which a Lua number need not carry (it reads as LuaJIT's own NaN).
local function float_of_half(bits, high)
  local view = ffi.new("union { uint32_t u; float f; }")
  view.u = tonumber(high and bits:sub(1, 8) or bits:sub(9, 16), 16)
  if view.u > 0xFF800000 then return nil end
  return view.f
end

-- Whether two values read the same: numbers and cdata by value, tables (vectors) and
-- floating values by their bits.
local function same(a, b)
  if type(a) == "table" and type(b) == "table" then
    for k, v in pairs(a) do
      if not same(v, b[k]) then return false end
    end
    for k in pairs(b) do
      if a[k] == nil then return false end
    end
    return true
  end
  if type(a) == "number" and type(b) == "number" then
    local x = ffi.new("double[2]", a, b)
    local u = ffi.cast("uint64_t*", x)
    return u[0] == u[1]
  end
  return a == b
end

local function show(v)
  if type(v) ~= "table" then return tostring(v) end
  local parts = {}
  for _, k in ipairs({"x", "y", "z"}) do
    if v[k] ~= nil then parts[#parts + 1] = k .. " = " .. tostring(v[k]) end
  end
  return "{" .. table.concat(parts, ", ") .. "}"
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

local function handle_of_hex(text)
  return ffi.cast("int64_t", from_hex(string.rep("0", 16 - #text) .. text))
end

case("The known-answer table has keys and words of every type the binding has", function(_, _, keys, words)
  expect(#keys >= 5, "keys:", #keys)
  local types = {}
  for _, w in ipairs(words) do types[w.type] = (types[w.type] or 0) + 1 end
  for name in pairs(lua_types) do expect(types[name], "no words of", name) end
end)

case("Keys match the known-answer table word for word", function(hush, _, keys)
  for _, k in ipairs(keys) do
    local key = hex(hush.key_for(handle_of_hex(k.handle)))
    expect(key == k.key, "key of", k.handle, "is", key, "expected", k.key)
  end
end)

case("Stored words match the known-answer table word for word", function(hush, _, _, words)
  for _, w in ipairs(words) do
    local word = hex(class_of(hush, w.type).word_for(value_of_bits(w.type, w.bits), handle_of_hex(w.handle)))
    expect(word == w.word, w.type, w.handle, w.bits, "gives", word, "expected", w.word)
  end
end)

-- The vectors lay floats out as C does: x and y in the halves of the first word (a
-- uint64 row's halves), z in the low half of the second (a float row).
case("Vector words match the table's uint64 and float rows word for word", function(hush, _, _, words)
  local checked = 0
  for _, w in ipairs(words) do
    local handle = handle_of_hex(w.handle)
    local produced = {}
    local x, y = float_of_half(w.bits, false), float_of_half(w.bits, true)
    if w.type == "uint64" and x and y then
      produced[1] = hush.Vector2.word_for({x = x, y = y}, handle)
      produced[2] = hush.Vector3.word_for({x = x, y = y, z = 0}, handle)
    elseif w.type == "float" and x then
      produced[1] = hush.Vector2.word_for({x = x, y = 0}, handle)
      produced[2] = hush.Vector3.word_for({x = 1, y = 2, z = x}, handle, 2)
    end
    for _, word in ipairs(produced) do
      expect(hex(word) == w.word, "a vector of", w.type, w.bits, "under", w.handle, "gives", hex(word))
      checked = checked + 1
    end
  end
  expect(checked >= 16, "vector words checked:", checked)
end)

case("A live variable holds exactly the word its type stores for the value", function(hush, C, _, words)
  for _, w in ipairs(words) do
    local class, value = class_of(hush, w.type), value_of_bits(w.type, w.bits)
    local v = class(value)
    expect(v ~= nil, "no variable")
    local handle = v:handle()
    local expected = hex(class.word_for(value, handle))
    expect(hex(C.GetHushData(handle)) == expected, w.type, w.bits, "stored", hex(C.GetHushData(handle)))
    v:close()
  end
  local v = hush.Vector3({x = 1.5, y = -2, z = 3})
  for index = 1, 2 do
    local expected = hex(hush.Vector3.word_for({x = 1.5, y = -2, z = 3}, v:handle(index), index))
    expect(hex(C.GetHushData(v:handle(index))) == expected, "Vector3 word", index)
  end
  v:close()
end)

-- Values that each type keeps bit for bit (NaN payloads and -0.0 among them).
local round_trips = {
  {"Int64", {0, 1, -1, 2 ^ 53, -(2 ^ 53), 0x7fffffffffffffffLL, -0x7fffffffffffffffLL - 1,
             123456789012345678LL}},
  {"UInt64", {0, 1, 2 ^ 53, 0xffffffffffffffffULL, 0x8000000000000000ULL, 2 ^ 53 + 1ULL}},
  {"Int32", {0, 1, -1, 2 ^ 31 - 1, -(2 ^ 31), 300}},
  {"UInt32", {0, 1, 2 ^ 32 - 1, 2 ^ 31}},
  {"Double", {0, -0.0, 1.5, -1e308, 1 / 0, -1 / 0, 2 ^ -1074, "nan"}},
  {"Float", {0, -0.0, 1.5, 16777216, 2 ^ -149, 1 / 0, "nan", -2 ^ -149, (2 ^ 23 - 1) * 2 ^ -149,
             2 ^ -126, (2 - 2 ^ -23) * 2 ^ 127, -1 / 0, -1234.5}},
  {"Bool", {true, false}},
  {"Vector2", {{x = 0, y = 0}, {x = -0.0, y = 1 / 0}, {x = 2 ^ -149, y = -16777216}, {x = "nan", y = 1.5}}},
  {"Vector3", {{x = 1.5, y = -2, z = 3}, {x = 0, y = -0.0, z = "nan"}, {x = 1 / 0, y = 2 ^ -149, z = -1 / 0}}},
}

local function with_nan(value)
  if value == "nan" then return 0 / 0 end
  if type(value) ~= "table" then return value end
  local copy = {}
  for k, v in pairs(value) do copy[k] = with_nan(v) end
  return copy
end

case("Every stored value reads back bit for bit, in all three kinds", function(hush)
  for _, row in ipairs(round_trips) do
    local class = hush[row[1]]
    for kind = 1, 3 do
      for _, value in ipairs(row[2]) do
        value = with_nan(value)
        local v = class(value, kind)
        expect(v ~= nil, row[1], show(value), "no variable")
        local got = v:try_get()
        expect(got ~= nil, row[1], show(value), "read failed")
        expect(same(got, value), row[1], show(value), "read", show(got))
        v:close()
      end
    end
  end
end)

-- What each read gives: a Lua number for an integer wherever it is exact (magnitude at
-- most 2^53), the 64-bit cdata beyond; numbers, booleans and tables of numbers.
case("Reads give Lua numbers wherever exact, booleans and plain tables", function(hush)
  local rows = {
    {hush.Int64, 300, "number"}, {hush.Int64, 2 ^ 53, "number"}, {hush.Int64, -(2 ^ 53), "number"},
    {hush.Int64, 2 ^ 53 + 1LL, "int64_t"}, {hush.Int64, -(2 ^ 53) - 1LL, "int64_t"},
    {hush.Int64, 2 ^ 53 + 2LL, "int64_t"}, {hush.Int64, -0x7fffffffffffffffLL - 1, "int64_t"},
    {hush.UInt64, 2 ^ 53, "number"}, {hush.UInt64, 2 ^ 53 + 1ULL, "uint64_t"},
    {hush.UInt64, 0xffffffffffffffffULL, "uint64_t"},
    {hush.Int32, -(2 ^ 31), "number"}, {hush.UInt32, 2 ^ 32 - 1, "number"},
    {hush.Double, 7, "number"}, {hush.Float, 7, "number"}, {hush.Bool, true, "boolean"},
    {hush.Vector2, {x = 1, y = 2}, "table"}, {hush.Vector3, {x = 1, y = 2, z = 3}, "table"},
  }
  for _, r in ipairs(rows) do
    local v = r[1](r[2])
    local got = v:get()
    local kind = type(got)
    if kind == "cdata" then
      kind = ffi.istype("int64_t", got) and "int64_t" or ffi.istype("uint64_t", got) and "uint64_t" or "cdata"
    end
    expect(kind == r[3], tostring(v), show(r[2]), "gave a", kind)
    expect(same(got, r[2]), tostring(v), show(r[2]), "gave", show(got))
    if kind == "table" then
      for axis, component in pairs(got) do expect(type(component) == "number", axis, "is a", type(component)) end
    end
    v:close()
  end
end)

case("HUD code shows integers as a game writes them", function(hush)
  for _, class in ipairs({hush.Int32, hush.UInt32, hush.Int64, hush.UInt64}) do
    local score = class(300)
    local hud = "Score: " .. score:get()
    expect(hud == "Score: 300", tostring(score), "shows", hud)
    expect(tostring(score:get()) == "300", tostring(score), "tostring gives", tostring(score:get()))
    expect(string.format("%d", score:get()) == "300", tostring(score), "%d gives", string.format("%d", score:get()))
    score:close()
  end
  local big = hush.Int64(123456789012345678LL)
  expect(string.format("%d", big:get()) == "123456789012345678", "%d of a large Int64:", string.format("%d", big:get()))
  big:close()
end)

-- Doubles whose rounding to binary32 is hard to get right by arithmetic: ties to even and
-- their neighbours, the subnormals and the gap below them, the largest float and the
-- point from which infinity is the nearest.
local rounding_cases = {
  0.1, 1 + 2 ^ -24, 1 + 3 * 2 ^ -24, 1 + 2 ^ -24 + 2 ^ -52, 1 - 2 ^ -25, 16777217, 16777219,
  2 ^ -149, 2 ^ -150, 2 ^ -150 + 2 ^ -200, 3 * 2 ^ -150, 2 ^ -151, 2 ^ -1074, 1e-300,
  2 ^ -126, 2 ^ -126 - 2 ^ -150, 2 ^ -126 - 2 ^ -151, (2 ^ 23 - 0.5) * 2 ^ -149,
  (2 - 2 ^ -23) * 2 ^ 127, 2 ^ 128 - 2 ^ 103, 2 ^ 128 - 2 ^ 103 - 2 ^ 75, 2 ^ 128, 1e300,
  1234.5, 4242.25, 1234.56789, 3.4028235677973366e38, 1 / 3,
}

case("Float and the vectors round numbers to the nearest binary32 value, as C does", function(hush)
  local nearest = ffi.new("float[1]", 0.1)[0]
  local f = hush.Float(0.1)
  expect(f:get() == nearest and f:get() ~= 0.1, "stored", f:get())
  f:close()
  local v = hush.Vector3({x = 0.1, y = 0.1, z = 0.1})
  local got = v:get()
  expect(got.x == nearest and got.y == nearest and got.z == nearest, "stored", show(got))
  v:close()
  -- The hard cases, each sign, and numbers of every magnitude from a fixed sequence.
  local values = {}
  for _, x in ipairs(rounding_cases) do values[#values + 1] = x; values[#values + 1] = -x end
  local seed = 1
  for _ = 1, 200 do
    seed = (seed * 1103515245 + 12345) % 2 ^ 31
    values[#values + 1] = math.ldexp(seed / 2 ^ 31 + 0.5, seed % 300 - 160)
  end
  for _, x in ipairs(values) do
    local c = ffi.new("float[1]", x)[0]
    local one = hush.Float(x)
    expect(same(one:get(), c), "Float", string.format("%.17g", x), "stored", string.format("%.17g", one:get()),
           "C rounds to", string.format("%.17g", c))
    one:close()
    local three = hush.Vector3({x = x, y = -x, z = x / 2})
    local read = three:get()
    local want = {x = c, y = ffi.new("float[1]", -x)[0], z = ffi.new("float[1]", x / 2)[0]}
    expect(same(read, want), "Vector3", string.format("%.17g", x), "stored", show(read), "C rounds to", show(want))
    three:close()
  end
end)

case("Add and sub follow each type's arithmetic", function(hush)
  local rows = {
    {hush.Int64, 0x7fffffffffffffffLL, "add", 1, -0x7fffffffffffffffLL - 1},
    {hush.Int64, -0x7fffffffffffffffLL - 1, "sub", 1, 0x7fffffffffffffffLL},
    {hush.Int64, 100, "add", 50, 150},
    {hush.Int64, 100, "sub", 150, -50},
    {hush.Int64, 2 ^ 53, "add", 1, 2 ^ 53 + 1LL},
    {hush.Int64, -5, "add", 2 ^ 53, 2 ^ 53 - 5},
    {hush.UInt64, 0, "sub", 1, 0xffffffffffffffffULL},
    {hush.UInt64, 0xffffffffffffffffULL, "add", 2, 1},
    {hush.UInt64, 10, "add", -3, 7},
    {hush.Int32, 2 ^ 31 - 1, "add", 1, -(2 ^ 31)},
    {hush.Int32, -(2 ^ 31), "sub", 1, 2 ^ 31 - 1},
    {hush.Int32, 3, "sub", 1, 2},
    {hush.Int32, 7, "add", 2 ^ 53, 7},
    {hush.Int32, 7, "add", -(2 ^ 32) - 1, 6},
    {hush.UInt32, 0, "sub", 1, 2 ^ 32 - 1},
    {hush.UInt32, 3, "add", -5, 2 ^ 32 - 2},
    {hush.UInt32, 2 ^ 32 - 1, "add", 1, 0},
    {hush.Double, 16777216, "add", 1, 16777217},
    {hush.Double, 0.1, "add", 0.2, 0.1 + 0.2},
    -- One binary32 operation: 2^24 + 1 rounds back to 2^24 in binary32.
    {hush.Float, 16777216, "add", 1, 16777216},
    {hush.Float, 1, "sub", 2 ^ -30, 1},
    {hush.Float, 0.5, "add", 0.25, 0.75},
    -- The operand is a float too: this one rounds to infinity, and -inf + inf is NaN.
    {hush.Float, -1 / 0, "add", 2 ^ 128 - 2 ^ 103, 0 / 0},
  }
  for _, r in ipairs(rows) do
    local v = r[1](r[2])
    expect(v[r[3]](v, r[4]) == true, tostring(v), tostring(r[2]), r[3], tostring(r[4]), "failed")
    expect(v:last_write_ok(), "last_write_ok false after a write that succeeded")
    expect(same(v:get(), r[5]), tostring(v), tostring(r[2]), r[3], tostring(r[4]), "gave", tostring(v:get()))
    v:close()
  end
  for _, class in ipairs({hush.Bool, hush.Vector2, hush.Vector3}) do
    expect(class.add == nil and class.sub == nil, tostring(class(nil)), "has arithmetic")
  end
end)

-- Every type, with a value it stores as 0 and another: what each tamper test writes
-- and reads back.
local function families(hush)
  return {
    {hush.Int64, 0, 5}, {hush.UInt64, 0, 5}, {hush.Int32, 0, 5}, {hush.UInt32, 0, 5},
    {hush.Double, 0, 5}, {hush.Float, 0, 5}, {hush.Bool, false, true},
    {hush.Vector2, {x = 0, y = 0}, {x = 5, y = -5}},
    {hush.Vector3, {x = 0, y = 0, z = 0}, {x = 5, y = -5, z = 0.5}, words = 2},
  }
end

-- Ways a held variable stops reading back: a stored word of 0 (what any change the
-- library detects reads as) and a release behind the object, of each word.
-- A set after the first is a fresh write, which the library takes, the second refuses.
local tamperings = {
  {"its stored word is overwritten with 0", function(C, h) expect(C.SetHushData(h, 0) == 1, "raw write") end,
   set_repairs = true},
  {"it is released behind the object", function(C, h) C.ReleaseHushData(h) end, set_repairs = false},
}

case("Tampering is told from a stored 0 in every type and word, and reported once per call", function(hush, C)
  for _, f in ipairs(families(hush)) do
    local class, zero, other = f[1], f[2], f[3]
    for index = 1, f.words or 1 do
      for _, t in ipairs(tamperings) do
        local v = class(zero)
        local name = tostring(v) .. " word " .. index .. ": " .. t[1]
        local first = v:try_get()
        expect(same(first, zero), name, ": a stored 0 reads as", show(first))
        local handle = v:handle()
        t[2](C, v:handle(index))
        local seen = detections(hush, function()
          expect(v:try_get() == nil, name, ": try_get gave a value")
          local got = v:get()
          expect(same(got, zero), name, ": get gave", show(got))
          if class.add then
            expect(v:add(1) == false and v:sub(1) == false, name, ": add or sub succeeded")
            expect(not v:last_write_ok(), name, ": last_write_ok true after a failed add")
          end
          expect(v:set(other) == t.set_repairs, name, ": set gave", tostring(not t.set_repairs))
          local after = v:get()
          expect(same(after, t.set_repairs and other or zero), name, ": after the set, get gave", show(after))
        end)
        local operations = {}
        for _, d in ipairs(seen) do
          expect(d.variable == v and d.handle == handle, name, ": a report names another variable")
          operations[#operations + 1] = d.operation
        end
        -- get is try_get: two reads, then add, sub, and set and the last get if they fail.
        local expected = (class.add and "read read add sub" or "read read")
                         .. (t.set_repairs and "" or " set read")
        expect(table.concat(operations, " ") == expected, name, ": reports", table.concat(operations, " "))
        v:close()
      end
    end
  end
end)

case("Add and sub on a tampered variable write nothing, so it keeps failing", function(hush, C)
  for _, f in ipairs(families(hush)) do
    local class = f[1]
    if class.add then
      local v = class(f[3])
      C.SetHushData(v:handle(), 0)
      expect(v:add(0) == false and v:sub(0) == false, tostring(v), "a step on a failed read succeeded")
      expect(C.GetHushData(v:handle()) == 0, tostring(v), "a step wrote", tostring(C.GetHushData(v:handle())))
      expect(v:try_get() == nil, tostring(v), "the variable reads again")
      v:close()
    end
  end
end)

-- A word that decodes, through the right key, to bits no write of the type makes: a
-- 32-bit value's word with bits above 32 (as C++ and C# refuse it), a flag other than 0
-- or 1, a Vector3's second word with its upper half set. Each row also stores, the same
-- way, the valid bits beside them, which must read back: the raw write is the binary's.
local foreign_words = {
  {"Float", 1, 0x3fc00000ULL, 0x13fc00000ULL, 1.5},
  {"Float", 1, 0x3fc00000ULL, 0x800000003fc00000ULL, 1.5},
  {"Int32", 1, 0xffffffffULL, 0x1ffffffffULL, -1},
  {"UInt32", 1, 0x80000000ULL, 0xffffffff80000000ULL, 2 ^ 31},
  {"Bool", 1, 1ULL, 2ULL, true},
  {"Bool", 1, 1ULL, 0x100000001ULL, true},
  {"Vector3", 2, 0x40400000ULL, 0x4040000040400000ULL, {x = 0, y = 0, z = 3}},
}

case("A word with bits no write of the type makes reads as a failure, reported", function(hush, C)
  for _, r in ipairs(foreign_words) do
    local class, index, valid, foreign, value = hush[r[1]], r[2], r[3], r[4], r[5]
    local v = class(nil)
    local function put(bits)
      local h = v:handle(index)
      expect(C.SetHushData(h, ffi.cast("int64_t", bits + hush.key_for(h))) == 1, "raw write")
    end
    put(valid)
    local got = v:try_get()
    expect(same(got, value), r[1], "the valid word read", show(got))
    put(foreign)
    local seen = detections(hush, function()
      got = v:try_get()
      expect(got == nil, r[1], hex(foreign), "read as", show(got))
      if class.add then expect(v:add(1) == false, r[1], hex(foreign), "an add succeeded") end
    end)
    local operations = {}
    for _, d in ipairs(seen) do operations[#operations + 1] = d.operation end
    local expected = class.add and "read add" or "read"
    expect(table.concat(operations, " ") == expected, r[1], hex(foreign), "reports", table.concat(operations, " "))
    v:close()
  end
end)

-- Negative NaNs of other payloads than LuaJIT's own, stored raw with the right key (as
-- no write of the binding stores them): a read gives a Lua number, a NaN, not a value
-- that LuaJIT takes for another type.
case("A stored negative NaN of any payload reads as a Lua NaN", function(hush, C)
  local rows = {
    {"Float", 1, 0xffffffffULL}, {"Float", 1, 0xfff00000ULL}, {"Float", 1, 0xffc00001ULL},
    {"Double", 1, 0xffffffffffffffffULL}, {"Double", 1, 0xfffe000000000000ULL}, {"Double", 1, 0xfff8000000000001ULL},
    {"Vector2", 1, 0xffffffffffffffffULL}, {"Vector3", 2, 0xfff00000ULL},
  }
  for _, r in ipairs(rows) do
    local v = hush[r[1]](nil)
    local h = v:handle(r[2])
    expect(C.SetHushData(h, ffi.cast("int64_t", r[3] + hush.key_for(h))) == 1, "raw write")
    local got = v:try_get()
    local parts = type(got) == "table" and got or {got}
    local nans = 0
    for _, component in pairs(parts) do
      expect(type(component) == "number", r[1], hex(r[3]), "gave a", type(component))
      if component ~= component then nans = nans + 1 end
    end
    expect(nans >= 1, r[1], hex(r[3]), "gave no NaN")
    v:close()
  end
end)

-- Negative signalling NaNs a game reads as doubles (from a save, a packet): converted
-- to float they are quieted into bits that LuaJIT's values use to tag other types.
-- Given to a Float or a vector they are stored and read as NaNs, and a collection that
-- visits the arguments and results finds nothing of another type.
case("A negative signalling NaN given to a Float or a vector is stored and read as a NaN", function(hush)
  for _, pattern in ipairs({0xFFF7FFFFE0000000ULL, 0xFFF40000E0000000ULL}) do
    local x = ffi.cast("double*", ffi.new("uint64_t[1]", pattern))[0]
    expect(type(x) == "number" and x ~= x, hex(pattern), "is no NaN number here")
    local f = hush.Float(x)
    local got = f:try_get()
    expect(type(got) == "number" and got ~= got, hex(pattern), "Float read a", type(got))
    expect(f:set(x) and f:add(x), hex(pattern), "Float set or add failed")
    got = f:try_get()
    expect(type(got) == "number" and got ~= got, hex(pattern), "Float after add read a", type(got))
    local v = hush.Vector3({x = x, y = 1, z = 2})
    local p = v:try_get()
    expect(type(p.x) == "number" and p.x ~= p.x and p.y == 1, hex(pattern), "Vector3 read", tostring(p.x))
    collectgarbage()
    collectgarbage()
    f:close()
    v:close()
  end
end)

-- The C layout of each type's value, for comparing a decoy's bytes.
local c_types = {Int64 = "int64_t", UInt64 = "uint64_t", Int32 = "int32_t", UInt32 = "uint32_t",
                 Double = "double", Float = "float", Bool = "bool"}

local function c_bytes(name, value)
  if name == "Vector2" then return ffi.string(ffi.new("float[2]", value.x, value.y), 8) end
  if name == "Vector3" then return ffi.string(ffi.new("float[3]", value.x, value.y, value.z), 12) end
  local ctype = c_types[name]
  return ffi.string(ffi.new(ctype .. "[1]", value), ffi.sizeof(ctype))
end

local decoys = {
  {"Int64", 4815162342, 99999999999, "add", 7}, {"UInt64", 2 ^ 40, 1, "sub", 1},
  {"Int32", 300, 999999, "add", -1}, {"UInt32", 70000, 1, "add", 5},
  {"Double", 31337.125, 1e9, "sub", 0.125}, {"Float", 1234.5, 9999, "add", 0.5},
  {"Bool", true, false}, {"Vector2", {x = 10, y = 20}, {x = 99, y = 20}},
  {"Vector3", {x = 1, y = 2, z = 3}, {x = 1, y = 2, z = 99}},
}

-- The decoy as a cheater finds it: the value's bytes as C lays them out, in plain sight.
-- Changed, it is reported once as "decoy" and set back; the true value is untouched.
case("A decoy holds the value's bytes, and a changed decoy is reported and set back", function(hush)
  for _, r in ipairs(decoys) do
    local name, value, cheat, op, x = r[1], r[2], r[3], r[4], r[5]
    local plain = hush[name](value)
    expect(not plain:has_decoy() and plain._decoy == nil, name, "a decoy nobody asked for")
    plain:close()
    local v = hush[name](value, {decoy = true, kind = 2})
    expect(v:has_decoy(), name, "no decoy")
    local size = #c_bytes(name, value)
    local function decoy_bytes() return ffi.string(v._decoy, size) end
    expect(decoy_bytes() == c_bytes(name, value), name, "the decoy holds other bytes")
    -- A memory editor writes the cheater's value over the decoy.
    local written = c_bytes(name, cheat)
    ffi.copy(v._decoy, written, #written)
    local seen = detections(hush, function()
      expect(same(v:get(), value), name, "read", show(v:get()))
      expect(same(v:get(), value), name, "second read", show(v:get()))
    end)
    expect(#seen == 1 and seen[1].operation == "decoy" and seen[1].variable == v, name, "reports:", #seen)
    expect(decoy_bytes() == c_bytes(name, value), name, "the decoy was not set back")
    -- A write compares the decoy first, and the decoy follows what it stores.
    ffi.copy(v._decoy, written, #written)
    seen = detections(hush, function()
      if op then
        expect(v[op](v, x), name, op, "failed")
      else
        expect(v:set(value), name, "set failed")
      end
    end)
    expect(#seen == 1 and seen[1].operation == "decoy", name, "a write's reports:", #seen)
    expect(decoy_bytes() == c_bytes(name, v:get()), name, "the decoy does not follow the write")
    v:close()
    expect(decoy_bytes() == string.rep("\0", size), name, "a closed object keeps its decoy")
  end
end)

case("A decoyed object's tampered variable is reported as a failure, its decoy untouched", function(hush, C)
  local v = hush.Int32(300, {decoy = true})
  C.SetHushData(v:handle(), 0)
  local seen = detections(hush, function()
    expect(v:try_get() == nil and v:add(1) == false, "the tampered variable read or stepped")
  end)
  expect(#seen == 2 and seen[1].operation == "read" and seen[2].operation == "add", "reports:", #seen)
  expect(ffi.cast("int32_t*", v._decoy)[0] == 300, "the decoy changed")
  v:close()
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
  for _, f in ipairs(families(hush)) do
    local v = f[1](f[3])
    local handles = {v:handle(1), f.words == 2 and v:handle(2) or nil}
    v:close()
    for _, h in ipairs(handles) do expect(C.SetHushData(h, 1) == 0, tostring(v), "the variable is still registered") end
    local seen = detections(hush, function()
      expect(not v:valid() and v:handle() == 0, "a closed object has a handle")
      expect(v:try_get() == nil and same(v:get(), f[2]), "a closed object reads")
      expect(v:set(f[3]) == false, "a closed object writes")
      if v.add then expect(v:add(1) == false and v:sub(1) == false, "a closed object steps") end
      v:close()
    end)
    expect(#seen == 0, "a closed object reported", #seen)
  end
end)

case("An object the garbage collector finds unreachable releases its variables", function(hush, C)
  local handles
  do
    local v = hush.Vector3({x = 1, y = 2, z = 3})
    handles = {v:handle(1), v:handle(2)}
  end
  collectgarbage()
  collectgarbage()
  for _, h in ipairs(handles) do
    expect(C.SetHushData(h, 1) == 0, "the collected object's variable is still registered")
  end
end)

case("release_all retires every object, whose calls, close and collection then touch nothing", function(hush, C)
  local old = hush.Int64(1)
  local collected = hush.Float(1)
  hush.release_all()
  -- Released numbers are given out again: the retired objects are handed the numbers
  -- of new variables, as if the library had reused theirs.
  local reused = {C.CreateHushData(1), C.CreateHushData(1)}
  expect(reused[1] ~= 0 and reused[2] ~= 0, "no new variables")
  old._handles[0] = reused[1]
  collected._handles[0] = reused[2]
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
  local i32, u32, u64, b, v2, v3 = hush.Int32(4), hush.UInt32(4), hush.UInt64(4), hush.Bool(true),
                                   hush.Vector2({x = 4, y = 4}), hush.Vector3({x = 4, y = 4, z = 4})
  local bad = {
    function() i:set(1.5) end, function() i:add(2 ^ 53 + 2) end, function() i:set(0 / 0) end,
    function() i:set(1ULL) end, function() i:set("1") end, function() d:set("1") end,
    function() f:add(nil) end, function() d:sub(1LL) end, function() hush.Int64(1, 4) end,
    function() i32:set(2 ^ 31) end, function() i32:set(-(2 ^ 31) - 1) end, function() i32:set(1LL) end,
    function() i32:add(0.5) end, function() u32:set(-1) end, function() u32:set(2 ^ 32) end,
    function() u64:set(-1) end, function() u64:set(1LL) end, function() u64:set(2 ^ 53 + 2) end,
    function() b:set(1) end, function() b:set(nil) end, function() v2:set(4) end,
    function() v3:set({x = 1, y = 2}) end, function() v2:set({x = "1", y = 2}) end,
    function() hush.Int32(1, {kind = 4}) end, function() hush.Int32(1, "decoy") end,
    function() i:handle(2) end, function() v2:handle(2) end, function() v3:handle(3) end,
    function() v3:handle(0) end, function() hush.Int64.word_for(1, 1LL, 2) end,
  }
  for n, call in ipairs(bad) do
    expect(not pcall(call), "argument", n, "was taken")
  end
  expect(i:get() == 4 and d:get() == 4 and f:get() == 4 and i32:get() == 4 and u32:get() == 4
         and u64:get() == 4 and b:get() == true and same(v2:get(), {x = 4, y = 4})
         and same(v3:get(), {x = 4, y = 4, z = 4}), "a refused argument changed a value")
  for _, v in ipairs({i, d, f, i32, u32, u64, b, v2, v3}) do v:close() end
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

-- A known limit, stated in docs/lua.md: an object keeps its handles as plain words,
-- bound neither to the object nor to each other. Two Int64 objects' handles swapped read
-- each other's values with no report; a Vector3's second handle copied from another
-- Vector3 gives a torn value, whole to every check.
case("Known limit: handles swapped between objects read each other's values, unreported", function(hush)
  local gold, gems = hush.Int64(100), hush.Int64(999999)
  local p, q = hush.Vector3({x = 1, y = 2, z = 3}), hush.Vector3({x = 7, y = 8, z = 9})
  local hg, hm, p1 = gold._handles[0], gems._handles[0], p._handles[1]
  local g, m, torn
  local seen = detections(hush, function()
    gold._handles[0], gems._handles[0] = hm, hg
    g, m = gold:try_get(), gems:try_get()
    p._handles[1] = q._handles[1]
    torn = p:try_get()
  end)
  gold._handles[0], gems._handles[0], p._handles[1] = hg, hm, p1
  expect(g == 999999 and m == 100, "gold read", tostring(g), "gems read", tostring(m))
  expect(same(torn, {x = 1, y = 2, z = 9}),
         "the Vector3 with a copied second handle read", show(torn))
  expect(#seen == 0, "reports:", #seen)
  expect(gold:get() == 100 and gems:get() == 999999 and same(p:get(), {x = 1, y = 2, z = 3}), "put back")
  gold:close(); gems:close(); p:close(); q:close()
end)

case("Objects of every kind hold their values, the kind given alone or as an option", function(hush)
  for kind = 1, 3 do
    for _, options in ipairs({kind, {kind = kind}, {kind = kind, decoy = true}}) do
      local v = hush.Int32(kind, options)
      expect(v ~= nil and v:get() == kind, "kind", kind)
      v:close()
    end
  end
end)

return cases
