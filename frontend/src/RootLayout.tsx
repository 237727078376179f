import { useEffect, useState, type ReactNode } from "react";
import { StartupScreen } from "./StartupScreen";

// Draws the start-up screen until the first animation frame after mounting, then the page.
export function RootLayout({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setReady(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  return ready ? <>{children}</> : <StartupScreen />;
}
