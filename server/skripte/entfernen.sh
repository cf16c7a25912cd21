#!/bin/bash
# Takes one bot off the server, never while it may hold a position. The
# kennung is checked by the application ([a-z0-9]). Taking back a setup that
# broke off (halb=1) removes whatever part of the bot is there.
#@KOPF@
k='__KENNUNG__'
halb='__HALB__'
dir="/opt/zelkor-bots/$k"
einheit="zelkor-bot-$k.service"

if [ "$halb" != 1 ] && { [ ! -f "$dir/config.json" ] || [ -L "$dir/config.json" ]; }; then
  echo "NICHT_VON_DER_APP"; exit 0
fi

# JA, NEIN or UNLESBAR, from the bot's own state file.
position() {
  timeout 10 python3 - "$dir/status.json" <<'ZELKOR_PY' 2>/dev/null || echo "UNLESBAR"
#@POSITION@
ZELKOR_PY
}
offen() {
  case "$(position)" in
    NEIN) return 1 ;;
    JA) echo "POSITION_OFFEN"; return 0 ;;
    *) echo "POSITION_UNBEKANNT"; return 0 ;;
  esac
}
ende_offen() {
  case "$1" in
    POSITION_OFFEN) exit 10 ;;
    *) exit 11 ;;
  esac
}

if meldung=$(offen); then echo "$meldung"; ende_offen "$meldung"; fi

# Disabled first, so the watchdog leaves the bot alone from now on; a watchdog
# run already under way is ended before the bot stops.
timeout 30 systemctl disable "$einheit" >/dev/null 2>&1 || true
timeout 30 systemctl stop zelkor-waechter.service >/dev/null 2>&1 || true
timeout 60 systemctl stop "$einheit" >/dev/null 2>&1 || true

# A position may have opened while the bot was being stopped.
if meldung=$(offen); then
  timeout 30 systemctl enable --now "$einheit" >/dev/null 2>&1 || true
  echo "$meldung"
  ende_offen "$meldung"
fi

rm -f -- "/etc/systemd/system/$einheit" "/etc/nginx/zelkor-bots.d/$k.conf"
rm -rf -- "$dir"
timeout 30 systemctl daemon-reload
if timeout 30 nginx -t >/dev/null 2>&1; then
  timeout 30 systemctl reload nginx >/dev/null 2>&1 || true
else
  echo "NGINX_FEHLER"
fi
#@PANEL@
echo "FERTIG"
