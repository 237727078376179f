// The account service's general client: requests carry the signed-in token when one is
// held, replies are unwrapped from the service's envelope {_success, _msg, _code, _data}.
import axios, { type AxiosError, type Method } from "axios";
import { API_BASE_URL } from "./config";
import { logToNative } from "./nativeLog";
import { toast } from "@/stores/toastStore";
import {
  DEFAULT_FAILURE_MESSAGE,
  envelopeRecord,
  isEnvelope,
  networkErrorDetails,
} from "./envelope";

// Whoever keeps the sign-in token registers how to read it; without one, requests go without.
let tokenSource: () => string | null | undefined = () => null;
export function setTokenSource(source: () => string | null | undefined) {
  tokenSource = source;
}

const http = axios.create({ baseURL: API_BASE_URL, headers: { "Content-Type": "application/json" } });

// Paths whose failures the pages handle quietly.
const QUIET_PATHS = ["/plan/getMyPlan"];


export async function request<T = unknown>(method: Method, path: string, body?: unknown): Promise<T> {
  const token = tokenSource();
  const label = `${method.toUpperCase()} ${path}`;
  let reply;
  try {
    reply = await http.request({
      method,
      url: path,
      data: body,
      headers: token ? { Authorization: token } : {},
    });
  } catch (failure) {
    const error = failure as AxiosError;
    logToNative(
      "error",
      `API Network Error - ${label} - Details: ${networkErrorDetails(error)}`,
    );
    throw failure instanceof Error ? failure : new Error("Network Error");
  }
  const data: unknown = reply.data;
  if (!isEnvelope(data)) {
    return data as T;
  }
  if (data._success) {
    return data._data as T;
  }
  const message = data._msg ?? DEFAULT_FAILURE_MESSAGE;
  logToNative(
    "error",
    `API Request Failed - ${label} - Response: ${JSON.stringify(envelopeRecord(data))}`,
  );
  if (!QUIET_PATHS.some((quiet) => path.includes(quiet))) {
    toast.error(message);
  }
  throw new Error(message);
}
