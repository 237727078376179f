// A stand-in for the account service, answered inside the browser through page.route(): each
// path gets an answer (an envelope, a status with a body, or never), and every request is kept.
export const SERVICE = 'https://api.vorlix.app/api';

export const ok = (data = null) => ({ body: { _success: true, _msg: 'ok', _code: '0', _data: data } });
export const refused = (fields = {}) => ({ body: { _success: false, ...fields } });
export const status = (code, body = '') => ({ status: code, body });
export const NEVER = { never: true };

export async function mockService(page, answers = {}) {
    const requests = [];
    const pending = [];
    await page.route(`${SERVICE}/**`, async (route) => {
        const request = route.request();
        const path = new URL(request.url()).pathname.replace(/^\/api/, '');
        requests.push({
            path,
            method: request.method(),
            authorization: (await request.headerValue('authorization')) ?? null,
            body: request.postData() ? JSON.parse(request.postData()) : null,
        });
        const answer = typeof answers[path] === 'function' ? await answers[path]() : answers[path];
        if (answer?.never) {
            pending.push(route);
            return;
        }
        const { status: code = 200, body = { _success: true, _data: null } } = answer ?? {};
        await route.fulfill({
            status: code,
            contentType: 'application/json',
            headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' },
            body: typeof body === 'string' ? body : JSON.stringify(body),
        });
    });
    return {
        requests,
        to: (path) => requests.filter((r) => r.path === path),
        set(path, answer) {
            answers[path] = answer;
        },
    };
}
