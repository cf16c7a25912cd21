import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from zertifikate import TestCA  # noqa: E402
from wegwerf import pytest_configure, pytest_unconfigure  # noqa: E402,F401


@pytest.fixture(scope="session")
def test_ca(tmp_path_factory):
    return TestCA(tmp_path_factory.mktemp("ca"))
