import { useState } from "react";
import { useTranslation } from "react-i18next";
import { FolderOpen, Plus, Trash2 } from "lucide-react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { invoke } from "@/lib/bridge";
import { isBrowserMode } from "@/lib/platform";
import { patternOf } from "./excludeRules";

export interface ExcludePathEditorProps {
  paths: string[];
  onAdd: (field: string) => Promise<boolean>;
  onRemove: (pattern: string) => Promise<void>;
}

// The folder the user picks only fills the field: it is added when the user says so.
async function pickFolder(): Promise<string | null> {
  if (isBrowserMode) {
    return null;
  }
  try {
    return await invoke<string | null>("plugin:dialog|open", { options: { directory: true, multiple: false } });
  } catch (error) {
    console.error("选择文件夹失败:", error);
    return null;
  }
}

export function ExcludePathEditor({ paths, onAdd, onRemove }: ExcludePathEditorProps) {
  const { t } = useTranslation();
  const [field, setField] = useState("");
  const [adding, setAdding] = useState(false);

  // Enter is not locked while an add runs: a second one sends the pattern again, and the
  // native side refuses it as listed.
  const add = async () => {
    if (!patternOf(field)) {
      return;
    }
    setAdding(true);
    try {
      if (await onAdd(field)) {
        setField("");
      }
    } finally {
      setAdding(false);
    }
  };

  const chooseFolder = async () => {
    if (isBrowserMode) {
      window.alert(t("settings.paths.webEnvironmentAlert"));
      return;
    }
    const chosen = await pickFolder();
    if (typeof chosen === "string" && chosen) {
      setField(chosen);
    }
  };

  return (
    <div className="flex flex-col gap-3" data-testid="exclude-path-editor">
      <div>
        <div className="text-sm font-medium">{t("settings.paths.excludePathsLabel")}</div>
        <div className="text-xs text-muted-foreground">{t("settings.paths.excludePathsDescription")}</div>
      </div>
      <div className="flex gap-2">
        <div className="relative flex-1">
          <Input
            aria-label={t("settings.paths.excludePathsLabel")}
            value={field}
            placeholder={t("settings.paths.excludePathsPlaceholder")}
            onChange={(event) => setField(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                void add();
              }
            }}
            className="pr-10"
          />
          <button
            type="button"
            title={t("settings.paths.selectFolderTitle")}
            aria-label={t("settings.paths.selectFolderTitle")}
            onClick={() => void chooseFolder()}
            className="absolute top-1/2 right-2 -translate-y-1/2 text-gray-400 hover:text-white"
          >
            <FolderOpen className="h-4 w-4" />
          </button>
        </div>
        <Button
          type="button"
          variant="blue"
          size="icon"
          data-testid="exclude-path-add"
          aria-label="Add"
          disabled={adding || !patternOf(field)}
          onClick={() => void add()}
        >
          <Plus />
        </Button>
      </div>
      <div className="max-h-48 overflow-y-auto rounded-md border border-white/10" data-testid="exclude-path-list">
        {paths.length === 0 ? (
          <div className="p-3 text-xs text-muted-foreground">{t("settings.paths.noPathsConfigured")}</div>
        ) : (
          paths.map((pattern, index) => (
            <div key={`${index}:${pattern}`} data-testid="exclude-path-row" className="flex items-center gap-2 border-b border-white/5 px-3 py-2 last:border-b-0">
              <span className="min-w-0 flex-1 truncate font-mono text-sm" title={pattern}>
                {pattern}
              </span>
              <button
                type="button"
                title={t("settings.paths.deletePathTitle")}
                aria-label={t("settings.paths.deletePathTitle")}
                onClick={() => void onRemove(pattern)}
                className="text-gray-400 hover:text-red-400"
              >
                <Trash2 className="h-4 w-4" />
              </button>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
