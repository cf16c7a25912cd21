#!/bin/bash
# Prepares the server for bots; may run again at any time. The application
# waits 900 s in all: every step takes its time limit from what is left of
# 720 s (the fixed 30 s steps of the watchdog part come on top), so the
# script ends by itself, with its own message, before that.
#@KOPF@
export DEBIAN_FRONTEND=noninteractive
zelkor_bis=$((SECONDS + 720))
# The step's own limit, or what is left of the whole when that is less.
zelkor_zeit() {
  local rest=$((zelkor_bis - SECONDS))
  if [ "$rest" -lt 1 ]; then rest=1; fi
  if [ "$1" -lt "$rest" ]; then echo "$1"; else echo "$rest"; fi
}
#@ZERTIFIKAT@

fehlend=""
command -v nginx >/dev/null 2>&1 || fehlend="$fehlend nginx"
python3 -c 'import ensurepip, venv' >/dev/null 2>&1 || fehlend="$fehlend python3-venv"
command -v openssl >/dev/null 2>&1 || fehlend="$fehlend openssl"
command -v curl >/dev/null 2>&1 || fehlend="$fehlend curl"
if [ -n "$fehlend" ]; then
  echo "SCHRITT Pakete:$fehlend"
  timeout "$(zelkor_zeit 120)" apt-get update -qq >/dev/null
  # The list is meant to split into package names.
  # shellcheck disable=SC2086
  timeout "$(zelkor_zeit 240)" apt-get install -y -qq $fehlend >/dev/null
fi

mkdir -p /opt/zelkor-bots
chmod 755 /opt/zelkor-bots
if [ ! -x /opt/zelkor-bots/venv/bin/python ]; then
  echo "SCHRITT Python-Umgebung"
  timeout "$(zelkor_zeit 120)" python3 -m venv /opt/zelkor-bots/venv
fi
#@ANFORDERUNGEN@
echo "SCHRITT Python-Pakete"
timeout "$(zelkor_zeit 300)" /opt/zelkor-bots/venv/bin/pip install -q --disable-pip-version-check __HASHPRUEFUNG__ \
  -r /opt/zelkor-bots/requirements.txt
# pip ran under umask 077: running bots must still read their environment.
chmod -R a+rX /opt/zelkor-bots/venv
#@WAECHTER@
mkdir -p /etc/nginx/zelkor-bots.d

# The certificate a client sees on port 443, as the application will see it.
# nginx takes up a reload in the background: the answer counts once two looks
# half a second apart agree.
gesehen() {
  echo | timeout "$(zelkor_zeit 10)" openssl s_client -connect 127.0.0.1:443 __SNI__ 2>/dev/null |
    openssl x509 -noout -fingerprint -sha256 2>/dev/null || true
}
abdruck() {
  local fp neu
  fp=$(gesehen)
  for _ in $(seq 10); do
    sleep 0.5
    neu=$(gesehen)
    [ "$neu" = "$fp" ] && break
    fp=$neu
  done
  echo "TLSABDRUCK ${fp#*=}"
}
nginx_laden() {
  timeout "$(zelkor_zeit 30)" systemctl reload nginx >/dev/null 2>&1 || timeout "$(zelkor_zeit 30)" systemctl restart nginx
}

if grep -Rqs 'zelkor-bots.d' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/; then
  echo "SCHRITT Nginx schon eingebunden"
  zelkor_zertifikat
  abdruck
  echo "FERTIG"
  exit 0
fi

# The first enabled site that serves port 443 (IPv4 or IPv6).
seite=""
for f in /etc/nginx/sites-enabled/*; do
  [ -e "$f" ] || continue
  ziel=$(readlink -f "$f")
  if grep -qE '^[[:space:]]*listen[[:space:]]+(443|\[::\]:443)([[:space:]]|;)' "$ziel"; then
    seite=$ziel
    break
  fi
done

if [ -n "$seite" ]; then
  # The backup lies outside sites-enabled, where nginx would load it as a site.
  mkdir -p /etc/nginx/zelkor-sicherungen
  sicherung="/etc/nginx/zelkor-sicherungen/$(basename "$seite").vor-zelkor-$(date +%Y%m%d%H%M%S)"
  cp -p "$seite" "$sicherung"
  echo "SCHRITT Nginx: Einbindung in $seite (Sicherung $sicherung)"
  neu=$(mktemp "$(dirname "$seite")/.zelkor-seite.XXXXXX")
  zelkor_weg+=("$neu")
  awk 'BEGIN { fertig = 0 }
       { print }
       !fertig && /^[[:space:]]*listen[[:space:]]+(443|\[::\]:443)([[:space:]]|;)/ {
         print "    include /etc/nginx/zelkor-bots.d/*.conf;"; fertig = 1 }' "$seite" > "$neu"
  chmod --reference="$seite" "$neu"
  chown --reference="$seite" "$neu"
  mv -fT "$neu" "$seite"
  if ! timeout "$(zelkor_zeit 30)" nginx -t >/dev/null 2>&1; then
    cp -p "$sicherung" "$seite"
    echo "FEHLER Nginx-Pruefung - Einbindung zurueckgenommen"
    exit 5
  fi
else
  echo "SCHRITT Nginx: eigene Seite mit Zertifikat"
  mkdir -p /etc/ssl/zelkor
  if [ ! -f /etc/ssl/zelkor/bots.crt ]; then
    timeout "$(zelkor_zeit 60)" openssl req -x509 -nodes -newkey rsa:2048 -days 3650 -subj "/CN=zelkor-core" \
      -keyout /etc/ssl/zelkor/bots.key -out /etc/ssl/zelkor/bots.crt >/dev/null 2>&1
  fi
  chmod 600 /etc/ssl/zelkor/bots.key
#@EIGENE_SEITE@
  ln -sfn /etc/nginx/sites-available/zelkor-bots /etc/nginx/sites-enabled/zelkor-bots
  if ! timeout "$(zelkor_zeit 30)" nginx -t >/dev/null 2>&1; then
    rm -f /etc/nginx/sites-enabled/zelkor-bots
    echo "FEHLER Nginx-Pruefung - eigene Seite zurueckgenommen"
    exit 5
  fi
fi

nginx_laden
zelkor_zertifikat
abdruck
echo "FERTIG"
