import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("@/lib/bridge", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { searchLocal } = await import("./search");

describe("searchLocal", () => {
  beforeEach(() => invoke.mockReset().mockResolvedValue({ page_no: 1, page_size: 10, total: 0, rows: [], tokenized: "" }));

  it("builds the command's arguments from the search options", async () => {
    const cases: [string, Parameters<typeof searchLocal>, Record<string, unknown>][] = [
      ["defaults, keyword untrimmed", [" report "], { kw: " report ", pageNo: 1, pageSize: 10 }],
      ["empty extension lists send no key", ["a", 2, 20, { filters: { extensions: [], excludeExtensions: [] } }], { kw: "a", pageNo: 2, pageSize: 20 }],
      [
        "lists joined by one blank",
        ["a", 1, 20, { filters: { extensions: ["pdf", "md"], excludeExtensions: ["tmp"] } }],
        { kw: "a", pageNo: 1, pageSize: 20, extOpt: "pdf md", excludeExtOpt: "tmp" },
      ],
      [
        "times to whole seconds, sizes and the folder flag unchanged",
        ["a", 1, 20, { filters: { modifiedTime: { start: 1999, end: 5000 }, size: { min: 0, max: 1024 }, isDir: false } }],
        { kw: "a", pageNo: 1, pageSize: 20, modifiedTimeStart: 1, modifiedTimeEnd: 5, sizeMin: 0, sizeMax: 1024, isDirOpt: false },
      ],
    ];
    for (const [name, args, expected] of cases) {
      await searchLocal(...args);
      const [cmd, sent] = invoke.mock.lastCall!;
      expect(cmd, name).toBe("search_local_paginated");
      // What the bridge would put on the wire: absent values leave no key.
      expect(JSON.parse(JSON.stringify(sent)), name).toEqual(expected);
      expect(Object.keys(sent).filter((k) => sent[k] !== undefined).sort(), name).toEqual(Object.keys(expected).sort());
    }
  });

});
