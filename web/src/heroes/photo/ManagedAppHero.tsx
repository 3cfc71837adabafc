import { useEffect, useRef } from "react";
import { featuredPhotos } from "./photos";
import { runPhotoHero } from "./runPhotoHero";

// Lumenframe's hero: one canvas over its parent (the stage), a new run whenever the setting
// changes, and none once the canvas is gone.
export function ManagedAppHero({ reducedMotion }: { reducedMotion: boolean }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const container = canvas?.parentElement;
    if (!canvas || !container) return;
    return runPhotoHero(container, canvas, reducedMotion, featuredPhotos);
  }, [reducedMotion]);
  return <canvas ref={ref} className="stage__photo" aria-hidden="true" />;
}
