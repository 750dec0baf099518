// The pet's call, synthesised on the spot from the sound its species
// describes. Sound is optional, so every failure stays silent.
import type { Species } from "./domain";
import { callSound, type Ramp } from "./pet/species";

type AudioContextClass = new () => AudioContext;

let ctx: AudioContext | null = null;
// Calls still sounding. A running context keeps the audio back end pumping
// silence, a thousand wakeups a second for as long as the page lives, so it
// is suspended whenever the last call has ended.
let sounding = 0;

function context(): AudioContext | null {
  if (ctx) return ctx;
  const g = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  const Ctor = g.AudioContext ?? g.webkitAudioContext;
  if (!Ctor) return null;
  // Left null on failure, so the next call tries again.
  ctx = new Ctor();
  return ctx;
}

function ramp(param: AudioParam, [kind, value, at]: Ramp, t0: number): void {
  if (kind === "linear") param.linearRampToValueAtTime(value, t0 + at);
  else param.exponentialRampToValueAtTime(value, t0 + at);
}

export function playCall(species: Species): void {
  try {
    const ac = context();
    if (!ac) return;
    // A context made before the page had a user gesture starts suspended and
    // stays so until asked again.
    if (ac.state === "suspended") ac.resume().catch(() => {});
    const t0 = ac.currentTime;
    const osc = ac.createOscillator();
    const gain = ac.createGain();
    const filter = ac.createBiquadFilter();
    filter.type = "lowpass";
    filter.frequency.value = 1800;
    osc.connect(filter);
    filter.connect(gain);
    gain.connect(ac.destination);

    const v = callSound(species);
    osc.type = v.wave;
    osc.frequency.setValueAtTime(v.pitch, t0);
    for (const r of v.pitchRamps) ramp(osc.frequency, r, t0);
    gain.gain.setValueAtTime(v.gain, t0);
    for (const r of v.gainRamps) ramp(gain.gain, r, t0);
    sounding++;
    osc.onended = () => {
      sounding = Math.max(0, sounding - 1);
      if (sounding === 0 && ac.state === "running") ac.suspend().catch(() => {});
    };
    osc.start(t0);
    osc.stop(t0 + v.length);
  } catch {
    // no audio: the pet is silent
  }
}
