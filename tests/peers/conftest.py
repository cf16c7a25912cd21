import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

from zertifikate import TestCA  # noqa: E402


@pytest.fixture(scope="session")
def test_ca(tmp_path_factory):
    return TestCA(tmp_path_factory.mktemp("ca"))
