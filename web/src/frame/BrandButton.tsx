import logo from "../assets/logo.png";

export function BrandButton({ onClick }: { onClick: () => void }) {
  return (
    <button type="button" className="brand" aria-label="JORV Hub, go to Library" onClick={onClick}>
      <img className="brand__logo" src={logo} alt="" width={36} height={36} />
      <span className="brand__label">
        <strong>JORV</strong>
        <small>HUB</small>
      </span>
    </button>
  );
}
