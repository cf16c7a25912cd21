"""Wheels for the test server's pip, which reaches no package index.

  raeder.py debian OUT NAME...   this machine's Debian packages that hold the
                                 distributions NAME, with every python3-*
                                 package they depend on, one wheel each
  raeder.py fakes OUT FAKES      the test fakes of the exchange SDK, eth-account
                                 and ccxt (folders under FAKES) as the versions
                                 the bots' requirements ask for

Debian's own metadata leaves out or pins dependencies differently from its
packages' real relations, so a wheel's Requires-Dist comes from the Debian
package's Depends instead."""
import base64
import hashlib
import importlib.metadata
import os
import re
import subprocess
import sys
import zipfile
from pathlib import Path

DIST = Path("/usr/lib/python3/dist-packages")


def normal(name):
    return re.sub(r"[-_.]+", "_", name).lower()


def wheel(out, name, version, dateien, abhaengig=()):
    """dateien: (path inside the wheel, bytes); one py3-none-any wheel."""
    n = normal(name)
    info = f"{n}-{version}.dist-info"
    meta = [f"Metadata-Version: 2.1", f"Name: {name}", f"Version: {version}"]
    meta += [f"Requires-Dist: {a}" for a in sorted(set(abhaengig))]
    inhalt = list(dateien) + [
        (f"{info}/METADATA", ("\n".join(meta) + "\n").encode()),
        (f"{info}/WHEEL", b"Wheel-Version: 1.0\nGenerator: zelkor-test\nRoot-Is-Purelib: true\nTag: py3-none-any\n"),
    ]
    record = []
    ziel = Path(out) / f"{n}-{version}-py3-none-any.whl"
    with zipfile.ZipFile(ziel, "w", zipfile.ZIP_DEFLATED) as z:
        for pfad, daten in inhalt:
            z.writestr(pfad, daten)
            h = base64.urlsafe_b64encode(hashlib.sha256(daten).digest()).rstrip(b"=").decode()
            record.append(f"{pfad},sha256={h},{len(daten)}")
        record.append(f"{info}/RECORD,,")
        z.writestr(f"{info}/RECORD", "\n".join(record) + "\n")
    return ziel


def dpkg(*args):
    return subprocess.run(["dpkg-query", *args], capture_output=True, text=True, check=True).stdout


def paket_von(pfad):
    return subprocess.run(["dpkg-query", "-S", str(pfad)], capture_output=True, text=True,
                          check=True).stdout.split(":")[0]


def installiert(paket):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", paket], capture_output=True, text=True)
    return r.returncode == 0 and r.stdout.endswith(" installed")


_anbieter = {}


def anbieter(name):
    """The installed package that is `name` or provides it (a virtual package)."""
    if not _anbieter:
        for zeile in dpkg("-W", "-f=${Package}\t${Provides}\n").splitlines():
            paket, _, liste = zeile.partition("\t")
            _anbieter.setdefault(paket, paket)
            for v in liste.split(","):
                if v.strip():
                    _anbieter.setdefault(v.strip().split(" ")[0], paket)
    p = _anbieter.get(name)
    return p if p and installiert(p) else None


def abhaengigkeiten(paket):
    """The python3-* packages a package depends on (of alternatives, the one installed)."""
    namen = set()
    for teil in dpkg("-W", "-f=${Depends}", paket).split(","):
        for wahl in teil.split("|"):
            p = anbieter(wahl.strip().split(" ")[0].split(":")[0])
            if p and p.startswith("python3-") and p != "python3-minimal":
                namen.add(p)
                break
    return namen


def ohne_debian(paket):
    """A package without metadata of its own (e.g. a C module): its upstream version."""
    v = dpkg("-W", "-f=${Version}", paket).split(":")[-1].split("-")[0].split("+")[0]
    return re.sub(r"[^0-9.]", "", v).strip(".") or "0"


def metadaten(paket):
    """(name, version) of every distribution a package holds."""
    r = []
    for zeile in dpkg("-L", paket).splitlines():
        p = Path(zeile)
        if p.parent == DIST and p.suffix in (".dist-info", ".egg-info"):
            d = importlib.metadata.Distribution.at(p)
            r.append((d.metadata["Name"], d.version))
    return r


def debian(out, namen):
    pakete = {paket_von(importlib.metadata.distribution(n)._path) for n in namen}
    offen, alle = list(pakete), set()
    while offen:
        p = offen.pop()
        if p in alle:
            continue
        alle.add(p)
        offen.extend(abhaengigkeiten(p) - alle)
    dists = {p: metadaten(p) or [(p[len("python3-"):], ohne_debian(p))] for p in alle}
    for p in sorted(alle):
        dateien = []
        for zeile in dpkg("-L", p).splitlines():
            f = Path(zeile)
            if not f.is_file() or DIST not in f.parents:
                continue
            rel = f.relative_to(DIST)
            if rel.parts[0].endswith((".dist-info", ".egg-info")) or "__pycache__" in rel.parts:
                continue
            dateien.append((str(rel), f.read_bytes()))
        abh = [n for q in abhaengigkeiten(p) for n, _ in dists[q]]
        name, version = dists[p][0]
        print(wheel(out, name, version, dateien, abh))


def fakes(out, wurzel):
    wurzel = Path(wurzel)
    for name, version, modul in (("hyperliquid-python-sdk", "0.21.0", "hyperliquid"),
                                 ("eth-account", "0.13.0", "eth_account"),
                                 ("ccxt", "4.5.92", "ccxt")):
        dateien = []
        for f in sorted((wurzel / modul).rglob("*.py")):
            dateien.append((str(f.relative_to(wurzel)), f.read_bytes()))
        print(wheel(out, name, version, dateien, ["requests"] if modul == "hyperliquid" else []))


if __name__ == "__main__":
    art, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    if art == "debian":
        debian(out, sys.argv[3:])
    else:
        fakes(out, sys.argv[3])
