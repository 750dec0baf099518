"""Fixtures of the end-to-end cases. run.sh provides the X session and the
session bus (session.sh); every case gets a panel on that bus and starts its
own programs, each with a throwaway HOME, all stopped when the case ends."""

import re

import pytest

from harness import VALID_FILE, App, watcher


@pytest.fixture(autouse=True)
def panel():
    """A StatusNotifierWatcher on the bus, as most desktops have; a case that takes it away
    gets it back afterwards."""
    if not watcher.running:
        watcher.start()
    yield watcher
    if not watcher.running:
        watcher.start()


@pytest.fixture
def launch(request):
    """Makes programs (not yet started) for this case: launch(name, settings_bytes, **App options).
    Every one is stopped when the case ends; on failure their logs join the report."""
    made = []
    request.node.programs = made

    def make(name=None, settings_bytes=None, **kw):
        app = App(name or re.sub(r"\W+", "-", request.node.name.removeprefix("test_")), settings_bytes, **kw)
        made.append(app)
        return app
    yield make
    for app in made:
        app.stop()


@pytest.fixture
def app(launch):
    """The program started as on an ordinary day (a valid settings file), its tray registered,
    the overlay page recording the events it hears."""
    started = launch(settings_bytes=VALID_FILE).start()
    started.sni()
    started.record_events("pet")
    return started


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for program in getattr(item, "programs", []):
            try:
                report.sections.append((f"program log {program.dir}", program.log()))
            except OSError:
                pass
