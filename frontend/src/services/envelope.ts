// The account service answers every request with {_success, _msg, _code, _data}.
export interface Envelope {
  _success: boolean;
  _msg?: string;
  _code?: unknown;
  _data?: unknown;
}

import type { AxiosError } from "axios";

export const DEFAULT_FAILURE_MESSAGE = "请求失败";

export function isEnvelope(body: unknown): body is Envelope {
  return typeof body === "object" && body !== null && "_success" in body;
}

// The four envelope values as the native log line shows them.
export function envelopeRecord(body: Envelope) {
  return { success: body._success, message: body._msg, code: body._code, data: body._data };
}

// What the native log line of a request that got no answer tells about it.
export function networkErrorDetails(error: AxiosError): string {
  return JSON.stringify({
    url: error.config?.url,
    method: error.config?.method,
    message: error.message,
    code: error.code,
    status: error.response?.status,
    statusText: error.response?.statusText,
    responseData: error.response?.data,
  });
}

// A failed envelope; `bizCode` is the service's result code as text.
export class EnvelopeError extends Error {
  readonly bizCode?: string;
  readonly bizMsg: string;
  constructor(body: Envelope) {
    const message = body._msg ?? DEFAULT_FAILURE_MESSAGE;
    super(message);
    this.name = "EnvelopeError";
    this.bizCode = body._code === undefined || body._code === null ? undefined : String(body._code);
    this.bizMsg = message;
  }
}
