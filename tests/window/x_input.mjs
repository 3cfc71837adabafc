// Real pointer and keyboard input to the hub's window under Xvfb, through xdotool: the web
// driver reads the page, but cannot press anything in it on this backend.
import { execFileSync } from "node:child_process";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A call answers at once; 60 s means the X server hangs.
export const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 60_000 }).trim();

// A picture of a window (the whole screen by default) as raw RGBA, which spares encoding
// and decoding a PNG each time. It takes a fraction of a second on a quiet machine; 60 s
// means the X server hangs.
export function windowPicture(window = "root") {
  const [width, height] =
    window === "root"
      ? xdotool("getdisplaygeometry").split(" ").map(Number)
      : ["WIDTH", "HEIGHT"].map((k) => Number(xdotool("getwindowgeometry", "--shell", window).match(new RegExp(`^${k}=(\\d+)$`, "m"))[1]));
  const data = execFileSync("import", ["-window", window, "-depth", "8", "rgba:-"], { timeout: 60_000, maxBuffer: 64 << 20 });
  if (data.length !== width * height * 4) throw new Error(`a picture of ${width} x ${height} pixels has ${data.length} bytes`);
  return { width, height, data };
}

// The first window whose title is exactly `title` (and that is mapped, with `visible`), once
// there is one. A search fails with an X error when a window it lists goes before it is
// read, which a starting program's short-lived windows do; the next look goes on. A window
// of the hub comes up within a few seconds of its start on a quiet machine, and took over
// 30 s with two whole test runs beside it, as long as its first paint may (60 s).
export async function findWindow(title, { visible = false, timeoutMs = 60_000 } = {}) {
  const end = Date.now() + timeoutMs;
  let seen = "no such window";
  for (;;) {
    try {
      const found = xdotool("search", ...(visible ? ["--onlyvisible"] : []), "--name", `^${title}$`);
      if (found) return found.split("\n")[0];
    } catch (error) {
      seen = String(error.stderr || error.message).trim();
    }
    if (Date.now() > end) throw new Error(`no window "${title}" within ${timeoutMs} ms; last search: ${seen}`);
    await sleep(200);
  }
}

export class XInput {
  // Gives the window the keyboard focus and learns where the page's origin lies on screen.
  static async attach(driver, title = "JORV Hub") {
    const window = await findWindow(title);
    xdotool("windowfocus", "--sync", window);
    await driver.execute(`window.__pointerAt = null;
      addEventListener("mousemove", (e) => { window.__pointerAt = [e.clientX, e.clientY]; }, true); return null`);
    const probe = [300, 300];
    xdotool("mousemove", ...probe.map(String));
    const at = await driver.waitFor("return window.__pointerAt", "the pointer to reach the page");
    return new XInput(driver, [probe[0] - at[0], probe[1] - at[1]]);
  }

  constructor(driver, offset) {
    this.driver = driver;
    this.offset = offset;
  }

  // Clicks the middle of the first element the selector finds (with `text`, the first whose
  // text is exactly that), scrolled into view first. The page sees the click a little
  // later; callers wait for its effect.
  async click(selector, text = null) {
    const centre = await this.driver.execute(
      `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent === arguments[1]);
       if (!el) return null;
       el.scrollIntoView({ block: "nearest" });
       const r = el.getBoundingClientRect();
       return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
      [selector, text],
    );
    if (!centre) throw new Error(`nothing to click at ${selector}${text === null ? "" : ` "${text}"`}`);
    // Without --sync, which waits for a move that never comes when the pointer is there already.
    xdotool("mousemove", String(centre[0] + this.offset[0]), String(centre[1] + this.offset[1]));
    // X delivers the press after the move in any case; the pause lets the page's hover
    // styles follow the pointer first, as they do for a person's click.
    await sleep(100);
    xdotool("click", "1");
  }

  key(...combos) {
    xdotool("key", "--delay", "30", ...combos);
  }

  type(text) {
    xdotool("type", "--delay", "20", text);
  }
}
