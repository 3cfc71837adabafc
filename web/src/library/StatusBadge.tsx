import type { ProductStatus } from "./catalog";

export function StatusBadge({ status, compact = false }: { status: ProductStatus; compact?: boolean }) {
  return (
    <span className={`status status--${status.toLowerCase()}`}>
      <span className="status__dot" aria-hidden="true" />
      {status === "Soon" && !compact ? "Coming soon" : status}
    </span>
  );
}
