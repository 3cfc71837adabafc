import { useEffect, useRef, useState } from "react";
import { CloseIcon, SearchIcon } from "../shared/icons";
import { GlideMenu } from "./GlideMenu";
import { SEARCH_LABELS, searchResults, type SearchItem, type SearchLabels } from "./searchItems";

export interface SearchListProps {
  items: readonly SearchItem[];
  labels?: SearchLabels;
  onSelect: (name: string) => void;
  autoFocus?: boolean;
}

export function SearchList({ items, labels = SEARCH_LABELS, onSelect, autoFocus = false }: SearchListProps) {
  const [query, setQuery] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const results = searchResults(items, query);

  useEffect(() => {
    if (autoFocus) input.current?.focus();
  }, [autoFocus]);

  return (
    <div className="search-list">
      <div className="search-list__field">
        <SearchIcon />
        <input
          ref={input}
          className="search-list__input"
          type="text"
          value={query}
          placeholder={labels.placeholder}
          aria-label={labels.ariaLabel}
          autoComplete="off"
          spellCheck={false}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            const first = results[0];
            if (event.key === "Enter" && first !== undefined) {
              event.preventDefault();
              onSelect(first.name);
            }
          }}
        />
        {query !== "" && (
          <button
            type="button"
            className="search-list__clear"
            aria-label="Clear search"
            onClick={() => {
              setQuery("");
              input.current?.focus();
            }}
          >
            <CloseIcon />
          </button>
        )}
      </div>
      {results.length > 0 ? (
        <GlideMenu className="search-list__results">
          {results.map((item) => (
            <button key={item.name} type="button" className="search-list__row" data-menu-row onClick={() => onSelect(item.name)}>
              <span className="search-list__text">
                <span className="search-list__name">{item.name}</span>
                <span className="search-list__detail">{item.detail}</span>
              </span>
              <span className="search-list__status">{item.status.toUpperCase()}</span>
            </button>
          ))}
        </GlideMenu>
      ) : (
        <div className="search-list__empty">
          <span className="search-list__empty-icon">
            <SearchIcon />
          </span>
          <strong>{labels.emptyTitle}</strong>
          <span>{labels.emptyHint}</span>
        </div>
      )}
    </div>
  );
}
