import type { CSSProperties, KeyboardEvent, RefObject } from "react";
import { AccountPanel } from "../account/AccountPanel";
import type { HubSession } from "../session/hubSession";
import { catalogEntries, catalogGroups, productStyle, type CatalogEntry } from "./catalog";
import { catalogElementId } from "./catalogElementId";
import { StatusBadge } from "./StatusBadge";

export interface RailProps {
  selected: CatalogEntry;
  onPick: (name: string) => void;
  stage: RefObject<HTMLElement | null>;
  reducedMotion: boolean;
  session: HubSession;
  onSettings: () => void;
}

const NARROW = "(max-width: 860px)";

function RailRow({ entry, selected, onClick }: { entry: CatalogEntry; selected: boolean; onClick: () => void }) {
  const style = productStyle(entry.name);
  return (
    <button
      type="button"
      className="rail-row"
      id={catalogElementId(entry.name)}
      aria-pressed={selected}
      style={{ "--accent": style.accent } as CSSProperties}
      onClick={onClick}
    >
      {"icon" in style ? (
        "file" in style.icon ? (
          <img className="rail-row__icon" src={style.icon.file} alt="" width={30} height={30} />
        ) : (
          <span className="rail-row__icon" aria-hidden="true" dangerouslySetInnerHTML={{ __html: style.icon.markup }} />
        )
      ) : (
        <span className="rail-row__mono" aria-hidden="true">
          {style.mono}
        </span>
      )}
      <span className="rail-row__name">{entry.name}</span>
      <StatusBadge status={entry.status} compact />
    </button>
  );
}

export function Rail({ selected, onPick, stage, reducedMotion, session, onSettings }: RailProps) {
  const pick = (name: string) => {
    onPick(name);
    // In one column the stage sits above the rail, out of sight once the list is scrolled.
    if (window.matchMedia(NARROW).matches)
      stage.current?.scrollIntoView({ block: "start", behavior: reducedMotion ? "auto" : "smooth" });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const count = catalogEntries.length;
    const at = catalogEntries.indexOf(selected);
    const next = catalogEntries[(at + (event.key === "ArrowDown" ? 1 : count - 1)) % count]!;
    onPick(next.name);
    const row = document.getElementById(catalogElementId(next.name));
    row?.focus({ preventScroll: true });
    row?.scrollIntoView({ block: "nearest" });
  };

  return (
    <aside className="rail" aria-label="Apps and tools">
      <div className="rail__list" onKeyDown={onKeyDown}>
        {catalogGroups.map((group) => (
          <section key={group.id} id={group.id} className="rail__group" aria-labelledby={`${group.id}-title`}>
            <h2 id={`${group.id}-title`} className="rail__heading">
              {group.title}
            </h2>
            {group.entries.map((entry) => (
              <RailRow key={entry.name} entry={entry} selected={entry === selected} onClick={() => pick(entry.name)} />
            ))}
          </section>
        ))}
      </div>
      <div className="rail__account">
        <AccountPanel session={session} onSettings={onSettings} reducedMotion={reducedMotion} />
      </div>
    </aside>
  );
}
