// Holds the Settings view's place until it arrives.
export function SettingsView(_props: { reducedMotion: boolean; onReducedMotion: (on: boolean) => void }) {
  return (
    <div className="page settings-panel">
      <h1>Settings</h1>
    </div>
  );
}
