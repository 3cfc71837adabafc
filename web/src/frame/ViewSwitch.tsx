import { useEffect, useState, type ReactNode } from "react";
import type { ViewId } from "./views";

export const LEAVE_MS = 140;

// The main area, keyed by the view shown. With motion, the old view fades out before the
// new one fades in; without, the new one replaces it at once. The first view does not enter.
export function ViewSwitch({ view, motionOff, render }: { view: ViewId; motionOff: boolean; render: (view: ViewId) => ReactNode }) {
  const [shown, setShown] = useState(view);
  const [entering, setEntering] = useState(false);

  useEffect(() => {
    if (view === shown) return;
    if (motionOff) {
      setShown(view);
      setEntering(false);
      return;
    }
    const timer = setTimeout(() => {
      setShown(view);
      setEntering(true);
    }, LEAVE_MS);
    return () => clearTimeout(timer);
  }, [view, shown, motionOff]);

  const current = motionOff ? view : shown;
  const phase = current !== view ? " view--leave" : entering && !motionOff ? " view--enter" : "";
  return (
    <main key={current} className={"app-main" + phase}>
      {render(current)}
    </main>
  );
}
