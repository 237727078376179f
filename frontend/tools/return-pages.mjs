// The OAuth return pages, from one template and the two languages' texts; the build emits them
// under templates/.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const TEXTS = {
    en: {
        heading: 'Authentication Successful!',
        message: 'You can now close this page and return to the application.',
        button: 'Return to App',
        hint: "If it doesn't return automatically, please click the button above.",
        countdown: 'This page will close automatically in 15 seconds…',
        script: {
            countdownBefore: 'This page will close automatically in ',
            countdownAfter: ' seconds…',
            closeManually: 'If the page does not close automatically, please close it manually.',
            failedTitle: 'Authentication failed',
            failedHeading: 'Authentication failed',
            failedMessage: 'Please return to the application and try again.',
        },
    },
    zh: {
        heading: '认证成功！',
        message: '您现在可以关闭此页面并返回到应用程序。',
        button: '返回应用',
        hint: '如果未能自动返回，请点击上方按钮。',
        countdown: '此页面将在 15 秒后自动关闭…',
        script: {
            countdownBefore: '此页面将在 ',
            countdownAfter: ' 秒后自动关闭…',
            closeManually: '如果页面未自动关闭，请手动关闭此页。',
            failedTitle: '认证失败',
            failedHeading: '认证失败',
            failedMessage: '请返回应用程序重试。',
        },
    },
};

const here = (file) => fileURLToPath(new URL(file, import.meta.url));

export function returnPage(language) {
    const text = TEXTS[language];
    return readFileSync(here('./return-page.template.html'), 'utf8').replace(
        /\{\{(\w+)\}\}/g,
        (_, key) => (key === 'text' ? JSON.stringify(text.script) : text[key]),
    );
}

// The file name of each page; the unsuffixed one is the Chinese page.
export const RETURN_PAGES = {
    'auth_page_en.html': 'en',
    'auth_page_zh.html': 'zh',
    'auth_page.html': 'zh',
};

