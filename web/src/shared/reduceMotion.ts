// The user's Reduce motion setting, kept in the web view's storage. Storage may be refused
// (a locked-down profile); the page then still runs, with the setting off.
export const REDUCE_MOTION_KEY = "jorv-reduce-motion";

export function readReduceMotion(): boolean {
  try {
    return window.localStorage.getItem(REDUCE_MOTION_KEY) === "true";
  } catch {
    return false;
  }
}

export function applyReduceMotion(on: boolean): void {
  document.documentElement.classList.toggle("reduce-motion", on);
  try {
    window.localStorage.setItem(REDUCE_MOTION_KEY, on ? "true" : "false");
  } catch {
    // The setting then lasts only as long as the page.
  }
}

// The system's reduced-motion preference, as it was when the page started.
export function systemPrefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion)").matches;
}
