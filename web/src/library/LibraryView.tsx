import { useRef } from "react";
import type { HubSession } from "../session/hubSession";
import { selectedEntry } from "./catalog";
import { Rail } from "./Rail";
import { Stage } from "./Stage";

export interface LibraryViewProps {
  // False for a moment at the page's start: the rail's place stays empty.
  railShown?: boolean;
  reducedMotion: boolean;
  picked: string | null;
  onPick: (name: string) => void;
  session: HubSession;
  onSettings: () => void;
}

// The rail of products with the account panel at its foot, and the stage of the selected one.
// The pick itself lives in the page root, so it survives a visit to another view.
export function LibraryView({ railShown = true, reducedMotion, picked, onPick, session, onSettings }: LibraryViewProps) {
  const stage = useRef<HTMLElement>(null);
  const { entry, group } = selectedEntry(picked);
  return (
    <div className="library">
      {railShown ? (
        <Rail selected={entry} onPick={onPick} stage={stage} reducedMotion={reducedMotion} session={session} onSettings={onSettings} />
      ) : (
        <div className="rail" />
      )}
      <Stage entry={entry} group={group} session={session} stage={stage} reducedMotion={reducedMotion} />
    </div>
  );
}
