// Build-time settings of the pages.
export const API_ORIGIN: string = import.meta.env.VITE_API_ORIGIN ?? "https://api.vorlix.app";
export const API_BASE_URL = `${API_ORIGIN}/api`;
export const TERMS_URL = `${API_ORIGIN}/static/terms.html`;
export const PRIVACY_URL = `${API_ORIGIN}/static/privacy.html`;
// The native default of the `server_url` setting, answered when the native side cannot be asked.
export const DEFAULT_SERVER_URL = "https://api.vorlix.app";
