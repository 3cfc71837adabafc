import { describe, expect, it } from "vitest";
import { account as ada } from "../testing/fixtures";
import { accountDisplayName, isAcceptedAvatarPath } from "./account";

const account = (username: string, email: string) => ({ ...ada, username, email });

describe("accountDisplayName", () => {
  it.each([
    ["the user name, trimmed", account("  Ada Lovelace \t", "ada@example.com"), "Ada Lovelace"],
    ["blanks fall back to the e-mail's local part", account(" \n ", "ada@example.com"), "ada"],
    ["only the part before the first at sign", account("", "a@b@example.com"), "a"],
    ["an e-mail without an at sign whole", account("", "ada.example.com"), "ada.example.com"],
    ["an e-mail that begins with the at sign", account("", "@example.com"), "Corvilane account"],
    ["nothing at all", account("", ""), "Corvilane account"],
  ])("%s", (_what, value, shown) => {
    expect(accountDisplayName(value)).toBe(shown);
  });

  it("no account", () => {
    expect(accountDisplayName(null)).toBe("Corvilane account");
  });
});

describe("the avatar path rule", () => {
  it.each([
    "/uploads/avatars/dev.png",
    "/uploads/avatars/dev.png?v=1",
    "/uploads/avatars/A-b_c.9.webp?v=0123456789abcdef",
    "/uploads/avatars/...",
  ])("accepts %s", (path) => {
    expect(isAcceptedAvatarPath(path)).toBe(true);
  });

  it.each([
    ["empty", ""],
    ["a full address", "https://elsewhere.example/uploads/avatars/dev.png"],
    ["protocol-relative", "//elsewhere.example/uploads/avatars/dev.png"],
    ["another folder", "/uploads/other/dev.png"],
    ["no file name", "/uploads/avatars/"],
    ["a deeper folder", "/uploads/avatars/a/b.png"],
    ["a parent segment", "/uploads/avatars/../secret"],
    ["only the parent segment", "/uploads/avatars/.."],
    ["the parent segment with a version", "/uploads/avatars/..?v=1"],
    ["only the current segment", "/uploads/avatars/."],
    ["upper-case hex", "/uploads/avatars/dev.png?v=1A"],
    ["an empty version", "/uploads/avatars/dev.png?v="],
    ["another query", "/uploads/avatars/dev.png?w=1"],
    ["anything after the version", "/uploads/avatars/dev.png?v=1&x=2"],
    ["a fragment", "/uploads/avatars/dev.png#x"],
    ["a trailing line break", "/uploads/avatars/dev.png\n"],
    ["an escaped character", "/uploads/avatars/d%2e.png"],
    ["a letter outside ASCII", "/uploads/avatars/dév.png"],
    ["a space", "/uploads/avatars/de v.png"],
  ])("refuses %s", (_what, path) => {
    expect(isAcceptedAvatarPath(path)).toBe(false);
  });
});
