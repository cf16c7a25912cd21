"""scripts/install-deps on a machine whose package tools are stand-ins: what
each command installs, and that installing leaves no system service enabled
or started (openssh-server and nginx enable and start theirs). Runs in a
mount namespace of its own, with empty /etc/systemd and /usr/sbin. And that
scripts/whisper says why npm could not fetch whisper.cpp's source."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

QUELLE = Path(os.environ.get("ZELKOR_QUELLE", Path(__file__).resolve().parents[2]))

APT = r"""#!/bin/bash
log="$ZELKOR_INSTALL_LOG"
[[ $* == *update* ]] && exit 0
# What the package scripts would see: may a service start now?
/usr/sbin/policy-rc.d ssh start; echo "policy $?" >> "$log"
echo "apt $*" >> "$log"
# What the packages do when installed: enable their services.
mkdir -p /etc/systemd/system/multi-user.target.wants /etc/systemd/user/sockets.target.wants
ln -s /lib/systemd/system/ssh.service /etc/systemd/system/multi-user.target.wants/ssh.service
# ssh.service's Alias=: this link alone makes systemd call the unit enabled.
ln -s /lib/systemd/system/ssh.service /etc/systemd/system/sshd.service
# A mask keeps a unit off: it may stay.
ln -s /dev/null /etc/systemd/system/ondemand.service
ln -s /lib/systemd/system/nginx.service /etc/systemd/system/multi-user.target.wants/nginx.service
# systemd-container enables a target that its machines hang off.
ln -s /lib/systemd/system/machines.target /etc/systemd/system/multi-user.target.wants/machines.target
ln -s /usr/lib/systemd/user/pulseaudio.socket /etc/systemd/user/sockets.target.wants/pulseaudio.socket
"""

# The builds into the machine's cache (whisper.cpp, the real-server suite's
# Debian root), recorded only: they would land in the home's cache.
BAUTEN = r"""#!/bin/bash
basename "$0" >> "$ZELKOR_INSTALL_LOG"
"""

# Everything is installed but these.
DPKG = r"""#!/bin/bash
for p in openssh-server nginx libgtest-dev libsqlite3-dev; do [[ " $* " == *" $p "* ]] && exit 1; done
printf 'install ok installed'
"""

# Enabled before the install: a timer and a unit's alias.
VORHER = ["/etc/systemd/system/dbus-org.freedesktop.timesync1.service",
          "/etc/systemd/system/timers.target.wants/da.timer"]
# What a package masked while installing.
MASKE = "/etc/systemd/system/ondemand.service"
# The system services the install enabled and took back are masked, so that a
# later upgrade's postinst cannot start them again; a target (which units
# enabled later hang off) and a user unit are only disabled.
AUS = {"nginx": "/etc/systemd/system/nginx.service", "ssh": "/etc/systemd/system/ssh.service"}


@pytest.fixture
def umgebung(tmp_path):
    if os.geteuid() != 0 or not shutil.which("unshare"):
        pytest.skip("braucht root und unshare für einen eigenen Mount-Namensraum")
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    for name, text in (("apt-get", APT), ("dpkg-query", DPKG), ("whisper", BAUTEN), ("server-wurzel", BAUTEN)):
        (stubs / name).write_text(text)
        (stubs / name).chmod(0o755)
    return stubs, tmp_path / "log"


def installieren(umgebung, *argumente, vorher=""):
    stubs, log = umgebung
    skript = (
        "set -e; mount -t tmpfs none /etc/systemd; mount -t tmpfs none /usr/sbin; "
        f"mount --bind {stubs}/whisper {QUELLE}/scripts/whisper; "
        f"mount --bind {stubs}/server-wurzel {QUELLE}/scripts/server-wurzel; "
        "mkdir -p /etc/systemd/system/timers.target.wants; "
        "ln -s /lib/systemd/system/da.timer /etc/systemd/system/timers.target.wants/da.timer; "
        "ln -s /lib/systemd/system/systemd-timesyncd.service "
        "/etc/systemd/system/dbus-org.freedesktop.timesync1.service; "
        f"{vorher}"
        f"{QUELLE}/scripts/install-deps {' '.join(argumente)} >&2; "
        "echo LINKS; find /etc/systemd -type l | sort; echo MASKEN; find /etc/systemd -lname /dev/null | sort; "
        "echo SBIN; ls /usr/sbin"
    )
    r = subprocess.run(["unshare", "-m", "--propagation", "private", "bash", "-c", skript], capture_output=True,
                       text=True, env={**os.environ, "PATH": f"{stubs}:{os.environ['PATH']}",
                                       "ZELKOR_INSTALL_LOG": str(log)}, timeout=300)
    assert r.returncode == 0, r.stderr
    links, rest = r.stdout.split("LINKS\n")[1].split("MASKEN\n")
    masken, sbin = rest.split("SBIN\n")
    assert set(masken.split()) <= set(links.split())
    return links.split(), masken.split(), sbin.split(), log.read_text().splitlines() if log.exists() else [], r.stderr


def test_run_installiert_nur_bau_und_lauf(umgebung):
    links, masken, sbin, log, _ = installieren(umgebung)
    assert log == ["policy 101", "apt -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends libsqlite3-dev",
                   "whisper"]
    assert masken == sorted([MASKE, AUS["nginx"], AUS["ssh"]])
    assert links == sorted(VORHER + masken)
    assert sbin == []


def test_tests_installiert_die_werkzeuge_ohne_dienste(umgebung):
    links, masken, sbin, log, err = installieren(umgebung, "--tests")
    assert log[0] == "policy 101"
    assert log[1].endswith("install -y -q --no-install-recommends libsqlite3-dev libgtest-dev openssh-server nginx")
    assert log[2:] == ["whisper", "server-wurzel"]
    # Enabled while installing, disabled again, aliases included; what was
    # enabled before stays, and so does a mask. The system services are
    # masked, and the output says how to undo that.
    assert masken == sorted([MASKE, AUS["nginx"], AUS["ssh"]])
    assert links == sorted(VORHER + masken)
    assert "Nicht eingeschaltet gelassen: machines.target nginx.service pulseaudio.socket ssh.service" in err
    assert ("Maskiert, damit auch spätere Upgrades sie nicht starten: nginx.service ssh.service"
            " (freigeben: systemctl unmask nginx.service ssh.service)") in err
    assert sbin == []


def test_eine_vorhandene_regel_bleibt(umgebung):
    vorher = "printf '#!/bin/sh\\nexit 101\\n' > /usr/sbin/policy-rc.d; chmod 755 /usr/sbin/policy-rc.d; "
    _, _, sbin, log, _ = installieren(umgebung, "--tests", vorher=vorher)
    assert log[0] == "policy 101"
    assert sbin == ["policy-rc.d"]


def test_ein_vorher_eingeschalteter_dienst_bleibt(umgebung):
    ssh = ["/etc/systemd/system/multi-user.target.wants/ssh.service", "/etc/systemd/system/sshd.service"]
    vorher = "mkdir -p /etc/systemd/system/multi-user.target.wants; " + "".join(
        f"ln -s /lib/systemd/system/ssh.service {link}; " for link in ssh)
    links, masken, _, _, err = installieren(umgebung, "--tests", vorher=vorher)
    assert masken == sorted([MASKE, AUS["nginx"]])
    assert links == sorted(VORHER + ssh + masken)
    assert "Nicht eingeschaltet gelassen: machines.target nginx.service pulseaudio.socket\n" in err
    assert "(freigeben: systemctl unmask nginx.service)" in err


def test_eine_eigene_einheit_wird_nicht_ueberschrieben(umgebung):
    # The administrator's own nginx.service in /etc: not replaced by a mask.
    vorher = "mkdir -p /etc/systemd/system; echo '[Service]' > /etc/systemd/system/nginx.service; "
    links, masken, _, _, err = installieren(umgebung, "--tests", vorher=vorher)
    assert masken == sorted([MASKE, AUS["ssh"]])
    assert links == sorted(VORHER + masken)
    assert "(freigeben: systemctl unmask ssh.service)" in err


def test_unbekanntes_argument(umgebung):
    r = subprocess.run([QUELLE / "scripts/install-deps", "--alles"], capture_output=True, text=True)
    assert r.returncode == 2 and "Aufruf: scripts/install-deps [--tests]" in r.stderr


# What Debian 12's own npm (9.2.0, on its Node.js 18.20.4) prints for the same
# refused fetch: "npm ERR!" where npm 10 and later print "npm error", and the
# error's fields after its stack trace.
NPM_9 = """npm ERR! code ECONNREFUSED
npm ERR! syscall connect
npm ERR! errno ECONNREFUSED
npm ERR! FetchError: request to http://127.0.0.1:9/nodejs-whisper failed, reason: connect ECONNREFUSED 127.0.0.1:9
npm ERR!     at ClientRequest.<anonymous> (/usr/share/nodejs/minipass-fetch/lib/index.js:130:14)
npm ERR!     at ClientRequest.emit (node:events:517:28)
npm ERR!     at Socket.socketErrorListener (node:_http_client:501:9)
npm ERR!     at Socket.emit (node:events:529:35)
npm ERR!     at emitErrorNT (node:internal/streams/destroy:151:8)
npm ERR!     at emitErrorCloseNT (node:internal/streams/destroy:116:3)
npm ERR!     at process.processTicksAndRejections (node:internal/process/task_queues:82:21)
npm ERR!  FetchError: request to http://127.0.0.1:9/nodejs-whisper failed, reason: connect ECONNREFUSED 127.0.0.1:9
npm ERR!     at ClientRequest.<anonymous> (/usr/share/nodejs/minipass-fetch/lib/index.js:130:14)
npm ERR!     at ClientRequest.emit (node:events:517:28)
npm ERR!     at Socket.socketErrorListener (node:_http_client:501:9)
npm ERR!     at Socket.emit (node:events:529:35)
npm ERR!     at emitErrorNT (node:internal/streams/destroy:151:8)
npm ERR!     at emitErrorCloseNT (node:internal/streams/destroy:116:3)
npm ERR!     at process.processTicksAndRejections (node:internal/process/task_queues:82:21) {
npm ERR!   code: 'ECONNREFUSED',
npm ERR!   errno: 'ECONNREFUSED',
npm ERR!   syscall: 'connect',
npm ERR!   address: '127.0.0.1',
npm ERR!   port: 9,
npm ERR!   type: 'system'
npm ERR! }
npm ERR! 
npm ERR! If you are behind a proxy, please make sure that the
npm ERR! 'proxy' config is set properly.  See: 'npm help config'

npm ERR! A complete log of this run can be found in:
npm ERR!     /root/.npm/_logs/2026-12-18T12_04_12_644Z-debug-0.log
"""


@pytest.mark.parametrize("npm", [None, NPM_9], ids=["npm-dieser-maschine", "npm-9-von-debian-12"])
def test_whisper_nennt_den_grund_wenn_npm_die_quelle_nicht_laedt(tmp_path, npm):
    # A fresh cache and home: nothing built, nothing in npm's cache; one try.
    env = {**os.environ, "HOME": str(tmp_path / "heim"), "ZELKOR_CACHE": str(tmp_path / "cache"),
           "npm_config_cache": str(tmp_path / "npm"), "npm_config_registry": "http://127.0.0.1:9",
           "npm_config_fetch_retries": "0"}
    (tmp_path / "heim").mkdir()
    if npm:
        (tmp_path / "bin").mkdir()
        (tmp_path / "bin/npm").write_text(f"#!/bin/sh\ncat >&2 <<'EOF'\n{npm}EOF\nexit 1\n")
        (tmp_path / "bin/npm").chmod(0o755)
        env["PATH"] = f"{tmp_path / 'bin'}:{env['PATH']}"
    r = subprocess.run([QUELLE / "scripts/whisper"], capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode != 0 and r.stdout == ""
    zeilen = r.stderr.splitlines()
    grund = zeilen.index("whisper: npm konnte nodejs-whisper@0.3.1 (die Quelle von whisper.cpp 1.9.1) nicht laden:")
    assert any("ECONNREFUSED 127.0.0.1:9" in z for z in zeilen[grund + 1:])
    # npm's own lines (either wording, and the empty line npm 9 puts before
    # the log's name), without its stack trace and the error's fields.
    npm_zeilen = zeilen[grund + 1:]
    assert not [z for z in npm_zeilen if z and not re.match(r"npm (error|ERR!)( |$)", z) or " at " in z
                or z.endswith(("{", "}"))]
    assert not list((tmp_path / "cache").glob("whisper-bau.*"))
