// The launch-at-log-in switch. The facility's failures never reach the user:
// the box shows what could be read.

export interface AutostartFacility {
  isEnabled(): Promise<boolean>;
  enable(): Promise<unknown>;
  disable(): Promise<unknown>;
}

export async function readAutostart(facility: AutostartFacility): Promise<boolean> {
  try {
    return (await facility.isEnabled()) === true;
  } catch {
    return false;
  }
}

/** Switches to `want` and answers the state to show: the facility's, or `want` when it cannot say. */
export async function switchAutostart(facility: AutostartFacility, want: boolean): Promise<boolean> {
  try {
    await (want ? facility.enable() : facility.disable());
  } catch {
    // asked again below; the box shows what really holds
  }
  try {
    return (await facility.isEnabled()) === true;
  } catch {
    return want;
  }
}
