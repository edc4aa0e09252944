#!/usr/bin/env bash
# A private CUPS print queue for the printing tests:
#   print-queue.sh start   install cups and cups-pdf when missing, start a private cupsd and add
#                          the queue LabelPDF (a 50 x 25 mm label printer at 203/300 dpi that
#                          writes PDFs); prints the client environment (see `env`)
#   print-queue.sh stop    stop that cupsd and remove the queue and everything it wrote
#   print-queue.sh env     the variables a client needs, as `export` lines for eval: CUPS_SERVER (the daemon's socket) and
#                          KQ742_PRINT_OUT (the folder cups-pdf writes the PDFs to)
#   print-queue.sh status  exit 0 when the daemon answers
# The daemon is our own (its own configuration, spool, state and a Unix socket under
# $KQ742_PRINT_QUEUE_DIR, default build/cups), so a system cupsd and its queues are neither
# needed nor touched; only cups-pdf's settings file must be in /etc/cups. Both commands are
# idempotent. cups-pdf runs only as root (its backend is mode 0700), so the queue needs root.
# When the queue cannot be had, `start` exits 77 (CTest's "skipped"), or 1 when CI is "true".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${KQ742_PRINT_QUEUE_DIR:-$root/build/cups}
dir=$(realpath -m "$dir")
queue=LabelPDF
sock=$dir/cups.sock
pidfile=$dir/cupsd.pid
out=$dir/pdf
# cups-pdf reads its settings only from /etc/cups: a per-instance file named after the device
# URI's path (cups-pdf:/NAME -> /etc/cups/cups-pdf-NAME.conf). The name carries a hash of our
# folder, so queues of two checkouts never share a file or an output folder.
instance=kq742-$(printf '%s' "$dir" | md5sum | cut -c1-10)
instance_conf=/etc/cups/cups-pdf-$instance.conf

say() { echo "print-queue: $*" >&2; }

# No queue to be had here: 77 tells CTest to report the fixture as skipped; CI requires the queue.
unavailable() {
  say "$* - no print queue"
  [[ "${CI:-}" == true ]] && exit 1
  exit 77
}

install_packages() {
  local missing=() p status
  for p in cups printer-driver-cups-pdf; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  say "installing ${missing[*]}"
  local sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

print_env() {
  echo "export CUPS_SERVER=$sock"
  echo "export KQ742_PRINT_OUT=$out"
}

daemon_pid() {
  local pid
  [[ -f "$pidfile" ]] || return 1
  pid=$(cat "$pidfile")
  # A stale pid file from a crashed run may name a process that is not ours any more.
  [[ -n "$pid" && -r /proc/$pid/cmdline ]] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$dir/cupsd.conf" || return 1
  echo "$pid"
}

answers() { CUPS_SERVER=$sock lpstat -r 2>/dev/null | grep -q 'is running'; }

write_config() {
  mkdir -p "$dir"/{etc/ppd,spool/tmp,cache,state,log,pdf-spool} "$out"
  # Filters run as lp: the folders it reads through (the spool's temporary files, the PPDs) must
  # be reachable for it.
  chmod 0755 "$dir" "$dir/etc" "$dir/etc/ppd"
  chmod 1777 "$out"
  cat >"$dir/cupsd.conf" <<EOF
# Private scheduler for the tests: a Unix socket only, no network, no sharing, no browsing.
Listen $sock
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
LogLevel warn
MaxLogSize 0
PreserveJobHistory No
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
DefaultPolicy default
EOF
  cat >"$dir/cups-files.conf" <<EOF
ServerRoot $dir/etc
StateDir $dir/state
CacheDir $dir/cache
RequestRoot $dir/spool
TempDir $dir/spool/tmp
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root lpadmin
EOF
  cat >"$instance_conf.tmp" <<EOF
# Written by the KQ-742 tests' print queue ($root/scripts/print-queue.sh); removed by its stop.
Out $out
AnonDirName $out
Spool $dir/pdf-spool
Log $dir/log
Grp root
EOF
  mv "$instance_conf.tmp" "$instance_conf"
}

start() {
  [[ $(id -u) -eq 0 ]] || unavailable "cups-pdf writes PDFs only under a cupsd running as root"
  install_packages || unavailable "cups or printer-driver-cups-pdf could not be installed"
  if ! daemon_pid >/dev/null || ! answers; then
    stop_daemon
    write_config
    rm -f "$out"/*.pdf
    # -f: in the foreground of a background job whose pid we keep; its output goes to the log so
    # that CTest, which waits for the pipes of a fixture to close, is not held by it.
    setsid /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" \
      </dev/null >>"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$pidfile"
    local i
    for ((i = 0; i < 100; i++)); do
      answers && break
      if ! daemon_pid >/dev/null; then
        tail -n 20 "$dir/log/cupsd.out" "$dir/log/error_log" >&2 || true
        rm -f "$pidfile"
        unavailable "cupsd did not start"
      fi
      sleep 0.05
    done
    answers || { stop_daemon; unavailable "cupsd does not answer on $sock"; }
  fi
  [[ -f "$instance_conf" ]] || write_config
  if ! CUPS_SERVER=$sock lpstat -p "$queue" >/dev/null 2>&1; then
    CUPS_SERVER=$sock lpadmin -p "$queue" -E -v "cups-pdf:/$instance" \
      -P "$root/scripts/cups/LabelPDF.ppd" -o printer-error-policy=abort-job
    CUPS_SERVER=$sock lpadmin -d "$queue"
  fi
  print_env
}

stop_daemon() {
  local pid i
  if pid=$(daemon_pid); then
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      [[ -d /proc/$pid ]] || break
      sleep 0.05
    done
    if [[ -d /proc/$pid ]]; then
      say "cupsd ($pid) did not stop on SIGTERM; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$pidfile" "$sock"
}

stop() {
  stop_daemon
  rm -f "$instance_conf"
  # The private state goes, so the next start adds the queue afresh with the PPD as it is then;
  # the PDFs and logs stay for a look after a failed test (the next start clears the PDFs).
  rm -rf "${dir:?}"/{etc,spool,cache,state,pdf-spool,cupsd.conf,cups-files.conf}
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  env) print_env ;;
  status) daemon_pid >/dev/null && answers ;;
  *) echo "usage: $0 start|stop|env|status" >&2; exit 2 ;;
esac
