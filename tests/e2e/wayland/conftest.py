"""Fixtures of the Wayland cases. A headless compositor with its probe window
takes seconds to start, so the cases of a module share one, named for what it
is; each case still starts and stops its own program."""

import pytest

from desktops import GnomeShell, Mutter, Sway
from kwin import KWin


def _running(kind):
    d = kind()
    yield d
    d.stop()


@pytest.fixture(scope="module", params=[Sway, Mutter], ids=["sway", "mutter"])
def desktop(request):
    """sway (layer-shell) or mutter (no layer-shell), shared by the module's cases on it."""
    yield from _running(request.param)


@pytest.fixture(scope="module")
def gnome():
    """GNOME Shell with the companion extension, shared by the module's cases."""
    yield from _running(GnomeShell)


@pytest.fixture(scope="module")
def kwin():
    """KWin (KDE Plasma's compositor), shared by the module's cases."""
    yield from _running(KWin)
