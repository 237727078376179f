// The update check: ask the updater plug-in, optionally ask the user, install and restart.
import { invoke } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";
import { logToNative } from "./nativeLog";

export interface UpdateResult {
  hasUpdate: boolean;
  cancelled?: boolean;
  version?: string;
}

interface UpdateRecord {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
  rid?: number;
}

export async function checkAndMaybeInstallUpdate(ask = true): Promise<UpdateResult> {
  if (isBrowserMode) {
    return { hasUpdate: false };
  }
  try {
    const update = (await invoke<UpdateRecord | null>("plugin:updater|check")) ?? null;
    console.log("检查更新结果", update);
    logToNative("warn", `check update result: ${JSON.stringify(update)}`);
    if (!update) {
      return { hasUpdate: false };
    }
    if (ask) {
      const accepted = await invoke<boolean>("plugin:dialog|confirm", {
        message: `发现新版本 ${update.version}，是否立即更新？`,
        title: "更新可用",
      });
      if (!accepted) {
        logToNative("info", `user cancelled update ${update.version}`);
        return { hasUpdate: false, cancelled: true, version: update.version };
      }
    }
    await invoke("plugin:updater|download_and_install", { rid: update.rid });
    await invoke("plugin:process|restart");
    return { hasUpdate: true, version: update.version };
  } catch (error) {
    console.error("检查更新失败", error);
    logToNative("error", `check update failed: ${JSON.stringify(error instanceof Error ? error.message : error)}`);
    throw error;
  }
}
