// The settings page: wires the form to the settings record. Every change is
// saved at once; there is no save button.
import "./settings.css";
import {
  defaultSettings,
  emitTrayAction,
  inShell,
  loadSettings,
  onSettingsChanged,
  readSystemStatus,
  restsToday,
  saveSettings,
  type Settings,
} from "../shell/bridge";
import * as autostartFacility from "../shell/autostart";
import { invoke } from "../shell/core";
import { isFloating, nativeHost, setFloating } from "../android/host";
import { dismissHint, formRules, pageForm } from "../settings/form";
import {
  intervalChange,
  nameChange,
  segmentChange,
  segmentText,
  sliderPosition,
  withChange,
  type Change,
} from "../settings/record";
import { fitEdit } from "../settings/name";
import { SavedNote } from "../settings/saved-note";
import { SaveErrors } from "../settings/save-error";
import { readTrayStatus, trayStandView } from "../settings/tray-stand";
import { listen } from "../shell/event";
import { readAutostart, switchAutostart } from "../settings/autostart";
import { fillPage, useBrowserLanguage } from "../i18n/i18n";
import { HistoryChart } from "../history/chart";
import { HISTORY_KEY, dayKey } from "../history/store";

// Texts first, so nothing below reads or shows a text of the wrong language.
useBrowserLanguage();
fillPage();

const REST_POLL_MS = 5000;
const FLOAT_RECHECK_MS = 300;
const COMPANION_CHECK_MS = 2000;

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

const form = pageForm(inShell, navigator.userAgent, location.search);
const rules = formRules(form, inShell);

const segments = [...document.querySelectorAll<HTMLElement>("[data-key]:not(input)")];
const checkboxes = [...document.querySelectorAll<HTMLInputElement>("input[type=checkbox][data-key]")];
const nameField = byId<HTMLInputElement>("name");
const slider = byId<HTMLInputElement>("interval");
const ivTxt = byId("ivTxt");
const hint = byId("dismissHint");
const rests = byId("rests");
const autostartBox = byId<HTMLInputElement>("autostart");
const note = new SavedNote((text) => (byId("saved").textContent = text));
const saveErrors = new SaveErrors(document);

let shown: Settings = { ...defaultSettings };
// Until a record has come from the store, a change has nothing whole to be
// laid over: saving the defaults with it would overwrite the user's settings.
let loaded = false;
// Saves run one after another, each over the answer of the one before, so a
// quick second change cannot send a record that lacks the first.
let queue: Promise<void> = Promise.resolve();

const breakChart = new HistoryChart(byId("history"));
let historyShown = "";

/** Draws the history again when its record or the day has changed since it was last drawn. */
function showHistory(force = false): void {
  let raw: string | null = null;
  try {
    raw = localStorage.getItem(HISTORY_KEY);
  } catch {
    // refused storage: an empty history
  }
  const seen = `${dayKey(new Date())}\n${raw}`;
  if (!force && seen === historyShown) return;
  historyShown = seen;
  breakChart.render();
}

function showRests(): void {
  rests.textContent = String(restsToday());
  showHistory();
}

function render(): void {
  for (const seg of segments) {
    const current = segmentText(shown, seg.dataset.key ?? "");
    for (const b of seg.querySelectorAll<HTMLElement>("[data-v]")) {
      b.setAttribute("aria-pressed", String(b.dataset.v === current));
    }
  }
  for (const box of checkboxes) box.checked = shown[box.dataset.key as keyof Settings] === true;
  if (document.activeElement !== nameField) nameField.value = shown.name;
  slider.value = String(sliderPosition(shown.intervalMin));
  ivTxt.textContent = String(shown.intervalMin);
  hint.textContent = dismissHint(shown.dismiss, form);
  showRests();
}

function accept(record: Settings): void {
  shown = record;
  loaded = true;
}

async function ensureLoaded(): Promise<void> {
  if (!loaded) accept(await loadSettings());
}

/**
 * Saves the change that `make` computes from the record shown when its turn
 * comes. When the shell cannot store it, `control` goes back to the record in
 * force and the shell's reason shows beside it.
 */
function change(control: Element, make: (shown: Settings) => Change | null): Promise<void> {
  queue = queue.then(async () => {
    try {
      await ensureLoaded();
      const c = make(shown);
      if (!c) return;
      accept(await saveSettings(withChange(shown, c)));
    } catch (error) {
      if (loaded) saveErrors.show(control, error);
      render();
      return;
    }
    saveErrors.clear();
    render();
    note.saved();
  });
  return queue;
}

function applyForm(): void {
  if (rules.bodyClass) document.body.classList.add(rules.bodyClass);
  byId("back").hidden = !rules.showBack;
  byId("soundTitle").textContent = rules.soundTitle;
  byId("awayBtn").textContent = rules.awayLabel;
}

function wireControls(): void {
  for (const seg of segments) {
    seg.addEventListener("click", (e) => {
      const button = (e.target as Element | null)?.closest<HTMLElement>("[data-v]");
      if (!button || !seg.contains(button)) return;
      const key = seg.dataset.key ?? "";
      const value = button.dataset.v ?? "";
      void change(seg, (s) => segmentChange(s, key, value, seg.hasAttribute("data-num")));
    });
  }
  for (const box of checkboxes) {
    box.addEventListener("change", () => {
      const on = box.checked;
      void change(box, () => ({ [box.dataset.key as string]: on }) as Change);
    });
  }

  nameField.addEventListener("change", () => {
    const text = nameField.value;
    void change(nameField, (s) => nameChange(s, text));
  });
  // No maxlength: it counts UTF-16 units, so an emoji would take two or more of the eight.
  let fieldBefore = nameField.value;
  const fitField = () => {
    const caret = nameField.selectionEnd ?? nameField.value.length;
    const fit = fitEdit(fieldBefore, nameField.value, caret);
    if (fit.value !== nameField.value) {
      nameField.value = fit.value;
      nameField.setSelectionRange(fit.caret, fit.caret);
    }
    fieldBefore = fit.value;
  };
  nameField.addEventListener("focus", () => (fieldBefore = nameField.value));
  nameField.addEventListener("input", (e) => {
    // What an input method is still composing is not the user's text yet.
    if (!(e as InputEvent).isComposing) fitField();
  });
  nameField.addEventListener("compositionend", fitField);
  nameField.addEventListener("keydown", (e) => {
    // Enter while an input method is composing picks a candidate, not the name.
    if (e.key === "Enter" && !e.isComposing) nameField.blur();
  });
  nameField.addEventListener("blur", () => {
    // An unchanged field fires no change; still show the name in force.
    void queue.then(() => {
      if (document.activeElement !== nameField && loaded) nameField.value = shown.name;
    });
  });

  slider.addEventListener("input", () => (ivTxt.textContent = slider.value));
  slider.addEventListener("change", () => {
    const value = slider.value;
    void change(slider, () => intervalChange(value));
  });
  for (const chip of document.querySelectorAll<HTMLElement>("[data-iv]")) {
    chip.addEventListener("click", () => {
      const minutes = chip.dataset.iv ?? "";
      void change(chip, () => intervalChange(minutes));
    });
  }

  byId("now").addEventListener("click", () => {
    if ("go" in rules.now) location.href = rules.now.go;
    else emitTrayAction(rules.now.trayAction);
  });
  byId("quit").addEventListener("click", () => {
    if (rules.quitWorks) invoke("quit_app").catch(() => {});
  });
}

function setUpFloating(): void {
  if (!nativeHost()) return;
  const section = byId("floatSection");
  const buttons = [...byId("floatSeg").querySelectorAll<HTMLElement>("[data-f]")];
  const refresh = () => {
    const on = isFloating() ? "1" : "0";
    for (const b of buttons) b.setAttribute("aria-pressed", String(b.dataset.f === on));
  };
  section.hidden = false;
  for (const b of buttons) {
    b.addEventListener("click", () => {
      setFloating(b.dataset.f === "1");
      setTimeout(refresh, FLOAT_RECHECK_MS);
    });
  }
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") refresh();
  });
  refresh();
}

function setUpTrayStand(): void {
  if (!inShell) return;
  const section = byId("trayStand");
  const line = byId("nextBreak");
  const pause = byId("pause");
  listen("tray-status", (payload) => {
    const status = readTrayStatus(payload);
    if (!status) return;
    const view = trayStandView(status);
    section.hidden = view.line === null;
    if (view.line === null) return;
    line.textContent = view.line;
    pause.textContent = view.pauseLabel;
    pause.setAttribute("aria-pressed", String(view.paused));
  });
  pause.addEventListener("click", () => emitTrayAction("toggle-pause"));
}

// On GNOME's Wayland, until its companion extension answers, say how to turn
// it on; asked again while the window shows it, so it goes once the user has.
function setUpCompanionNote(): void {
  if (!inShell) return;
  const note = byId("companionNote");
  const check = (): void => {
    readSystemStatus()
      .then((s) => {
        note.hidden = s.gnomeCompanion !== false;
        if (s.gnomeCompanion === false) setTimeout(check, COMPANION_CHECK_MS);
      })
      .catch(() => {});
  };
  check();
}

function setUpAutostart(): void {
  if (!rules.autostartUsable) {
    autostartBox.disabled = true;
    return;
  }
  let turn: Promise<void> = readAutostart(autostartFacility).then((on) => {
    autostartBox.checked = on;
  });
  autostartBox.addEventListener("change", () => {
    const want = autostartBox.checked;
    turn = turn.then(async () => {
      autostartBox.checked = await switchAutostart(autostartFacility, want);
    });
  });
}

/** What start-up has to tell about the settings file (the shell says it once). */
function showNotice(): void {
  if (!inShell) return;
  invoke<string | null>("settings_notice")
    .then((text) => {
      if (!text) return;
      const notice = byId("notice");
      notice.textContent = text;
      notice.hidden = false;
    })
    .catch(() => {});
}

applyForm();
wireControls();
setUpFloating();
showNotice();
setUpTrayStand();
setUpCompanionNote();

queue = queue.then(async () => {
  try {
    await ensureLoaded();
  } catch {
    // the form shows the defaults; the first change asks the store again
  }
  render();
});
onSettingsChanged((record) => {
  accept(record);
  render();
});
window.addEventListener("focus", render);
// A break taken while this page is open: the overlay's write reaches here as a storage event.
window.addEventListener("storage", (e) => {
  if (e.key === HISTORY_KEY || e.key === null) showHistory();
});
window.addEventListener("resize", () => showHistory(true));
setInterval(showRests, REST_POLL_MS);
setUpAutostart();

(globalThis as Record<string, unknown>).nappity = { form, settings: () => ({ ...shown }) };
