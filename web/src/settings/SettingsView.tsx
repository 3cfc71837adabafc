import { useEffect, useState } from "react";
import { appVersion, inShell } from "../shell";
import { AgentAccessSection } from "./AgentAccessSection";
import { AnimatedSwitch, SwitchThumb } from "./AnimatedSwitch";
import type { Transition } from "./spring";

const NO_MOTION: Transition = { duration: 0 };

export function SettingsView({ reducedMotion, onReducedMotion }: { reducedMotion: boolean; onReducedMotion: (on: boolean) => void }) {
  const [version, setVersion] = useState("Local preview");

  // Asked again on every visit: the view is made anew each time.
  useEffect(() => {
    if (!inShell()) return;
    let alive = true;
    appVersion().then(
      (answer) => alive && setVersion(typeof answer === "string" ? answer : "Unknown"),
      () => alive && setVersion("Unknown"),
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="page settings-panel">
      <h1>Settings</h1>
      <section id="settings-appearance" className="settings-section" aria-labelledby="settings-appearance-title">
        <h2 id="settings-appearance-title">Appearance</h2>
        <div className="settings-row">
          <div className="settings-row__label">
            <strong>Reduce motion</strong>
            <span>Stop the product animations and show every change instantly.</span>
          </div>
          <AnimatedSwitch checked={reducedMotion} onCheckedChange={onReducedMotion} label="Reduce motion" className="settings-switch">
            {/* The new setting already applies to the thumb's own move. */}
            <SwitchThumb className="settings-switch__thumb" pressedAnimation={{ width: 21 }} transition={reducedMotion ? NO_MOTION : undefined} />
          </AnimatedSwitch>
        </div>
      </section>
      <AgentAccessSection />
      <section id="settings-about" className="settings-section" aria-labelledby="settings-about-title">
        <h2 id="settings-about-title">About</h2>
        <div className="settings-row">
          <span className="settings-row__text">Application</span>
          <span>JORV Hub</span>
        </div>
        <div className="settings-row">
          <span className="settings-row__text">Version</span>
          <span>{version}</span>
        </div>
      </section>
    </div>
  );
}
