// Line icons that the frame and the search share, drawn in the current text colour.

export function SearchIcon({ size = 17 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 20 20" fill="none" aria-hidden="true">
      <circle cx="8.75" cy="8.75" r="5.75" stroke="currentColor" strokeWidth="1.6" />
      <path d="M13 13l4.25 4.25" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
    </svg>
  );
}

const windowIcon = { width: 16, height: 16, viewBox: "0 0 20 20", fill: "none", "aria-hidden": true } as const;

export const MinimizeIcon = () => (
  <svg {...windowIcon}>
    <path d="M5 10h10" stroke="currentColor" strokeWidth="1.3" />
  </svg>
);

export const MaximizeIcon = () => (
  <svg {...windowIcon}>
    <rect x="5.15" y="5.15" width="9.7" height="9.7" stroke="currentColor" strokeWidth="1.3" />
  </svg>
);

export const RestoreIcon = () => (
  <svg {...windowIcon}>
    <rect x="5.15" y="7.15" width="7.7" height="7.7" stroke="currentColor" strokeWidth="1.3" />
    <path d="M7.65 7.15V5.15h7.2v7.2h-2" stroke="currentColor" strokeWidth="1.3" />
  </svg>
);

export const CloseIcon = () => (
  <svg {...windowIcon}>
    <path d="M5.5 5.5l9 9M14.5 5.5l-9 9" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
  </svg>
);
