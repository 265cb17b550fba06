// The page in Debian's chromium, headless: every disc opened as an image and
// as a folder gives the object, the table and the CSV that dvdtitles gives
// for it, a folder of several discs is read as dvdtitles reads that shelf,
// failures give dvdtitles' messages, a name's bidirectional controls are
// shown inert, the page opened from a file says why it cannot read,
// nothing leaves the page's origin, and a sparse 4 GiB image is read no
// more than dvdtitles reads it, give or take a factor of 2.
//
//   node page_test.mjs --page DIR --dvdtitles EXE --genisoimage EXE --work DIR
//                      --sample DIR --fixtures DIR --discs a,b --details DIR --screenshot FILE
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { isDeepStrictEqual, parseArgs } from 'node:util';
import puppeteer from 'puppeteer-core';

const { values: options } = parseArgs({
    options: Object.fromEntries(['page', 'dvdtitles', 'genisoimage', 'work', 'sample', 'fixtures', 'discs', 'details', 'screenshot',
        'chromium'].map((name) => [name, { type: 'string' }])),
});
options.chromium ??= '/usr/bin/chromium';

let failures = 0;
function check(condition, what, detail = '') {
    console.log((condition ? 'ok    ' : 'FAIL  ') + what + (condition || !detail ? '' : '\n      ' + detail));
    if (!condition) ++failures;
}

// The discs' folders and images, made afresh.
fs.rmSync(options.work, { recursive: true, force: true });
fs.mkdirSync(options.work, { recursive: true });
const work = (...parts) => path.join(options.work, ...parts);

function copyFolder(from, to, keep = () => true) {
    fs.mkdirSync(to, { recursive: true });
    for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
        if (entry.isDirectory()) copyFolder(path.join(from, entry.name), path.join(to, entry.name), keep);
        else if (keep(entry.name)) fs.copyFileSync(path.join(from, entry.name), path.join(to, entry.name));
    }
}

// UDF with ISO 9660 as a DVD is laid out, or the same without the layout
// where genisoimage refuses it, as the project's test images are made.
function makeImage(folder, image) {
    const base = ['-quiet', '-input-charset', 'utf-8', '-o', image];
    const dvd = spawnSync(options.genisoimage, [...base, '-dvd-video', folder], { stdio: 'ignore' });
    if (dvd.status !== 0) execFileSync(options.genisoimage, [...base, '-udf', folder], { stdio: 'ignore' });
}

const discs = [{ name: 'sample', folder: options.sample }];
const missingFixtures = [];
for (const name of options.discs.split(',').filter(Boolean)) {
    const folder = path.join(options.fixtures, name);
    if (fs.existsSync(path.join(folder, 'VIDEO_TS'))) discs.push({ name, folder });
    else missingFixtures.push(name);
}
// The discs with known details (many streams, their kinds): every one there.
if (fs.existsSync(options.details)) {
    for (const name of fs.readdirSync(options.details).sort()) {
        const folder = path.join(options.details, name);
        if (fs.existsSync(path.join(folder, 'VIDEO_TS'))) discs.push({ name, folder });
    }
} else {
    missingFixtures.push('with known details');
}
for (const disc of discs) {
    // The disc's own files only, under its name: what a folder picker is given.
    copyFolder(path.join(disc.folder, 'VIDEO_TS'), work('folders', disc.name, 'VIDEO_TS'));
    makeImage(work('folders', disc.name), work(disc.name + '-dvd.iso'));
}
execFileSync(options.genisoimage, ['-quiet', '-input-charset', 'utf-8', '-o', work('sample-iso9660.iso'),
    work('folders', 'sample')]);
// Cut images: the sample's without its last 64 KiB, which still gives its
// titles, and without its last 600 KiB, which ends inside its file system.
const sampleImage = fs.readFileSync(work('sample-dvd.iso'));
fs.writeFileSync(work('sample-cut.img'), sampleImage.subarray(0, sampleImage.length - 64 * 1024));
fs.writeFileSync(work('sample-cut-short.img'), sampleImage.subarray(0, sampleImage.length - 600 * 1024));
// Damaged file systems: the UDF anchor zeroed, which leaves ISO 9660 to
// read, and that with the ISO 9660 root directory's record zeroed too.
const withoutAnchor = Buffer.from(sampleImage).fill(0, 256 * 2048, 257 * 2048);
fs.writeFileSync(work('sample-no-anchor.iso'), withoutAnchor);
fs.writeFileSync(work('sample-damaged.iso'), Buffer.from(withoutAnchor).fill(0, 16 * 2048 + 156, 16 * 2048 + 190));
fs.writeFileSync(work('notes.txt'), 'Not a disc: a few words of text.\n');
// A disc whose title sets are missing: its video manager's files alone.
copyFolder(path.join(options.sample, 'VIDEO_TS'), work('manager-only', 'VIDEO_TS'), (name) => /^VIDEO_TS\./i.test(name));
// The sample in sparse 4 GiB and 8 GiB images.
for (const gibibytes of [4, 8]) {
    fs.copyFileSync(work('sample-dvd.iso'), work(`sample-${gibibytes}g.iso`));
    fs.truncateSync(work(`sample-${gibibytes}g.iso`), gibibytes * 1024 ** 3);
}
// A folder of several discs, a shelf: images (one under a name that is no
// image's, one whose capital sorts it first by bytes), disc folders, one
// below a folder of its own, a file named as an image that is none, and
// covers that are passed over.
copyFolder(work('folders', 'sample'), work('shelf', 'b-folder'));
fs.copyFileSync(work('sample-dvd.iso'), work('shelf', 'a-sample.iso'));
fs.copyFileSync(work('sample-iso9660.iso'), work('shelf', 'Bonus.img'));
fs.writeFileSync(work('shelf', 'broken.iso'), 'Not a disc, but named as an image.\n');
fs.writeFileSync(work('shelf', 'cover.jpg'), 'A picture, not a disc.\n');
fs.mkdirSync(work('shelf', 'c', 'deep'), { recursive: true });
fs.copyFileSync(work('sample-no-anchor.iso'), work('shelf', 'c', 'deep', 'disc.dat'));
fs.writeFileSync(work('shelf', 'c', 'back.jpg'), 'Another picture.\n');
copyFolder(path.join(discs[discs.length - 1].folder, 'VIDEO_TS'), work('shelf', 'c', 'e-folder', 'VIDEO_TS'));
// A folder of covers alone: a shelf that holds no disc.
fs.mkdirSync(work('no-discs', 'art'), { recursive: true });
fs.writeFileSync(work('no-discs', 'cover.jpg'), 'A picture.\n');
fs.writeFileSync(work('no-discs', 'art', 'back.png'), 'Another.\n');
// A name and a volume label whose bidirectional controls would reorder the
// text around them: right-to-left overrides, an isolate, a mark.
const bidiName = 'sample-\u202Eosi.\u2066x\u2069\u200F.iso';
execFileSync(options.genisoimage, ['-quiet', '-input-charset', 'utf-8', '-udf', '-V', 'DISC\u202Eabc\u2069', '-o', work(bidiName),
    work('folders', 'sample')]);
// A disc's files with its video, which is not read: sparse VOBs of 1 GiB.
copyFolder(path.join(options.sample, 'VIDEO_TS'), work('with-video', 'VIDEO_TS'));
for (const name of ['VIDEO_TS.VOB', 'VTS_01_0.VOB', 'VTS_01_1.VOB', 'VTS_02_1.VOB']) {
    fs.writeFileSync(work('with-video', 'VIDEO_TS', name), '');
    fs.truncateSync(work('with-video', 'VIDEO_TS', name), 1024 ** 3);
}

// What dvdtitles prints for PATH (or PATHs), read from the folder `from`, with `forms` (its options).
function dvdtitlesOutput(from, name, ...forms) {
    return spawnSync(options.dvdtitles, [...forms, ...[name].flat()], { cwd: from, encoding: 'utf8' }).stdout;
}

// The object that dvdtitles gives for PATH, or with `all` every object of the shelf that it names.
function dvdtitles(from, name, all = false, change = (text) => text) {
    const objects = JSON.parse(change(dvdtitlesOutput(from, name, '--json')));
    return all ? objects : objects[0];
}

// dvdtitles' text for a file that is no disc, without its advice to give
// the VIDEO_TS.IFO beside it: an image's bytes given to the core
// (dvdt_open_reader) have no folder beside them to look in.
const withoutAdvice = (text) => text.replaceAll("; give the disc's VIDEO_TS.IFO instead", '');

// The lines that dvdtitles prints on standard error for PATH, without its name.
function dvdtitlesMessages(from, name) {
    const run = spawnSync(options.dvdtitles, [name], { cwd: from, encoding: 'utf8' });
    return run.stderr.split('\n').filter(Boolean).map((line) => line.replace(/^dvdtitles: /, ''));
}

// The bytes that dvdtitles reads from `image`, or from the files below the folder `image`, as strace sees its reads.
function dvdtitlesBytesRead(image) {
    const log = work('strace.log');
    execFileSync('strace', ['-f', '-qq', '-e', 'trace=openat,read,pread64,close', '-o', log, options.dvdtitles, '--json', image],
        { stdio: 'ignore' });
    const open = new Set();
    let bytes = 0;
    for (const line of fs.readFileSync(log, 'utf8').split('\n')) {
        const opened = line.match(/openat\([^,]+, "([^"]*)".*\) = (\d+)$/);
        if (opened) {
            if (opened[1] === image || opened[1].startsWith(image + '/')) open.add(opened[2]);
            continue;
        }
        const closed = line.match(/close\((\d+)\)/);
        if (closed) {
            open.delete(closed[1]);
            continue;
        }
        const read = line.match(/(?:read|pread64)\((\d+),.*\) = (\d+)$/);
        if (read && open.has(read[1])) bytes += Number(read[2]);
    }
    return bytes;
}

// The page, served on the loopback only, by a server that the test stops.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const served = [];
const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/$/, '/index.html');
    served.push(name);
    const file = path.join(options.page, path.normalize(name));
    if (!file.startsWith(options.page) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        response.writeHead(404).end();
        return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = 'http://127.0.0.1:' + server.address().port;

const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    // Every name resolves to nothing, so that a stray request fails here rather than leaves.
    args: ['--no-sandbox', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', '--no-first-run'],
});
const stopAll = setTimeout(() => {
    console.log('FAIL  the test did not end within 10 minutes');
    process.exit(1);
}, 10 * 60 * 1000);
const elsewhere = [];
const page = await browser.newPage();
// What the page itself makes (data: and blob: URLs) reaches no network.
const leaves = (url) => !url.startsWith(origin + '/') && !/^(data|blob):/.test(url);
page.on('request', (request) => {
    if (leaves(request.url())) elsewhere.push(request.url());
});
page.on('workercreated', (worker) => worker.client && worker.client.on('Network.requestWillBeSent',
    ({ request }) => { if (leaves(request.url)) elsewhere.push(request.url); }));
const pageErrors = [];
page.on('pageerror', (error) => pageErrors.push(String(error)));
await page.goto(origin + '/', { waitUntil: 'load' });

// Keyboard: the two choosers come first, each its own stop.
const stops = [];
for (let i = 0; i < 3; ++i) {
    await page.keyboard.press('Tab');
    stops.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
}
check(stops[0] === 'open' && stops[1] === 'open-folder', 'Tab reaches the file chooser, then the folder chooser', stops.join(', '));

// Gives the page `files` through a file input (its id), or by dropping them
// on the page ('drop'), and waits for what it reads: each disc's object,
// what its read took, its forms, and what its section shows (its heading
// and each row's cells), and the status line.
const session = await page.createCDPSession();
async function open(how, files) {
    const [before, sectionsBefore] = await page.evaluate(() =>
        [window.dvdtitlesResults.length, document.querySelectorAll('#discs > section').length]);
    if (how === 'drop') {
        const data = { items: [], files, dragOperationsMask: 1 };
        for (const type of ['dragEnter', 'dragOver', 'drop']) {
            await session.send('Input.dispatchDragEvent', { type, x: 100, y: 150, data });
        }
    } else {
        await (await page.$('#' + how)).uploadFile(...files);
    }
    await page.waitForFunction((count) => document.body.dataset.state === 'done' && window.dvdtitlesResults.length > count,
        { timeout: 120000 }, before);
    return page.evaluate((count, sectionCount) => ({
        results: window.dvdtitlesResults.slice(count),
        reads: window.dvdtitlesReads.slice(count),
        forms: window.dvdtitlesForms.slice(count),
        shown: [...document.querySelectorAll('#discs > section')].slice(sectionCount).map((section) => ({
            text: section.textContent,
            heading: section.querySelector('.heading') ? section.querySelector('.heading').textContent : null,
            columns: [...section.querySelectorAll('thead th')].map((th) => th.textContent),
            rows: [...section.querySelectorAll('tbody > tr:not(.more)')].map((row) => [...row.children].map((cell) =>
                (cell.querySelector('button') || cell).textContent)),
            dimmed: [...section.querySelectorAll('tbody > tr.dimmed')].map((row) => row.querySelector('button').textContent),
        })),
        status: document.getElementById('status').textContent,
    }), before, sectionsBefore);
}

// The heading and the cells of dvdtitles' table, as its columns stand apart by two spaces or more.
function tableCells(table) {
    const lines = table.split('\n').filter(Boolean);
    return { heading: lines[0] || null, columns: lines.length > 1 ? lines[1].trim().split(/ {2,}/) : [],
        rows: lines.slice(2).map((line) => line.trim().split(/ {2,}/)) };
}

// A section's rows, cell by cell, but the empty cells that end a row.
function filledCells(shown) {
    return { heading: shown.heading, columns: shown.columns,
        rows: shown.rows.map((row) => row.slice(0, row.findLastIndex((cell) => cell !== '') + 1)) };
}

// Checks the page's forms and section for `result` against what dvdtitles prints for PATH.
function checkForms(what, name, from, forms, shown) {
    const table = dvdtitlesOutput(from, name);
    check(forms.table === table, what + ': ' + name + '\'s table as dvdtitles prints it',
        'page:      ' + JSON.stringify(forms.table) + '\n      dvdtitles: ' + JSON.stringify(table));
    const more = dvdtitlesOutput(from, name, '--chapters', '--streams');
    check(forms.tableWithMore === more, what + ': ' + name + '\'s table as dvdtitles --chapters --streams prints it',
        'page:      ' + JSON.stringify(forms.tableWithMore) + '\n      dvdtitles: ' + JSON.stringify(more));
    for (const [key, options] of [['featureTable', []], ['featureTableWithMore', ['--chapters', '--streams']]]) {
        const kept = dvdtitlesOutput(from, name, ...options, '--kind', 'feature,episode');
        check(forms[key] === kept, what + ': ' + name + '\'s ' + key + ' as dvdtitles --kind feature,episode prints it',
            'page:      ' + JSON.stringify(forms[key]) + '\n      dvdtitles: ' + JSON.stringify(kept));
    }
    const cells = tableCells(table);
    const onPage = filledCells(shown);
    check(isDeepStrictEqual(onPage, cells), what + ': ' + name + ' shows dvdtitles\' heading and table, cell for cell',
        'page:      ' + JSON.stringify(onPage) + '\n      dvdtitles: ' + JSON.stringify(cells));
}

const timings = [];
// Opens `files` and checks that the page's result for each equals
// dvdtitles' JSON, CSV and table for PATH read from the folder `from`,
// and that its section shows that table.
async function expectSame(what, how, files, expected) {
    const started = Date.now();
    const opened = await open(how, files);
    const { results, forms, shown } = opened;
    timings.push([what, Date.now() - started]);
    check(results.length === expected.length, what + ': ' + expected.length + ' result(s)', 'got ' + results.length);
    for (let i = 0; i < Math.min(results.length, expected.length); ++i) {
        const [from, name, change = (text) => text] = expected[i];
        const wanted = dvdtitles(from, name, false, change);
        check(isDeepStrictEqual(results[i], wanted), what + ': ' + name + ' as dvdtitles --json gives it',
            'page:      ' + JSON.stringify(results[i]) + '\n      dvdtitles: ' + JSON.stringify(wanted));
        const csv = forms[i].csvHeader + forms[i].csv;
        const wantedCsv = change(dvdtitlesOutput(from, name, '--csv'));
        check(csv === wantedCsv, what + ': ' + name + ' as dvdtitles --csv gives it',
            'page:      ' + JSON.stringify(csv) + '\n      dvdtitles: ' + JSON.stringify(wantedCsv));
        checkForms(what, name, from, forms[i], shown[i]);
        // Decoys and duplicates dimmed, and no other title.
        const dimmed = (wanted.titles || []).filter((title) => title.kind === 'decoy' || title.kind === 'duplicate')
            .map((title) => String(title.title));
        check(isDeepStrictEqual(shown[i].dimmed, dimmed), what + ': ' + name + ' dims its decoys and duplicates',
            'page:      ' + JSON.stringify(shown[i].dimmed) + '\n      dvdtitles: ' + JSON.stringify(dimmed));
    }
    return opened;
}

// Opens a folder of several discs and checks that the page reads it as
// dvdtitles reads that shelf (PATH, or PATHs beside it): the same objects
// in the same order, the same CSV and tables, and the discs, the failures
// and the files passed over counted apart.
async function expectShelf(what, how, files, from, name, passedOver) {
    const started = Date.now();
    const { results, forms, status } = await open(how, files);
    timings.push([what, Date.now() - started]);
    const wanted = dvdtitles(from, name, true);
    check(isDeepStrictEqual(results, wanted), what + ': every disc as dvdtitles --json gives the shelf',
        'page:      ' + JSON.stringify(results) + '\n      dvdtitles: ' + JSON.stringify(wanted));
    const csv = (forms.length ? forms[0].csvHeader : '') + forms.map((form) => form.csv).join('');
    const wantedCsv = dvdtitlesOutput(from, name, '--csv');
    check(csv === wantedCsv, what + ': the shelf as dvdtitles --csv gives it',
        'page:      ' + JSON.stringify(csv) + '\n      dvdtitles: ' + JSON.stringify(wantedCsv));
    const tables = forms.map((form) => form.table).filter(Boolean).join('\n');
    const wantedTables = dvdtitlesOutput(from, name);
    check(tables === wantedTables, what + ': the shelf\'s tables as dvdtitles prints them',
        'page:      ' + JSON.stringify(tables) + '\n      dvdtitles: ' + JSON.stringify(wantedTables));
    const failed = wanted.filter((disc) => disc.error !== undefined).length;
    const counted = (n, one, many) => n + ' ' + (n === 1 ? one : many);
    let words = counted(wanted.length - failed, 'disc', 'discs') + ' read';
    if (failed) words += ', ' + counted(failed, 'failure', 'failures');
    if (passedOver) words += '; ' + counted(passedOver, 'file', 'files') + ' passed over (no disc)';
    check(status === words + '.', what + ': the status line says "' + words + '."', 'it says: ' + status);
    return { results, status };
}

const folderFiles = (folder) => fs.readdirSync(folder).map((name) => path.join(folder, name));

// Every disc as an image, all given at once and read one after another.
const images = discs.map((disc) => work(disc.name + '-dvd.iso'));
await expectSame('images given together', 'open', images, images.map((image) => [options.work, path.basename(image)]));
await expectSame('an ISO 9660 image', 'open', [work('sample-iso9660.iso')], [[options.work, 'sample-iso9660.iso']]);

// Every disc as a folder, through the folder picker.
for (const disc of discs) {
    await expectSame('folder picker, ' + disc.name, 'open-folder', [work('folders', disc.name)],
        [[work('folders'), disc.name]]);
}
// Dropped: an image and a disc's folder together, the image read first.
await expectSame('an image and a folder dropped together', 'drop', [work('folders', 'sample'), work('sample-dvd.iso')],
    [[options.work, 'sample-dvd.iso'], [work('folders'), 'sample']]);
// Two folders and an image dropped together: the image first, then each folder as its own PATH.
// The second folder is another disc's, or without the real discs the sample beside its VOBs:
// the browser renames a folder dropped twice.
{
    const [under, other] = discs.length > 1 ? [work('folders'), discs[discs.length - 1].name] : [options.work, 'with-video'];
    await expectSame('two folders and an image dropped together', 'drop',
        [work('folders', 'sample'), path.join(under, other), work('sample-dvd.iso')],
        [[options.work, 'sample-dvd.iso'], [work('folders'), 'sample'], [under, other]]);
}
// A disc's VIDEO_TS folder itself, dropped.
await expectSame('a VIDEO_TS folder dropped', 'drop', [work('folders', 'sample', 'VIDEO_TS')],
    [[work('folders', 'sample'), 'VIDEO_TS']]);
// A disc folder beside its video, picked: read as dvdtitles reads the folder, the same bytes, its VOBs never.
{
    const { reads: [read] } = await expectSame('a folder with its VOBs, picked', 'open-folder', [work('with-video')],
        [[options.work, 'with-video']]);
    const dvdtitlesBytes = dvdtitlesBytesRead(work('with-video'));
    console.log(`      the page read ${read && read.bytesRead} bytes of with-video (4 GiB of VOBs); dvdtitles ${dvdtitlesBytes}`);
    check(read && read.bytesRead > 0 && read.bytesRead === dvdtitlesBytes,
        'a folder with its VOBs, picked: the bytes that dvdtitles reads of it, no more',
        `page ${read && read.bytesRead}, dvdtitles ${dvdtitlesBytes}`);
}
// A disc's own files chosen together read as one VIDEO_TS folder.
for (const disc of discs) {
    await expectSame('loose files, ' + disc.name, 'open', folderFiles(work('folders', disc.name, 'VIDEO_TS')),
        [[work('folders', disc.name), 'VIDEO_TS']]);
}
await expectSame('loose files with their VOBs', 'open', folderFiles(work('with-video', 'VIDEO_TS')),
    [[work('with-video'), 'VIDEO_TS']]);

// A folder of several discs, picked and dropped: its discs, its failing
// image and its passed-over covers as dvdtitles reads the shelf.
for (const how of ['open-folder', 'drop']) {
    const { results } = await expectShelf('a shelf, ' + how, how, [work('shelf')], options.work, 'shelf', 2);
    check(results.length === 6 && results.filter((disc) => disc.error !== undefined).length === 1,
        'a shelf, ' + how + ': five discs and the failing image-named file', JSON.stringify(results.map((disc) => disc.path)));
}
// Dropped beside an image, the shelf's discs follow it, counted with it.
await expectShelf('a shelf dropped beside an image', 'drop', [work('shelf'), work('sample-dvd.iso')], options.work,
    ['sample-dvd.iso', 'shelf'], 2);
await expectShelf('a shelf that holds no disc', 'open-folder', [work('no-discs')], options.work, 'no-discs', 2);

// Bidirectional controls in a name are shown inert: escaped as dvdtitles
// escapes them, so that no character of the page is reordered.
{
    const { shown: [section] } = await expectSame('a name with bidirectional controls', 'open', [work(bidiName)],
        [[options.work, bidiName]]);
    const controls = /[\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;
    check(section && !controls.test(section.text) && section.text.includes('sample-\\xE2\\x80\\xAEosi.\\xE2\\x81\\xA6x') &&
        section.text.includes('[DISC\\xE2\\x80\\xAEabc\\xE2\\x81\\xA9]'),
        'a name and a label with bidirectional controls: shown with each control escaped, none left to act', section && section.text);
}

// Failures, each with dvdtitles' own messages on the page.
const lastSection = () => page.evaluate(() => document.querySelector('#discs > section:last-child').textContent);
for (const [what, files, from, name, status, change = (text) => text] of [
    ['a cut image', [work('sample-cut.img')], options.work, 'sample-cut.img', 11],
    ['an image cut inside its file system', [work('sample-cut-short.img')], options.work, 'sample-cut-short.img', 8],
    ['a damaged file system', [work('sample-damaged.iso')], options.work, 'sample-damaged.iso', 8],
    ['a UDF file system without its anchor', [work('sample-no-anchor.iso')], options.work, 'sample-no-anchor.iso', 0],
    ['a file that is no disc', [work('notes.txt')], options.work, 'notes.txt', 5, withoutAdvice],
    ['missing title sets', folderFiles(work('manager-only', 'VIDEO_TS')), work('manager-only'), 'VIDEO_TS', 10],
]) {
    const { results: [result] } = await expectSame(what, 'open', files, [[from, name, change]]);
    check(result && result.status === status, what + ': status ' + status, JSON.stringify(result));
    const said = await lastSection();
    const messages = dvdtitlesMessages(from, name).map(change);
    check(messages.length > 0 && messages.every((message) => said.includes(message)),
        what + ': the page shows dvdtitles\' messages', 'dvdtitles: ' + JSON.stringify(messages) + '\n      page: ' + said);
    if (result && result.titles && result.titles.some((title) => !title.length)) {
        check(result.titles.every((title) => title.length || said.includes(title.detailsError)),
            what + ': the page shows why a title has no details', said);
    }
}

// Sparse 4 GiB and 8 GiB images: read as fast as a small one, and no more than dvdtitles reads them, give or take 2 times.
for (const image of ['sample-4g.iso', 'sample-8g.iso']) {
    const { reads: [big] } = await expectSame('a sparse image, ' + image, 'open', [work(image)], [[options.work, image]]);
    const dvdtitlesBytes = dvdtitlesBytesRead(work(image));
    console.log(`      the page read ${big.bytesRead} bytes of ${image} in ${big.milliseconds.toFixed(1)} ms; dvdtitles ${dvdtitlesBytes}`);
    check(big.bytesRead > 0 && big.bytesRead <= 2 * dvdtitlesBytes, image + ': at most twice the bytes dvdtitles reads',
        `page ${big.bytesRead}, dvdtitles ${dvdtitlesBytes}`);
}

// The feature and the episodes alone: every section shows the table of
// --kind feature,episode, and all of its titles again when unticked.
{
    const sections = () => page.evaluate(() => [...document.querySelectorAll('#discs > section')].map((section) => ({
        heading: section.querySelector('.heading') ? section.querySelector('.heading').textContent : null,
        columns: [...section.querySelectorAll('thead th')].map((th) => th.textContent),
        rows: [...section.querySelectorAll('tbody > tr:not(.more)')].map((row) => [...row.children].map((cell) =>
            (cell.querySelector('button') || cell).textContent)),
    })));
    const forms = await page.evaluate(() => window.dvdtitlesForms);
    const whole = await sections();
    await page.click('#features-only');
    const kept = await sections();
    const wanted = forms.map((form) => tableCells(form.featureTable));
    check(kept.length === forms.length && kept.every((section, i) => isDeepStrictEqual(filledCells(section), wanted[i])), 'ticked, every disc shows its feature and episodes alone',
        'page:      ' + JSON.stringify(kept.map(filledCells)) + '\n      wanted: ' + JSON.stringify(wanted));
    const sample = kept[0].rows.map((row) => row[0]);
    check(isDeepStrictEqual(sample, ['3']), 'ticked, the sample shows its feature, title 3, alone', JSON.stringify(sample));
    await page.click('#features-only');
    check(isDeepStrictEqual(await sections(), whole), 'unticked, every disc shows all its titles again');
}

// Keyboard: a title's button opens its chapters and streams.
await page.evaluate(() => document.querySelector('#discs > section:first-child').scrollIntoView());
const mainButton = await page.$('#discs > section:first-child tr.main button');
await mainButton.focus();
await page.keyboard.press('Enter');
const opened = await page.evaluate(() => {
    const row = document.querySelector('#discs > section:first-child tr.main');
    return { expanded: row.querySelector('button').getAttribute('aria-expanded'), more: row.nextElementSibling.textContent };
});
check(opened.expanded === 'true' && /chapter +1 /.test(opened.more) && /0x80/.test(opened.more),
    'Enter on the main feature\'s button lists its chapters and streams', JSON.stringify(opened));

// The result table, in a screenshot that holds more than its background.
fs.mkdirSync(path.dirname(options.screenshot), { recursive: true });
await page.setViewport({ width: 1100, height: 800 });
const firstDisc = await page.$('#discs > section:first-child');
await firstDisc.screenshot({ path: options.screenshot });
const picture = 'data:image/png;base64,' + fs.readFileSync(options.screenshot).toString('base64');
const colours = await page.evaluate(async (source) => {
    const image = new Image();
    image.src = source;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const pixels = context.getImageData(0, 0, image.width, image.height).data;
    const counts = new Map();
    for (let i = 0; i < pixels.length; i += 4) {
        const key = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
        counts.set(key, (counts.get(key) || 0) + 1);
    }
    const most = Math.max(...counts.values());
    return { distinct: counts.size, notBackground: 1 - most / (pixels.length / 4), width: image.width, height: image.height };
}, picture);
check(colours.distinct > 20 && colours.notBackground > 0.05, 'the screenshot of the table is not blank: ' + options.screenshot,
    JSON.stringify(colours));

// Narrow and dark: nothing wider than 320 px but the table, which scrolls in its own box.
await page.setViewport({ width: 320, height: 700 });
const narrow = await page.evaluate(() => document.documentElement.scrollWidth);
check(narrow <= 320, 'at 320 px wide the page needs no sideways scroll', 'width ' + narrow);
const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
const light = await background();
await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
const dark = await background();
check(light !== dark, 'the page follows the system\'s light or dark setting', light + ' / ' + dark);

// The saves: every disc on the page, as JSON and as CSV, into the browser's downloads.
const downloads = work('downloads');
fs.mkdirSync(downloads);
await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
const saved = async (button, name) => {
    await page.click(button);
    for (let i = 0; i < 100 && !fs.existsSync(path.join(downloads, name)); ++i) await new Promise((r) => setTimeout(r, 100));
    return fs.existsSync(path.join(downloads, name)) ? fs.readFileSync(path.join(downloads, name), 'utf8') : null;
};
const everyResult = await page.evaluate(() => window.dvdtitlesResults);
const savedJson = await saved('#save-json', 'dvdtitles.json');
check(savedJson !== null && isDeepStrictEqual(JSON.parse(savedJson), everyResult), 'Save as JSON saves every disc\'s object');
const savedCsv = await saved('#save-csv', 'dvdtitles.csv');
check(savedCsv !== null && savedCsv === await page.evaluate(() => window.dvdtitlesCsv()) &&
    savedCsv.split('\r\n').length > everyResult.length, 'Save as CSV saves a row per title of every disc');
await page.click('#clear');
check(await page.evaluate(() => document.querySelectorAll('#discs > section').length === 0 &&
    document.getElementById('save-json').disabled), 'Clear empties the page and its saves');
// Saved after Clear, the images alone: byte for byte what dvdtitles --json prints for them, numbers as it writes them.
fs.rmSync(path.join(downloads, 'dvdtitles.json'));
await open('open', images);
const savedImages = await saved('#save-json', 'dvdtitles.json');
const printed = spawnSync(options.dvdtitles, ['--json', ...images.map((image) => path.basename(image))],
    { cwd: options.work, encoding: 'utf8' }).stdout;
check(savedImages === printed, 'Save as JSON writes the text that dvdtitles --json prints for the same images',
    'page:      ' + JSON.stringify(savedImages) + '\n      dvdtitles: ' + JSON.stringify(printed));

check(await page.evaluate(() => /nothing of it leaves/.test(document.body.textContent)), 'the page says that nothing leaves the browser');
check(elsewhere.length === 0, 'no request leaves the page\'s origin', elsewhere.join(' '));
const pageFiles = new Set(fs.readdirSync(options.page).map((name) => '/' + name));
check(served.every((name) => pageFiles.has(name)), 'the server was asked for the page\'s own files only', served.join(' '));
check(pageErrors.length === 0, 'no error in the page', pageErrors.join('\n'));

// Opened from file://, where the browser starts no worker: the page says
// so at once, and a disc given to it ends in those words, not in waiting.
{
    const local = await browser.newPage();
    const localErrors = [];
    local.on('pageerror', (error) => localErrors.push(String(error)));
    await local.goto('file://' + path.resolve(options.page, 'index.html'), { waitUntil: 'load' });
    const said = () => local.evaluate(() => document.getElementById('status').textContent);
    const words = 'This page was opened from a file (file://), and a browser starts no worker for such a page, so it cannot read a disc here.';
    const atOnce = await said();
    check(atOnce.startsWith(words) && /http\.server/.test(atOnce), 'opened from file://, the page says at once that it cannot read there',
        atOnce);
    await (await local.$('#open')).uploadFile(work('sample-dvd.iso'));
    const ended = await local.waitForFunction(() => document.body.dataset.state === 'done', { timeout: 10000 }).then(() => true, () => false);
    const section = await local.evaluate(() => (document.querySelector('#discs > section') || {}).textContent || '');
    check(ended && section.includes(words), 'opened from file://, a disc given ends in those words, not in waiting',
        'state done: ' + ended + '; section: ' + section);
    check(localErrors.length === 0, 'opened from file://, no error in the page', localErrors.join('\n'));
    await local.close();
}

clearTimeout(stopAll);
await browser.close();
server.close();
console.log('timings (ms, from giving the files to the page\'s results):');
for (const [what, milliseconds] of timings) console.log(`      ${String(milliseconds).padStart(6)}  ${what}`);
// A skip is said only when nothing failed: ctest takes the word over the status.
if (missingFixtures.length && !failures) {
    console.log('SKIPPED: the real discs ' + missingFixtures.join(', ') + ' are not in ' + options.fixtures);
}
process.exit(failures ? 1 : 0);
