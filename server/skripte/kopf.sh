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
