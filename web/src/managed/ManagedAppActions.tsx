import type { HubSession } from "../session/hubSession";

// Holds the place of Lumenframe's action block on its stage until the block arrives, and
// states what the session knows of the installed app, so it can be followed from outside.
export function ManagedAppActions({ session }: { session: HubSession }) {
  return (
    <div
      className="stage__native"
      data-installed={session.installed ?? ""}
      data-checking={String(session.checking)}
    />
  );
}
