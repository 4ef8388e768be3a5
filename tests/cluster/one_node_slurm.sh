# A Slurm cluster of one node on this machine, for the tests and the
# benchmark. Sourced, it gives
#   slurm_cluster_usable   exit 77 (skip) unless root with slurm-wlm and munge
#   start_slurm_cluster W  munged, slurmctld and slurmd as processes of this
#                          shell, their state under W; sets SLURM_CONF
#   stop_slurm_cluster     cancels the jobs, stops the daemons by their
#                          process ids and removes munged's folder
# No systemd: munged runs as the user munge through setpriv (so its process
# id is the daemon's), slurmctld and slurmd in the foreground, all on a socket
# and ports of their own beside any cluster the machine may run.

slurm_daemon_pids=()
slurm_munge_dir=

slurm_cluster_usable() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: the Slurm daemons run as root"
    exit 77
  fi
  local program
  for program in munged slurmctld slurmd sbatch scontrol sinfo scancel setpriv; do
    if ! command -v "$program" >/dev/null; then
      echo "skipped: $program is not installed (scripts/install-deps.sh --tests)"
      exit 77
    fi
  done
  if ! id munge >/dev/null 2>&1; then
    echo "skipped: no user munge"
    exit 77
  fi
}

# Gives 0 once the node is idle.
start_slurm_cluster() {
  local work=$1
  slurm_munge_dir=$(mktemp -d /run/zv-munge.XXXXXX)
  chown munge:munge "$slurm_munge_dir"
  chmod 0755 "$slurm_munge_dir"  # munged wants its socket's folder open to every client
  setpriv --reuid=munge --regid=munge --init-groups \
    sh -c 'dd if=/dev/urandom of="$1/munge.key" bs=1024 count=1 status=none && chmod 0400 "$1/munge.key"' \
    sh "$slurm_munge_dir"
  setpriv --reuid=munge --regid=munge --init-groups \
    munged -F --socket="$slurm_munge_dir/munge.socket" --key-file="$slurm_munge_dir/munge.key" \
    --pid-file="$slurm_munge_dir/munged.pid" --seed-file="$slurm_munge_dir/munged.seed" \
    --log-file="$slurm_munge_dir/munged.log" >"$slurm_munge_dir/munged.out" 2>&1 &
  slurm_daemon_pids+=($!)
  local _
  for _ in $(seq 100); do [ -S "$slurm_munge_dir/munge.socket" ] && break; sleep 0.05; done

  mkdir -p "$work/state" "$work/spool"
  local ctl_port=$((20000 + RANDOM % 20000))
  {
    echo "ClusterName=zvtest"
    echo "SlurmctldHost=localhost"
    echo "SlurmctldPort=$ctl_port"
    echo "SlurmdPort=$((ctl_port + 1))"
    echo "SlurmUser=root"
    echo "SlurmdUser=root"
    echo "AuthType=auth/munge"
    echo "CredType=cred/munge"
    echo "AuthInfo=socket=$slurm_munge_dir/munge.socket"
    echo "StateSaveLocation=$work/state"
    echo "SlurmdSpoolDir=$work/spool"
    echo "SlurmctldPidFile=$work/slurmctld.pid"
    echo "SlurmdPidFile=$work/slurmd.pid"
    echo "SlurmctldLogFile=$work/slurmctld.log"
    echo "SlurmdLogFile=$work/slurmd.log"
    echo "ProctrackType=proctrack/linuxproc"
    echo "TaskPlugin=task/none"
    echo "JobAcctGatherType=jobacct_gather/none"
    echo "AccountingStorageType=accounting_storage/none"
    echo "JobCompType=jobcomp/none"
    echo "SchedulerType=sched/backfill"
    echo "SelectType=select/cons_tres"
    echo "SelectTypeParameters=CR_CPU"
    echo "MpiDefault=none"
    echo "ReturnToService=2"
    echo "MailProg=/bin/true"
    echo "NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN"
    echo "PartitionName=zvtest Nodes=localhost Default=YES MaxTime=INFINITE State=UP"
  } >"$work/slurm.conf"
  export SLURM_CONF=$work/slurm.conf
  slurmctld -D -c >"$work/slurmctld.out" 2>&1 &
  slurm_daemon_pids+=($!)
  slurmd -D -N localhost >"$work/slurmd.out" 2>&1 &
  slurm_daemon_pids+=($!)
  for _ in $(seq 300); do
    case "$(sinfo -h -o %T 2>/dev/null)" in idle*) return 0 ;; esac
    sleep 0.1
  done
  echo "the cluster did not come up"
  tail -n 20 "$work/slurmctld.log" "$work/slurmd.log" "$slurm_munge_dir/munged.log" 2>/dev/null
  return 1
}

stop_slurm_cluster() {
  # Jobs first, so that no step outlives its slurmd; then the daemons, each
  # by the process id it was started with.
  if [ -n "${SLURM_CONF:-}" ] && [ -n "$slurm_munge_dir" ] && [ -S "$slurm_munge_dir/munge.socket" ]; then
    scancel --quiet --partition=zvtest 2>/dev/null
  fi
  local pid _
  for pid in "${slurm_daemon_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for _ in $(seq 50); do
    local alive=0
    for pid in "${slurm_daemon_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${slurm_daemon_pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "${slurm_daemon_pids[@]}"; do wait "$pid" 2>/dev/null; done
  slurm_daemon_pids=()
  [ -n "$slurm_munge_dir" ] && rm -rf "$slurm_munge_dir"
  slurm_munge_dir=
}
