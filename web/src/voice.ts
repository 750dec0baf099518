// The pet's call, synthesised on the spot: a meow for the cat, a bark for
// anything else. Sound is optional, so every failure stays silent.
import type { Species } from "./domain";

type AudioContextClass = new () => AudioContext;

let ctx: AudioContext | null = null;

function context(): AudioContext | null {
  if (ctx) return ctx;
  const g = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
  const Ctor = g.AudioContext ?? g.webkitAudioContext;
  if (!Ctor) return null;
  // Left null on failure, so the next call tries again.
  ctx = new Ctor();
  return ctx;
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

    if (species === "cat") {
      osc.type = "sawtooth";
      osc.frequency.setValueAtTime(520, t0);
      osc.frequency.linearRampToValueAtTime(820, t0 + 0.18);
      osc.frequency.linearRampToValueAtTime(480, t0 + 0.45);
      gain.gain.setValueAtTime(0, t0);
      gain.gain.linearRampToValueAtTime(0.12, t0 + 0.05);
      gain.gain.linearRampToValueAtTime(0, t0 + 0.5);
      osc.start(t0);
      osc.stop(t0 + 0.52);
    } else {
      osc.type = "square";
      osc.frequency.setValueAtTime(320, t0);
      osc.frequency.exponentialRampToValueAtTime(180, t0 + 0.12);
      gain.gain.setValueAtTime(0.1, t0);
      gain.gain.exponentialRampToValueAtTime(0.001, t0 + 0.14);
      osc.start(t0);
      osc.stop(t0 + 0.15);
    }
  } catch {
    // no audio: the pet is silent
  }
}
