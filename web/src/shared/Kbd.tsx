import type { ReactNode } from "react";

export function Kbd({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <kbd className={className ? `kbd ${className}` : "kbd"} data-slot="kbd">
      {children}
    </kbd>
  );
}
