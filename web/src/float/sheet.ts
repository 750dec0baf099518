// What the floating reminder sheet offers for the dismiss setting.
import { dismissAllows } from "../shell/bridge";

export interface FloatSheetView {
  bag: boolean;
  hold: boolean;
  later: boolean;
}

export function floatSheetView(dismiss: string, canSnooze: boolean): FloatSheetView {
  const feed = dismissAllows(dismiss, "feed");
  return {
    bag: feed,
    // The floating page cannot see the user leave, so a setting of "away"
    // alone still needs a way out: the hold button stands in for it.
    hold: !feed || dismissAllows(dismiss, "key"),
    later: canSnooze,
  };
}
