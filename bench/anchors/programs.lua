-- The four script benchmarks of bench/ScriptLanguageBench.cpp, and the two
-- programs of the bytecode interpreter's benchmarks (bench/VMBench.cpp:
-- fib(25) and the arithmetic loop), in Lua; runs on Lua 5.4 and on LuaJIT.
-- Each prints "<name> <milliseconds>" for its best of a few runs, in CPU time.
local clock = os.clock

local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end

local function TreeNode(left, right) return {left = left, right = right} end
local function bottom_up_tree(depth)
  if depth > 0 then depth = depth - 1; return TreeNode(bottom_up_tree(depth), bottom_up_tree(depth)) end
  return TreeNode(nil, nil)
end
local function item_check(tree)
  if tree.left == nil then return 1 end
  return 1 + item_check(tree.left) + item_check(tree.right)
end

local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({count = 0}, Counter) end
function Counter:increment() self.count = self.count + 1 end
local function method_loop(c, n) for _ = 1, n do c:increment() end return c.count end

local function build_string(piece, n) local s = "" for _ = 1, n do s = s .. piece end return s end

local function best(name, runs, f, check)
  local ms = math.huge
  for _ = 1, runs do
    local t0 = clock()
    local r = f()
    local t = (clock() - t0) * 1000
    assert(check(r), name .. ": wrong result")
    if t < ms then ms = t end
  end
  print(string.format("%s %.3f", name, ms))
end

local function arith_loop(n)
  local i, s = 0, 0
  while i < n do i = i + 1; s = s + i * 2 end
  return s
end

local only = arg[1]
local function want(n) return only == nil or only == n end
if want("fib") then best("fib", 5, function() return fib(27) end, function(r) return r == 196418 end) end
if want("trees") then
  best("trees", 5, function()
    local t = bottom_up_tree(16); local n = item_check(t); t = nil; collectgarbage("collect"); return n
  end, function(r) return r == 131071 end)
end
if want("methods") then
  best("methods", 3, function() return method_loop(Counter.new(), 10000000) end,
       function(r) return r == 10000000 end)
end
if want("strings") then
  local piece = string.rep("x", 10)
  best("strings", 1, function() return build_string(piece, 100000) end, function(r) return #r == 1000000 end)
end
if want("vmfib") then best("vmfib", 5, function() return fib(25) end, function(r) return r == 75025 end) end
if want("arith") then
  best("arith", 5, function() return arith_loop(1000000) end, function(r) return r == 1000001000000 end)
end
