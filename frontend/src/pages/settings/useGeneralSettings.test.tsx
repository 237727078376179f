import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

type Bridge = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

// The services decide browser mode when they load: each case loads them with its bridge.
async function load(bridge: Bridge) {
  vi.resetModules();
  const invoke = vi.fn(bridge);
  window.__VORLIX_INTERNALS__ = { invoke, listen: () => 1, unlisten: () => {} };
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "log").mockImplementation(() => {});
  const { useGeneralSettings, SAVE_DELAY_MS } = await import("./useGeneralSettings");
  const showToast = vi.fn();
  const resetBackoff = vi.fn();
  const view = renderHook(() => useGeneralSettings(showToast, resetBackoff));
  await act(async () => {});
  const calls = (cmd: string) => invoke.mock.calls.filter(([name]) => name === cmd).map(([, args]) => args);
  return { view, showToast, resetBackoff, calls, SAVE_DELAY_MS };
}

const STORED: Record<string, unknown> = {
  get_exclude_paths: ["a/", "b/", "a/"],
  get_max_search_results: 200,
  get_max_read_content_file_size: 262144,
  get_index_file_content: true,
};

function nativeSide(overrides: Record<string, (args: Record<string, unknown>) => unknown> = {}): Bridge {
  return async (cmd, args) => {
    if (overrides[cmd]) {
      return overrides[cmd](args);
    }
    return cmd in STORED ? STORED[cmd] : null;
  };
}

describe("the page's general settings", () => {
  afterEach(() => {
    vi.useRealTimers();
    delete window.__VORLIX_INTERNALS__;
  });

  it("saves the last of a run of slider values once, also after the page is gone", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { view, showToast, calls, SAVE_DELAY_MS } = await load(nativeSide());
    expect(view.result.current.loading).toBe(false);
    expect(view.result.current.general.maxSearchResults).toBe(200);
    for (const value of [220, 300, 400]) {
      act(() => view.result.current.general.setMaxSearchResults(value));
      await act(async () => vi.advanceTimersByTime(SAVE_DELAY_MS - 1));
    }
    expect(view.result.current.general.maxSearchResults).toBe(400);
    expect(calls("change_max_search_results")).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(calls("change_max_search_results")).toEqual([{ maxSearchResults: 400 }]);
    expect(showToast.mock.calls).toEqual([["Maximum search results saved", "success"]]);

    act(() => view.result.current.general.setMaxReadSize(524288));
    view.unmount();
    await act(async () => vi.advanceTimersByTime(SAVE_DELAY_MS));
    expect(calls("change_max_read_content_file_size")).toEqual([{ maxReadContentFileSize: 524288 }]);
  });

  it("a failed save says so and keeps the shown value", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { view, showToast, SAVE_DELAY_MS } = await load(
      nativeSide({
        change_max_search_results: () => Promise.reject(new Error("cannot write")),
        change_index_file_content: () => Promise.reject(new Error("cannot write")),
      }),
    );
    act(() => view.result.current.general.setMaxSearchResults(500));
    await act(async () => vi.advanceTimersByTime(SAVE_DELAY_MS));
    expect(view.result.current.general.maxSearchResults).toBe(500);
    await act(() => view.result.current.general.setIndexFileContent(false));
    expect(view.result.current.general.indexFileContent).toBe(true);
    expect(showToast.mock.calls).toEqual([
      ["Failed to save settings", "error"],
      ["Failed to set file content indexing", "error"],
    ]);
  });

  it("adds the trimmed pattern and shows the native list; a refusal changes nothing", async () => {
    let listed = ["a/"];
    const { view, showToast, calls } = await load(
      nativeSide({
        get_exclude_paths: () => listed,
        add_exclude_path: ({ path }) => {
          if (path === "/" || listed.includes(path as string)) return 1;
          listed = [path as string, ...listed];
          return 0;
        },
      }),
    );
    let added = false;
    await act(async () => {
      added = await view.result.current.general.addExcludePath("  *.log\t");
    });
    expect(added).toBe(true);
    expect(view.result.current.general.excludePaths).toEqual(["*.log", "a/"]);
    for (const refused of ["/", " a/ "]) {
      await act(async () => {
        added = await view.result.current.general.addExcludePath(refused);
      });
      expect(added).toBe(false);
    }
    await act(async () => {
      added = await view.result.current.general.addExcludePath("   ");
    });
    expect(added).toBe(false);
    expect(calls("add_exclude_path")).toEqual([{ path: "*.log" }, { path: "/" }, { path: "a/" }]);
    expect(view.result.current.general.excludePaths).toEqual(["*.log", "a/"]);
    expect(showToast.mock.calls.map(([message]) => message)).toEqual([
      "Exclude path added",
      "Failed to add path: path is invalid or already exists",
      "Failed to add path: path is invalid or already exists",
    ]);
  });

  it("a removal drops every equal row; a failed one keeps them", async () => {
    let fail = false;
    const { view, showToast } = await load(
      nativeSide({ remove_exclude_path: () => (fail ? Promise.reject(new Error("no")) : null) }),
    );
    expect(view.result.current.general.excludePaths).toEqual(["a/", "b/", "a/"]);
    fail = true;
    await act(() => view.result.current.general.removeExcludePath("b/"));
    expect(view.result.current.general.excludePaths).toEqual(["a/", "b/", "a/"]);
    fail = false;
    await act(() => view.result.current.general.removeExcludePath("a/"));
    expect(view.result.current.general.excludePaths).toEqual(["b/"]);
    expect(showToast.mock.calls.map(([m]) => m)).toEqual(["Failed to remove exclude path", "Exclude path removed"]);
  });

  it("starts one rebuild for presses that come before its answer", async () => {
    let answer: () => void = () => {};
    const { view, resetBackoff, calls, showToast } = await load(
      nativeSide({ reindex: () => new Promise<null>((resolve) => (answer = () => resolve(null))) }),
    );
    let first: Promise<void> = Promise.resolve();
    act(() => {
      first = view.result.current.general.reindex();
      void view.result.current.general.reindex();
    });
    expect(view.result.current.general.reindexing).toBe(true);
    await act(async () => {});
    expect(calls("reindex")).toHaveLength(1);
    expect(resetBackoff).toHaveBeenCalledTimes(1);
    await act(async () => {
      answer();
      await first;
    });
    expect(view.result.current.general.reindexing).toBe(false);
    expect(showToast.mock.calls).toEqual([["Reindexing started", "success"]]);
  });
});
