import { useEffect, useRef, useState, type ReactNode } from "react";
import { ContextMenuGuard } from "./components/ContextMenuGuard";
import { StartupScreen } from "./components/StartupScreen";
import { ToastHost } from "./components/ToastHost";
import { invoke } from "./lib/bridge";
import { installKeyFilter } from "./lib/keyFilter";
import { DeepLinkHandler } from "./services/deepLink";

// Indexing starts a little after the first frame, so that the page is drawn before the walk
// competes with it for the disk and the processor.
export const START_INDEXING_DELAY_MS = 500;

export function RootLayout({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(false);
  const indexingStarted = useRef(false);

  useEffect(() => installKeyFilter(), []);
  useEffect(() => DeepLinkHandler(), []);

  useEffect(() => {
    const frame = requestAnimationFrame(() => setReady(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  useEffect(() => {
    if (!ready || indexingStarted.current) {
      return;
    }
    indexingStarted.current = true;
    const timer = setTimeout(() => {
      invoke("start_indexing").catch((error) => console.error("Failed to start indexing:", error));
    }, START_INDEXING_DELAY_MS);
    // An unmount before the call (only the development build's double mount does this) leaves
    // the start to the next mount.
    return () => {
      clearTimeout(timer);
      indexingStarted.current = false;
    };
  }, [ready]);

  return (
    <>
      <ContextMenuGuard />
      <ToastHost />
      {ready ? children : <StartupScreen />}
    </>
  );
}
