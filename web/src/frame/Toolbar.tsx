import { BrandButton } from "./BrandButton";
import { dragRegion } from "./dragRegion";
import { SearchIcon } from "../shared/icons";
import { Kbd } from "../shared/Kbd";
import { SectionTabs } from "./SectionTabs";
import { VIEWS, type ViewId } from "./views";
import { WindowControls } from "./WindowControls";

export interface ToolbarProps {
  view: ViewId;
  onView: (view: ViewId) => void;
  onSearch: () => void;
  reducedMotion: boolean;
  nativeWindowsChrome: boolean;
}

const labels = VIEWS.map((v) => v.label);

export function Toolbar({ view, onView, onSearch, reducedMotion, nativeWindowsChrome }: ToolbarProps) {
  return (
    <header className="toolbar" {...dragRegion}>
      <BrandButton onClick={() => onView("library")} />
      <span className="toolbar__divider" aria-hidden="true" />
      <SectionTabs
        items={labels}
        value={VIEWS.findIndex((v) => v.id === view)}
        onChange={(index) => onView(VIEWS[index]?.id ?? "library")}
        reducedMotion={reducedMotion}
      />
      <span className="toolbar__spacer" {...dragRegion} />
      <button type="button" className="toolbar__search" aria-label="Search apps and tools" onClick={onSearch}>
        <SearchIcon />
        <span className="toolbar__search-text">Search</span>
        <Kbd>Ctrl K</Kbd>
      </button>
      {nativeWindowsChrome && <WindowControls />}
    </header>
  );
}
