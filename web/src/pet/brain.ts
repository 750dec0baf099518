// Placeholder until the pet brain lands.
export class PetBrain {}
