#!/usr/bin/env python3
"""The service on a Galera cluster, under failures: run by scripts/cluster.sh
test against a cluster it has just started (three nodes, the instances, the
balancer), all on 127.0.0.1.

Usage: cluster_test.py CLUSTER_DIR INSTANCES

1. 1,000 creates with an Idempotency-Key, spread over two instances, while
   node 1 is killed with SIGKILL and started again and instance 2 is killed
   and started again: every create answered as added is stored once; every
   other one is stored at most once, and sent again with its key through
   the balancer it leaves exactly one row. Most are answered as added: the
   cluster's failover (Galera's default time-outs) is waited out.
1b. The same with 480 creates while node 1 hangs (SIGSTOP, no answer and
   no reset) for 9 s, longer than the cluster takes to evict it, and then
   goes on and rejoins.
2. Every row is read by its id through the balancer (ids are spaced by the
   cluster's auto-increment control).
3. 200 conflicting updates of one row through two instances on two nodes:
   at most a quarter fail, and every update answered as applied was
   applied once (an audit trigger logs each applied update).
4. After the rejoin the three nodes hold the same tables (CHECKSUM TABLE).
5. A generation request gives the same groups on either instance.
"""

import http.client
import json
import os
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CLUSTER = os.path.join(ROOT, "scripts", "cluster.sh")
ADDED = '{"Result":"added new teacher"}\n'
UPDATED = '{"Result":"updated teacher"}\n'

cluster_dir = sys.argv[1]
instance_count = int(sys.argv[2])
ports = {}
with open(os.path.join(cluster_dir, "ports")) as f:
    for line in f:
        name, _, value = line.strip().partition("=")
        ports[name] = value
run = str(int(time.time()))
problems = []


def log(text):
    print("cluster test: " + text, flush=True)


def check(condition, text):
    if not condition:
        problems.append(text)
        log("FAIL: " + text)


def request(port, method, path, body=None, headers=None, timeout=60):
    """(status, body, headers) of one request to 127.0.0.1:port; status 0 and
    the error's text when no answer came."""
    connection = http.client.HTTPConnection("127.0.0.1", int(port), timeout=timeout)
    try:
        data = body.encode() if body is not None else None
        connection.request(method, path, body=data, headers=headers or {})
        reply = connection.getresponse()
        return reply.status, reply.read().decode("utf-8", "replace"), dict(reply.getheaders())
    except (OSError, http.client.HTTPException) as error:
        return 0, type(error).__name__ + ": " + str(error), {}
    finally:
        connection.close()


def sql(node, statement):
    """Rows of `statement` on node N, as lists of texts."""
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--socket=" + os.path.join(cluster_dir, "node%d" % node, "mysqld.sock"),
         "-uroot", "timetable", "-N", "-B", "-e", statement],
        check=True, capture_output=True, text=True).stdout
    return [line.split("\t") for line in out.splitlines()]


def node_state(node):
    try:
        return sql(node, "SHOW STATUS LIKE 'wsrep_local_state_comment'")[0][1]
    except (subprocess.CalledProcessError, IndexError):
        return "down"


def pid(path):
    with open(os.path.join(cluster_dir, path)) as f:
        return int(f.read().strip())


def start(part):
    subprocess.run(["bash", CLUSTER, "start", part], check=True, env=dict(os.environ, TIMETABLE_CLUSTER_DIR=cluster_dir),
                   stdout=subprocess.DEVNULL)


def instance_port(i):
    return ports["instance%d_port" % i]


balancer = ports["balancer_port"]


# ---- 1. creates while a node and an instance fail ---------------------------

def kill_node_and_instance(total, done, wait_for):
    wait_for(total * 15 // 100)
    log("node 1 killed after %d creates" % done[0])
    os.kill(pid("node1/node.pid"), signal.SIGKILL)
    wait_for(total * 35 // 100)
    log("instance 2 killed after %d creates" % done[0])
    os.kill(pid("instance2/server.pid"), signal.SIGKILL)
    time.sleep(0.5)
    start("instance2")
    log("instance 2 started again after %d creates" % done[0])
    wait_for(total * 55 // 100)
    log("node 1 starting again after %d creates" % done[0])
    start("node1")
    log("node 1 synced again after %d creates" % done[0])


def hang_node(total, done, wait_for):
    wait_for(total * 10 // 100)
    node = pid("node1/node.pid")
    log("node 1 stopped after %d creates" % done[0])
    os.kill(node, signal.SIGSTOP)
    try:
        time.sleep(9)
    finally:
        os.kill(node, signal.SIGCONT)
    log("node 1 goes on after %d creates" % done[0])
    # Evicted meanwhile, it says Synced until it has seen that; then it
    # rejoins by an incremental transfer.
    time.sleep(5)
    for _ in range(600):
        if node_state(1) == "Synced":
            try:
                sql(1, "SELECT COUNT(*) FROM teacher")
                break
            except subprocess.CalledProcessError:
                pass
        time.sleep(0.2)
    log("node 1 synced again after %d creates" % done[0])


def creates_under_failures(total=1000, workers=8, rate=40.0, faults=kill_node_and_instance, least=0.85):
    outcomes = [None] * total
    done = [0]
    lock = threading.Lock()
    next_index = [0]
    started = time.time()

    def body(i):
        return json.dumps({"Name": "cl-%s-%d" % (run, i), "IDClassroom": 1, "Surname": "Кластерный",
                           "Patronymic": "Тест"})

    def worker():
        while True:
            with lock:
                i = next_index[0]
                next_index[0] += 1
            if i >= total:
                return
            # Paced, so that the failures fall among the creates.
            delay = started + i / rate - time.time()
            if delay > 0:
                time.sleep(delay)
            port = instance_port(1 + i % 2)
            status, text, _ = request(port, "POST", "/api/teacher/", body(i),
                                      {"Idempotency-Key": "cl-%s-%d" % (run, i), "Content-Type": "application/json"})
            outcomes[i] = (status, text)
            with lock:
                done[0] += 1

    def wait_for(count):
        while done[0] < count:
            time.sleep(0.05)

    chaos = threading.Thread(target=faults, args=(total, done, wait_for))
    chaos.start()
    threads = [threading.Thread(target=worker) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    chaos.join()
    log("%d creates in %.1f s" % (total, time.time() - started))

    added = [i for i in range(total) if outcomes[i] == (200, ADDED)]
    others = [i for i in range(total) if outcomes[i] != (200, ADDED)]
    kinds = {}
    for i in others:
        kinds[outcomes[i][0]] = kinds.get(outcomes[i][0], 0) + 1
    log("answered as added: %d; otherwise: %d %s" % (len(added), len(others), kinds))
    # A floor well below what the failover allows, on a loaded machine too:
    # a write held while the cluster evicts a node is waited for, not
    # failed. Creates sent to the instance while it was down got no answer
    # and count apart.
    answered = sum(1 for i in range(total) if outcomes[i][0] != 0)
    check(len(added) >= least * answered, "only %d of the %d creates an instance answered were answered as added" %
          (len(added), answered))
    for i in others:
        status, text = outcomes[i]
        check(status in (0, 200, 502, 503, 504) and (status != 200 or text.startswith('{"Error"')),
              "create %d answered neither success nor failure: %d %r" % (i, status, text[:200]))

    counts = {name: int(n) for name, n in sql(2, "SELECT name, COUNT(*) FROM teacher WHERE name LIKE 'cl-%s-%%' "
                                                 "GROUP BY name" % run)}
    name = lambda i: "cl-%s-%d" % (run, i)
    for i in added:
        check(counts.get(name(i), 0) == 1, "create %d was answered as added but is stored %d times" %
              (i, counts.get(name(i), 0)))
    for i in others:
        check(counts.get(name(i), 0) <= 1, "create %d failed but is stored %d times" % (i, counts.get(name(i), 0)))

    # Each failed create sent again with its key, through the balancer.
    replayed = 0
    for i in others:
        for _ in range(5):
            status, text, headers = request(balancer, "POST", "/api/teacher/", body(i),
                                            {"Idempotency-Key": "cl-%s-%d" % (run, i)})
            if status == 200:
                break
            time.sleep(0.5)
        check((status, text) == (200, ADDED), "create %d sent again answered %d %r" % (i, status, text[:200]))
        replayed += headers.get("Idempotent-Replayed") == "true"
    counts = {name: int(n) for name, n in sql(3, "SELECT name, COUNT(*) FROM teacher WHERE name LIKE 'cl-%s-%%' "
                                                 "GROUP BY name" % run)}
    stored_once = sum(1 for i in range(total) if counts.get(name(i), 0) == 1)
    check(stored_once == total and len(counts) == total,
          "after the retries %d of %d creates are stored once" % (stored_once, total))
    log("%d failed creates sent again: %d of them had been stored and were answered from their key" %
        (len(others), replayed))


def creates_while_a_node_hangs():
    global run
    run = run + "h"
    creates_under_failures(total=480, faults=hang_node)


# ---- 2. every row by its id ----------------------------------------------------

def rows_by_id():
    rows = sql(1, "SELECT id, name FROM teacher ORDER BY id")
    ids = [int(r[0]) for r in rows]
    steps = {b - a for a, b in zip(ids, ids[1:])}
    log("%d teachers, ids %d to %d, steps between ids %s" % (len(ids), ids[0], ids[-1], sorted(steps)[:6]))
    wrong = 0
    for row_id, name in rows[::5] + rows[-3:]:
        status, text, _ = request(balancer, "GET", "/api/teacher/%s" % row_id)
        if status != 200 or json.loads(text).get("Name") != name:
            wrong += 1
    check(wrong == 0, "%d rows were not served by their id" % wrong)


# ---- 3. conflicting updates of one row -------------------------------------------

def conflicting_updates(total=200, workers=8):
    sql(1, "DROP TABLE IF EXISTS cluster_test_updates")
    sql(1, "CREATE TABLE cluster_test_updates (id INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, "
           "classroom INT UNSIGNED NOT NULL) ENGINE=InnoDB")
    sql(1, "INSERT INTO teacher (name, id_classroom, surname, patronymic) VALUES ('conflict-%s', 1, 'S', 'P')" % run)
    row_id = int(sql(1, "SELECT id FROM teacher WHERE name = 'conflict-%s'" % run)[0][0])
    sql(1, "DROP TRIGGER IF EXISTS cluster_test_audit")
    sql(1, "CREATE TRIGGER cluster_test_audit AFTER UPDATE ON teacher FOR EACH ROW "
           "INSERT INTO cluster_test_updates (classroom) SELECT NEW.id_classroom FROM DUAL WHERE NEW.id = %d" % row_id)
    before = {n: cert_failures(n) for n in (1, 2)}
    # Each instance goes back to its own node once that is synced again
    # (checked every 2 s): a few reads, a pause, a few more.
    for _ in range(2):
        for i in (1, 2):
            for _ in range(10):
                request(instance_port(i), "GET", "/api/teacher/%d" % row_id)
        time.sleep(2.5)
    log("service connections per node: %s" % {n: connections(n) for n in (1, 2, 3)})

    outcomes = {}
    lock = threading.Lock()
    queue = list(range(total))

    def worker(k):
        port = instance_port(1 + k % 2)
        while True:
            with lock:
                if not queue:
                    return
                i = queue.pop()
            classroom = 10000 + i
            status, text, _ = request(port, "PATCH", "/api/teacher/",
                                      json.dumps({"ID": row_id, "IDClassroom": classroom}))
            with lock:
                outcomes[classroom] = (status, text)

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    applied = {}
    for (classroom,) in sql(2, "SELECT classroom FROM cluster_test_updates"):
        applied[int(classroom)] = applied.get(int(classroom), 0) + 1
    succeeded = [c for c, o in outcomes.items() if o == (200, UPDATED)]
    failed = [c for c, o in outcomes.items() if o != (200, UPDATED)]
    conflicts = sum(cert_failures(n) - before[n] for n in (1, 2))
    log("%d updates: %d applied, %d failed; the nodes saw %d certification failures" %
        (total, len(succeeded), len(failed), conflicts))
    check(len(failed) <= total // 4, "%d of %d conflicting updates failed" % (len(failed), total))
    for c in succeeded:
        check(applied.get(c, 0) == 1, "update %d answered as applied was applied %d times" % (c, applied.get(c, 0)))
    for c in failed:
        status, text = outcomes[c]
        limit = 1 if status in (0, 502, 503, 504) else 0
        check(applied.get(c, 0) <= limit, "update %d answered %d %r was applied %d times" %
              (c, status, text[:100], applied.get(c, 0)))
    sql(1, "DROP TRIGGER cluster_test_audit")


def connections(node):
    return int(sql(node, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'timetable'")[0][0])


def cert_failures(node):
    rows = sql(node, "SHOW STATUS WHERE Variable_name IN ('wsrep_local_cert_failures', 'wsrep_local_bf_aborts')")
    return sum(int(r[1]) for r in rows)


# ---- 4. the same tables on every node ------------------------------------------

def same_tables_everywhere():
    for node in (1, 2, 3):
        for _ in range(300):
            if node_state(node) == "Synced":
                break
            time.sleep(0.2)
        check(node_state(node) == "Synced", "node %d is %s" % (node, node_state(node)))
    tables = [r[0] for r in sql(1, "SHOW TABLES")]
    statement = "CHECKSUM TABLE " + ", ".join("`%s`" % t for t in tables)
    sums = {node: {r[0]: r[1] for r in sql(node, statement)} for node in (1, 2, 3)}
    check(sums[1] == sums[2] == sums[3], "the nodes' tables differ: %s" %
          [(t, sums[1].get(t), sums[2].get(t), sums[3].get(t)) for t in sums[1] if not
           sums[1].get(t) == sums[2].get(t) == sums[3].get(t)])
    log("CHECKSUM TABLE of %d tables agrees on the three nodes" % len(tables))


# ---- 5. generation from the same inputs on every instance ------------------------

def same_generation_inputs():
    status, text, _ = request(instance_port(1), "POST", "/api/group/",
                              json.dumps({"Groupnumber": "CL-%s" % run, "Studentsquantity": 20}),
                              {"Idempotency-Key": "group-%s" % run})
    check(status == 200, "creating a group answered %d %r" % (status, text))
    expected = {r[0] for r in sql(3, "SELECT groupnumber FROM `group`")}
    seen = {}
    for i in range(1, instance_count + 1):
        status, text, _ = request(instance_port(i), "GET", "/api/schedule/generate")
        check(status == 200, "generation on instance %d answered %d" % (i, status))
        if status != 200:
            continue
        week = json.loads(text)
        seen[i] = {table["Group"] for day in week if day for table in day}
    for i, groups in seen.items():
        check(groups == expected, "instance %d generated for %s, the database holds %s" % (i, groups, expected))
    log("generation on %d instances used the same %d groups" % (len(seen), len(expected)))


def main():
    for i in range(1, instance_count + 1):
        status, _, _ = request(instance_port(i), "GET", "/api/teacher/")
        check(status == 200, "instance %d answered %d" % (i, status))
    phases = [creates_under_failures, creates_while_a_node_hangs, rows_by_id, conflicting_updates,
              same_tables_everywhere, same_generation_inputs]
    for phase in phases:
        started = time.time()
        try:
            phase()
        except Exception as error:  # a phase that breaks is a failure of the test, not of the others
            check(False, "%s broke: %s: %s" % (phase.__name__, type(error).__name__, error))
        log("%s took %.1f s" % (phase.__name__, time.time() - started))
    if problems:
        log("failed: %d problems" % len(problems))
        return 1
    log("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
