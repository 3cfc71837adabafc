import { inShell, openUrl } from "../shell";

// Opens an address in the user's default browser. Inside the shell the opener decides by its
// scope; a refusal, like a blocked tab outside it, is not reported.
export async function openExternal(url: string): Promise<void> {
  if (inShell()) {
    await openUrl(url).catch(() => undefined);
    return;
  }
  window.open(url, "_blank", "noopener");
}
