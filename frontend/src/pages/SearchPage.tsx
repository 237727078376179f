// The start page: the search box over both the local index and the cloud search, the source
// icons, the result tabs with their rows and counters, and the help dialog.
import { lazy, Suspense, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { CircleHelp, Loader2, Search } from "lucide-react";
import { NavigationSidebar } from "@/components/NavigationSidebar";
import { AutoResizeTextarea } from "@/components/search/AutoResizeTextarea";
import { SearchFilters } from "@/components/search/SearchFilters";
import { SourceIcons, sourceIconRecords } from "@/components/search/SourceIcons";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "@/components/ui/tooltip";
import { DRAG_REGION, onDragRegionMouseDown } from "@/lib/dragRegion";
import { isBrowserMode, isLinux, isWin } from "@/lib/platform";
import { cn } from "@/lib/utils";
import { buildSearchOptions, EMPTY_FILTERS, filtersComplete, type DataSourceId, type FilterValues } from "@/search/filters";
import { useSearchController } from "@/search/SearchController";
import { useCloudSources } from "@/search/useCloudSources";
import { useTextsReady } from "@/search/useTextsReady";
import { useIndexProgressPoller } from "@/services/IndexProgressPoller";
import { runDailyUpdateCheck } from "@/services/dailyUpdateCheck";
import { showMainWindow } from "@/services/search";
import { useSessionRefresh } from "@/services/sessionRefresh";
import { useAppStore } from "@/stores/appStore";
import { useAuthSessionStore } from "@/stores/authSessionStore";

const ResultList = lazy(() => import("@/components/results/ResultList").then((m) => ({ default: m.ResultList })));
const OnboardingDialog = lazy(() =>
  import("@/components/onboarding/OnboardingDialog").then((m) => ({ default: m.OnboardingDialog })),
);
const CloudIndexStatus = lazy(() => import("@/components/CloudIndexStatus").then((m) => ({ default: m.CloudIndexStatus })));
const LocalIndexStatus = lazy(() => import("@/components/LocalIndexStatus").then((m) => ({ default: m.LocalIndexStatus })));

// What stands in a lazily loaded part's place until it has loaded.
function Lazy({ children }: { children: ReactNode }) {
  return <Suspense fallback={<div className="mx-4 my-2 h-4 animate-pulse rounded bg-white/10" />}>{children}</Suspense>;
}

function WaitingScreen({ text }: { text: string }) {
  return (
    <div data-page="search" data-state="waiting" className="flex h-screen w-screen flex-col items-center justify-center gap-4 bg-[#2B2E39] text-gray-300">
      <Loader2 className="size-8 animate-spin text-blue-primary" aria-hidden />
      <span>{text}</span>
    </div>
  );
}

function EmptyState({ hasText }: { hasText: boolean }) {
  const { t } = useTranslation();
  return (
    <div data-testid="empty-state" className="flex flex-1 flex-col items-center justify-center gap-3 text-gray-400">
      <Search className="size-16 opacity-50" aria-hidden />
      <span>{t(hasText ? "search.emptyState.noResults" : "search.emptyState.startSearching")}</span>
    </div>
  );
}

export function SearchPage() {
  const { t } = useTranslation();
  const { isLoading: signInCheck } = useSessionRefresh();
  const signedIn = useAuthSessionStore((s) => s.isAuthenticated);
  const textsReady = useTextsReady();
  const [pageReady, setPageReady] = useState(false);
  const [started, setStarted] = useState(false);
  const [onboardingOpen, setOnboardingOpen] = useState(false);
  const [page, setPage] = useState(1);
  const [filters, setFilters] = useState<FilterValues>(EMPTY_FILTERS);
  const inShell = useAppStore((s) => s.inShell);
  const setInShell = useAppStore((s) => s.setInShell);
  const search = useSearchController();
  const progress = useIndexProgressPoller();
  const { bound, status } = useCloudSources(textsReady, signedIn);

  useEffect(() => {
    void runDailyUpdateCheck();
  }, []);

  useEffect(() => {
    if (!textsReady) {
      return;
    }
    const frame = requestAnimationFrame(() => {
      setInShell(true);
      setPageReady(true);
      if (!isBrowserMode) {
        showMainWindow().catch((error) => console.error("showMainWindow error:", error));
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [textsReady, setInShell]);

  const optionsFor = (active: DataSourceId, pageNo: number, values = filters) => buildSearchOptions(values, active, pageNo, Date.now());

  // A filter change searches again, gathered with the changes that follow within 300 ms.
  const lastFilters = useRef(JSON.stringify(filters));
  useEffect(() => {
    const key = JSON.stringify(filters);
    if (key === lastFilters.current) {
      return;
    }
    lastFilters.current = key;
    setPage(1);
    if (started && search.searchValue.trim() !== "" && filtersComplete(filters)) {
      search.handleSearch(search.searchValue, false, optionsFor(search.activeDataSource, 1), "both");
    }
    // Only a change of the filters searches; the text and the tab are read as they stand.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filters]);

  const submit = () => {
    if (search.searchValue.trim() === "") {
      return;
    }
    setStarted(true);
    setPage(1);
    search.handleSubmit(optionsFor(search.activeDataSource, 1));
  };

  const changePage = (next: number) => {
    setPage(next);
    if (started && search.searchValue.trim() !== "") {
      const active = search.activeDataSource;
      search.handleSearch(search.searchValue, true, optionsFor(active, next), active === "cloud" ? "cloud" : "local");
    }
  };

  const changeTab = (id: DataSourceId) => {
    setPage(1);
    search.handleDataSourceChange(id);
  };

  const icons = useMemo(
    () => sourceIconRecords(search.supportedTypes, bound, status),
    [search.supportedTypes, bound, status],
  );

  if (signInCheck || !textsReady) {
    return <WaitingScreen text={t(signInCheck ? "auth.authenticating" : "common.loading")} />;
  }

  const box = (compact: boolean) => (
    <div {...(inShell ? DRAG_REGION : {})} className={cn("w-full", compact ? "" : "rounded-2xl bg-white/5 px-5 py-4")}>
      <AutoResizeTextarea
        value={search.searchValue}
        onChange={(text) => {
          setPage(1);
          search.setSearchValue(text);
        }}
        onSubmit={submit}
        submitOnEnter={inShell}
        compact={compact}
        placeholder={t("search.input.placeholder")}
        ariaLabel={t("search.textarea.ariaLabel")}
      />
    </div>
  );

  const active = search.activeDataSource;
  const loading = active === "cloud" ? search.isLoadingCloud : search.isLoadingLocal;
  const shell = !isBrowserMode;

  return (
    <div
      data-page="search"
      data-state={started ? "results" : "idle"}
      {...DRAG_REGION}
      onMouseDown={onDragRegionMouseDown}
      className={cn(
        "flex overflow-hidden bg-[#2B2E39] text-white",
        inShell ? "h-screen w-screen" : "h-full w-full",
        !isWin && "rounded-[12px]",
        shell && isWin && "border-t border-[#333]",
        shell && isLinux && "border border-[#272626]",
      )}
    >
      <NavigationSidebar currentPage="search" />
      <main {...DRAG_REGION} className="flex min-w-0 flex-1 flex-col">
        {!started ? (
          <div {...DRAG_REGION} className="flex flex-1 items-center justify-center px-8">
            <div {...DRAG_REGION} className="frosted-panel w-full max-w-[64rem] text-center" style={{ maxWidth: "min(64rem, 90%)" }}>
              <h1 {...DRAG_REGION} className="text-5xl font-bold text-white">{t("app.title")}</h1>
              <p {...DRAG_REGION} className="mt-4 text-xl font-light text-gray-400">{t("search.subtitle")}</p>
              <div className="mt-12">{box(false)}</div>
              <SourceIcons records={icons} />
            </div>
            {pageReady && (
              <TooltipProvider delayDuration={300}>
                <Tooltip>
                  <TooltipTrigger asChild>
                    <button
                      type="button"
                      aria-label={t("common.help")}
                      onClick={() => setOnboardingOpen(true)}
                      className="fixed right-6 bottom-7 flex size-10 items-center justify-center rounded-full bg-white/10 text-gray-300 hover:bg-white/20 hover:text-white"
                    >
                      <CircleHelp className="size-5" />
                    </button>
                  </TooltipTrigger>
                  <TooltipContent side="top">{t("common.help")}</TooltipContent>
                </Tooltip>
              </TooltipProvider>
            )}
          </div>
        ) : (
          <>
            <div {...DRAG_REGION} className="border-b border-white/10 p-4">
              {box(true)}
            </div>
            <SearchFilters
              value={filters}
              onChange={setFilters}
              supportedTypes={search.supportedTypes}
              activeDataSource={active}
              onDataSourceChange={changeTab}
            />
            {pageReady && (
              <>
                {search.dataSources.length > 1 && (
                  <div role="tablist" {...DRAG_REGION} className="mx-4 mt-3 flex gap-6 border-b border-white/10">
                    {search.dataSources.map((tab) => (
                      <button
                        key={tab.id}
                        type="button"
                        role="tab"
                        data-tab={tab.id}
                        aria-selected={tab.id === active}
                        onClick={() => changeTab(tab.id)}
                        className={cn(
                          "-mb-px flex items-center gap-2 border-b-2 px-1 pb-2 text-sm",
                          tab.id === active ? "border-blue-500 text-blue-400" : "border-transparent text-gray-400 hover:text-white",
                        )}
                      >
                        {tab.name}
                        {tab.count > 0 && (
                          <span data-testid="tab-count" className="rounded-full bg-white/10 px-2 text-xs text-gray-300">
                            {tab.count}
                          </span>
                        )}
                      </button>
                    ))}
                  </div>
                )}
                <div data-testid="result-area" className="flex min-h-0 flex-1 flex-col">
                  {loading ? (
                    <div className="flex flex-1 items-center justify-center gap-2 text-gray-400">
                      <Loader2 className="size-5 animate-spin" aria-hidden />
                      {t("search.searching")}
                    </div>
                  ) : search.resultItems.length > 0 ? (
                    <Lazy>
                      <ResultList
                        data={search.resultItems}
                        tokenized={search.tokenized}
                        page={page}
                        pageSize={20}
                        total={active === "cloud" ? search.apiTotal : search.localTotal}
                        activeDataSource={active}
                        onPageChange={changePage}
                      />
                    </Lazy>
                  ) : (
                    <EmptyState hasText={search.searchValue.trim() !== ""} />
                  )}
                </div>
                <footer {...DRAG_REGION} className="relative flex min-h-10 items-center justify-center px-4 py-2">
                  <span className="text-xs text-gray-500">{t("search.securityTip", "For data security, we do not store your files. File indexes are encrypted.")}</span>
                  <div className="absolute right-4">
                    <Lazy>
                      {active === "cloud" ? (
                        <CloudIndexStatus />
                      ) : (
                        <LocalIndexStatus percent={progress.percent} totalFiles={progress.totalFiles} indexedFiles={progress.indexedFiles} className="p-0" />
                      )}
                    </Lazy>
                  </div>
                </footer>
              </>
            )}
          </>
        )}
        {pageReady && (
          <Lazy>
            <OnboardingDialog open={onboardingOpen} onClose={() => setOnboardingOpen(false)} />
          </Lazy>
        )}
      </main>
    </div>
  );
}
