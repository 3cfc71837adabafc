import { useEffect, useState } from "react";
import { closeWindow, isWindowMaximized, minimizeWindow, onWindowResized, toggleMaximizeWindow } from "../shell";
import { noDragRegion } from "./dragRegion";
import { CloseIcon, MaximizeIcon, MinimizeIcon, RestoreIcon } from "../shared/icons";

const quietly = (call: () => Promise<unknown>) => () => void call().catch(() => undefined);

// The title bar buttons of the frameless window on Windows.
export function WindowControls() {
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let alive = true;
    let unlisten: (() => void) | null = null;
    const ask = () =>
      isWindowMaximized().then(
        (answer) => alive && setMaximized(answer === true),
        () => undefined,
      );
    void ask();
    onWindowResized(ask).then(
      (release) => (alive ? (unlisten = release) : release()),
      () => undefined,
    );
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

  return (
    <div className="window-controls" {...noDragRegion}>
      <button type="button" aria-label="Minimize" onClick={quietly(minimizeWindow)}>
        <MinimizeIcon />
      </button>
      <button type="button" aria-label={maximized ? "Restore" : "Maximize"} onClick={quietly(toggleMaximizeWindow)}>
        {maximized ? <RestoreIcon /> : <MaximizeIcon />}
      </button>
      <button type="button" className="window-controls__close" aria-label="Close window" onClick={quietly(closeWindow)}>
        <CloseIcon />
      </button>
    </div>
  );
}
