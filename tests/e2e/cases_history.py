"""The break history in the real program: reminders ended by each way home are
counted by way, the settings window's chart says so, and the counts are still
there after the program is quit from the tray and started again with the same
HOME. Pages are only read here; the chart's span switch is clicked."""

from cases_day import day_app, rests_in_settings
from desktop import mouse
from harness import HOLD_SECONDS, check, equal, settings_bytes, ui_text, wait_for
from pages import click, feed, grabbing, pet, press_over

# Today's row of the chart's text alternative (newest first), its caption and the summary line.
CHART = """const t = document.querySelector("#history table");
  const row = t.querySelector("tbody tr");
  return { caption: t.querySelector("caption").textContent, rows: t.querySelectorAll("tbody tr").length,
           day: row.dataset.day, counts: [...row.querySelectorAll("td")].map((td) => Number(td.textContent)),
           today: document.querySelector("#history .hist-today").textContent };"""


def chart(app):
    return app.eval("settings", f"return (() => {{ {CHART} }})()")


def take_a_break(app, xid, way, spot):
    nudges = iter(range(1_000_000))

    def at_work():
        # A hand on the mouse, so the countdown's reminder comes and no idle stretch counts as a rest.
        mouse(spot[0] + next(nudges) % 2, spot[1])
        return grabbing(app, spot)
    wait_for(at_work, timeout=40, what=f"{way}: the reminder to grab the cursor")
    if way == "feed":
        feed(app, xid)
    elif way == "key":
        press_over(app, xid, "hold", HOLD_SECONDS + 0.4)
    else:
        # Hands off: the break's minute is five seconds at this speed.
        wait_for(lambda: pet(app)["state"] == "rest", timeout=20, what="the pet asleep on the cursor")
        mouse(spot[0] + 30, spot[1])
    wait_for(lambda: pet(app)["mode"] == "free", timeout=40, what=f"{way}: the pet back home")


def test_breaks_by_each_way_home_are_in_the_chart_and_still_there_after_a_restart(launch):
    app = day_app(launch, "history", settings_bytes(dismiss="any", intervalMin=2))
    _, xid = app.windows()["pet"]
    equal(app.launch().wait(15), 0, "second launch exit status")
    app.wait_page("settings")
    first = chart(app)
    equal((first["rows"], first["counts"][0]), (7, 0), "an empty week before any break")

    spot = (420, 330)
    mouse(*spot)
    for way in ("feed", "key", "away"):
        take_a_break(app, xid, way, spot)

    def counted():
        c = chart(app)
        # breaks, kibble, hold, away, snoozed, work minutes
        return c if c["counts"][1:3] == [1, 1] and c["counts"][3] >= 1 else None
    # The window is open all along: the chart follows the overlay's writes by itself.
    seen = wait_for(counted, timeout=12, what=lambda: f"the chart to count each way home; it says {chart(app)}")
    breaks, kibble, hold, away, snoozed = seen["counts"][:5]
    equal(breaks, kibble + hold + away, "breaks are the sum of the ways home")
    equal(snoozed, 0, "nothing snoozed")
    check(ui_text("history.today", count=breaks) == seen["today"], f"today's count in the summary: {seen['today']}")
    # A still user sleeps through the next reminders too (each one more "away"), and the rest count
    # is read every five seconds: the two agree once both have caught up.
    wait_for(lambda: str(chart(app)["counts"][0]) == rests_in_settings(app), timeout=15,
             what=lambda: f"the chart's count to be the day's rest count: {chart(app)} and {rests_in_settings(app)}")

    # A person quits from the tray and starts the program again.
    app.click_menu(ui_text("action.quit"))
    equal(app.proc.wait(15), 0, "exit status after quitting")
    app.start()
    app.sni()
    equal(app.launch().wait(15), 0, "second launch after the restart")
    app.wait_page("settings")
    again = wait_for(lambda: (lambda c: c if c["counts"][0] >= breaks else None)(chart(app)), timeout=10,
                     what=lambda: f"the counts back after the restart; the chart says {chart(app)}")
    equal((again["day"], again["counts"][1:3], again["counts"][4]), (seen["day"], [1, 1], 0), "the same day and counts")
    check(again["counts"][3] >= away, f"the naps are all still there: {again} after {seen}")
    check(int(rests_in_settings(app)) >= breaks, "the rest count after the restart")

    # The month: a real click on the switch.
    click(app, "#history [data-span='30']")
    month = wait_for(lambda: (lambda c: c if c["rows"] == 30 else None)(chart(app)), timeout=5, what="30 days")
    equal(month["caption"], ui_text("history.caption", days=30), "the month's caption")
    check(app.proc.poll() is None, "still running")
