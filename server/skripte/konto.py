# Merges the account's fields into each listed bot's config.json: existing
# keys keep their place, new ones go to the end; owner, group and mode 600
# stay. The bot's folder belongs to the bot's user, so root never opens a
# path there that could be a link, and writes the new file in its own folder
# first. A bot that trades on another exchange than the account is refused.
# A bot whose file cannot be read or written gets "FEHLER" and the others
# are still served; the exit code then says that one failed.
import json
import os
import stat
import sys
import tempfile

WURZEL = "/opt/zelkor-bots"

with open(sys.argv[1], encoding="utf-8") as f:
    zugang = json.load(f)
boerse = zugang["boerse"]


def zusammenfuehren(kennung):
    pfad = os.path.join(WURZEL, kennung, "config.json")
    try:
        fd = os.open(pfad, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return "FEHLT"
    with os.fdopen(fd, "rb") as f:
        st = os.fstat(f.fileno())
        if not stat.S_ISREG(st.st_mode):
            return "FEHLT"
        konfig = json.loads(f.read().decode("utf-8"))
    if not isinstance(konfig, dict):
        raise ValueError("config.json ist kein JSON-Objekt")
    if (str(konfig.get("boerse") or "").strip().lower() or "hyperliquid") != boerse:
        return "ANDERE_BOERSE"
    konfig.update(zugang["felder"])
    fd, neu = tempfile.mkstemp(prefix=".config-neu.", dir=WURZEL)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            os.fchmod(f.fileno(), 0o600)
            os.fchown(f.fileno(), st.st_uid, st.st_gid)
            json.dump(konfig, f, indent=2)
            f.flush()
            os.fsync(f.fileno())
        os.replace(neu, pfad)
    except BaseException:
        os.unlink(neu)
        raise
    return "OK"


fehler = False
for kennung in zugang["kennungen"]:
    try:
        wort = zusammenfuehren(kennung)
    except Exception as e:  # noqa: BLE001 - one bot's fault must not stop the others
        print("FEHLER %s %s" % (kennung, type(e).__name__), file=sys.stderr, flush=True)
        wort = "FEHLER"
        fehler = True
    print(wort + " " + kennung, flush=True)
sys.exit(1 if fehler else 0)
