-- wrk script: by-id requests of one resource (BENCH_PATH, default
-- /api/attestation/), ids spread uniformly over 1..BENCH_IDS.
local ids = tonumber(os.getenv("BENCH_IDS") or "10000")
local path = os.getenv("BENCH_PATH") or "/api/attestation/"
local counter = 0
setup = function(thread)
  counter = counter + 1
  thread:set("seed", counter)
end
init = function()
  math.randomseed(seed * 7919 + os.time())
end
request = function()
  return wrk.format("GET", path .. math.random(1, ids))
end
