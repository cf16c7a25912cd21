"""Test certificates made with the openssl command at test time."""
import os
import subprocess
from dataclasses import dataclass
from pathlib import Path


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


@dataclass
class Zertifikat:
    cert: Path
    key: Path

    def pem(self) -> str:
        return self.cert.read_text()


class TestCA:
    """A root of our own; leaf certificates for 127.0.0.1/localhost under it."""

    def __init__(self, ordner: Path, name="Zelkor Test Root"):
        self.ordner = Path(ordner)
        self.ordner.mkdir(parents=True, exist_ok=True)
        self.cert = self.ordner / "ca.pem"
        self.key = self.ordner / "ca.key"
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", str(self.key), "-out", str(self.cert), "-days", "2", "-subj", f"/CN={name}",
                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
                 cwd=self.ordner)
        self._n = 0

    def blatt(self, namen=("127.0.0.1", "localhost")) -> Zertifikat:
        self._n += 1
        basis = self.ordner / f"blatt{self._n}"
        san = ",".join(("IP:" if n.replace(".", "").isdigit() else "DNS:") + n for n in namen)
        ext = basis.with_suffix(".ext")
        ext.write_text(f"subjectAltName={san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", f"{basis}.key", "-out", f"{basis}.csr", "-subj", f"/CN={namen[0]}", cwd=self.ordner)
        _openssl("x509", "-req", "-in", f"{basis}.csr", "-CA", str(self.cert), "-CAkey", str(self.key),
                 "-CAcreateserial", "-out", f"{basis}.pem", "-days", "2", "-extfile", str(ext), cwd=self.ordner)
        return Zertifikat(Path(f"{basis}.pem"), Path(f"{basis}.key"))


def selbst_signiert(ordner: Path, name="127.0.0.1") -> Zertifikat:
    """A self-signed server certificate, as a bot server has before pinning."""
    ordner = Path(ordner)
    ordner.mkdir(parents=True, exist_ok=True)
    basis = ordner / f"selbst-{os.urandom(4).hex()}"
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", f"{basis}.key", "-out", f"{basis}.pem", "-days", "2", "-subj", f"/CN={name}",
             "-addext", f"subjectAltName=IP:{name}" if name[0].isdigit() else f"subjectAltName=DNS:{name}",
             cwd=ordner)
    return Zertifikat(Path(f"{basis}.pem"), Path(f"{basis}.key"))
