// Placeholder until the phone page lands.
export const DUE_KEY = "nappity.mobile.due";
