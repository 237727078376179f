// The search page's silent update check: at most once per UTC day, only with automatic
// updates on. An available update is installed and the program restarted without a question.
import { getAutoUpdate } from "./settings";
import { checkAndMaybeInstallUpdate } from "./update";

export const LAST_UPDATE_CHECK_KEY = "vorlix-last-update-check";

export interface DailyUpdateDeps {
  autoUpdate(): Promise<boolean>;
  check(): Promise<unknown>;
  now(): Date;
  storage: Pick<Storage, "getItem" | "setItem">;
}

// Year-month-day of the UTC date, as the first ten characters of the ISO form.
export const utcDay = (date: Date) => date.toISOString().slice(0, 10);

// Answers whether a check ran. A failure is logged and leaves the day unrecorded, so the
// next load of the page checks again.
export async function runDailyUpdateCheck(deps: DailyUpdateDeps = defaultDeps()): Promise<boolean> {
  try {
    if (!(await deps.autoUpdate())) {
      return false;
    }
    const today = utcDay(deps.now());
    if (deps.storage.getItem(LAST_UPDATE_CHECK_KEY) === today) {
      return false;
    }
    await deps.check();
    deps.storage.setItem(LAST_UPDATE_CHECK_KEY, today);
    return true;
  } catch (error) {
    console.error("auto update check failed", error);
    return false;
  }
}

function defaultDeps(): DailyUpdateDeps {
  return {
    autoUpdate: getAutoUpdate,
    check: () => checkAndMaybeInstallUpdate(false),
    now: () => new Date(),
    storage: localStorage,
  };
}
