import { AxiosError, AxiosHeaders } from "axios";
import { describe, expect, it } from "vitest";
import { errorRecordOf } from "./authClient";

function failure(code: string | undefined, status?: number, data?: unknown) {
  const config = { headers: new AxiosHeaders() };
  const response =
    status === undefined ? undefined : { status, statusText: "", data, headers: {}, config };
  return new AxiosError("failed", code, config, undefined, response);
}

describe("account client error records", () => {
  const cases: [string, AxiosError, string, string][] = [
    ["time-out", failure("ECONNABORTED"), "NETWORK_ERROR", "请求超时"],
    ["no reply", failure("ERR_NETWORK"), "NETWORK_ERROR", "网络错误"],
    ["400", failure(undefined, 400), "INVALID_REQUEST", "请求参数错误"],
    ["401 with a message", failure(undefined, 401, { message: "token revoked" }), "UNAUTHORIZED", "token revoked"],
    ["401 empty", failure(undefined, 401, ""), "UNAUTHORIZED", "未认证或已过期"],
    ["403 with an error text", failure(undefined, 403, { error: "nope" }), "FORBIDDEN", "nope"],
    ["404", failure(undefined, 404), "NOT_FOUND", "资源不存在"],
    ["409", failure(undefined, 409), "CONFLICT", "资源冲突"],
    ["429", failure(undefined, 429), "RATE_LIMIT", "请求过于频繁"],
    ["500", failure(undefined, 500), "SERVER_ERROR", "服务器错误"],
    ["502", failure(undefined, 502), "UNKNOWN_ERROR", "HTTP 502 错误"],
  ];
  it.each(cases)("%s", (_, error, code, message) => {
    expect(errorRecordOf(error)).toEqual({ code, message });
  });
});
