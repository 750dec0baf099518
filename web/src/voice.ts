// Placeholder until the pet voice lands.
export function playCall(_species: string): void {}
