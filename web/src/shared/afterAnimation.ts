// Runs done once the element's own stylesheet animation has ended, or at once when it has
// none, so the stylesheet alone says how long a motion lasts. Returns the cancel.
export function afterAnimation(element: Element | null, done: () => void): () => void {
  const name = element === null ? "" : getComputedStyle(element).animationName;
  if (element === null || name === "" || name === "none") {
    done();
    return () => undefined;
  }
  const onEnd = (event: Event) => {
    // Animations of what the element holds end on their own.
    if (event.target !== element) return;
    cancel();
    done();
  };
  const cancel = () => {
    element.removeEventListener("animationend", onEnd);
    element.removeEventListener("animationcancel", onEnd);
  };
  element.addEventListener("animationend", onEnd);
  element.addEventListener("animationcancel", onEnd);
  return cancel;
}
