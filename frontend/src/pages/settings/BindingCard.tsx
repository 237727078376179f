// One cloud source on the bindings tab: its icon, name, bound account and actions.
import { Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "@/components/ui/button";
import { sourceIcon } from "@/lib/sourceIcon";
import type { DataSourceType } from "@/services/dataSources";
import { DRIVE_TYPE, localSyncTime } from "./bindings";

export interface BindingCardProps {
  source: DataSourceType;
  bound: boolean;
  account: string;
  lastSync: string;
  binding: boolean;
  unbinding: boolean;
  picking: boolean;
  onMain(): void;
  onSelectFiles(): void;
}

function Busy({ label }: { label: string }) {
  return (
    <>
      <Loader2 className="animate-spin" />
      {label}
    </>
  );
}

export function BindingCard(props: BindingCardProps) {
  const { t } = useTranslation();
  const { source, bound, binding, unbinding, picking } = props;
  let label = <>{t(bound ? "settings.dataSourceBindings.unbind" : "settings.dataSourceBindings.bind")}</>;
  if (binding) {
    label = <Busy label={t("settings.dataSourceBindings.binding")} />;
  } else if (unbinding) {
    label = <Busy label={t("settings.dataSourceBindings.unbinding")} />;
  }
  return (
    <div data-source-type={source.type}>
      <div className="flex flex-col items-center gap-2 rounded-lg border border-gray-700 bg-[#33363f] p-4">
        <img src={sourceIcon(source.type, source.name)} alt="" width={48} height={48} className="size-12" />
        <p className="font-medium">{source.name}</p>
        <p className="h-5 truncate text-sm text-gray-400" data-testid="bound-account">
          {props.account}
        </p>
        <div className="flex gap-2">
          <Button
            size="sm"
            variant={bound ? "outline" : "blue"}
            disabled={binding || unbinding}
            onClick={props.onMain}
            data-testid="binding-main"
          >
            {label}
          </Button>
          {bound && source.type === DRIVE_TYPE && (
            <Button size="sm" variant="outline" disabled={picking} onClick={props.onSelectFiles}>
              {picking ? (
                <Busy label={t("settings.dataSourceBindings.selectingFiles")} />
              ) : (
                t("settings.dataSourceBindings.selectFiles")
              )}
            </Button>
          )}
        </div>
      </div>
      <p className="mt-1 h-4 text-xs text-gray-500" data-testid="last-sync">
        {props.lastSync ? `${t("settings.dataSourceBindings.lastSyncTime")}: ${localSyncTime(props.lastSync)}` : ""}
      </p>
    </div>
  );
}
