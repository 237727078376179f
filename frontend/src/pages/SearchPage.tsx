import { LocalIndexStatus } from "@/components/LocalIndexStatus";
import { NavigationSidebar } from "@/components/NavigationSidebar";
import { useIndexProgressPoller } from "@/services/IndexProgressPoller";

// The search page's frame: the sidebar, and the local index counter in its footer.
export function SearchPage() {
  const { percent, totalFiles, indexedFiles } = useIndexProgressPoller();
  return (
    <div data-page="search" className="flex h-screen bg-background">
      <NavigationSidebar currentPage="search" />
      <main className="flex min-w-0 flex-1 flex-col">
        <div className="flex-1" />
        <LocalIndexStatus percent={percent} totalFiles={totalFiles} indexedFiles={indexedFiles} />
      </main>
    </div>
  );
}
