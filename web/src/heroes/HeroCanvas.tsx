import { useEffect, useRef } from "react";

// Runs a hero on the canvas, sized to the container, until the returned stop() is called.
export type HeroRun = (container: HTMLElement, canvas: HTMLCanvasElement, reducedMotion: boolean) => () => void;

// One canvas over its parent (the stage), running the hero; a new run whenever the hero or
// the setting changes, and none once the canvas is gone.
export function HeroCanvas({ run, reducedMotion }: { run: HeroRun; reducedMotion: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const container = canvas?.parentElement;
    if (!canvas || !container) return;
    return run(container, canvas, reducedMotion);
  }, [run, reducedMotion]);
  return <canvas ref={ref} className="stage__photo" aria-hidden="true" />;
}
