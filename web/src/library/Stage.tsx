import type { CSSProperties, RefObject } from "react";
import { hasProductHero, ProductHero } from "../heroes/ProductHero";
import { ManagedAppActions } from "../managed/ManagedAppActions";
import type { HubSession } from "../session/hubSession";
import { openExternal } from "../shared/openExternal";
import { productStyle, type CatalogEntry, type CatalogGroup } from "./catalog";
import { StatusBadge } from "./StatusBadge";
import { StillTitle } from "./StillTitle";

export interface StageProps {
  entry: CatalogEntry;
  group: CatalogGroup;
  session: HubSession;
  stage: RefObject<HTMLElement | null>;
  reducedMotion: boolean;
}

function StageAction({ entry, session }: { entry: CatalogEntry; session: HubSession }) {
  if (entry.name === "Lumenframe") return <ManagedAppActions session={session} />;
  const { url } = entry;
  if (url !== undefined)
    return (
      <button type="button" className="stage__action" onClick={() => void openExternal(url)}>
        Open {entry.name}
      </button>
    );
  return (
    <p className="stage__note">{entry.status === "Alpha" ? "In alpha. Not available to install yet." : "Not available yet."}</p>
  );
}

export function Stage({ entry, group, session, stage, reducedMotion }: StageProps) {
  return (
    <section
      className="stage"
      aria-labelledby="product-title"
      style={{ "--accent": productStyle(entry.name).accent } as CSSProperties}
      ref={stage}
    >
      <ProductHero name={entry.name} reducedMotion={reducedMotion} />
      <div className="stage__bar">
        <span>{group.title.replace(/s$/, "")}</span>
        <StatusBadge status={entry.status} />
      </div>
      <div className="stage__slot" aria-hidden="true" data-slot="stage-title">
        {!hasProductHero(entry.name) && <StillTitle name={entry.name} />}
      </div>
      <div className="stage__info" key={entry.name}>
        <div className="stage__main">
          <h1 id="product-title" className="visually-hidden">
            {entry.name}
          </h1>
          <p className="stage__tagline">{entry.tagline ?? entry.description}</p>
        </div>
        <div className="stage__side">
          {entry.tagline !== undefined && <p>{entry.description}</p>}
          <StageAction entry={entry} session={session} />
        </div>
      </div>
    </section>
  );
}
