// The binding attempt's connections to the shell and the account service.
import i18n from "@/i18n";
import { dataSources } from "@/services/dataSources";
import {
  OAUTH_LISTENER_PORT,
  cancelOAuthListener,
  onOAuthUrl,
  openInBrowser,
  startOAuthListener,
} from "@/services/oauthListener";
import type { BindingDeps } from "./bindingFlow";
import { returnPageLanguage } from "./bindings";

// The return page the listener shows the browser; none (the listener's own reply) when the
// asset answers an error status.
async function fetchReturnPage(): Promise<string | undefined> {
  const reply = await fetch(`/templates/auth_page_${returnPageLanguage(i18n.language)}.html`);
  return reply.ok ? reply.text() : undefined;
}

export const shellBindingDeps: BindingDeps = {
  port: OAUTH_LISTENER_PORT,
  cancelListener: cancelOAuthListener,
  fetchTemplate: fetchReturnPage,
  startListener: startOAuthListener,
  openBrowser: openInBrowser,
  subscribe: onOAuthUrl,
  exchange: dataSources.exchangeCode,
};
