// The general settings belong to the page, not to its tab: they are read once per visit, and a
// slider value still waiting to be saved is saved even when the tab or the page is left.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import * as settings from "@/services/settings";
import { patternOf, withoutPattern } from "./excludeRules";
import type { ShowToast } from "./types";

export const SAVE_DELAY_MS = 800;

export interface GeneralSettings {
  maxSearchResults: number;
  maxReadSize: number;
  indexFileContent: boolean;
  excludePaths: string[];
  reindexing: boolean;
  setMaxSearchResults(value: number): void;
  setMaxReadSize(value: number): void;
  setIndexFileContent(value: boolean): Promise<void>;
  // True when the pattern was added (the caller then empties its field).
  addExcludePath(field: string): Promise<boolean>;
  removeExcludePath(pattern: string): Promise<void>;
  reindex(): Promise<void>;
}

// Saves the last of a run of values once they stop coming for SAVE_DELAY_MS.
function useDelayedSave(save: (value: number) => Promise<void>, saved: string, failed: string, showToast: ShowToast) {
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  return useCallback(
    (value: number) => {
      clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        save(value).then(
          () => showToast(saved, "success"),
          () => showToast(failed, "error"),
        );
      }, SAVE_DELAY_MS);
    },
    [save, saved, failed, showToast],
  );
}

export function useGeneralSettings(showToast: ShowToast, resetBackoff: () => void) {
  const { t } = useTranslation();
  const [loading, setLoading] = useState(true);
  const [maxSearchResults, setMaxSearchResultsShown] = useState(100);
  const [maxReadSize, setMaxReadSizeShown] = useState(524288);
  const [indexFileContent, setIndexFileContentShown] = useState(false);
  const [excludePaths, setExcludePaths] = useState<string[]>([]);
  const [reindexing, setReindexing] = useState(false);
  const reindexRunning = useRef(false);

  useEffect(() => {
    let live = true;
    Promise.all([
      settings.getExcludePaths(),
      settings.getMaxSearchResults(),
      settings.getMaxReadContentFileSize(),
      settings.getIndexFileContent(),
    ])
      .then(([paths, results, size, content]) => {
        if (!live) {
          return;
        }
        setExcludePaths(paths);
        setMaxSearchResultsShown(results);
        setMaxReadSizeShown(size);
        setIndexFileContentShown(content);
      })
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  const saveMaxResults = useDelayedSave(
    settings.changeMaxSearchResults,
    t("settings.maxResultsSaved"),
    t("settings.settingsError"),
    showToast,
  );
  const saveMaxReadSize = useDelayedSave(
    settings.changeMaxReadContentFileSize,
    t("settings.fileSizeLimit"),
    t("settings.settingsError"),
    showToast,
  );

  const general: GeneralSettings = {
    maxSearchResults,
    maxReadSize,
    indexFileContent,
    excludePaths,
    reindexing,
    setMaxSearchResults(value) {
      setMaxSearchResultsShown(value);
      saveMaxResults(value);
    },
    setMaxReadSize(value) {
      setMaxReadSizeShown(value);
      saveMaxReadSize(value);
    },
    async setIndexFileContent(value) {
      try {
        await settings.changeIndexFileContent(value);
        setIndexFileContentShown(value);
        showToast(t("settings.toast.indexContentSaved"), "success");
      } catch {
        showToast(t("settings.toast.indexContentError"), "error");
      }
    },
    async addExcludePath(field) {
      const pattern = patternOf(field);
      if (!pattern) {
        return false;
      }
      if (!(await settings.addExcludePath(pattern))) {
        showToast(t("settings.toast.pathAddError"), "error");
        return false;
      }
      setExcludePaths(await settings.getExcludePaths());
      showToast(t("settings.toast.pathAdded"), "success");
      return true;
    },
    async removeExcludePath(pattern) {
      try {
        await settings.removeExcludePath(pattern);
        setExcludePaths((list) => withoutPattern(list, pattern));
        showToast(t("settings.toast.pathRemoved"), "success");
      } catch {
        showToast(t("settings.toast.pathRemoveError"), "error");
      }
    },
    // A second press while the first rebuild is being started is dropped, even before the
    // disabled button is drawn.
    async reindex() {
      if (reindexRunning.current) {
        return;
      }
      reindexRunning.current = true;
      setReindexing(true);
      resetBackoff();
      try {
        await settings.reindex();
        showToast(t("settings.toast.reindexStarted"), "success");
      } catch {
        showToast(t("settings.toast.reindexError"), "error");
      } finally {
        reindexRunning.current = false;
        setReindexing(false);
      }
    },
  };
  return { loading, general };
}
