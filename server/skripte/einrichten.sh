#!/bin/bash
# Installs one bot. The application fills the placeholders with checked values
# only: the kennung is [a-z0-9], the port digits, the host a plain host name
# or IPv4 address.
#@KOPF@
k='__KENNUNG__'
port='__PORT__'
host='__HOST__'
dir="/opt/zelkor-bots/$k"
einheit="zelkor-bot-$k.service"
unitdatei="/etc/systemd/system/$einheit"
ort="/etc/nginx/zelkor-bots.d/$k.conf"

# Nothing is written before these checks.
if [ -e "$dir" ] || [ -L "$dir" ]; then echo "SCHON_DA"; exit 3; fi
if [ ! -x /opt/zelkor-bots/venv/bin/python ]; then echo "NICHT_VORBEREITET"; exit 4; fi
if ! grep -Rqs 'zelkor-bots.d' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/; then echo "NICHT_VORBEREITET"; exit 4; fi
if ss -ltnH 2>/dev/null | awk '{print $4}' | grep -cE ":${port}\$" >/dev/null; then echo "PORT_BELEGT"; exit 6; fi
if grep -RqsE "location[[:space:]]+(=[[:space:]]*)?/${k}([[:space:]]|/|\\{)" \
    /etc/nginx/sites-enabled/ /etc/nginx/conf.d/ /etc/nginx/zelkor-bots.d/; then
  echo "WEG_BELEGT"; exit 8
fi

# The folder belongs to root while root writes into it; the programs stay
# root's, the bot's user gets the folder and its configuration only.
mkdir -m 700 "$dir"
#@DATEIEN@
id -u zelkor >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /opt/zelkor-bots --shell /usr/sbin/nologin zelkor
chown zelkor:zelkor "$dir" "$dir/config.json"
chmod 755 /opt/zelkor-bots
chmod -R a+rX /opt/zelkor-bots/venv

if ! timeout 30 nginx -t >/dev/null 2>&1; then
  rm -f -- "$ort" "$unitdatei"
  rm -rf -- "$dir"
  echo "NGINX_FEHLER"; exit 5
fi

zuruecknehmen() {
  timeout 30 systemctl disable --now "$einheit" >/dev/null 2>&1 || true
  rm -f -- "$unitdatei" "$ort"
  rm -rf -- "$dir"
  timeout 30 systemctl daemon-reload >/dev/null 2>&1 || true
  if timeout 30 nginx -t >/dev/null 2>&1; then timeout 30 systemctl reload nginx >/dev/null 2>&1 || true; fi
}

gestartet=0
if timeout 30 systemctl daemon-reload && timeout 30 systemctl enable --now "$einheit" >/dev/null 2>&1; then
  for _ in $(seq 30); do
    # Any HTTP answer, 401 included, means the service is up.
    if curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/$k/status"; then gestartet=1; break; fi
    sleep 1
  done
fi
if [ "$gestartet" -ne 1 ]; then
  echo "DIENST_STARTET_NICHT"
  timeout 10 journalctl -u "$einheit" -n 12 --no-pager 2>&1 || true
  zuruecknehmen
  exit 7
fi

timeout 30 systemctl reload nginx >/dev/null 2>&1 || true
code=000
for _ in $(seq 30); do
  # Through the site that serves this host name, wherever the server points it.
  code=$(curl -sk -o /dev/null -w '%{http_code}' --max-time 2 --resolve "$host:443:127.0.0.1" \
    "https://$host/$k/status" || true)
  if [ "$code" = 200 ] || [ "$code" = 401 ]; then break; fi
  sleep 0.5
done
if [ "$code" != 200 ] && [ "$code" != 401 ]; then
  echo "WEG_ANTWORTET_NICHT ${code:-000}"
  zuruecknehmen
  exit 9
fi

#@PANEL@
#@WAECHTER@
echo "FERTIG"
