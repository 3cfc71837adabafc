import { useEffect, useRef, useState, type MouseEvent } from "react";
import { Kbd } from "../shared/Kbd";
import { CloseIcon } from "../shared/icons";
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

  // Escape and the focus trap hold wherever the focus is while the dialog is open, also when
  // it has somehow left the panel: Tab then enters the panel again.
  useEffect(() => {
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
      const inside = stops.includes(document.activeElement as HTMLElement);
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, [onClose]);

  // A press on the panel's own text keeps the focus where it was instead of dropping it to
  // the page behind the scrim.
  const keepFocus = (event: MouseEvent) => {
    if (event.target instanceof Element && event.target.closest("input, button, [tabindex]") === null) event.preventDefault();
  };

  return (
    <div className="search-layer">
      <div className="search-layer__scrim" onClick={onClose} />
      <div className="search-panel" role="dialog" aria-modal="true" aria-label="Search apps and tools" ref={panel} onMouseDown={keepFocus}>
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
