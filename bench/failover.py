#!/usr/bin/env python3
"""Creates of teachers through the balancer of a running test cluster
(scripts/cluster.sh up) while a database node fails, as an operator would
meet it; run by bench/failover.sh.

Usage: failover.py CLUSTER_DIR kill|hang [CREATES] [RATE] [CLIENTS]

  kill  node 2 killed (SIGKILL) at 5 s, instance 2 killed at 9 s and
        started again, node 2 started again at 15 s; 1,000 creates.
  hang  node 1, the first host of instance 1, stopped (SIGSTOP) from 3 s
        to 18 s; 600 creates.

Creates carry no Idempotency-Key, so the balancer sends none of them twice
once it reached an instance. Prints how many were answered success and
how the others were answered, with the times they were sent; then, once
every node is synced again, whether every acknowledged create is stored
exactly once on every node and the nodes' tables agree. Exits 1 when
either does not hold.
"""

import http.client
import json
import os
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
CLUSTER = os.path.join(ROOT, "scripts", "cluster.sh")
ADDED = '{"Result":"added new teacher"}\n'

cluster_dir, scenario = sys.argv[1], sys.argv[2]
total = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[3] else (1000 if scenario == "kill" else 600)
rate = float(sys.argv[4]) if len(sys.argv) > 4 else 40.0
clients = int(sys.argv[5]) if len(sys.argv) > 5 else 20
ports = dict(line.strip().split("=", 1) for line in open(os.path.join(cluster_dir, "ports")) if "=" in line)
run = "fo%s%d" % (scenario, int(time.time()))


def sql(node, statement):
    out = subprocess.run(
        ["mariadb", "--no-defaults", "--socket=" + os.path.join(cluster_dir, "node%d" % node, "mysqld.sock"),
         "-uroot", "timetable", "-N", "-B", "-e", statement], check=True, capture_output=True, text=True).stdout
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
    subprocess.run(["bash", CLUSTER, "start", part], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, TIMETABLE_CLUSTER_DIR=cluster_dir))


def create(i):
    connection = http.client.HTTPConnection("127.0.0.1", int(ports["balancer_port"]), timeout=60)
    body = json.dumps({"Name": "%s-%d" % (run, i), "IDClassroom": 1, "Surname": "Отказ", "Patronymic": "Тест"})
    try:
        connection.request("POST", "/api/teacher/", body=body.encode(), headers={"Content-Type": "application/json"})
        reply = connection.getresponse()
        return reply.status, reply.read().decode("utf-8", "replace")
    except (OSError, http.client.HTTPException) as error:
        return 0, type(error).__name__
    finally:
        connection.close()


def faults(started):
    def at(second):
        time.sleep(max(0.0, started + second - time.time()))

    if scenario == "kill":
        at(5)
        os.kill(pid("node2/node.pid"), signal.SIGKILL)
        print("%5.1f s  node 2 killed" % (time.time() - started), flush=True)
        at(9)
        os.kill(pid("instance2/server.pid"), signal.SIGKILL)
        print("%5.1f s  instance 2 killed" % (time.time() - started), flush=True)
        time.sleep(0.5)
        start("instance2")
        print("%5.1f s  instance 2 started again" % (time.time() - started), flush=True)
        at(15)
        print("%5.1f s  node 2 starting again" % (time.time() - started), flush=True)
        start("node2")
        print("%5.1f s  node 2 synced" % (time.time() - started), flush=True)
    else:
        at(3)
        os.kill(pid("node1/node.pid"), signal.SIGSTOP)
        print("%5.1f s  node 1 stopped" % (time.time() - started), flush=True)
        at(18)
        os.kill(pid("node1/node.pid"), signal.SIGCONT)
        print("%5.1f s  node 1 continued" % (time.time() - started), flush=True)


def main():
    outcomes = [None] * total
    lock = threading.Lock()
    next_index = [0]
    started = time.time() + 0.5

    def client():
        while True:
            with lock:
                i = next_index[0]
                next_index[0] += 1
            if i >= total:
                return
            delay = started + i / rate - time.time()
            if delay > 0:
                time.sleep(delay)
            sent = time.time() - started
            status, text = create(i)
            outcomes[i] = (status, text, sent, time.time() - started)

    chaos = threading.Thread(target=faults, args=(started,))
    chaos.start()
    threads = [threading.Thread(target=client) for _ in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    chaos.join()

    ok = [i for i in range(total) if outcomes[i][:2] == (200, ADDED)]
    others = {}
    for i in range(total):
        if outcomes[i][:2] != (200, ADDED):
            others.setdefault(outcomes[i][0], []).append(outcomes[i][2])
    slowest = max(o[3] - o[2] for o in outcomes)
    print("%s: %d creates at %.0f/s from %d clients: %d answered success (%.1f %%); slowest answer %.1f s" %
          (scenario, total, rate, clients, len(ok), 100.0 * len(ok) / total, slowest))
    for status, sent in sorted(others.items()):
        print("  %s x %d, sent between %.1f and %.1f s" % (status, len(sent), min(sent), max(sent)))

    # A node that went on after it was evicted still says Synced until it
    # has seen that; then it rejoins.
    time.sleep(5)
    for node in (1, 2, 3):
        for _ in range(600):
            if node_state(node) == "Synced":
                try:
                    sql(node, "SELECT COUNT(*) FROM teacher")
                    break
                except subprocess.CalledProcessError:
                    pass
            time.sleep(0.2)
    states = {node: node_state(node) for node in (1, 2, 3)}
    failed = False
    counts = {}
    for node in (1, 2, 3):
        counts[node] = {r[0]: int(r[1]) for r in sql(node, "SELECT name, COUNT(*) FROM teacher WHERE name LIKE "
                                                          "'%s-%%' GROUP BY name" % run)}
    for node in (1, 2, 3):
        wrong = [i for i in ok if counts[node].get("%s-%d" % (run, i), 0) != 1]
        twice = [name for name, n in counts[node].items() if n > 1]
        if wrong or twice:
            failed = True
        print("node %d (%s): %d rows of this run; acknowledged not stored exactly once: %d; stored twice: %d" %
              (node, states[node], sum(counts[node].values()), len(wrong), len(twice)))
    tables = [r[0] for r in sql(1, "SHOW TABLES")]
    statement = "CHECKSUM TABLE " + ", ".join("`%s`" % t for t in tables)
    sums = [{r[0]: r[1] for r in sql(node, statement)} for node in (1, 2, 3)]
    same = sums[0] == sums[1] == sums[2]
    failed = failed or not same
    print("CHECKSUM TABLE of %d tables: %s" % (len(tables), "the same on the three nodes" if same else "DIFFERS"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
