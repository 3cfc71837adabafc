import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Kbd } from "../frame/Kbd";
import { CloseIcon } from "../frame/icons";
import { catalogSearchItems, SEARCH_LABELS } from "./searchItems";
import { SearchList } from "./SearchList";

export interface SearchDialogProps {
  onClose: () => void;
  onSelect: (name: string) => void;
}

// The modal search over the catalog. It keeps the focus inside while open and gives it back
// to where it was when it closes.
export function SearchDialog({ onClose, onSelect }: SearchDialogProps) {
  // Read while rendering, before the search input takes the focus.
  const [returnTo] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));
  const panel = useRef<HTMLDivElement>(null);

  useEffect(() => () => returnTo?.focus(), [returnTo]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      onClose();
      return;
    }
    if (event.key !== "Tab" || !panel.current) return;
    const stops = [...panel.current.querySelectorAll<HTMLElement>("input, button")];
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (!first || !last) return;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="search-layer" onKeyDown={onKeyDown}>
      <div className="search-layer__scrim" onClick={onClose} />
      <div className="search-panel" role="dialog" aria-modal="true" aria-label="Search apps and tools" ref={panel}>
        <div className="search-panel__head">
          <span>SEARCH CATALOG</span>
          <button type="button" className="search-panel__close" aria-label="Close search" onClick={onClose}>
            <CloseIcon />
          </button>
        </div>
        <SearchList items={catalogSearchItems} labels={SEARCH_LABELS} onSelect={onSelect} autoFocus />
        <div className="search-panel__foot">
          <span>Product links will be added later.</span>
          <Kbd>Esc</Kbd>
        </div>
      </div>
    </div>
  );
}
