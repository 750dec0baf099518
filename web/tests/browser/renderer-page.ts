// Entry of the renderer's test and benchmark page: the pet modules on window.
import { PetBrain } from "../../src/pet/brain";
import { drawPet, sheetImage } from "../../src/pet/renderer";
import { DisplayListRecorder } from "../../src/pet/recorder";
import { SPECIES } from "../../src/pet/species";

/** Resolves once the renderer's own images of both sheets have loaded, so its sheet path is the one taken. */
async function sheetsReady(timeoutMs = 10_000): Promise<void> {
  const srcs = [SPECIES.cat.sprites.src, SPECIES.dog.sprites.src];
  const end = performance.now() + timeoutMs;
  while (!srcs.every((s) => sheetImage(s))) {
    if (performance.now() > end) throw new Error(`the renderer's sheets did not load in ${timeoutMs} ms: ${srcs.filter((s) => !sheetImage(s)).join(", ")} missing`);
    await new Promise((ok) => requestAnimationFrame(ok));
  }
}

(window as unknown as { pet: unknown }).pet = { PetBrain, drawPet, DisplayListRecorder, SPECIES, sheetsReady };
