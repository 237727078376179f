// What the bindings tab derives from the account service's replies.
import dayjs from "dayjs";
import utc from "dayjs/plugin/utc";
import type { BoundSource, DriveItemRef } from "@/services/dataSources";
import { FOLDER_MIME_TYPE, type PickedItem } from "@/services/drivePicker";

dayjs.extend(utc);

export const DRIVE_TYPE = 10;

export interface BindingMaps {
  bound: Record<number, true>;
  account: Record<number, string>;
  lastSync: Record<number, string>;
  bindingId: Record<number, BoundSource["id"]>;
}

export const EMPTY_MAPS: BindingMaps = { bound: {}, account: {}, lastSync: {}, bindingId: {} };

// With several bindings of one type the last one wins in every map, so the card shows one
// binding throughout, and Unlink removes the one it shows.
export function bindingMaps(records: BoundSource[] | undefined | null): BindingMaps {
  const maps: BindingMaps = { bound: {}, account: {}, lastSync: {}, bindingId: {} };
  for (const record of records ?? []) {
    maps.bound[record.type] = true;
    maps.account[record.type] = record.userEmail ?? "";
    maps.lastSync[record.type] = record.lastSyncTime ?? "";
    maps.bindingId[record.type] = record.id;
  }
  return maps;
}

// A time the service gives in UTC, in local time.
export function localSyncTime(utcText: string): string {
  return dayjs.utc(utcText).local().format("YYYY-MM-DD HH:mm:ss");
}

export function isFolder(item: PickedItem): boolean {
  return item.type === "folder" || item.mimeType === FOLDER_MIME_TYPE;
}

export function isFile(item: PickedItem): boolean {
  return item.type === "file" || (item.type !== "folder" && item.mimeType !== FOLDER_MIME_TYPE);
}

// Folders and files as the service takes them.
export function splitPicked(items: PickedItem[]): { folders: DriveItemRef[]; files: DriveItemRef[] } {
  const ref = ({ id, name }: PickedItem) => ({ id, name });
  return { folders: items.filter(isFolder).map(ref), files: items.filter(isFile).map(ref) };
}

// The return page's language follows the page's.
export function returnPageLanguage(language: string | undefined): "zh" | "en" {
  return language?.startsWith("zh") ? "zh" : "en";
}

// The authorisation code of a redirect, when its state is the one this attempt sent: a code
// from anything else that reaches the port would otherwise bind someone else's account.
export function codeForState(url: string, expectedState: string | undefined): string | null {
  let query: URLSearchParams;
  try {
    query = new URL(url).searchParams;
  } catch {
    return null;
  }
  const code = query.get("code");
  const state = query.get("state");
  if (!code || !state || !expectedState || state !== expectedState) {
    return null;
  }
  return code;
}
