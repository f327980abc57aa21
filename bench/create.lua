-- wrk script: creates of the teacher resource, the same body every time (the
-- raw client's insert sends the same values).
wrk.method = "POST"
wrk.body = '{"Name":"Иван","IDClassroom":3,"Surname":"Петров","Patronymic":"Сергеевич"}'
wrk.headers["Content-Type"] = "application/json"
local path = os.getenv("BENCH_PATH") or "/api/teacher/"
request = function()
  return wrk.format(nil, path)
end
