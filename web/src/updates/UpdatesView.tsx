import type { HubSession } from "../session/hubSession";

// Holds the Updates view's place until it arrives.
export function UpdatesView(_props: { session: HubSession }) {
  return (
    <div className="page updates">
      <h1>Updates</h1>
    </div>
  );
}
