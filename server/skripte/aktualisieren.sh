#!/bin/bash
# Brings one bot's programs to this version of the application and goes back
# to the previous ones when the bot does not answer afterwards. The kennung
# is checked by the application ([a-z0-9]).
#@KOPF@
k='__KENNUNG__'
dir="/opt/zelkor-bots/$k"
einheit="zelkor-bot-$k.service"
ort="/etc/nginx/zelkor-bots.d/$k.conf"
programme="bot.py webhook.py texte.py boerse.py wecker_abfrage.py"

if [ ! -f "$dir/config.json" ] || [ -L "$dir/config.json" ]; then echo "NICHT_VON_DER_APP"; exit 0; fi
port=$(sed -nE '/--port [0-9]+/{s/.*--port ([0-9]+).*/\1/p;q}' "/etc/systemd/system/$einheit" 2>/dev/null || true)

# The copies for the way back lie in a folder of root's, not in the bot's.
vorher=$(mktemp -d /opt/zelkor-bots/.vorher-XXXXXX)
zelkor_weg+=("$vorher")
for p in $programme; do
  if [ -f "$dir/$p" ] && [ ! -L "$dir/$p" ]; then cp -p -- "$dir/$p" "$vorher/$p"; fi
done
# The previous programs, all five, as they were: a program this version
# brought along goes again.
zurueck() {
  for p in $programme; do
    if [ -f "$vorher/$p" ]; then mv -fT -- "$vorher/$p" "$dir/$p"; else rm -f -- "$dir/$p"; fi
  done
}
# A write that fails half-way leaves the bot with its previous programs.
zelkor_rueckweg=zurueck
#@PROGRAMME@


if ! timeout 30 systemctl restart "$einheit" >/dev/null 2>&1 || ! zelkor_bot_antwortet "$k" "$port"; then
  zelkor_rueckweg=""
  zurueck
  timeout 30 systemctl restart "$einheit" >/dev/null 2>&1 || true
  echo "DIENST_STARTET_NICHT"
  exit 7
fi
# The bot runs the new programs: a later failure leaves them.
zelkor_rueckweg=""

#@PANEL@

# What older versions did not write into the bot's location yet.
if [ -f "$ort" ] && ! grep -q 'limit_req zone=' "$ort"; then
  kopie=$(mktemp "/etc/nginx/zelkor-bots.d/.$k.conf.vorher.XXXXXX")
  zelkor_weg+=("$kopie")
  cp -p "$ort" "$kopie"
#@BREMSE@
  sed -i -E \
    -e "s|^([[:space:]]*)location = /${k} \\{\$|&\\n\\1    limit_req zone=zelkor_bots burst=20 nodelay;|" \
    -e "s|^([[:space:]]*)location /${k}/ \\{\$|&\\n\\1    limit_req zone=zelkor_status burst=60 nodelay;|" "$ort"
  if timeout 30 nginx -t >/dev/null 2>&1; then
    timeout 30 systemctl reload nginx >/dev/null 2>&1
  else
    cp -p "$kopie" "$ort"
    echo "BREMSE_UEBERSPRUNGEN"
  fi
fi
if [ -f "$ort" ] && ! grep -q 'X-Real-IP' "$ort"; then
  kopie=$(mktemp "/etc/nginx/zelkor-bots.d/.$k.conf.vorher.XXXXXX")
  zelkor_weg+=("$kopie")
  cp -p "$ort" "$kopie"
  # nginx variables, not the shell's.
  # shellcheck disable=SC2016
  sed -i -E 's|^([[:space:]]*)proxy_set_header Host \$host;$|&\n\1proxy_set_header X-Real-IP $remote_addr;|' "$ort"
  if timeout 30 nginx -t >/dev/null 2>&1; then
    timeout 30 systemctl reload nginx >/dev/null 2>&1
  else
    cp -p "$kopie" "$ort"
  fi
fi
#@WAECHTER@
echo "FERTIG"
