#!/bin/bash
# Looks after a bot setup whose outcome is unknown (the connection broke):
# which of the bot's pieces the server holds, what its configuration names,
# whether its service is enabled and running, and whether it answers. Changes nothing but reloading nginx,
# which makes the bot's own location live if the setup did not get there.
# The kennung is checked by the application ([a-z0-9]).
k='__KENNUNG__'
dir="/opt/zelkor-bots/$k"
einheit="zelkor-bot-$k.service"
ort="/etc/nginx/zelkor-bots.d/$k.conf"

if [ -d "$dir" ]; then echo "ORDNER"; fi
if [ -f "$dir/config.json" ]; then
  echo "CONFIG"
  # What the configuration names, for the list: "KONTO <exchange> <account
  # address> <testnet>" and "SIGNAL <symbol> <timeframe>" ("-" where it names
  # nothing). The folder is the bot user's: the file is never read through a
  # link.
  timeout 20 python3 - "$dir/config.json" <<'ZELKOR_PY' 2>/dev/null || true
import json, os, re, sys
def wort(c, n):
    v = c.get(n) if isinstance(c, dict) else None
    if isinstance(v, bool):
        v = "ja" if v else "nein"
    v = re.sub(r'[^A-Za-z0-9._:-]', '', v) if isinstance(v, str) else ''
    return v[:100] or '-'
try:
    fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    with os.fdopen(fd, encoding="utf-8") as f:
        c = json.load(f)
except Exception:
    c = None
print("KONTO", wort(c, "boerse"), wort(c, "account_address"), wort(c, "testnet"))
print("SIGNAL", wort(c, "signal_symbol"), wort(c, "expected_timeframe"))
ZELKOR_PY
fi
if [ -f "/etc/systemd/system/$einheit" ]; then echo "EINHEIT"; fi
if [ -f "$ort" ]; then echo "ORT"; fi
if timeout 30 systemctl is-enabled -q "$einheit" >/dev/null 2>&1; then echo "EINGESCHALTET"; fi
if timeout 30 systemctl is-active -q "$einheit" >/dev/null 2>&1; then
  echo "AKTIV"
  port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$ort" 2>/dev/null | head -n 1 | sed 's/.*://' || true)
  if [ -n "$port" ]; then
    for _ in $(seq 30); do
      # Any HTTP answer, 401 included, means the service is up.
      if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/$k/status"; then echo "ANTWORTET"; break; fi
      sleep 1
    done
    if timeout 30 nginx -t >/dev/null 2>&1; then timeout 30 systemctl reload nginx >/dev/null 2>&1 || true; fi
  fi
fi
echo "GESCHAUT"
