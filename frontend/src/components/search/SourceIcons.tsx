// The row of cloud-source icons under the idle search box: bound sources bright, unbound ones
// grey and leading to the bindings tab, a spinner while the cloud side is analysing.
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { sourceIcon } from "@/lib/sourceIcon";
import { cn } from "@/lib/utils";

export interface SourceIconRecord {
  id: number;
  type: number;
  name: string;
  icon: string;
  bound: boolean;
  isLoading: boolean;
}

export const BINDINGS_ROUTE = "/setting?tab=bindings";

export function sourceIconRecords(
  supported: { type: number; name: string }[],
  bound: { type: number }[],
  status: string,
): SourceIconRecord[] {
  return supported.map(({ type, name }) => {
    const isBound = bound.some((source) => source.type === type);
    return { id: type, type, name, icon: sourceIcon(type, name), bound: isBound, isLoading: isBound && status === "running" };
  });
}

function Spinner() {
  return (
    <span aria-hidden className="pointer-events-none absolute inset-0 flex items-center justify-center">
      <span className="icon-loading" style={{ transform: "scale(0.6)" }}>
        {Array.from({ length: 8 }, (_, i) => (
          <i key={i} />
        ))}
      </span>
    </span>
  );
}

export function SourceIcons({ records }: { records: SourceIconRecord[] }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  if (records.length === 0) {
    return null;
  }
  return (
    <TooltipProvider delayDuration={150}>
      <div data-testid="source-icons" className="mt-5 flex justify-center gap-4">
        {records.map((record) => (
          <Tooltip key={record.id}>
            <TooltipTrigger asChild>
              <span
                data-source-type={record.type}
                data-bound={record.bound}
                data-loading={record.isLoading}
                className={cn("relative size-6", !record.bound && "cursor-pointer")}
                onClick={record.bound ? undefined : () => navigate(BINDINGS_ROUTE)}
              >
                <img
                  src={record.icon}
                  alt={record.name}
                  className={cn("size-6", record.bound ? "opacity-90" : "opacity-50 grayscale hover:opacity-80")}
                />
                {record.isLoading && <Spinner />}
              </span>
            </TooltipTrigger>
            <TooltipContent side="top" sideOffset={8} className="bg-black/80 text-white">
              {record.bound ? (
                record.isLoading ? t("search.dataSourceIndexing") : record.name
              ) : (
                <span className="flex items-center gap-2">
                  {t("search.unboundAccount")}
                  <button
                    type="button"
                    className="text-blue-primary hover:underline"
                    onClick={(event) => {
                      event.stopPropagation();
                      navigate(BINDINGS_ROUTE);
                    }}
                  >
                    {t("search.goBind")}
                  </button>
                </span>
              )}
            </TooltipContent>
          </Tooltip>
        ))}
      </div>
    </TooltipProvider>
  );
}
