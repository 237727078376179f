import { BrowserRouter, Route, Routes, useLocation } from "react-router";
import { RootLayout } from "./RootLayout";
import { routeOf } from "./routes";
import { AuthPage } from "./pages/AuthPage";
import { HomePage } from "./pages/HomePage";
import { NotFoundPage } from "./pages/NotFoundPage";
import { SearchPage } from "./pages/SearchPage";
import { SettingsPage } from "./pages/SettingsPage";

// The page a document was built for. The shell answers a path that names no file with the
// placeholder document, which then shows its own page, not the not-found view; after a move
// inside the document the address decides.
const DOCUMENT_ROUTE = document.documentElement.dataset.route;

function PageRoutes() {
  const location = useLocation();
  const initial = location.key === "default" && DOCUMENT_ROUTE !== undefined;
  return (
    <Routes location={{ ...location, pathname: initial ? DOCUMENT_ROUTE : routeOf(location.pathname) }}>
      <Route path="/" element={<HomePage />} />
      <Route path="/search" element={<SearchPage />} />
      <Route path="/setting" element={<SettingsPage />} />
      <Route path="/auth" element={<AuthPage />} />
      <Route path="*" element={<NotFoundPage />} />
    </Routes>
  );
}

// The root layout stays mounted while the router moves between pages of one document.
export function App() {
  return (
    <BrowserRouter>
      <RootLayout>
        <PageRoutes />
      </RootLayout>
    </BrowserRouter>
  );
}
