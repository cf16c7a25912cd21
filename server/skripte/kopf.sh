# Head of every script the application sends to run as root on the server.
set -e
# A pipeline fails when any of its commands fails, not only the last one.
# Tests on a pipeline therefore read all of their input (grep -c, not -q):
# a reader that stops early would break the writer's pipe.
set -o pipefail
# Paths to remove however the script ends, and a function that takes back
# a half-done step when the script fails.
zelkor_weg=()
zelkor_rueckweg=""
zelkor_ende() {
  local rc=$?
  if [ "$rc" -ne 0 ] && [ -n "$zelkor_rueckweg" ]; then "$zelkor_rueckweg" || true; fi
  if [ "${#zelkor_weg[@]}" -gt 0 ]; then rm -rf -- "${zelkor_weg[@]}"; fi
  # 255 tells the application that ssh itself failed: no command of ours may
  # end the script with it.
  if [ "$rc" -eq 255 ]; then rc=254; fi
  exit "$rc"
}
trap zelkor_ende EXIT
# Waits (30 s at most) until bot $1 answers on its local port $2: whatever
# the application sends next must not meet a bot that is still starting.
zelkor_bot_antwortet() {
  [ -n "$2" ] || return 1
  for _ in $(seq 30); do
    if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$2/$1/status"; then return 0; fi
    sleep 1
  done
  return 1
}
