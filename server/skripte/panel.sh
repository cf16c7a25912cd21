#!/bin/bash
# Installs or renews the browser control panel under /panel/ of the bots'
# HTTPS site. The application places checked values only: the login name is
# [A-Za-z0-9._-], the host a plain host name or IPv4 address, the language two
# letters; the password arrives in one quoted here-document and reaches
# openssl and curl through their standard input, never a command line.
#@KOPF@
#@WERTE@
ordner=/opt/zelkor-bots/panel
pwdatei=/etc/nginx/zelkor-panel.htpasswd
ort=/etc/nginx/zelkor-bots.d/panel.conf
#@PANEL_PY@

# Nothing is written before these checks.
if [ ! -x /opt/zelkor-bots/venv/bin/python ]; then echo "NICHT_VORBEREITET"; exit 4; fi
if ! grep -Rqs 'zelkor-bots.d' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/; then echo "NICHT_VORBEREITET"; exit 4; fi
# The panel's own block lives in zelkor-bots.d and is not searched: a renewal passes.
if grep -RqsE 'location[[:space:]]+(=[[:space:]]*)?/panel([[:space:]]|/|\{)' \
    /etc/nginx/sites-enabled/ /etc/nginx/conf.d/; then
  echo "WEG_BELEGT"; exit 8
fi
# config.js and the password file are for nginx's workers only: without
# their group nothing is written rather than something readable by all.
if ! gruppe=$(zelkor_panel gruppe); then echo "$gruppe"; exit 12; fi
if [ -z "$zelkor_pw" ]; then
  if [ ! -s "$pwdatei" ]; then echo "PASSWORT_FEHLT"; exit 11; fi
  # The application stores the login it was given: it must be the file's.
  if [ "$(head -n 1 "$pwdatei" | cut -d: -f1)" != "$benutzer" ]; then echo "BENUTZER_ANDERS"; exit 13; fi
fi

mkdir -p "$ordner"
chmod 755 "$ordner"
#@SEITE@
zelkor_panel liste

if [ -n "$zelkor_pw" ]; then
  hash=$(printf '%s\n' "$zelkor_pw" | timeout 10 openssl passwd -6 -stdin)
  neu=$(mktemp /etc/nginx/.zelkor-panel.htpasswd.XXXXXX)
  zelkor_weg+=("$neu")
  printf '%s:%s\n' "$benutzer" "$hash" > "$neu"
  chown "root:$gruppe" "$neu"
  chmod 640 "$neu"
  mv -fT "$neu" "$pwdatei"
else
  chown "root:$gruppe" "$pwdatei"
  chmod 640 "$pwdatei"
fi

#@NGINX@
if ! timeout 20 nginx -t >/dev/null 2>&1; then
  rm -f -- "$ort"
  echo "NGINX_FEHLER"; exit 5
fi
timeout 20 systemctl reload nginx >/dev/null

#@SPERRE@

# The panel's own login, through the site that serves this host name: a
# login of another location answers 401 too, only the realm tells them apart.
code=000
eigene=0
for _ in $(seq 30); do
  antwort=$(curl -sk -o /dev/null -D - -w 'CODE %{http_code}\n' --max-time 2 --resolve "$host:443:127.0.0.1" \
    "https://$host/panel/" || true)
  if printf '%s\n' "$antwort" | grep -ciE '^www-authenticate:.*realm[[:space:]]*=[[:space:]]*"Zelkor-Core Control"' >/dev/null; then
    eigene=1; break
  fi
  code=$(printf '%s\n' "$antwort" | sed -n 's/^CODE //p')
  sleep 0.5
done
if [ "$eigene" != 1 ]; then echo "WEG_ANTWORTET_NICHT ${code:-000}"; exit 9; fi

if [ -n "$zelkor_pw" ]; then
  code=000
  for _ in $(seq 20); do
    code=$(printf 'user = "%s:%s"\n' "$benutzer" "$zelkor_pw" |
      curl -sk -o /dev/null -w '%{http_code}' --max-time 2 --resolve "$host:443:127.0.0.1" -K - \
        "https://$host/panel/" || true)
    if [ "$code" = 200 ]; then break; fi
    sleep 0.5
  done
  if [ "$code" != 200 ]; then echo "ANMELDUNG_GEHT_NICHT ${code:-000}"; exit 10; fi
fi

echo "FERTIG"
