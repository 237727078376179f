// A small tree for the real pipeline to walk: ASCII and Chinese names, set sizes and times, a
// PDF and plain-text files, and a folder of many files that share a word.
import { mkdir, mkdtemp, rm, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

// One page with one line of Helvetica text; the offsets of the cross-reference table are
// counted, so the reader needs no repair.
export function pdfWithText(text) {
    const content = `BT /F1 24 Tf 72 720 Td (${text}) Tj ET\n`;
    const objects = [
        '<< /Type /Catalog /Pages 2 0 R >>',
        '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
        `<< /Length ${content.length} >>\nstream\n${content}endstream`,
        '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    ];
    let out = '%PDF-1.4\n';
    const offsets = [];
    objects.forEach((body, i) => {
        offsets.push(out.length);
        out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    });
    const xref = out.length;
    out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
    for (const offset of offsets) {
        out += `${String(offset).padStart(10, '0')} 00000 n \n`;
    }
    out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
    return Buffer.from(out, 'latin1');
}

// Modification times, whole seconds.
export const T0 = 1_700_000_000;

// Relative path -> {content, mtime}; sizes are the contents' lengths.
export const FILES = {
    'docs/report.pdf': { content: pdfWithText('quarterly budget overview'), mtime: T0 + 100 },
    'docs/notes.md': { content: 'budget notes\n', mtime: T0 + 200 },
    'docs/readme.txt': { content: 'the fixture budget in plain text\n', mtime: T0 + 300 },
    '中文资料/年度报告.txt': { content: '年度预算报告 budget\n', mtime: T0 + 400 },
    'photos/holiday.jpg': { content: Buffer.alloc(5000, 1), mtime: T0 + 500 },
    'big-budget.bin': { content: Buffer.alloc(20000, 2), mtime: T0 + 600 },
};
export const FOLDERS = ['docs', '中文资料', 'photos'];

// `many/item-N.txt`, each holding the word "alpha".
export const MANY = 350;

export function manyName(i) {
    return `item-${String(i).padStart(3, '0')}.txt`;
}

// Entries the walk indexes below the top folder: files and folders, "many" itself included.
export const ENTRY_COUNT = Object.keys(FILES).length + FOLDERS.length + 1 + MANY;

export async function makeFixture() {
    const root = await mkdtemp(path.join(tmpdir(), 'vorlix-fixture-'));
    for (const [relative, { content, mtime }] of Object.entries(FILES)) {
        const file = path.join(root, relative);
        await mkdir(path.dirname(file), { recursive: true });
        await writeFile(file, content);
        await utimes(file, mtime, mtime);
    }
    await mkdir(path.join(root, 'many'));
    for (let i = 0; i < MANY; ++i) {
        const file = path.join(root, 'many', manyName(i));
        await writeFile(file, `alpha ${i}\n`);
        await utimes(file, T0 + 1000 + i, T0 + 1000 + i);
    }
    return { root, remove: () => rm(root, { recursive: true, force: true }) };
}
