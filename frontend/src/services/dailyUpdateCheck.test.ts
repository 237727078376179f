import { expect, test, vi } from "vitest";
import { LAST_UPDATE_CHECK_KEY, runDailyUpdateCheck, utcDay, type DailyUpdateDeps } from "./dailyUpdateCheck";

function deps(patch: Partial<DailyUpdateDeps> = {}) {
  const store = new Map<string, string>();
  const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
  return { store, deps: { autoUpdate: async () => true, check: vi.fn(async () => ({ hasUpdate: false })), now: () => new Date("2025-01-31T23:30:00-05:00"), storage, ...patch } };
}

test("the UTC day, not the local one, is the first ten characters of the ISO form", () => {
  expect(utcDay(new Date("2025-01-31T23:30:00-05:00"))).toBe("2025-02-01");
});

test("one check per UTC day", async () => {
  const { store, deps: d } = deps();
  expect(await runDailyUpdateCheck(d)).toBe(true);
  expect(store.get(LAST_UPDATE_CHECK_KEY)).toBe("2025-02-01");
  expect(await runDailyUpdateCheck(d)).toBe(false);
  expect(d.check).toHaveBeenCalledTimes(1);
  const nextDay = { ...d, now: () => new Date("2025-02-02T00:00:01Z") };
  expect(await runDailyUpdateCheck(nextDay)).toBe(true);
  expect(d.check).toHaveBeenCalledTimes(2);
});

test("automatic updates off: no check and no date; a failed check stores no date", async () => {
  const off = deps({ autoUpdate: async () => false });
  expect(await runDailyUpdateCheck(off.deps)).toBe(false);
  expect(off.deps.check).not.toHaveBeenCalled();
  expect(off.store.has(LAST_UPDATE_CHECK_KEY)).toBe(false);
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  const failing = deps({ check: vi.fn(async () => Promise.reject(new Error("offline"))) });
  expect(await runDailyUpdateCheck(failing.deps)).toBe(false);
  expect(failing.store.has(LAST_UPDATE_CHECK_KEY)).toBe(false);
  expect(error).toHaveBeenCalledWith("auto update check failed", expect.any(Error));
});
