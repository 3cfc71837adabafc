import { useEffect, useState } from "react";
import { appVersion, inShell } from "./shell";

// Placeholder root until the views arrive.
export function HubApp() {
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    if (inShell()) {
      appVersion().then(
        (v) => alive && setVersion(v),
        () => undefined,
      );
    }
    return () => {
      alive = false;
    };
  }, []);

  return (
    <div className="app-shell">
      <main className="page">
        <h1>JORV Hub</h1>
        <p data-testid="hub-status">{version === null ? "Preview outside the hub" : `Version ${version}`}</p>
      </main>
    </div>
  );
}
