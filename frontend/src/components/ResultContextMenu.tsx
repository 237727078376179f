import { useEffect, useRef, type ReactNode } from "react";
import { Copy, ExternalLink, FolderOpen } from "lucide-react";

export interface ResultContextMenuProps {
  x: number;
  y: number;
  isVisible: boolean;
  onClose: () => void;
  onOpenFile: () => void;
  onOpenFolder?: () => void;
  onCopyPath?: () => void;
}

// The row menu of a search result. Its labels are the same in every page language.
export function ResultContextMenu({ x, y, isVisible, onClose, onOpenFile, onOpenFolder, onCopyPath }: ResultContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    if (!isVisible) {
      return;
    }
    const onPointerDown = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) {
        close.current();
      }
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        close.current();
      }
    };
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    document.addEventListener("mousedown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.body.style.overflow = overflow;
      document.removeEventListener("mousedown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [isVisible]);

  if (!isVisible) {
    return null;
  }
  const entry = (label: string, icon: ReactNode, handler: () => void) => (
    <button
      type="button"
      role="menuitem"
      className="flex w-full items-center gap-2 px-3 py-2 text-left text-sm text-gray-200 hover:bg-white/10"
      onClick={() => {
        handler();
        onClose();
      }}
    >
      {icon}
      {label}
    </button>
  );
  return (
    <div
      ref={box}
      role="menu"
      style={{ left: x, top: y }}
      className="fixed z-[1000] min-w-[180px] overflow-hidden rounded-md border border-gray-600 bg-[#2a2a2a] py-1 shadow-lg"
    >
      {entry("打开文件", <ExternalLink className="h-4 w-4" />, onOpenFile)}
      {onOpenFolder && entry("打开文件所在目录", <FolderOpen className="h-4 w-4" />, onOpenFolder)}
      {onCopyPath && entry("复制路径", <Copy className="h-4 w-4" />, onCopyPath)}
    </div>
  );
}
