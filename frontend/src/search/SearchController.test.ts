import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { CloudSearchResult, PaginatedSearchResult } from "@/services/search";
import { SearchController, type SearchDeps, type StartOptions } from "./SearchController";

interface Deferred<T> {
  resolve(value: T): void;
  reject(error: unknown): void;
}

// Every call of a half waits until the test answers it.
function harness(signedIn = true) {
  const local: { args: unknown[]; reply: Deferred<PaginatedSearchResult> }[] = [];
  const cloud: { args: unknown[]; reply: Deferred<CloudSearchResult> }[] = [];
  const deps: SearchDeps = {
    searchLocal: (...args) => new Promise((resolve, reject) => local.push({ args, reply: { resolve, reject } })),
    searchCloud: (...args) => new Promise((resolve, reject) => cloud.push({ args, reply: { resolve, reject } })),
    supportedTypes: vi.fn(async () => [{ type: 10, name: "Google Drive" }]),
    isAuthenticated: () => signedIn,
    tabName: (id) => (id === "cloud" ? "Cloud" : "Local Files"),
  };
  return { controller: new SearchController(deps), local, cloud, deps };
}

const OPTIONS: StartOptions = { pageNo: 1, pageSize: 20, sort: { field: "modifiedTime", order: "desc" } };
const localPage = (names: string[], total = names.length, tokenized = "kw"): PaginatedSearchResult => ({
  page_no: 1,
  page_size: 20,
  total,
  tokenized,
  rows: names.map((name) => ({ abs_path: `/t/${name}`, name, created_at: 1, mod_at: 2, size: 3, is_dir: false, content_snippet: null })),
});
const cloudPage = (names: string[], total = names.length): CloudSearchResult => ({
  pageNo: 1,
  pageSize: 20,
  total,
  rows: names.map((name) => ({ name, relativePath: name, sourceType: 10, sourceId: "s" })),
});
const settle = () => vi.advanceTimersByTimeAsync(0);
const tabs = (c: SearchController) => c.state.dataSources.map((tab) => `${tab.id}:${tab.count}`);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

test("a submit starts both halves at once; the first reply shows both tabs with Cloud active", async () => {
  const { controller, local, cloud } = harness();
  await controller.start();
  controller.setSearchValue(" kw ");
  controller.handleSubmit(OPTIONS);
  expect(local.map((c) => c.args)).toEqual([[" kw ", 1, 20, { sort: OPTIONS.sort }]]);
  expect(cloud.map((c) => c.args)).toEqual([[" kw ", 1, 20, { sort: OPTIONS.sort }]]);
  expect(controller.state.isLoadingLocal && controller.state.isLoadingCloud).toBe(true);
  expect(controller.state.dataSources).toEqual([]);
  local[0].reply.resolve(localPage(["a", "b"], 42));
  await settle();
  expect(tabs(controller)).toEqual(["cloud:0", "local:42"]);
  expect(controller.state.activeDataSource).toBe("cloud");
  expect(controller.state.tokenized).toBe("kw");
  cloud[0].reply.resolve(cloudPage(["c"]));
  await settle();
  expect(tabs(controller)).toEqual(["cloud:1", "local:42"]);
  expect(SearchController.resultItems(controller.state).map((item) => item.id)).toEqual(["api_s_c"]);
  expect(controller.state.apiResults[0].sourceTypeName).toBe("Google Drive");
});

test("filter changes within 300 ms run one search with the last options", async () => {
  const { controller, local, cloud } = harness();
  for (const max of [1, 2, 3]) {
    controller.handleSearch("kw", false, { ...OPTIONS, filters: { size: { max } } });
    await vi.advanceTimersByTimeAsync(100);
  }
  expect(local).toHaveLength(0);
  await vi.advanceTimersByTimeAsync(199);
  expect(local).toHaveLength(0);
  await vi.advanceTimersByTimeAsync(1);
  expect(local.map((c) => (c.args[3] as { filters: unknown }).filters)).toEqual([{ size: { max: 3 } }]);
  expect(cloud).toHaveLength(1);
});

test("a late reply of an abandoned search changes nothing, a failed one neither", async () => {
  const { controller, local, cloud } = harness();
  controller.handleSearch("old", true, OPTIONS);
  controller.handleSearch("new", true, OPTIONS);
  local[1].reply.resolve(localPage(["fresh"]));
  cloud[1].reply.resolve(cloudPage([]));
  await settle();
  const before = controller.state;
  local[0].reply.resolve(localPage(["stale"], 99, "stale"));
  cloud[0].reply.reject(new Error("late failure"));
  await settle();
  expect(controller.state).toBe(before);
  expect(controller.state.localResults.map((row) => row.name)).toEqual(["fresh"]);
});

test("a page of one tab fetches that source alone and keeps the other tab's rows", async () => {
  const { controller, local, cloud } = harness();
  controller.handleSearch("kw", true, OPTIONS);
  local[0].reply.resolve(localPage(["l1"], 30));
  cloud[0].reply.resolve(cloudPage(["c1"], 80));
  await settle();
  controller.handleSearch("kw", true, { ...OPTIONS, pageNo: 3 }, "cloud");
  expect(local).toHaveLength(1);
  expect(cloud[1].args[1]).toBe(3);
  expect(controller.state.isLoadingLocal).toBe(false);
  cloud[1].reply.resolve(cloudPage(["c3"], 80));
  await settle();
  expect(controller.state.localResults.map((row) => row.name)).toEqual(["l1"]);
  controller.handleDataSourceChange("local");
  expect(SearchController.resultItems(controller.state).map((item) => item.name)).toEqual(["l1"]);
  // A local page below 1 is raised to 1.
  controller.handleSearch("kw", true, { ...OPTIONS, pageNo: 0 }, "local");
  expect(local[1].args[1]).toBe(1);
});

test("a new search keeps each count until its own reply; a failed half keeps its list", async () => {
  const { controller, local, cloud } = harness();
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  controller.handleSearch("kw", true, OPTIONS);
  local[0].reply.resolve(localPage(["a"], 5));
  cloud[0].reply.resolve(cloudPage(["c"], 7));
  await settle();
  controller.handleSearch("kw2", true, OPTIONS);
  cloud[1].reply.resolve(cloudPage([], 0));
  await settle();
  expect(tabs(controller)).toEqual(["cloud:0", "local:5"]);
  local[1].reply.reject(new Error("store down"));
  await settle();
  expect(error).toHaveBeenCalledWith("Local search error:", expect.any(Error));
  expect(controller.state.isLoadingLocal).toBe(false);
  expect(controller.state.localResults).toEqual([]);
});

test("a cloud reply without a row list counts as a failed half", async () => {
  const { controller, cloud } = harness();
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  controller.handleSearch("kw", true, OPTIONS, "cloud");
  cloud[0].reply.resolve({ pageNo: 1, pageSize: 20, total: 3, rows: null as unknown as [] });
  await settle();
  expect(error).toHaveBeenCalledWith("API search error:", expect.any(Error));
  expect(controller.state.isLoadingCloud).toBe(false);
  expect(controller.state.apiTotal).toBe(0);
});

test("the supported types are asked for only when signed in; dispose drops a pending start", async () => {
  const signedOut = harness(false);
  await signedOut.controller.start();
  expect(signedOut.deps.supportedTypes).not.toHaveBeenCalled();
  const signedIn = harness(true);
  await signedIn.controller.start();
  expect(signedIn.controller.state.supportedTypes).toEqual([{ type: 10, name: "Google Drive" }]);
  signedIn.controller.handleSearch("kw", false, OPTIONS);
  signedIn.controller.dispose();
  await vi.advanceTimersByTimeAsync(1000);
  expect(signedIn.local).toHaveLength(0);
});

test("a page of the Cloud tab lets the outstanding local half of the search land", async () => {
  const { controller, local, cloud } = harness();
  controller.handleSearch("kw", true, OPTIONS);
  cloud[0].reply.resolve(cloudPage(["c1"], 40));
  await settle();
  controller.handleSearch("kw", true, { ...OPTIONS, pageNo: 2 }, "cloud");
  expect(controller.state.isLoadingLocal).toBe(true);
  cloud[1].reply.resolve(cloudPage(["c2"], 40));
  await settle();
  local[0].reply.resolve(localPage(["l1"], 5));
  await settle();
  expect(controller.state.isLoadingLocal).toBe(false);
  expect(tabs(controller)).toEqual(["cloud:40", "local:5"]);
  expect(controller.state.unifiedResults.map((item) => item.name)).toEqual(["l1", "c2"]);
  // A search of both sources abandons every half still out.
  controller.handleSearch("kw", true, { ...OPTIONS, pageNo: 2 }, "local");
  controller.handleSearch("new", true, OPTIONS);
  local[1].reply.resolve(localPage(["stale"]));
  await settle();
  expect(controller.state.localResults).toEqual([]);
});
