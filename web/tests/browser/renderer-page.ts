// Entry of the renderer's test and benchmark page: the pet modules on window.
import { PetBrain } from "../../src/pet/brain";
import { drawPet } from "../../src/pet/renderer";
import { DisplayListRecorder } from "../../src/pet/recorder";
import { SPECIES } from "../../src/pet/species";

(window as unknown as { pet: unknown }).pet = { PetBrain, drawPet, DisplayListRecorder, SPECIES };
