import type { ReactNode } from "react";
import { useNavigate } from "react-router";
import { useTranslation } from "react-i18next";
import { Search, Settings } from "lucide-react";
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "./ui/tooltip";
import { cn } from "@/lib/utils";

export interface NavigationSidebarProps {
  currentPage?: "search" | "setting";
  className?: string;
}

function NavButton({ label, active, onClick, children }: { label: string; active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          aria-label={label}
          aria-current={active ? "page" : undefined}
          onClick={onClick}
          className={cn(
            "flex h-10 w-10 items-center justify-center rounded-lg transition-colors [&_svg]:size-4",
            active
              ? "bg-[oklch(54.6%_.245_262.881)] text-white hover:bg-[oklch(48.8%_.243_264.376)]"
              : "text-gray-9 hover:bg-white/10 hover:text-white",
          )}
        >
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="right">{label}</TooltipContent>
    </Tooltip>
  );
}

export function NavigationSidebar({ currentPage = "search", className }: NavigationSidebarProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <TooltipProvider delayDuration={300}>
      <nav
        className={cn(
          "flex h-screen w-16 shrink-0 flex-col items-center justify-between border-r border-gray-22 bg-gray-22 py-4 backdrop-blur-sm",
          className,
        )}
      >
        <NavButton
          label={t("sidebar.search")}
          active={currentPage === "search"}
          onClick={() => {
            if (currentPage !== "search") {
              navigate("/search");
            }
          }}
        >
          <Search />
        </NavButton>
        <NavButton label={t("sidebar.settings")} active={currentPage === "setting"} onClick={() => navigate("/setting")}>
          <Settings />
        </NavButton>
      </nav>
    </TooltipProvider>
  );
}
