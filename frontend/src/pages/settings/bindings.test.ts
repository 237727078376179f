import { describe, expect, it } from "vitest";
import { bindingMaps, codeForState, returnPageLanguage, splitPicked } from "./bindings";
import { localFileCount } from "./ProfileTab";

describe("bindingMaps", () => {
  it("keys every map by type, the last binding of a type winning", () => {
    const maps = bindingMaps([
      { id: 1, type: 10, userEmail: "first@example.com", lastSyncTime: "2026-01-01 00:00:00" },
      { id: 7, type: 11, userEmail: null },
      { id: 2, type: 10, userEmail: "second@example.com" },
    ]);
    expect(maps.bound).toEqual({ 10: true, 11: true });
    expect(maps.account).toEqual({ 10: "second@example.com", 11: "" });
    expect(maps.lastSync).toEqual({ 10: "", 11: "" });
    expect(maps.bindingId).toEqual({ 10: 2, 11: 7 });
  });

  it("gives empty maps without records", () => {
    expect(bindingMaps(undefined)).toEqual({ bound: {}, account: {}, lastSync: {}, bindingId: {} });
  });
});

describe("splitPicked", () => {
  it("sends folders by type or folder mime type, the rest as files", () => {
    const picked = [
      { id: "a", name: "A", type: "file", mimeType: "text/plain" },
      { id: "f", name: "F", type: "folder", mimeType: "application/vnd.google-apps.folder" },
      { id: "b", name: "B", type: "document", mimeType: "application/pdf" },
      { id: "g", name: "G", type: "", mimeType: "application/vnd.google-apps.folder" },
    ];
    expect(splitPicked(picked)).toEqual({
      folders: [
        { id: "f", name: "F" },
        { id: "g", name: "G" },
      ],
      files: [
        { id: "a", name: "A" },
        { id: "b", name: "B" },
      ],
    });
  });
});

describe("codeForState", () => {
  it.each([
    ["http://127.0.0.1:14201/?code=c&state=s", "s", "c"],
    ["http://127.0.0.1:14201/cb?state=s&code=c%2Fx", "s", "c/x"],
    ["http://127.0.0.1:14201/?code=c&state=other", "s", null],
    ["http://127.0.0.1:14201/?code=c", "s", null],
    ["http://127.0.0.1:14201/?state=s", "s", null],
    ["http://127.0.0.1:14201/?error=access_denied&state=s", "s", null],
    ["http://127.0.0.1:14201/?code=c&state=", "", null],
    ["http://127.0.0.1:14201/favicon.ico", "s", null],
    ["not an address", "s", null],
  ])("%s with state %s gives %s", (url, state, code) => {
    expect(codeForState(url, state)).toBe(code);
  });
});

describe("small rules", () => {
  it("takes the Chinese return page for any Chinese locale only", () => {
    expect(["zh", "zh-CN", "en", "en-US", undefined].map(returnPageLanguage)).toEqual([
      "zh",
      "zh",
      "en",
      "en",
      "en",
    ]);
  });

  it("counts the index's size once the walk is through, else the walk's count", () => {
    expect(localFileCount(100, 500, 20)).toBe(500);
    expect(localFileCount(99, 500, 20)).toBe(20);
  });
});
