import { describe, expect, test } from "vitest";
import { localSearchArgs } from "@/services/search";
import { ALL_EXTENSIONS, EMPTY_FILTERS, EXTENSIONS, buildSearchOptions, hasChosenFilter, nextFileTypes, type FileType, type FilterValues } from "./filters";
import { fromCloud, fromLocal, normaliseCloudRow } from "./resultItem";

const NOW = 1_750_000_000_123;
const values = (patch: Partial<FilterValues>): FilterValues => ({ ...EMPTY_FILTERS, ...patch });

describe("the extension lists", () => {
  test("the union holds 38 extensions once each, in list order", () => {
    expect(ALL_EXTENSIONS.join(" ")).toBe(
      "bmp jpg jpeg gif png webp svg doc docx txt md fb2 rtf odt dotx html htm xlsx xls csv xlsm ppt pptx key potx pdf mp4 mov avi flv f4v mkv webm mp3 wav m4a aac flac",
    );
    expect(ALL_EXTENSIONS).toHaveLength(38);
  });
  test("documents take sheets, slides and pdf: 19", () => {
    expect(EXTENSIONS.doc).toHaveLength(19);
    expect(EXTENSIONS.doc).toEqual(expect.arrayContaining(["xlsx", "csv", "pptx", "key", "pdf"]));
  });
});

describe("filter values become search options and local arguments", () => {
  const cases: [string, Partial<FilterValues>, Record<string, unknown>][] = [
    ["nothing chosen", {}, {}],
    ["doc", { fileTypes: ["doc"] }, { isDirOpt: false, extOpt: EXTENSIONS.doc!.join(" ") }],
    ["image then doc, shared ones once", { fileTypes: ["sheet", "doc"] }, { isDirOpt: false, extOpt: [...EXTENSIONS.sheet!, ...EXTENSIONS.doc!.filter((e) => !EXTENSIONS.sheet!.includes(e))].join(" ") }],
    ["folder", { fileTypes: ["folder"] }, { isDirOpt: true }],
    ["other", { fileTypes: ["other"] }, { isDirOpt: false, excludeExtOpt: ALL_EXTENSIONS.join(" ") }],
    ["<1m", { fileSize: "<1m" }, { sizeMax: 1048576 }],
    ["1-10m", { fileSize: "1-10m" }, { sizeMin: 1048576, sizeMax: 10485760 }],
    ["10-100m", { fileSize: "10-100m" }, { sizeMin: 10485760, sizeMax: 104857600 }],
    [">100m", { fileSize: ">100m" }, { sizeMin: 104857600 }],
    ["any size", { fileSize: "any" }, {}],
    ["1d", { modifiedTime: "1d" }, { modifiedTimeStart: Math.floor((NOW - 86_400_000) / 1000), modifiedTimeEnd: Math.floor(NOW / 1000) }],
    ["1y is 365 days", { modifiedTime: "1y" }, { modifiedTimeStart: Math.floor((NOW - 31_536_000_000) / 1000), modifiedTimeEnd: Math.floor(NOW / 1000) }],
    ["custom with both bounds", { modifiedTime: "custom", customStartMs: 1_000_999, customEndMs: 2_000_000 }, { modifiedTimeStart: 1000, modifiedTimeEnd: 2000 }],
    ["custom with one bound", { modifiedTime: "custom", customStartMs: 1_000_999 }, {}],
    ["a source never reaches the local search", { sources: ["10"] }, {}],
  ];
  test.each(cases)("%s", (_, patch, expected) => {
    const options = buildSearchOptions(values(patch), "cloud", 1, NOW);
    const { pageNo, pageSize, ...rest } = options;
    const args = Object.fromEntries(Object.entries(localSearchArgs("kw", pageNo, pageSize, rest)).filter(([, v]) => v !== undefined));
    expect(args).toEqual({ kw: "kw", pageNo: 1, pageSize: 20, ...expected });
    expect(rest.sort).toEqual({ field: "modifiedTime", order: "desc" });
    expect("filters" in rest).toBe(Object.keys(expected).length > 0 || (patch.sources?.length ?? 0) > 0);
  });

  test("other goes to the cloud as excludeExtensions with isDir false", () => {
    expect(buildSearchOptions(values({ fileTypes: ["other"] }), "cloud", 1, NOW).filters).toEqual({
      isDir: false,
      excludeExtensions: ALL_EXTENSIONS,
    });
  });

  test("source types travel only on the Cloud tab, as integers", () => {
    expect(buildSearchOptions(values({ sources: ["11"] }), "cloud", 1, NOW).filters).toEqual({ sourceTypes: [11] });
    expect(buildSearchOptions(values({ sources: ["11"] }), "local", 1, NOW).filters).toBeUndefined();
    expect(buildSearchOptions(values({ sources: ["local"] }), "cloud", 1, NOW).filters).toBeUndefined();
  });
});

test("folder and other never stand beside another type", () => {
  const steps: [FileType[], FileType[], FileType[]][] = [
    [[], ["image"], ["image"]],
    [["image"], ["image", "doc"], ["image", "doc"]],
    [["image", "doc"], ["image", "doc", "folder"], ["folder"]],
    [["folder"], ["folder", "video"], ["video"]],
    [["video"], ["video", "other"], ["other"]],
    [["other"], ["other", "audio"], ["audio"]],
    [["image", "doc"], ["doc"], ["doc"]],
    [["folder"], [], []],
  ];
  for (const [previous, next, expected] of steps) {
    expect(nextFileTypes(previous, next), `${previous} -> ${next}`).toEqual(expected);
  }
});

test("the reset link counts a source only on the Cloud tab", () => {
  expect(hasChosenFilter(values({ modifiedTime: "any", fileSize: "any" }), "cloud")).toBe(false);
  expect(hasChosenFilter(values({ fileTypes: ["image"] }), "local")).toBe(true);
  expect(hasChosenFilter(values({ sources: ["10"] }), "cloud")).toBe(true);
  expect(hasChosenFilter(values({ sources: ["10"] }), "local")).toBe(false);
});

describe("rows become result items", () => {
  test("a local row", () => {
    expect(
      fromLocal({ abs_path: "/a/b.txt", name: "b.txt", created_at: 5, mod_at: 7, size: 9, is_dir: false, content_snippet: null }),
    ).toEqual({ id: "local_/a/b.txt", name: "b.txt", path: "/a/b.txt", content_snippet: null, mod_at: 7, size: 9, is_dir: false, created_at: 5, source: "local" });
  });
  test("a cloud row with its fallbacks filled", () => {
    const names = new Map([[10, "Google Drive"]]);
    const row = normaliseCloudRow(
      { name: "n.pdf", relativePath: "x/n.pdf", content: "<em>hit</em>", lastModified: 1_700_000_000_999, size: 12, sourceType: 10, docSourceId: "s1", url: "https://d/x" },
      names,
    );
    expect(fromCloud(row)).toEqual({
      id: "api_s1_x/n.pdf", name: "n.pdf", path: "x/n.pdf", content_snippet: "<em>hit</em>", mod_at: "1700000000", size: "12",
      is_dir: false, created_at: "1700000000", source: "api", sourceType: 10, sourceTypeName: "Google Drive", sourceId: "s1", url: "https://d/x",
    });
  });
  test("a bare cloud row", () => {
    const item = fromCloud(normaliseCloudRow({ name: "n" }, new Map()));
    expect([item.id, item.size, item.content_snippet]).toEqual(["api__", "0", null]);
  });
});
