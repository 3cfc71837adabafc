import type { HubSession } from "../session/hubSession";

export interface LibraryViewProps {
  reducedMotion: boolean;
  picked: string | null;
  onPick: (name: string) => void;
  session: HubSession;
  onSettings: () => void;
}

// Holds the Library's place until its rail and stage arrive: it fills the main area and
// states what the session knows, so the session can be followed from outside.
export function LibraryView({ session }: LibraryViewProps) {
  return (
    <section
      className="view-placeholder"
      aria-label="Library"
      data-linked={String(session.connection?.linked === true)}
      data-installed={session.installed ?? ""}
      data-checking={String(session.checking)}
    >
      {session.error !== "" && (
        <p className="view-placeholder__error" role="status">
          {session.error}
        </p>
      )}
    </section>
  );
}
