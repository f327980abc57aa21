#!/usr/bin/env bash
# Usage: scripts/cluster.sh up|down|status|test
#        scripts/cluster.sh start nodeN|instanceN
#
# The service on a MariaDB Galera cluster, all on this machine and on
# 127.0.0.1: three database nodes (data under .local/cluster/nodeN, state
# transfer by mariabackup), INSTANCES service instances (2 unless
# TIMETABLE_CLUSTER_INSTANCES says otherwise) that each name every node,
# their own first, and haproxy in front of them.
#
#   up      starts what is not running yet; a first start creates the
#           database `timetable` with db/schema.sql. Prints the addresses.
#   down    stops what `up` started (the processes it recorded), nothing else.
#   status  what runs, each node's state and each instance's answer.
#   start   starts one node (waiting until it is synced) or one instance
#           of a cluster that is up, as after a crash.
#   test    on a cluster of its own (.local/cluster-test), the failure test
#           of tests/cluster/cluster_test.py (a node killed, a node hung),
#           then removes it, also when the test fails.
#
# The nodes keep Galera's default time-outs (a silent node is suspected
# after evs.suspect_timeout, 5 s, and evicted after evs.inactive_timeout,
# 15 s, at the latest); the instances read them from the nodes and let a
# write wait that long beyond their read time-out. The balancer's
# `timeout server` is longer than that.
#
# The server is build/timetable-server unless TIMETABLE_SERVER names another.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/mariadb.sh"

dir=${TIMETABLE_CLUSTER_DIR:-$root/.local/cluster}
instances=${TIMETABLE_CLUSTER_INSTANCES:-2}
server=${TIMETABLE_SERVER:-$root/build/timetable-server}
nodes=(1 2 3)

say() { echo "cluster: $*"; }
fail() { echo "cluster: $*" >&2; exit 1; }

# ---- ports and secrets, chosen once per cluster directory ------------------

load_ports() {
  if [ ! -f "$dir/ports" ]; then
    mkdir -p "$dir"
    {
      # Each node listens for clients, for replication, for incremental and
      # for full state transfers; the default incremental port
      # (replication + 1) would meet the next node's on one address.
      for n in "${nodes[@]}"; do
        echo "node${n}_sql=$(free_port)"
        echo "node${n}_galera=$(free_port)"
        echo "node${n}_ist=$(free_port)"
        echo "node${n}_sst=$(free_port)"
      done
      for i in $(seq 1 "$instances"); do echo "instance${i}_port=$(free_port)"; done
      echo "balancer_port=${TIMETABLE_CLUSTER_PORT:-$(free_port)}"
      echo "app_password=app$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
      echo "sst_password=sst$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
    } >"$dir/ports"
    chmod 600 "$dir/ports"
  fi
  . "$dir/ports"
}

port_of() { eval "echo \${$1}"; }

# ---- processes this script started ------------------------------------------

# Whether the process in pid file $1 runs and its command line holds $2.
running() {
  local pid
  [ -f "$1" ] || return 1
  pid=$(cat "$1" 2>/dev/null) || return 1
  [ -n "$pid" ] && { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -q -- "$2"
}

# Sends signal $2 to the process in pid file $1 if it is still the one started.
signal() {
  running "$1" "$3" && kill "-$2" "$(cat "$1")" 2>/dev/null || true
}

wait_gone() {
  local i
  for i in $(seq 1 150); do running "$1" "$2" || return 0; sleep 0.2; done
  return 1
}

# ---- database nodes -----------------------------------------------------------

node_dir() { echo "$dir/node$1"; }
node_sql() { mariadb --no-defaults --socket="$(node_dir "$1")/mysqld.sock" -uroot "${@:2}"; }

write_node_config() {
  local n=$1 d addresses="" m
  d=$(node_dir "$n")
  for m in "${nodes[@]}"; do addresses+="${addresses:+,}127.0.0.1:$(port_of "node${m}_galera")"; done
  mkdir -p "$d"
  cat >"$d/my.cnf" <<CNF
[mysqld]
datadir=$d/data
socket=$d/mysqld.sock
pid-file=$d/mysqld.pid
log-error=$d/error.log
port=$(port_of "node${n}_sql")
bind-address=127.0.0.1
$([ "$(id -u)" -eq 0 ] && echo "user=root")
skip-name-resolve
skip-log-bin
innodb_buffer_pool_size=64M
max_connections=300
character-set-server=utf8mb4
collation-server=utf8mb4_unicode_ci
binlog_format=ROW
default_storage_engine=InnoDB
innodb_autoinc_lock_mode=2
# A commit is kept by the other nodes; each node writes its log to disk
# once a second.
innodb_flush_log_at_trx_commit=2
wsrep_on=ON
wsrep_provider=/usr/lib/galera/libgalera_smm.so
wsrep_cluster_name=timetable
wsrep_cluster_address=gcomm://$addresses
wsrep_node_name=node$n
wsrep_node_address=127.0.0.1:$(port_of "node${n}_galera")
wsrep_node_incoming_address=127.0.0.1:$(port_of "node${n}_sql")
wsrep_provider_options="gmcast.listen_addr=tcp://127.0.0.1:$(port_of "node${n}_galera");ist.recv_addr=127.0.0.1:$(port_of "node${n}_ist");gcache.size=64M"
wsrep_sst_method=mariabackup
wsrep_sst_auth=sst:$sst_password
wsrep_sst_receive_address=127.0.0.1:$(port_of "node${n}_sst")
# Reads wait until the node has applied what the cluster committed before
# them, so that any instance reads what another one has just written.
wsrep_sync_wait=1
wsrep_slave_threads=2
CNF
}

node_state() {
  node_sql "$1" -N -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | awk '{print $2}'
}

wait_synced() {
  local n=$1 deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(node_state "$n")" = Synced ] && return 0
    running "$(node_dir "$n")/node.pid" mariadbd || break
    sleep 0.2
  done
  fail "node $n did not reach Synced, see $(node_dir "$n")/error.log"
}

# start_node N [--wsrep-new-cluster]: starts node N in the background. A
# node stopped by SIGKILL first recovers its position, so that it rejoins by
# an incremental transfer instead of a full copy.
start_node() {
  local n=$1 d extra=()
  d=$(node_dir "$n")
  shift
  write_node_config "$n"
  if [ ! -d "$d/data/mysql" ]; then
    mariadb-install-db --defaults-file="$d/my.cnf" --auth-root-authentication-method=socket \
      --skip-test-db >"$d/install.log" 2>&1 || fail "node $n: creating the data directory failed, see $d/install.log"
  elif [ -f "$d/data/grastate.dat" ] && grep -q '^seqno: *-1' "$d/data/grastate.dat"; then
    mariadbd --defaults-file="$d/my.cnf" --wsrep-recover --log-error="$d/recover.log" >/dev/null 2>&1 || true
    local position
    position=$(sed -n 's/.*WSREP: Recovered position: *//p' "$d/recover.log" | tail -1)
    [ -n "$position" ] && extra+=(--wsrep-start-position="$position")
  fi
  # A joiner writes its pid file only once its state transfer is done.
  setsid mariadbd --defaults-file="$d/my.cnf" "$@" "${extra[@]}" </dev/null >/dev/null 2>&1 &
  echo $! >"$d/node.pid"
  disown
  sleep 0.5
  running "$d/node.pid" mariadbd || fail "node $n did not start, see $d/error.log"
}

stop_node() {
  local n=$1 d
  d=$(node_dir "$n")
  running "$d/node.pid" mariadbd || return 0
  node_sql "$n" -e 'SHUTDOWN' >/dev/null 2>&1 || signal "$d/node.pid" TERM mariadbd
  wait_gone "$d/node.pid" mariadbd || signal "$d/node.pid" KILL mariadbd
}

# The node a cluster whose every node is down starts from: the one that
# stopped last (safe_to_bootstrap), else the one with the newest position.
bootstrap_node() {
  local n best="" seqno top=-2
  for n in "${nodes[@]}"; do
    if grep -q '^safe_to_bootstrap: *1' "$(node_dir "$n")/data/grastate.dat" 2>/dev/null; then echo "$n"; return; fi
  done
  for n in "${nodes[@]}"; do
    write_node_config "$n"
    mariadbd --defaults-file="$(node_dir "$n")/my.cnf" --wsrep-recover --log-error="$(node_dir "$n")/recover.log" \
      >/dev/null 2>&1 || true
    seqno=$(sed -n 's/.*WSREP: Recovered position: *[^:]*:\(-\{0,1\}[0-9]*\).*/\1/p' "$(node_dir "$n")/recover.log" | tail -1)
    if [ -n "$seqno" ] && [ "$seqno" -gt "$top" ]; then top=$seqno; best=$n; fi
  done
  best=${best:-1}
  sed -i 's/^safe_to_bootstrap: *0/safe_to_bootstrap: 1/' "$(node_dir "$best")/data/grastate.dat" 2>/dev/null || true
  echo "$best"
}

create_database() {
  node_sql 1 <<SQL
CREATE DATABASE IF NOT EXISTS timetable CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER IF NOT EXISTS 'timetable'@'127.0.0.1' IDENTIFIED BY '$app_password';
GRANT ALL PRIVILEGES ON timetable.* TO 'timetable'@'127.0.0.1';
CREATE USER IF NOT EXISTS 'sst'@'localhost' IDENTIFIED BY '$sst_password';
GRANT RELOAD, PROCESS, LOCK TABLES, BINLOG MONITOR ON *.* TO 'sst'@'localhost';
SQL
  node_sql 1 timetable <"$root/db/schema.sql"
}

start_nodes() {
  local n up=() first
  for n in "${nodes[@]}"; do running "$(node_dir "$n")/node.pid" mariadbd && up+=("$n"); done
  if [ ${#up[@]} -eq 0 ]; then
    if [ ! -d "$(node_dir 1)/data/mysql" ]; then
      # The other nodes start from a copy of the first one's data, as from a
      # backup, and so join without a full state transfer.
      say "creating the cluster from node 1"
      start_node 1 --wsrep-new-cluster
      wait_synced 1
      create_database
      stop_node 1
      for n in 2 3; do
        rm -rf "$(node_dir "$n")/data"
        mkdir -p "$(node_dir "$n")"
        cp -a "$(node_dir 1)/data" "$(node_dir "$n")/data"
        rm -f "$(node_dir "$n")/data/gvwstate.dat"
        sed -i 's/^safe_to_bootstrap: *1/safe_to_bootstrap: 0/' "$(node_dir "$n")/data/grastate.dat"
      done
      start_node 1 --wsrep-new-cluster
      wait_synced 1
      first=1
    else
      first=$(bootstrap_node)
      say "starting the cluster again from node $first"
      start_node "$first" --wsrep-new-cluster
      wait_synced "$first"
    fi
    up=("$first")
  fi
  # One at a time: a node that joins while another one's transfer changes
  # the membership may miss a write set and stop.
  for n in "${nodes[@]}"; do
    running "$(node_dir "$n")/node.pid" mariadbd && continue
    say "node $n joins"
    start_node "$n"
    wait_synced "$n"
  done
}

# ---- service instances and the balancer --------------------------------------

instance_dir() { echo "$dir/instance$1"; }

# Instance I names every node, node ((I-1) mod 3)+1 first: the instances
# spread their connections over the nodes.
instance_source() {
  local i=$1 k list="" n
  for k in 0 1 2; do
    n=${nodes[$(((i - 1 + k) % 3))]}
    list+="${list:+,}127.0.0.1:$(port_of "node${n}_sql")"
  done
  echo "timetable:$app_password@tcp($list)/timetable?parseTime=true&charset=utf8&loc=Local"
}

start_instance() {
  local i=$1 d
  d=$(instance_dir "$i")
  running "$d/server.pid" timetable-server && return 0
  [ -x "$server" ] || fail "no server at $server: build it first (cmake --build build --target timetable-server)"
  mkdir -p "$d/log"
  for f in html static models.txt; do [ -e "$root/$f" ] && ln -sfn "$root/$f" "$d/$f"; done
  [ -f "$d/tokens.json" ] || echo '[]' >"$d/tokens.json"
  (umask 077 && cat >"$d/settings.json" <<JSON
{
  "database": "$(instance_source "$i")",
  "taskboard": "http://127.0.0.1:8090",
  "listen": "127.0.0.1:$(port_of "instance${i}_port")",
  "generator_inputs": "database"
}
JSON
  )
  (cd "$d" && exec setsid "$server" </dev/null >>"$d/server.out" 2>&1) &
  echo $! >"$d/server.pid"
  disown
  local n
  for n in $(seq 1 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$(port_of "instance${i}_port")") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "instance $i did not start, see $d/server.out"
}

write_balancer_config() {
  local i
  {
    cat <<CFG
global
    maxconn 4096

defaults
    mode http
    timeout connect 1s
    timeout client 30s
    # Longer than an instance lets a write wait during the cluster's
    # failover (its read time-out plus evs.inactive_timeout: 20 s).
    timeout server 30s
    timeout http-request 10s
    # A request that failed is sent to another instance, at most twice.
    retries 2
    option redispatch 1
    retry-on conn-failure empty-response junk-response response-timeout 503

frontend timetable
    bind 127.0.0.1:$balancer_port
    default_backend instances

backend instances
    balance roundrobin
    # Once a request reached an instance, only what is safe to send twice
    # is sent again: a read, or a create with an Idempotency-Key. A
    # connection that failed carried nothing and is retried for every method.
    http-request disable-l7-retry if !METH_GET !{ req.hdr(Idempotency-Key) -m found }
    option httpchk GET /api/
    http-check expect status 200
    default-server inter 1s fall 2 rise 2
CFG
    for i in $(seq 1 "$instances"); do
      echo "    server instance$i 127.0.0.1:$(port_of "instance${i}_port") check"
    done
  } >"$dir/haproxy.cfg"
}

start_balancer() {
  running "$dir/haproxy.pid" haproxy && return 0
  write_balancer_config
  haproxy -c -q -f "$dir/haproxy.cfg" || fail "the balancer's configuration is not valid: $dir/haproxy.cfg"
  haproxy -D -f "$dir/haproxy.cfg" -p "$dir/haproxy.pid" || fail "the balancer did not start"
}

# ---- commands ------------------------------------------------------------------

up() {
  command -v haproxy >/dev/null && command -v mariabackup >/dev/null ||
    fail "haproxy and mariadb-backup are needed: bash scripts/install-deps.sh"
  load_ports
  start_nodes
  local i
  for i in $(seq 1 "$instances"); do start_instance "$i"; done
  start_balancer
  say "balancer http://127.0.0.1:$balancer_port/ in front of instances$(for i in $(seq 1 "$instances"); do printf ' %s' "$(port_of "instance${i}_port")"; done); nodes$(for n in "${nodes[@]}"; do printf ' %s' "$(port_of "node${n}_sql")"; done)"
}

down() {
  [ -f "$dir/ports" ] || return 0
  load_ports
  local i n
  signal "$dir/haproxy.pid" TERM haproxy
  for i in $(seq 1 "$instances"); do signal "$(instance_dir "$i")/server.pid" TERM timetable-server; done
  for i in $(seq 1 "$instances"); do wait_gone "$(instance_dir "$i")/server.pid" timetable-server || true; done
  # One node after the other, so that the last one knows it may start the
  # cluster again.
  for n in 3 2 1; do stop_node "$n"; done
  wait_gone "$dir/haproxy.pid" haproxy || true
  say "stopped"
}

status() {
  [ -f "$dir/ports" ] || { say "no cluster in $dir"; return 0; }
  load_ports
  local n i
  for n in "${nodes[@]}"; do
    if running "$(node_dir "$n")/node.pid" mariadbd; then
      echo "node $n      port $(port_of "node${n}_sql")  $(node_state "$n"), cluster size $(node_sql "$n" -N -e "SHOW STATUS LIKE 'wsrep_cluster_size'" 2>/dev/null | awk '{print $2}')"
    else
      echo "node $n      port $(port_of "node${n}_sql")  down"
    fi
  done
  for i in $(seq 1 "$instances"); do
    local port state=down
    port=$(port_of "instance${i}_port")
    running "$(instance_dir "$i")/server.pid" timetable-server &&
      state="answers $(python3 -c "import urllib.request,sys
try: print(urllib.request.urlopen('http://127.0.0.1:$port/api/attestation/', timeout=5).status)
except Exception as e: print(getattr(e, 'code', 'nothing'))")"
    echo "instance $i  port $port  $state"
  done
  if running "$dir/haproxy.pid" haproxy; then echo "balancer   port $balancer_port  running"; else echo "balancer   port $balancer_port  down"; fi
}

run_test() {
  dir=$root/.local/cluster-test
  local status=0
  cleanup() {
    down >/dev/null 2>&1 || true
    rm -rf "$dir"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  cleanup
  local started=$SECONDS
  up
  say "up in $((SECONDS - started)) s"
  # The whole test, the cluster's start included, within seven minutes.
  timeout $((400 - (SECONDS - started))) python3 "$root/tests/cluster/cluster_test.py" "$dir" "$instances" || status=$?
  say "test finished in $((SECONDS - started)) s"
  return $status
}

start_one() {
  load_ports
  case "${1:-}" in
    node[123]) start_node "${1#node}"; wait_synced "${1#node}" ;;
    instance[0-9]*) start_instance "${1#instance}" ;;
    *) fail "start what? node1, node2, node3 or instance1 ... instance$instances" ;;
  esac
}

case "${1:-}" in
  up) up ;;
  start) start_one "${2:-}" ;;
  down) down ;;
  status) status ;;
  test) run_test ;;
  *) echo "usage: $0 up|down|status|test, or start nodeN|instanceN" >&2; exit 2 ;;
esac
