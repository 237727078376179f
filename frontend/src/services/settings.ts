// One wrapper per settings command. Getters answer a fixed value in the browser and after a
// failed call; setters pass a failure on so that the calling page can show it.
import { invoke } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";
import { DEFAULT_SERVER_URL } from "./config";

async function get<T>(cmd: string, fallback: T, failure: string, browserValue: T = fallback): Promise<T> {
  if (isBrowserMode) {
    return browserValue;
  }
  try {
    return await invoke<T>(cmd);
  } catch (error) {
    console.error(failure, error);
    return fallback;
  }
}

async function set(cmd: string, args: Record<string, unknown>, failure: string): Promise<void> {
  if (isBrowserMode) {
    return;
  }
  try {
    await invoke(cmd, args);
  } catch (error) {
    console.error(failure, error);
    throw error;
  }
}

export const getTheme = () => get<number>("get_theme", 0, "获取主题失败:");
export const changeTheme = (theme: number) => set("change_theme", { theme }, "设置主题失败:");

export const getMaxSearchResults = () => get<number>("get_max_search_results", 100, "获取最大搜索结果数失败:");
export const changeMaxSearchResults = (maxSearchResults: number) =>
  set("change_max_search_results", { maxSearchResults }, "设置最大搜索结果数失败:");

export const getMaxReadContentFileSize = () =>
  get<number>("get_max_read_content_file_size", 524288, "获取最大读取内容文件大小失败:");
export const changeMaxReadContentFileSize = (maxReadContentFileSize: number) =>
  set("change_max_read_content_file_size", { maxReadContentFileSize }, "设置最大读取内容文件大小失败:");

export const getIndexFileContent = () => get<boolean>("get_index_file_content", false, "获取文件内容索引设置失败:");
export const changeIndexFileContent = (indexFileContent: boolean) =>
  set("change_index_file_content", { indexFileContent }, "设置文件内容索引失败:");

export const getLang = () => get<string>("get_lang", "zh", "获取语言失败:");
export const changeLang = (lang: string) => set("change_lang", { lang }, "设置语言失败:");

export const getExcludePaths = () => get<string[]>("get_exclude_paths", [], "获取排除路径失败:");

// True only when the pattern was added; "/" and a pattern already listed are refused.
export async function addExcludePath(path: string): Promise<boolean> {
  if (isBrowserMode) {
    return true;
  }
  try {
    return (await invoke<number>("add_exclude_path", { path })) === 0;
  } catch (error) {
    console.error("添加排除路径失败:", error);
    return false;
  }
}

export const removeExcludePath = (path: string) => set("remove_exclude_path", { path }, "移除排除路径失败:");

export async function reindex(): Promise<void> {
  if (isBrowserMode) {
    console.log("Web 环境下模拟重新索引");
    return;
  }
  await set("reindex", {}, "重新索引失败:");
}

export const getServerUrl = () => get<string>("get_server_url", DEFAULT_SERVER_URL, "获取服务器地址失败:");
export const changeServerUrl = (serverUrl: string) => set("change_server_url", { serverUrl }, "设置服务器地址失败:");

export const getAppVersion = () => get<string>("get_app_version", "unknown", "获取版本失败", "web");

export const getAutoUpdate = () => get<boolean>("get_auto_update", false, "获取自动更新设置失败");
export const setAutoUpdate = (enabled: boolean) => set("set_auto_update", { enabled }, "设置自动更新失败");
