// Google Drive's file picker. It runs natively in a window of its own, away from the pages and
// their bridge, since its script comes from Google; the page only asks and receives the items.
import { invoke } from "@/lib/bridge";
import type { PickerConfig } from "./dataSources";

export const FOLDER_MIME_TYPE = "application/vnd.google-apps.folder";

export interface PickedItem {
  id: string;
  name: string;
  type: string;
  mimeType: string;
}

export type PickOutcome = { action: "picked"; docs: PickedItem[] } | { action: "cancel" };

export const GooglePickerLauncher = {
  // Answers once the user has picked or cancelled; rejects with the picker's own message when
  // its script or module cannot be loaded.
  open(config: PickerConfig): Promise<PickOutcome> {
    return invoke<PickOutcome>("plugin:picker|open", {
      appId: config.appId,
      appPickerKey: config.appPickerKey,
      accessToken: config.accessToken,
    });
  },
};
