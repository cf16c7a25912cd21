#!/bin/bash
# Writes an exchange account's renewed keys into the configuration of the
# listed bots and restarts those that took them. The kennungen are checked
# by the application ([a-z0-9]); the keys travel only in the quoted
# here-document below. Every listed bot ends with one line: OK, FEHLT (its
# configuration is gone), ANDERE_BOERSE, FEHLER, NEUSTART_FEHLER or
# KEINE_ANTWORT (new key, but the bot did not answer after its restart);
# FERTIG only when none failed.
#@KOPF@
zugang=$(mktemp /opt/zelkor-bots/.zugang-neu.XXXXXX)
ok=$(mktemp /opt/zelkor-bots/.zugang-ok.XXXXXX)
zelkor_weg+=("$zugang" "$ok")
cat > "$zugang" <<'ZELKOR_DATEI_ENDE'
#@ZUGANG@
ZELKOR_DATEI_ENDE
# The merge may end early (timeout, broken file, full disk): its lines count
# for the bots it reached, every other bot failed.
zusammen=0
timeout 60 python3 - "$zugang" > "$ok" <<'ZELKOR_PY' || zusammen=$?
#@ZUSAMMENFUEHREN@
ZELKOR_PY
kennungen=(__KENNUNGEN__)
# The restarted bot answers again before the push counts as done.
antwortet() {
  local port
  port=$(sed -nE '/--port [0-9]+/{s/.*--port ([0-9]+).*/\1/p;q}' "/etc/systemd/system/zelkor-bot-$1.service" \
    2>/dev/null || true)
  zelkor_bot_antwortet "$1" "$port"
}
gescheitert=0
for k in "${kennungen[@]}"; do
  if grep -qx "OK $k" "$ok"; then
    if timeout 30 systemctl restart "zelkor-bot-$k.service" >/dev/null 2>&1; then
      if antwortet "$k"; then echo "OK $k"; else echo "KEINE_ANTWORT $k"; gescheitert=1; fi
    else
      echo "NEUSTART_FEHLER $k"; gescheitert=1
    fi
  elif grep -qx "FEHLT $k" "$ok"; then
    # No longer on the server: it has no key to keep.
    echo "FEHLT $k"
  elif grep -qx "ANDERE_BOERSE $k" "$ok"; then
    echo "ANDERE_BOERSE $k"
  else
    echo "FEHLER $k"; gescheitert=1
  fi
done
if [ "$zusammen" -ne 0 ] || [ "$gescheitert" -ne 0 ]; then exit 1; fi
echo "FERTIG"
