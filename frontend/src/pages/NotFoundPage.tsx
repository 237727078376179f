import { useEffect } from "react";

// The framework's plain not-found view, in the system font whatever the page theme.
export function NotFoundPage() {
  useEffect(() => {
    document.title = "404: This page could not be found.";
  }, []);
  return (
    <div data-page="not-found" className="flex h-screen flex-col items-center justify-center text-center font-sans">
      <div className="flex items-center">
        <h1 className="mr-5 border-r border-white/30 pr-[23px] align-top text-[24px] leading-[49px] font-medium">404</h1>
        <h2 className="text-[14px] leading-[49px] font-normal">This page could not be found.</h2>
      </div>
    </div>
  );
}
