import { useLayoutEffect, useRef } from "react";

// At 100 px, the ink of a capital word in the heavy face is about this tall.
const INK_AT_100 = 72;

// The product's name as one still word, as large as its title slot allows: as wide as the
// slot or eight tenths of its height, whichever is reached first.
export function StillTitle({ name }: { name: string }) {
  const word = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    const element = word.current;
    const slot = element?.parentElement;
    if (!element || !slot) return;
    const fit = () => {
      element.style.fontSize = "100px";
      element.style.letterSpacing = "-2px";
      const advance = element.getBoundingClientRect().width;
      if (advance <= 0) return;
      const size = Math.min((100 * slot.clientWidth) / advance, (100 * slot.clientHeight * 0.8) / INK_AT_100);
      element.style.fontSize = `${Math.max(1, size)}px`;
      element.style.letterSpacing = "-.02em";
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    observer.observe(slot);
    void document.fonts?.ready.then(fit);
    return () => observer.disconnect();
  }, [name]);
  return (
    <span className="stage__word" ref={word}>
      {name.toUpperCase()}
    </span>
  );
}
