# A real certificate from Let's Encrypt for the server's address, through a
# certbot of its own that leaves any other Let's Encrypt setup alone. Every
# failure keeps the certificate in use and returns normally.
zelkor_zertifikat() {
  local art
  if [ -f /etc/nginx/sites-available/zelkor-bots ]; then
    art=eigen
  elif grep -Rqs 'zelkor-bots.d' /etc/nginx/sites-enabled/; then
    art=daneben
  else
    return 0
  fi
  if ss -ltnpH 'sport = :80' 2>/dev/null | grep -cv nginx >/dev/null; then
    echo "SCHRITT Zertifikat: Port 80 gehoert einem anderen Programm, es bleibt beim eigenen Zertifikat"
    return 0
  fi
  echo "SCHRITT Zertifikat: echtes Zertifikat von Let's Encrypt fuer __HOST__"
  # The tool first: without it port 80 stays as it is.
  if [ ! -x /opt/zelkor-certbot/bin/certbot ]; then
    rm -rf /opt/zelkor-certbot
    { timeout "$(zelkor_zeit 60)" python3 -m venv /opt/zelkor-certbot &&
      timeout "$(zelkor_zeit 120)" /opt/zelkor-certbot/bin/pip install -q --disable-pip-version-check "certbot>=5.4"; } \
      >/dev/null 2>&1 || true
  fi
  if [ ! -x /opt/zelkor-certbot/bin/certbot ]; then
    rm -rf /opt/zelkor-certbot
    echo "SCHRITT Zertifikat: Werkzeug nicht installierbar, es bleibt beim eigenen Zertifikat"
    return 0
  fi
  # Port 80 opens only while a certificate is fetched, and closes again when
  # none came; a certificate in hand keeps it for its renewals.
  local ufw_neu=0
  if command -v ufw >/dev/null 2>&1 && ufw status 2>/dev/null | grep -c "Status: active" >/dev/null; then
    if ! ufw status 2>/dev/null | grep -cE '^80/tcp[[:space:]]+ALLOW' >/dev/null; then ufw_neu=1; fi
    ufw allow 80/tcp >/dev/null 2>&1 || true
    ufw allow 443/tcp >/dev/null 2>&1 || true
  fi
  local acme_neu=0
  if [ ! -e /etc/nginx/sites-enabled/zelkor-acme ]; then acme_neu=1; fi
  mkdir -p /var/www/zelkor-acme
#@ACME_SEITE@
  ln -sfn /etc/nginx/sites-available/zelkor-acme /etc/nginx/sites-enabled/zelkor-acme
  port80_zurueck() {
    if [ "$acme_neu" = 1 ]; then
      rm -f /etc/nginx/sites-enabled/zelkor-acme /etc/nginx/sites-available/zelkor-acme
      timeout "$(zelkor_zeit 30)" systemctl reload nginx >/dev/null 2>&1 || true
    fi
    if [ "$ufw_neu" = 1 ]; then ufw delete allow 80/tcp >/dev/null 2>&1 || true; fi
    # Never used: no certificate was ever fetched with it.
    if [ ! -d /etc/zelkor-certbot/live/zelkor ]; then rm -rf /opt/zelkor-certbot; fi
  }
  if timeout "$(zelkor_zeit 30)" nginx -t >/dev/null 2>&1; then
    timeout "$(zelkor_zeit 30)" systemctl reload nginx >/dev/null 2>&1 || true
  else
    rm -f /etc/nginx/sites-enabled/zelkor-acme
    acme_neu=1
    port80_zurueck
    return 0
  fi
  if ! timeout "$(zelkor_zeit 120)" /opt/zelkor-certbot/bin/certbot certonly \
      --config-dir /etc/zelkor-certbot --work-dir /var/lib/zelkor-certbot --logs-dir /var/log/zelkor-certbot \
      --webroot -w /var/www/zelkor-acme __ART__ \
      --cert-name zelkor --non-interactive --agree-tos --register-unsafely-without-email --keep-until-expiring \
      --deploy-hook 'systemctl reload nginx' >/var/log/zelkor-zertifikat.log 2>&1; then
    port80_zurueck
    echo "SCHRITT Zertifikat: Let's Encrypt nicht erreicht, es bleibt beim eigenen Zertifikat"
    return 0
  fi
  if [ "$art" = eigen ]; then
    cp -p /etc/nginx/sites-available/zelkor-bots /etc/nginx/zelkor-bots.vor-zertifikat
    sed -i -E \
      -e 's|^([[:space:]]*)ssl_certificate[[:space:]].*$|\1ssl_certificate     /etc/zelkor-certbot/live/zelkor/fullchain.pem;|' \
      -e 's|^([[:space:]]*)ssl_certificate_key[[:space:]].*$|\1ssl_certificate_key /etc/zelkor-certbot/live/zelkor/privkey.pem;|' \
      /etc/nginx/sites-available/zelkor-bots
    if ! timeout "$(zelkor_zeit 30)" nginx -t >/dev/null 2>&1; then
      cp -p /etc/nginx/zelkor-bots.vor-zertifikat /etc/nginx/sites-available/zelkor-bots
      echo "SCHRITT Zertifikat: Nginx nahm es nicht an, es bleibt beim eigenen Zertifikat"
      return 0
    fi
  else
#@IP_SEITE@
    ln -sfn /etc/nginx/sites-available/zelkor-ip /etc/nginx/sites-enabled/zelkor-ip
    if ! timeout "$(zelkor_zeit 30)" nginx -t >/dev/null 2>&1; then
      rm -f /etc/nginx/sites-enabled/zelkor-ip
      echo "SCHRITT Zertifikat: Nginx nahm es nicht an, die Seite bleibt, wie sie war"
      return 0
    fi
  fi
#@ERNEUERUNG@
  timeout "$(zelkor_zeit 30)" systemctl daemon-reload >/dev/null 2>&1 || true
  timeout "$(zelkor_zeit 30)" systemctl enable --now zelkor-zertifikat.timer >/dev/null 2>&1 || true
  timeout "$(zelkor_zeit 30)" systemctl reload nginx >/dev/null 2>&1 || true
  echo "SCHRITT Zertifikat: echtes Zertifikat aktiv, erneuert sich selbst"
}
