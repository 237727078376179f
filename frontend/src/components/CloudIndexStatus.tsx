import { cn } from "@/lib/utils";

export interface CloudIndexStatusProps {
  className?: string;
}

// The counter of indexed cloud files.
export function CloudIndexStatus({ className }: CloudIndexStatusProps) {
  return (
    <div data-testid="cloud-index-status" className={cn("rounded-md bg-[#1a1a1a] px-3 py-2 text-sm text-gray-400", className)}>
      0
    </div>
  );
}

export default CloudIndexStatus;
