-- wrk script: creates of the teacher resource (BENCH_PATH, default
-- /api/teacher/), each with an Idempotency-Key of its own.
wrk.method = "POST"
wrk.body = '{"Name":"Иван","IDClassroom":3,"Surname":"Петров","Patronymic":"Сергеевич"}'
local path = os.getenv("BENCH_PATH") or "/api/teacher/"
local counter = 0
setup = function(thread)
  counter = counter + 1
  thread:set("thread", counter)
end
local prefix
local sent = 0
init = function()
  prefix = "bench-" .. os.time() .. "-" .. thread .. "-"
end
request = function()
  sent = sent + 1
  return wrk.format(nil, path, {["Content-Type"] = "application/json", ["Idempotency-Key"] = prefix .. sent})
end
