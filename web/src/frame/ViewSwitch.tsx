import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { afterAnimation } from "../shared/afterAnimation";
import type { ViewId } from "./views";

// The main area, keyed by the view shown. With motion, the old view fades out before the
// new one fades in; without, the new one replaces it at once. The first view does not enter.
// onEntered hears of each view once it is in place, the first one included.
export function ViewSwitch({
  view,
  motionOff,
  render,
  onEntered,
}: {
  view: ViewId;
  motionOff: boolean;
  render: (view: ViewId) => ReactNode;
  onEntered?: (view: ViewId) => void;
}) {
  const [shown, setShown] = useState(view);
  const [entering, setEntering] = useState(false);
  const main = useRef<HTMLElement>(null);
  const current = motionOff ? view : shown;
  const leaving = current !== view;

  useLayoutEffect(() => {
    if (motionOff) {
      setShown(view);
      setEntering(false);
      return;
    }
    if (!leaving) return;
    return afterAnimation(main.current, () => {
      setShown(view);
      setEntering(true);
    });
  }, [view, leaving, motionOff]);

  useEffect(() => {
    if (!leaving) onEntered?.(current);
  }, [current, leaving, onEntered]);

  const phase = leaving ? " view--leave" : entering && !motionOff ? " view--enter" : "";
  return (
    <main key={current} ref={main} className={"app-main" + phase}>
      {render(current)}
    </main>
  );
}
