#!/usr/bin/env bash
# The gateway under load, side by side with nginx, in one run:
#
#   bench/gateway_load.sh [--quick] [--profile] [--gateway BINARY] [--cpus LIST]
#
# 1. 32 connections (wrk, 1 thread, a 4 KB chat prompt) against an nginx
#    upstream that answers every chat request at once with a 650-byte
#    completion: straight to the upstream ("direct"), through nginx's
#    proxy_pass (1 worker, upstream keep-alive), and through velmora-gateway.
# 2. 5,000 connections (wrk, 2 threads) against an nginx upstream that answers
#    every request after 2 seconds: direct, through velmora-gateway (with its
#    peak resident memory), and, for reference, through nginx's proxy_pass
#    with as many workers as the gateway has loops (one per core): a proxy
#    opens an upstream connection for each of the first 5,000 requests
#    inside the time wrk measures, which the direct run does not pay.
#
# nginx (with its echo module, for the 2-second answer) and wrk come from
# Debian and are benchmark-only: this script installs them when missing. The
# gateway is built optimised in build/bench. Every figure is printed with the
# machine's load average at the time; nothing here leaves 127.0.0.1, and
# every process the script starts is stopped when it ends. --quick runs each
# load for a few seconds only; --profile also samples the gateway with perf
# during the 32-connection run and prints where its CPU time went.
# --gateway runs that velmora-gateway binary instead of building one (to
# measure an older build beside the current one). --cpus confines every
# process of the benchmark (upstreams, proxies, gateways, wrk) to those cores,
# as taskset takes them ("0,1"), to measure a smaller machine on a larger one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
duration=10s
scaleDuration=12s
profile=false
gatewayBinary=""
pin=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) duration=3s; scaleDuration=6s ;;
    --profile) profile=true ;;
    --gateway) gatewayBinary="$(realpath "${2:?--gateway needs a binary}")"; shift ;;
    --cpus) pin=(taskset -c "${2:?--cpus needs a list of cores}"); shift ;;
    *) echo "usage: $0 [--quick] [--profile] [--gateway BINARY] [--cpus LIST]" >&2; exit 2 ;;
  esac
  shift
done

need=()
command -v nginx >/dev/null || need+=(nginx)
[ -f /usr/lib/nginx/modules/ngx_http_echo_module.so ] || need+=(libnginx-mod-http-echo)
command -v wrk >/dev/null || need+=(wrk)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

build="$root/build/bench"
if [ -z "$gatewayBinary" ]; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON >/dev/null
  cmake --build "$build" --target velmora-gateway >&2
  gatewayBinary="$build/apps/velmora-gateway"
fi
mkdir -p "$build"
cores=$("${pin[@]}" nproc)

# velmora-gateway sizes its connection cap from the open-file limit, counting
# two descriptors (client and upstream) per connection on each of its two
# endpoints: at 20,000 it would hold 4,984 of wrk's 5,000 connections and
# leave 16 waiting. Raise the limit where the machine allows (nginx sets its
# own with worker_rlimit_nofile).
ulimit -Hn 65536 2>/dev/null || true
ulimit -n "$(ulimit -Hn)"
work="$(mktemp -d /tmp/velmora-gateway-load.XXXXXX)"
pids=()
stopAll() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stopAll EXIT

# A free loopback port.
freePort() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
waitForPort() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

upstreamPort=$(freePort); slowPort=$(freePort); proxyPort=$(freePort); slowProxyPort=$(freePort)
gatewayPort=$(freePort); gatewaySpeech=$(freePort); slowGatewayPort=$(freePort); slowGatewaySpeech=$(freePort)

# The completion every upstream answers: 650 bytes of an OpenAI chat answer.
content="Of course I remember the little cafe on the corner, the one with the crooked sign and the cat that sleeps in the window. We should go back there on Sunday morning, order too many pastries, and talk until they start stacking the chairs. Would you like that?"
completion="{\"id\":\"chatcmpl-bench\",\"object\":\"chat.completion\",\"created\":1700000000,\"model\":\"gpt-3.5-turbo-0613\",\"choices\":[{\"index\":0,\"message\":{\"role\":\"assistant\",\"content\":\"$content\"},\"finish_reason\":\"stop\"}],\"usage\":{\"prompt_tokens\":1024,\"completion_tokens\":58,\"total_tokens\":1082}}"
while [ ${#completion} -lt 650 ]; do completion="${completion/\"id\":\"chatcmpl-bench/\"id\":\"chatcmpl-bench0}"; done

nginxInstance() {  # name, worker_connections, server blocks; $workers: worker processes (1)
  mkdir -p "$work/$1/logs"
  cat >"$work/$1/nginx.conf" <<EOF
load_module /usr/lib/nginx/modules/ngx_http_echo_module.so;
daemon off;
master_process on;
worker_processes ${workers:-1};
worker_rlimit_nofile 65536;
pid $work/$1/nginx.pid;
error_log $work/$1/logs/error.log warn;
events { worker_connections $2; multi_accept on; }
http {
  access_log $work/$1/logs/access.log;
  client_body_temp_path $work/$1/body;
  proxy_temp_path $work/$1/proxy;
  keepalive_requests 1000000;
  client_body_buffer_size 64k;
  $3
}
EOF
  "${pin[@]}" nginx -p "$work/$1" -c "$work/$1/nginx.conf" &
  pids+=($!)
}

nginxInstance upstream 1024 "
  server {
    listen 127.0.0.1:$upstreamPort backlog=4096;
    location / { default_type application/json; return 200 '$completion'; }
  }"
nginxInstance slow 12000 "
  server {
    listen 127.0.0.1:$slowPort backlog=8192;
    location / { default_type application/json; echo_sleep 2; echo -n '$completion'; }
  }"
proxyInstance() {  # name, worker processes, worker_connections, port, upstream port, kept upstream connections
  workers=$2 nginxInstance "$1" "$3" "
  upstream completions { server 127.0.0.1:$5; keepalive $6; }
  server {
    listen 127.0.0.1:$4 backlog=8192;
    location / {
      proxy_pass http://completions/v1/chat/completions;
      proxy_http_version 1.1;
      proxy_set_header Connection \"\";
      proxy_set_header Authorization \"Bearer bench-key\";
    }
  }"
}
proxyInstance proxy 1 1024 "$proxyPort" "$upstreamPort" 64
proxyInstance slowproxy "$cores" 12000 "$slowProxyPort" "$slowPort" 6000

# --threads is named because a build given with --gateway may count the
# machine's cores rather than the ones it may run on.
startGateway() {  # upstream port, model port, speech port
  OPENAI_BASE_URL="http://127.0.0.1:$1/v1" OPENAI_API_KEY=bench-key \
    "${pin[@]}" "$gatewayBinary" --threads "$cores" --model-port "$2" --speech-port "$3" \
    >"$work/gateway-$2.out" 2>"$work/gateway-$2.log" &
  pids+=($!)
}
startGateway "$upstreamPort" "$gatewayPort" "$gatewaySpeech"
gatewayPid=${pids[-1]}
startGateway "$slowPort" "$slowGatewayPort" "$slowGatewaySpeech"
slowGatewayPid=${pids[-1]}
for port in $upstreamPort $slowPort $proxyPort $slowProxyPort $gatewayPort $slowGatewayPort; do waitForPort "$port"; done

# The request: the app's chat body with a 4 KB prompt, as the gateway gets it.
prompt="$(python3 -c 'print(("You are Lumi, a cheerful companion. Remember the cafe, the rain and the long walk home. " * 60)[:4096])')"
cat >"$work/chat.lua" <<EOF
wrk.method = "POST"
wrk.body = '{"model":"gpt-3.5-turbo","messages":[{"role":"user","content":"$prompt"}],"temperature":0.8,"allowNSFW":false,"NSFWMode":"mistral"}'
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-API-Service"] = "openai-gpt"
EOF

load() { cut -d' ' -f1 /proc/loadavg; }
# wrk's summary as: requests/s, completed requests, p50, p99, errors.
figures() {
  awk '
    /Requests\/sec/ { rps = $2 }
    /requests in/ { done = $1 }
    /^ +50%/ { p50 = $2 } /^ +99%/ { p99 = $2 }
    /Socket errors/ { errors = $0; sub(/.*Socket errors: /, "", errors) }
    /Non-2xx/ { non2xx = $NF }
    END { printf "%s req/s, %s completed, p50 %s, p99 %s, errors: %s, non-2xx: %s\n", rps, done, p50, p99,
                 errors == "" ? "none" : errors, non2xx == "" ? 0 : non2xx }'
}
run() {  # label, wrk arguments...
  local label="$1"; shift
  local before; before=$(load)
  local out; out=$("${pin[@]}" wrk --latency -s "$work/chat.lua" "$@")
  printf '%-34s %s (load %s -> %s)\n' "$label" "$(figures <<<"$out")" "$before" "$(load)"
}

echo "machine: $cores cores${pin[*]:+ of $(nproc)}, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs); $(nginx -v 2>&1); $(wrk -v 2>&1 | head -1 | cut -d' ' -f1-2)"
echo "gateway: $gatewayBinary"
echo "== 32 connections, 1 wrk thread, $duration each, 4 KB prompt, 650-byte completion"
run "direct to the upstream" -t1 -c32 -d"$duration" "http://127.0.0.1:$upstreamPort/v1/chat/completions"
run "nginx proxy_pass" -t1 -c32 -d"$duration" "http://127.0.0.1:$proxyPort/"
if $profile; then
  perf record -F 999 -g -p "$gatewayPid" -o "$work/perf.data" -- sleep "${duration%s}" 2>/dev/null &
  perfPid=$!
fi
run "velmora-gateway" -t1 -c32 -d"$duration" "http://127.0.0.1:$gatewayPort/"
if $profile; then
  wait "$perfPid" || true
  echo "== where velmora-gateway's CPU time went (perf, self time)"
  cp "$work/perf.data" "$build/gateway-load.perf.data"
  perf report -i "$work/perf.data" --stdio --no-children -g none --percent-limit 0.5 --sort dso,symbol 2>/dev/null |
    grep -E '^ +[0-9]' | sed -E 's/ +$//; s/nlohmann::json_abi_v3_11_2::(detail::)?//g; s/<[^ ]*//' | cut -c1-140
  echo "(the whole profile: perf report -i $build/gateway-load.perf.data)"
fi

echo "== 5,000 connections, 2 wrk threads, $scaleDuration, upstream answers after 2 s"
run "direct to the slow upstream" -t2 -c5000 -d"$scaleDuration" --timeout 10s "http://127.0.0.1:$slowPort/v1/chat/completions"
run "velmora-gateway" -t2 -c5000 -d"$scaleDuration" --timeout 10s "http://127.0.0.1:$slowGatewayPort/"
echo "velmora-gateway peak resident memory: $(awk '/VmHWM/ { printf "%.0f MB", $2 / 1024 }' "/proc/$slowGatewayPid/status")"
echo "gateway failures in its log: $(grep -c 'status=5' "$work/gateway-$slowGatewayPort.log" || true)"
# The gateway's kept upstream connections go first, so the reference run finds
# the upstream as the gateway's run did.
kill "$slowGatewayPid" && wait "$slowGatewayPid" 2>/dev/null || true
sleep 1
run "nginx proxy_pass, $cores workers" -t2 -c5000 -d"$scaleDuration" --timeout 10s "http://127.0.0.1:$slowProxyPort/"
