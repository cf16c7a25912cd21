"""pytest's temporary folders (tmp_path and friends) in a folder of the run's
own, removed when the run ends: pytest itself keeps the last three runs'
folders under $TMPDIR. Conftests import the two hooks. A run given
--basetemp keeps its folder."""
import shutil
import tempfile

import pytest


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    if config.option.basetemp is None:
        config.option.basetemp = config._zelkor_wegwerf = tempfile.mkdtemp(prefix="zelkor-pytest-")


def pytest_unconfigure(config):
    ordner = getattr(config, "_zelkor_wegwerf", None)
    if ordner:
        shutil.rmtree(ordner, ignore_errors=True)
        del config._zelkor_wegwerf
