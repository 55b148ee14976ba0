#!/usr/bin/env bash
# Runs COMMAND while a one-node SLURM cluster runs on this machine, then stops the cluster.
# Usage: slurm_cluster.sh COMMAND [ARG...]
#
# COMMAND runs with SLURM_CONF pointing at the cluster, so sbatch, squeue and scontrol talk
# to it; its exit status is this script's. Exit 77 (with the reason on standard output)
# when the cluster cannot be had: not root, slurm-wlm/munge not installable, or a daemon
# that does not come up.
#
# Everything the cluster writes (munge key and socket, slurm.conf, state, spool, logs, pid
# files) lives in one temporary directory, removed at the end. It runs its own munged on
# its own socket and its daemons on free ports, so a system munge or SLURM, or a second
# copy of this script, is left alone. Only the daemons started here are stopped, by the
# pids this script holds, on every way out (a trap), after cancelling the cluster's jobs:
# stopping slurmd alone would leave their slurmstepd and tasks running.
set -uo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: slurm_cluster.sh COMMAND [ARG...]" >&2
  exit 2
fi
export PATH="$PATH:/usr/sbin:/sbin"

skip() {
  echo "SKIPPED: no SLURM cluster: $*"
  exit 77
}

# --- packages ------------------------------------------------------------------------
packages=(slurm-wlm munge)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if [[ $(id -u) -ne 0 ]]; then
  skip "needs root (slurmd starts every job as its user; munged runs as user munge)"
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  install_log=$(mktemp)
  install() {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      -o DPkg::Lock::Timeout=120 "${missing[@]}" >>"$install_log" 2>&1
  }
  echo "Installing ${missing[*]}"
  # Package lists are refreshed only when the install fails without it: an update costs
  # tens of seconds and the network, which a prepared machine does not need.
  if ! install && ! { apt-get update -q -o DPkg::Lock::Timeout=120 >>"$install_log" 2>&1 && install; }; then
    tail -n 15 "$install_log"
    rm -f "$install_log"
    skip "apt-get install ${missing[*]} failed"
  fi
  rm -f "$install_log"
fi
for program in munged munge unmunge slurmctld slurmd sbatch sinfo scontrol squeue scancel setpriv; do
  command -v "$program" >/dev/null || skip "$program not found after installing ${packages[*]}"
done
id munge >/dev/null 2>&1 || skip "the munge package left no user munge"

# --- state directory and teardown ------------------------------------------------------
state=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-slurm.XXXXXX") || skip "cannot make a temporary directory"
munged_pid='' slurmctld_pid='' slurmd_pid='' command_pid=''

alive() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; }

# stop PID [TARGET]: SIGTERM to TARGET (default PID; -PID is its process group), up to
# 10 s for PID to exit, then SIGKILL.
stop() {
  local pid=$1 target=${2:-$1} tick
  alive "$pid" || return 0
  kill -TERM -- "$target" 2>/dev/null
  for ((tick = 0; tick < 100; tick++)); do
    alive "$pid" || break
    sleep 0.1
  done
  alive "$pid" && kill -KILL -- "$target" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  local status=$? tick jobs
  trap - EXIT INT TERM
  [[ -n "$command_pid" ]] && stop "$command_pid" "-$command_pid"
  if alive "$slurmctld_pid" && alive "$slurmd_pid"; then
    jobs=$(squeue -h -o %A 2>/dev/null)
    if [[ -n "$jobs" ]]; then
      # shellcheck disable=SC2086 # one job id per word
      scancel --quiet --full $jobs 2>/dev/null
      for ((tick = 0; tick < 150; tick++)); do
        [[ -z $(squeue -h -o %A 2>/dev/null) ]] && break
        sleep 0.1
      done
    fi
  fi
  stop "$slurmd_pid"
  stop "$slurmctld_pid"
  stop "$munged_pid"
  rm -rf "$state"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# fail_start WHAT LOG: a daemon did not come up; show the end of its log and skip.
fail_start() {
  echo "--- last lines of $2:"
  tail -n 20 "$2" 2>/dev/null
  skip "$1"
}

# --- munge ---------------------------------------------------------------------------
# munged runs as munge and refuses a key or log that others could reach, and a socket in a
# directory that not everyone can enter: so a private directory for the one and an open
# one for the other.
chmod 755 "$state"
mkdir -p "$state/munge" "$state/munge-socket" "$state/etc" "$state/state" "$state/spool" \
  "$state/log" "$state/run"
socket="$state/munge-socket/munge.socket"
head -c 1024 /dev/urandom >"$state/munge/munge.key"
chown -R munge:munge "$state/munge" "$state/munge-socket"
chmod 700 "$state/munge"
chmod 755 "$state/munge-socket"
chmod 400 "$state/munge/munge.key"
setpriv --reuid=munge --regid=munge --init-groups \
  munged --foreground --socket="$socket" --key-file="$state/munge/munge.key" \
  --log-file="$state/munge/munged.log" --pid-file="$state/munge/munged.pid" \
  --seed-file="$state/munge/munged.seed" >"$state/log/munged.out" 2>&1 &
munged_pid=$!
for ((tick = 0; tick < 100; tick++)); do
  munge -n --socket="$socket" 2>/dev/null | unmunge --socket="$socket" >/dev/null 2>&1 && break
  alive "$munged_pid" || break
  sleep 0.1
done
if ! munge -n --socket="$socket" 2>/dev/null | unmunge --socket="$socket" >/dev/null 2>&1; then
  cat "$state/log/munged.out"
  fail_start "munged did not start or cannot decode its own credential" "$state/munge/munged.log"
fi

# --- slurm.conf ----------------------------------------------------------------------
# port_in_use PORT: someone listens on the TCP port (IPv4 or IPv6).
port_in_use() {
  local hex
  hex=$(printf '%04X' "$1")
  awk -v hex="$hex" '$4 == "0A" { split($2, a, ":"); if (a[2] == hex) found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
free_port() {
  local port tries
  for ((tries = 0; tries < 50; tries++)); do
    port=$((20000 + RANDOM))
    port_in_use "$port" || { echo "$port"; return 0; }
  done
  return 1
}
ctld_port=$(free_port) || skip "no free TCP port for slurmctld"
slurmd_port=$(free_port) || skip "no free TCP port for slurmd"
[[ "$slurmd_port" != "$ctld_port" ]] || slurmd_port=$((ctld_port + 1))

host=$(hostname -s)
cpus=$(nproc)
memory_mb=$(awk '/^MemTotal:/ { print int($2 / 1024 / 2) }' /proc/meminfo)
conf="$state/etc/slurm.conf"
# The node is reached as 127.0.0.1 whatever the host name resolves to. No cgroups are
# used (linuxproc, task/none), so this runs in containers without a cgroup hierarchy.
cat >"$conf" <<EOF
ClusterName=kelvoratest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$state/state
SlurmdSpoolDir=$state/spool
SlurmctldPidFile=$state/run/slurmctld.pid
SlurmdPidFile=$state/run/slurmd.pid
SlurmctldLogFile=$state/log/slurmctld.log
SlurmdLogFile=$state/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$memory_mb State=UNKNOWN
PartitionName=kelvora Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$conf"

# --- slurmctld and slurmd --------------------------------------------------------------
slurmctld -D -f "$conf" >"$state/log/slurmctld.out" 2>&1 &
slurmctld_pid=$!
for ((tick = 0; tick < 200; tick++)); do
  scontrol ping 2>/dev/null | grep -q 'is UP' && break
  alive "$slurmctld_pid" || break
  sleep 0.1
done
if ! scontrol ping 2>/dev/null | grep -q 'is UP'; then
  cat "$state/log/slurmctld.out"
  if alive "$slurmctld_pid"; then
    fail_start "slurmctld runs but does not answer scontrol ping" "$state/log/slurmctld.log"
  fi
  fail_start "slurmctld exited at start" "$state/log/slurmctld.log"
fi

slurmd -D -N "$host" -f "$conf" >"$state/log/slurmd.out" 2>&1 &
slurmd_pid=$!
node_state=
for ((tick = 0; tick < 300; tick++)); do
  node_state=$(sinfo -h -N -n "$host" -o %T 2>/dev/null)
  [[ "$node_state" == idle ]] && break
  alive "$slurmd_pid" || break
  sleep 0.1
done
if [[ "$node_state" != idle ]]; then
  cat "$state/log/slurmd.out"
  sinfo -R 2>/dev/null
  alive "$slurmd_pid" || fail_start "slurmd exited at start" "$state/log/slurmd.log"
  fail_start "node $host is '${node_state:-unknown}', not idle, 30 s after starting slurmd" \
    "$state/log/slurmd.log"
fi
echo "SLURM cluster up: node $host ($cpus CPUs) idle, slurmctld pid $slurmctld_pid port $ctld_port," \
  "slurmd pid $slurmd_pid port $slurmd_port, munged pid $munged_pid"

# --- the command ---------------------------------------------------------------------
# In the background so that a signal to this script (a test timeout) reaches the trap at
# once rather than after COMMAND ends; in a session of its own so that the trap can stop
# COMMAND with everything it started.
setsid "$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=''
if [[ $status -ne 0 ]]; then
  echo "--- $1 exited with $status; last lines of the slurmctld and slurmd logs:"
  tail -n 15 "$state/log/slurmctld.log" "$state/log/slurmd.log" 2>/dev/null
fi
exit "$status"
