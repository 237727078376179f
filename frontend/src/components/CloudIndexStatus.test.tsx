import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Each read takes the next scripted reply; a reply may be held back until the test lets go.
const request = vi.fn();
let replies: (() => Promise<unknown>)[] = [];
vi.mock("@/services/remoteApi", () => ({
  request: (method: string, path: string) => {
    request(method, path);
    const next = replies.shift();
    return next ? next() : Promise.resolve(null);
  },
}));

const { CloudIndexStatus } = await import("./CloudIndexStatus");

const plan = (fields: Record<string, unknown>) => () => Promise.resolve(fields);
const line = () => screen.getByTestId("cloud-index-status");
const settle = () => act(async () => {});
const advance = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));

describe("CloudIndexStatus", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    request.mockReset();
    replies = [];
  });
  afterEach(() => vi.useRealTimers());

  it("adds both counts with the locale's grouping; absent counts are 0", async () => {
    const cases: [Record<string, unknown>, string][] = [
      [{ usedTotalDocCount: 1000, usedTotalOnlyDocNameCount: 234, allDatasourceStatus: "done" }, "Indexed: 1,234 cloud files"],
      [{ allDatasourceStatus: "done" }, "Indexed: 0 cloud files"],
      [{ usedTotalDocCount: 7 }, "Indexed: 7 cloud files"],
    ];
    for (const [reply, text] of cases) {
      replies = [plan(reply)];
      const { unmount } = render(<CloudIndexStatus />);
      await settle();
      expect(line().textContent, JSON.stringify(reply)).toBe(text);
      unmount();
    }
    expect(request.mock.calls[0]).toEqual(["POST", "/plan/getMyPlan"]);
  });

  it("reads again every 5 s while running, then shows the grey label and stops", async () => {
    replies = [
      plan({ usedTotalDocCount: 10, allDatasourceStatus: "running" }),
      plan({ usedTotalDocCount: 20, allDatasourceStatus: "running" }),
      plan({ usedTotalDocCount: 30, allDatasourceStatus: "idle" }),
    ];
    render(<CloudIndexStatus />);
    await settle();
    expect(line().textContent).toBe("Indexing: 10 cloud files");
    expect(line().querySelector("[data-running]")?.className).toContain("text-green-500");
    await advance(4999);
    expect(request).toHaveBeenCalledTimes(1);
    await advance(1);
    expect(request).toHaveBeenCalledTimes(2);
    expect(line().textContent).toBe("Indexing: 20 cloud files");
    await advance(5000);
    expect(request).toHaveBeenCalledTimes(3);
    expect(line().textContent).toBe("Indexed: 30 cloud files");
    expect(line().querySelector("span")?.className).toContain("text-gray-400");
    await advance(60_000);
    expect(request).toHaveBeenCalledTimes(3);
  });

  it("keeps the last values after a failed read and reads no more", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    replies = [plan({ usedTotalDocCount: 5, allDatasourceStatus: "running" }), () => Promise.reject(new Error("offline"))];
    render(<CloudIndexStatus />);
    await settle();
    await advance(5000);
    expect(line().textContent).toBe("Indexing: 5 cloud files");
    expect(error.mock.calls.map(([label, cause]) => [label, String(cause)])).toEqual([
      ["Failed to fetch cloud index data:", "Error: offline"],
    ]);
    await advance(60_000);
    expect(request).toHaveBeenCalledTimes(2);
  });

  it("unmounting cancels the pending re-read, and a reply still on its way starts none", async () => {
    replies = [plan({ allDatasourceStatus: "running" })];
    const first = render(<CloudIndexStatus />);
    await settle();
    first.unmount();
    await advance(60_000);
    expect(request).toHaveBeenCalledTimes(1);

    let release!: (value: unknown) => void;
    replies = [() => new Promise((resolve) => (release = resolve))];
    const second = render(<CloudIndexStatus />);
    second.unmount();
    release({ allDatasourceStatus: "running" });
    await advance(60_000);
    expect(request).toHaveBeenCalledTimes(2);
  });
});
