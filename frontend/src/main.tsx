// The one entry of every page document: the document's path picks the page.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { RootLayout } from "./RootLayout";
import { pageFor } from "./routes";

const root = document.getElementById("root");
if (root) {
  const Page = pageFor(window.location.pathname);
  createRoot(root).render(
    <StrictMode>
      <RootLayout>
        <Page />
      </RootLayout>
    </StrictMode>,
  );
}
