import { useEffect, useRef } from "react";
import { runWordScene } from "./engine";
import type { WordScene } from "./types";

// One canvas over its parent (the stage), running the scene; a new run whenever the scene
// or the setting changes, and none once the canvas is gone.
export function WordSceneCanvas({ scene, reducedMotion }: { scene: WordScene; reducedMotion: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const container = canvas?.parentElement;
    if (!canvas || !container) return;
    return runWordScene(container, canvas, scene, reducedMotion);
  }, [scene, reducedMotion]);
  return <canvas ref={ref} className="stage__photo" aria-hidden="true" />;
}
