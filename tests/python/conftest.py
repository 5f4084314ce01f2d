"""The module's tests run against the built program, named by
PLURIMET_PROGRAM (set by the build's test)."""
import os

import pytest


@pytest.fixture(scope="session")
def program():
    path = os.environ.get("PLURIMET_PROGRAM")
    if not path or not os.access(path, os.X_OK):
        pytest.fail("PLURIMET_PROGRAM must name the built plurimet program")
    return path
