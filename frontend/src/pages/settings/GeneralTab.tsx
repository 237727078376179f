import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CircleHelp, RefreshCw } from "lucide-react";
import { LocalIndexStatus } from "@/components/LocalIndexStatus";
import { ToggleSwitch } from "@/components/ToggleSwitch";
import { Button } from "@/components/ui/button";
import { Slider } from "@/components/ui/slider";
import { cn } from "@/lib/utils";
import { useIndexProgressPoller } from "@/services/IndexProgressPoller";
import { ExcludePathEditor } from "./ExcludePathEditor";
import { sizeText } from "./sizeText";
import type { GeneralSettings } from "./useGeneralSettings";

export const MAX_RESULTS_RANGE = { min: 100, max: 1000, step: 20 };
export const READ_SIZE_RANGE = { min: 262144, max: 536870912, step: 262144 };

function SliderRow(props: {
  testId: string;
  label: string;
  description: string;
  shown: string;
  value: number;
  range: { min: number; max: number; step: number };
  onChange: (value: number) => void;
}) {
  return (
    <div data-testid={props.testId} className="flex flex-col gap-3">
      <div className="flex items-start justify-between gap-4">
        <div>
          <div className="text-sm font-medium">{props.label}</div>
          <div className="text-xs text-muted-foreground">{props.description}</div>
        </div>
        <div data-testid={`${props.testId}-value`} className="text-2xl font-semibold text-blue-300">
          {props.shown}
        </div>
      </div>
      <Slider
        aria-label={props.label}
        value={[props.value]}
        {...props.range}
        onValueChange={([value]) => props.onChange(value)}
      />
    </div>
  );
}

function Section({ title, description, action, children }: { title: string; description: string; action?: ReactNode; children: ReactNode }) {
  return (
    <section className="rounded-xl border border-white/10 bg-white/[0.03] p-5">
      <div className="mb-4 flex items-center gap-2">
        <h2 className="text-base font-semibold">{title}</h2>
        {action}
      </div>
      <p className="-mt-3 mb-4 text-xs text-muted-foreground">{description}</p>
      <div className="flex flex-col gap-6">{children}</div>
    </section>
  );
}

export function GeneralTab({ settings, onGlobHelp }: { settings: GeneralSettings; onGlobHelp: () => void }) {
  const { t } = useTranslation();
  const { percent, totalFiles, indexedFiles } = useIndexProgressPoller();
  return (
    <div data-tab="general" className="flex flex-col gap-6 p-6 text-gray-200">
      <Section title={t("settings.search.title")} description={t("settings.search.description")}>
        <SliderRow
          testId="max-results"
          label={t("settings.search.maxResultsLabel")}
          description={t("settings.search.maxResultsDescription")}
          shown={String(settings.maxSearchResults)}
          value={settings.maxSearchResults}
          range={MAX_RESULTS_RANGE}
          onChange={settings.setMaxSearchResults}
        />
        <ToggleSwitch
          checked={settings.indexFileContent}
          onChange={(value) => void settings.setIndexFileContent(value)}
          label={t("settings.search.indexContentLabel")}
          description={t("settings.search.indexContentDescription")}
        />
        {settings.indexFileContent && (
          <SliderRow
            testId="max-read-size"
            label={t("settings.search.maxFileSizeLabel")}
            description={t("settings.search.maxFileSizeDescription")}
            shown={sizeText(settings.maxReadSize)}
            value={settings.maxReadSize}
            range={READ_SIZE_RANGE}
            onChange={settings.setMaxReadSize}
          />
        )}
      </Section>
      <Section
        title={t("settings.paths.title")}
        description={t("settings.paths.description")}
        action={
          <button
            type="button"
            title={t("settings.paths.globHelpTitle")}
            aria-label={t("settings.paths.globHelpTitle")}
            onClick={onGlobHelp}
            className="text-gray-400 hover:text-white"
          >
            <CircleHelp className="h-4 w-4" />
          </button>
        }
      >
        <ExcludePathEditor paths={settings.excludePaths} onAdd={settings.addExcludePath} onRemove={settings.removeExcludePath} />
        <div className="border-t border-white/10 pt-5">
          <div className="flex items-center justify-between gap-4">
            <div>
              <div className="text-sm font-medium">{t("settings.paths.reindexTitle")}</div>
              <div className="text-xs text-muted-foreground">{t("settings.paths.reindexDescription")}</div>
            </div>
            <Button
              type="button"
              variant="destructive"
              data-testid="reindex"
              disabled={settings.reindexing}
              onClick={() => void settings.reindex()}
            >
              <RefreshCw className={cn(settings.reindexing && "animate-spin")} />
              {settings.reindexing ? t("settings.paths.reindexingButton") : t("settings.paths.reindexButton")}
            </Button>
          </div>
          {settings.reindexing && (
            <div className="mt-3 flex items-center gap-2 text-xs text-gray-400">
              <span className="h-2 w-2 animate-pulse rounded-full bg-blue-400" />
              {t("settings.paths.reindexingStatus")}
            </div>
          )}
        </div>
      </Section>
      <LocalIndexStatus percent={percent} totalFiles={totalFiles} indexedFiles={indexedFiles} />
    </div>
  );
}
