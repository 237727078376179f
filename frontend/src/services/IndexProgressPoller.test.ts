import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IndexProgressPoller, type IndexProgress } from "./IndexProgressPoller";
import type { WalkMatrix } from "./search";

// A poller over a scripted walk_metrics and a fake event bridge; records when each poll ran.
function harness(answers: (call: number) => WalkMatrix | Error) {
  const pollTimes: number[] = [];
  const published: IndexProgress[] = [];
  const handlers = new Map<string, () => void>();
  const unlistened: string[] = [];
  const poller = new IndexProgressPoller((progress) => published.push(progress), {
    fetch: async () => {
      pollTimes.push(Date.now());
      const answer = answers(pollTimes.length);
      if (answer instanceof Error) {
        throw answer;
      }
      return answer;
    },
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => unlistened.push(event);
    },
  });
  const gaps = () => pollTimes.slice(1).map((time, i) => time - pollTimes[i]);
  return { poller, pollTimes, published, handlers, unlistened, gaps };
}

// Fake timers count whole milliseconds: a wait of 2073.6 ms runs as 2073.
const within1ms = (waits: number[]) => waits.map((x) => expect.toSatisfy((gap: number) => Math.abs(gap - x) < 1));

const done = (total: number): WalkMatrix => ({ percent: 100, total_files: total, indexed_files: 0 });

describe("IndexProgressPoller", () => {
  beforeEach(() => {
    vi.useFakeTimers({ now: 0 });
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("backs off 1.2-fold while nothing changes, up to 20 s once the walk is complete", async () => {
    const { poller, published, gaps } = harness(() => done(5000));
    poller.start();
    await vi.advanceTimersByTimeAsync(200_000);
    poller.stop();
    expect(published[0]).toEqual({ percent: 100, totalFiles: 5000, indexedFiles: 0 });
    const expected = [1000];
    while (expected.length < gaps().length) {
      expected.push(Math.min(expected.at(-1)! * 1.2, 20000));
    }
    expect(gaps().slice(0, 5)).toEqual(within1ms([1000, 1200, 1440, 1728, 2073.6]));
    expect(gaps()).toEqual(within1ms(expected.slice(0, gaps().length)));
    expect(Math.max(...gaps())).toBe(20000);
  });

  it("caps the wait at 3 s while a walk runs, and at 20 s before it starts", async () => {
    const cases: [string, WalkMatrix, number][] = [
      ["walk at 40 %", { percent: 40, total_files: 10, indexed_files: 10 }, 3000],
      ["walk not started", { percent: 0, total_files: 0, indexed_files: 0 }, 20000],
    ];
    for (const [name, answer, cap] of cases) {
      vi.setSystemTime(0);
      const { poller, gaps } = harness(() => answer);
      poller.start();
      await vi.advanceTimersByTimeAsync(200_000);
      poller.stop();
      expect(Math.max(...gaps()), name).toBe(cap);
      if (cap === 3000) {
        // The first answer differs from the zeros: then 1200, 1440, ... 2985.984, 3000.
        expect(gaps().slice(0, 8), name).toEqual(
          within1ms([1000, 1200, 1440, 1728, 2073.6, 2488.32, 2985.984, 3000]),
        );
      } else {
        // All zeros equal the starting record: the first answer already counts as unchanged.
        expect(gaps()[0], name).toBe(1200);
      }
    }
  });

  it("polls at once on each rebuild event and restarts the schedule from there", async () => {
    let phase = 0;
    const { poller, pollTimes, handlers, gaps } = harness(() =>
      phase === 0 ? done(5000) : { percent: 5, total_files: 5, indexed_files: 5 },
    );
    poller.start();
    await vi.advanceTimersByTimeAsync(200_000);
    expect(poller.currentWait).toBe(20000);
    const before = pollTimes.length;
    for (const event of ["reindex_started", "index_cleared", "reindex_completed"]) {
      phase = 1;
      const at = Date.now();
      handlers.get(event)!();
      await vi.advanceTimersByTimeAsync(0);
      expect(pollTimes.at(-1), event).toBe(at);
      phase = 0;
      await vi.advanceTimersByTimeAsync(10_000);
    }
    // Event, then 1000 ms (the answer changed), then 1000 again (changed back), then growth.
    expect(pollTimes.length).toBeGreaterThan(before + 3);
    expect(gaps().slice(-3)).toEqual(within1ms([1440, 1728, 2073.6]));
    poller.stop();
  });

  it("keeps the numbers after a failed poll and waits 1000 ms again", async () => {
    const { poller, published, gaps } = harness((call) => (call === 1 ? done(7) : call <= 4 ? done(7) : new Error("gone")));
    poller.start();
    await vi.advanceTimersByTimeAsync(8_000);
    poller.stop();
    expect(published.every((p) => p.totalFiles === 7)).toBe(true);
    expect(console.error).toHaveBeenCalledWith("walk_metrics error:", expect.any(Error));
    // 1000, 1200, 1440 unchanged; the failure at the fifth poll brings 1000 back.
    expect(gaps().slice(0, 5)).toEqual(within1ms([1000, 1200, 1440, 1728, 1000]));
  });

  it("counts the next answer as changed after resetBackoff, without polling", async () => {
    const { poller, pollTimes, gaps } = harness(() => done(3));
    poller.start();
    await vi.advanceTimersByTimeAsync(5_000);
    const count = pollTimes.length;
    poller.resetBackoff();
    expect(pollTimes.length).toBe(count);
    await vi.advanceTimersByTimeAsync(4_000);
    poller.stop();
    // From the reset: 1000 to the next poll, whose answer counts as changed: 1000 again.
    const afterReset = gaps().slice(count - 1);
    expect(afterReset.slice(1, 3)).toEqual([1000, 1200]);
  });

  it("reads a missing indexed_files as 0 and drops answers after stop", async () => {
    let release: (value: WalkMatrix) => void = () => {};
    const published: IndexProgress[] = [];
    const unlistened: string[] = [];
    const poller = new IndexProgressPoller((p) => published.push(p), {
      fetch: () => new Promise((resolve) => (release = resolve)),
      listen: async (event) => () => unlistened.push(event),
    });
    poller.start();
    await vi.advanceTimersByTimeAsync(0);
    release({ percent: 100, total_files: 9 });
    await vi.advanceTimersByTimeAsync(0);
    expect(published).toEqual([{ percent: 100, totalFiles: 9, indexedFiles: 0 }]);
    await vi.advanceTimersByTimeAsync(1000);
    poller.stop();
    release({ percent: 100, total_files: 10 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(published).toHaveLength(1);
    expect(unlistened.sort()).toEqual(["index_cleared", "reindex_completed", "reindex_started"]);
  });
});
