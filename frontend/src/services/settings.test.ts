import { afterEach, describe, expect, it, vi } from "vitest";

// The services decide browser mode once, when they load: each case loads them afresh.
async function load(bridge?: (cmd: string, args: unknown) => Promise<unknown>) {
  vi.resetModules();
  if (bridge) {
    window.__VORLIX_INTERNALS__ = { invoke: bridge, listen: () => 1, unlisten: () => {} };
  } else {
    delete window.__VORLIX_INTERNALS__;
  }
  vi.spyOn(console, "log").mockImplementation(() => {});
  return import("./settings");
}

describe("settings service", () => {
  afterEach(() => {
    delete window.__VORLIX_INTERNALS__;
  });

  it("answers the browser values without a bridge", async () => {
    const s = await load();
    expect(await s.getMaxReadContentFileSize()).toBe(524288);
    expect(await s.getIndexFileContent()).toBe(false);
    expect(await s.getLang()).toBe("zh");
    expect(await s.getAppVersion()).toBe("web");
    expect(await s.addExcludePath("/x")).toBe(true);
    await expect(s.changeTheme(1)).resolves.toBeUndefined();
    await s.reindex();
    expect(console.log).toHaveBeenCalledWith("Web 环境下模拟重新索引");
  });

  it("answers the native reply, and the fallback with its console line after a failure", async () => {
    const replies: Record<string, unknown> = { get_max_read_content_file_size: 262144, add_exclude_path: 1 };
    const s = await load(async (cmd) => {
      if (cmd in replies) return replies[cmd];
      throw new Error(`${cmd} failed`);
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await s.getMaxReadContentFileSize()).toBe(262144);
    expect(await s.addExcludePath("/")).toBe(false);
    expect(await s.getAppVersion()).toBe("unknown");
    expect(errors).toHaveBeenCalledWith("获取版本失败", expect.any(Error));
    await expect(s.changeMaxSearchResults(5)).rejects.toThrow("change_max_search_results failed");
    expect(errors).toHaveBeenCalledWith("设置最大搜索结果数失败:", expect.any(Error));
  });
});
