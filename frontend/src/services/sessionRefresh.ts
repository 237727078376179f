// Every page reads the signed-in user again when it is built; the sign-in page (guest only)
// then moves a signed-in user on to the search page.
import { useEffect, useState } from "react";
import { useNavigate } from "react-router";
import { useAuthSessionStore } from "@/stores/authSessionStore";
import { authClient } from "./authClient";

export function useSessionRefresh(guestOnly = false) {
  const isAuthenticated = useAuthSessionStore((s) => s.isAuthenticated);
  const storeLoading = useAuthSessionStore((s) => s.isLoading);
  const [isInitialized, setInitialized] = useState(false);
  const navigate = useNavigate();

  useEffect(() => {
    let live = true;
    // The stored token is read before the user is asked for, so that a restart sends it.
    authClient.ready
      .then(() => useAuthSessionStore.getState().refreshUser())
      .catch((failure) => console.error("Auth initialization failed:", failure))
      .finally(() => live && setInitialized(true));
    return () => {
      live = false;
    };
  }, []);

  const isLoading = !isInitialized || (!guestOnly && storeLoading);

  useEffect(() => {
    if (guestOnly && isInitialized && !storeLoading && isAuthenticated) {
      navigate("/search");
    }
  }, [guestOnly, isInitialized, storeLoading, isAuthenticated, navigate]);

  return { isAuthenticated, isLoading, isInitialized };
}
