import { useEffect, useRef } from "react";

// Holds the search dialog's place until it arrives: a modal layer that closes on Escape
// or a click on the scrim.
export function SearchDialog({ onClose }: { onClose: () => void; onSelect: (name: string) => void }) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => panel.current?.focus(), []);
  return (
    <div className="search-layer" onKeyDown={(event) => event.key === "Escape" && onClose()}>
      <div className="search-layer__scrim" onClick={onClose} />
      <div className="search-layer__panel" role="dialog" aria-modal="true" aria-label="Search apps and tools" tabIndex={-1} ref={panel} />
    </div>
  );
}
