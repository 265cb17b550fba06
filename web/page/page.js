// The page and its worker in one script. The worker runs the core
// (dvdtitles.wasm) over emscripten's WORKERFS, which reads a File where it
// lies, a slice at a time, with FileReaderSync: only the sectors that the
// core asks for are read, and nothing is sent anywhere.
'use strict';

if (typeof document === 'undefined') {
    runWorker();
} else {
    runPage();
}

function runWorker() {
    importScripts('dvdtitles.js');
    // Every byte read from the files, counted where WORKERFS reads them.
    let bytesRead = 0;
    const readSlice = FileReaderSync.prototype.readAsArrayBuffer;
    FileReaderSync.prototype.readAsArrayBuffer = function (blob) {
        bytesRead += blob.size;
        return readSlice.call(this, blob);
    };
    const core = createDvdtitles({ print: () => {}, printErr: () => {} });
    let mounts = 0;
    self.onmessage = async ({ data: request }) => {
        let module;
        try {
            module = await core;
        } catch (error) {
            self.postMessage({ id: request.id, crash: 'the module could not start: ' + error });
            return;
        }
        const mount = '/opened' + ++mounts;
        module.FS.mkdir(mount);
        // An image is mounted by its own name; a folder's files under the
        // folder's name, so that the core names them as the browser does.
        if (request.image) {
            module.FS.mount(module.WORKERFS, { files: [request.image] }, mount);
        } else {
            module.FS.mount(module.WORKERFS, { blobs: request.files.map(([name, data]) => ({ name, data })) }, mount);
        }
        module.FS.chdir(mount);
        bytesRead = 0;
        const started = performance.now();
        let answer;
        try {
            answer = { id: request.id, ...readDisc(module, request.path) };
        } catch (error) {
            answer = { id: request.id, crash: String(error) };
        }
        answer.bytesRead = bytesRead;
        answer.milliseconds = performance.now() - started;
        module.FS.chdir('/');
        module.FS.unmount(mount);
        module.FS.rmdir(mount);
        self.postMessage(answer);
    };
}

// libdvdtitles' calls on one PATH of the worker's file system: the disc's
// object, as `dvdtitles --json` gives it, and the lines that dvdtitles
// would print for it on standard error.
function readDisc(module, path) {
    const cells = module._malloc(8);
    try {
        const status = module.ccall('dvdt_open', 'number', ['string', 'number', 'number'], [path, 0, cells]);
        const disc = module.getValue(cells, '*');
        if (!disc) return { crash: 'dvdt_open gave no disc, status ' + status };
        try {
            const problems = [];
            const count = module._dvdt_problem_count(disc);
            for (let i = 0; i < count; ++i) {
                module._dvdt_problem(disc, i, cells, cells + 4);
                problems.push({ kind: module.getValue(cells, 'i32'), message: module.UTF8ToString(module.getValue(cells + 4, '*')) });
            }
            const text = module.UTF8ToString(module._dvdt_json(disc));
            return { disc: JSON.parse(text), text, problems };
        } finally {
            module._dvdt_close(disc);
        }
    } finally {
        module._free(cells);
    }
}

function runPage() {
    // The contract for tests and scripts: each disc's object as
    // `dvdtitles --json` gives it, in the order read.
    window.dvdtitlesResults = [];
    // What each read took from its files, in bytes, and how long, in the same order.
    window.dvdtitlesReads = [];
    window.dvdtitlesCsv = csvText;

    // A worker whose module failed (it aborted, or could not load) is
    // replaced, so that the next disc is read afresh.
    const waiting = new Map();
    let nextId = 0;
    let worker = null;
    const startWorker = () => {
        worker = new Worker('page.js');
        worker.onmessage = ({ data }) => {
            waiting.get(data.id)(data);
            waiting.delete(data.id);
            if (data.crash) {
                worker.terminate();
                worker = null;
            }
        };
        worker.onerror = (event) => {
            event.preventDefault();
            for (const [id, resolve] of waiting) resolve({ id, crash: event.message || 'the worker failed' });
            waiting.clear();
            worker.terminate();
            worker = null;
        };
    };
    const readInWorker = (request) => new Promise((resolve) => {
        if (!worker) startWorker();
        request.id = ++nextId;
        waiting.set(request.id, resolve);
        worker.postMessage(request);
    });

    const discs = document.getElementById('discs');
    const status = document.getElementById('status');
    const saveJson = document.getElementById('save-json');
    const saveCsv = document.getElementById('save-csv');
    const clear = document.getElementById('clear');
    let queue = Promise.resolve();
    let pending = 0;
    // The discs on the page, which the saves hold: all read since the last Clear,
    // each with its JSON as the core wrote it.
    let shown = [];
    let shownText = [];

    // Each disc given is read in turn, and shown as soon as it is read.
    function readAll(requests) {
        if (requests.length === 0) return;
        pending += requests.length;
        document.body.dataset.state = 'reading';
        for (const request of requests) {
            queue = queue.then(async () => {
                status.textContent = 'Reading ' + request.path + '…';
                const answer = await readInWorker(request);
                const disc = answer.disc || { path: request.path, error: 'the page failed: ' + answer.crash, status: 1 };
                window.dvdtitlesResults.push(disc);
                shown.push(disc);
                shownText.push(answer.text || JSON.stringify(disc));
                window.dvdtitlesReads.push({ path: request.path, bytesRead: answer.bytesRead, milliseconds: answer.milliseconds });
                discs.append(discSection(disc, answer.problems || []));
                saveJson.disabled = saveCsv.disabled = clear.disabled = false;
                if (--pending === 0) {
                    status.textContent = readCount(shown.length) + ' read.';
                    document.body.dataset.state = 'done';
                }
            });
        }
    }

    for (const input of [document.getElementById('open'), document.getElementById('open-folder')]) {
        input.addEventListener('change', () => {
            readAll(requestsFor([...input.files].map((file) => [file.webkitRelativePath || '', file])));
            input.value = '';
        });
    }

    const drop = document.getElementById('drop');
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        drop.classList.add('over');
    });
    document.addEventListener('dragleave', () => drop.classList.remove('over'));
    document.addEventListener('drop', async (event) => {
        event.preventDefault();
        drop.classList.remove('over');
        const entries = [...event.dataTransfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
        if (entries.some((entry) => !entry)) {
            readAll(requestsFor([...event.dataTransfer.files].map((file) => ['', file])));
            return;
        }
        document.body.dataset.state = 'reading';
        const files = [];
        for (const entry of entries) await collect(entry, files);
        readAll(requestsFor(files));
        if (pending === 0) document.body.dataset.state = 'done';
    });

    saveJson.addEventListener('click', () =>
        save('dvdtitles.json', jsonArrayText(shownText), 'application/json'));
    saveCsv.addEventListener('click', () => save('dvdtitles.csv', csvText(shown), 'text/csv'));
    clear.addEventListener('click', () => {
        shown = [];
        shownText = [];
        discs.replaceChildren();
        status.textContent = '';
        saveJson.disabled = saveCsv.disabled = clear.disabled = true;
    });
}

// A dropped entry's files, with their paths from the dropped folder's own
// name: "sample/VIDEO_TS/VIDEO_TS.IFO". A loose file has none.
async function collect(entry, files, depth = 0) {
    if (entry.isFile) {
        const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
        files.push([depth === 0 ? '' : entry.fullPath.replace(/^\//, ''), file]);
        return;
    }
    // A disc's files lie at most two levels down: its root, then VIDEO_TS.
    if (depth > 1) return;
    const reader = entry.createReader();
    for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await collect(child, files, depth + 1);
    }
}

// A disc's own files, which read together as its folder.
const discFileName = /^(VIDEO_TS|VTS_\d\d_\d)\.(IFO|BUP|VOB)$/i;

// What to read, from [relative path, File] pairs: the files of a folder
// (by the first part of their paths) as that folder, a disc's own files
// given loose as one VIDEO_TS folder, and every other file as an image.
function requestsFor(files) {
    const folders = new Map();
    const requests = [];
    for (const [relative, file] of files) {
        if (relative.includes('/')) {
            const name = relative.slice(0, relative.indexOf('/'));
            if (!folders.has(name)) folders.set(name, []);
            folders.get(name).push([relative, file]);
        } else if (discFileName.test(file.name)) {
            if (!folders.has('VIDEO_TS')) folders.set('VIDEO_TS', []);
            folders.get('VIDEO_TS').push(['VIDEO_TS/' + file.name, file]);
        } else {
            requests.push({ path: file.name, image: file });
        }
    }
    for (const [name, folderFiles] of folders) requests.push({ path: name, files: folderFiles });
    return requests;
}

function readCount(count) {
    return count === 1 ? '1 disc' : count + ' discs';
}

// The discs' JSON laid out as `dvdtitles --json` lays out its array, from
// the core's own text: JSON.stringify would write 25.0 as 25.
function jsonArrayText(texts) {
    if (texts.length === 0) return '[]\n';
    return '[\n' + texts.map((text) => '  ' + laidOut(text, 2)).join(',\n') + '\n]\n';
}

// Compact JSON indented two spaces a level, from `depth` on, token by token.
function laidOut(text, depth) {
    let out = '';
    const line = () => '\n' + ' '.repeat(depth);
    for (let i = 0; i < text.length; ++i) {
        const c = text[i];
        if (c === '"') {
            let end = i + 1;
            while (text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
            out += text.slice(i, end + 1);
            i = end;
        } else if (c === '{' || c === '[') {
            const close = c === '{' ? '}' : ']';
            if (text[i + 1] === close) {
                out += c + close;
                ++i;
            } else {
                depth += 2;
                out += c + line();
            }
        } else if (c === '}' || c === ']') {
            depth -= 2;
            out += line() + c;
        } else if (c === ',') {
            out += ',' + line();
        } else if (c === ':') {
            out += ': ';
        } else if (!/\s/.test(c)) {
            out += c;
        }
    }
    return out;
}

function save(name, text, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

function element(tag, attributes = {}, ...children) {
    const made = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
        if (key === 'class') made.className = value;
        else made.setAttribute(key, value);
    }
    made.append(...children.filter((child) => child !== null && child !== undefined));
    return made;
}

// The words that dvdtitles' table says a disc and its titles in.

function listedLanguage(language) {
    return language || 'und';
}

function channelLayout(channels) {
    return channels >= 6 ? channels - 1 + '.1' : channels + '.0';
}

function streamText(audio) {
    const depth = audio.bitsPerSample ? ' ' + audio.bitsPerSample + '-bit' : '';
    return listedLanguage(audio.language) + ' ' + (audio.format || 'unknown') + depth + ' ' + channelLayout(audio.channels);
}

// Three significant figures, as dvdtitles: "4.82 GiB", "312 MiB".
function sizeText(bytes) {
    if (bytes < 1024) return bytes + (bytes === 1 ? ' byte' : ' bytes');
    const units = ['KiB', 'MiB', 'GiB', 'TiB'];
    let size = bytes / 1024;
    let unit = 0;
    while (size >= 1024 && unit + 1 < units.length) {
        size /= 1024;
        ++unit;
    }
    return size.toFixed(size < 10 ? 2 : size < 100 ? 1 : 0) + ' ' + units[unit];
}

function regionsText(regions) {
    if (regions === null || regions === undefined) return '';
    if (regions.length === 0) return 'no region';
    if (regions.length === 8) return 'all regions';
    return (regions.length === 1 ? 'region ' : 'regions ') + regions.join(', ');
}

// A number of seconds as a length: "1:52:03.480".
function lengthOfSeconds(seconds) {
    const milliseconds = Math.round(seconds * 1000);
    const two = (n) => String(n).padStart(2, '0');
    return Math.floor(milliseconds / 3600000) + ':' + two(Math.floor(milliseconds / 60000) % 60) + ':' +
        two(Math.floor(milliseconds / 1000) % 60) + '.' + String(milliseconds % 1000).padStart(3, '0');
}

function headingText(disc) {
    const count = disc.titles.length;
    let text = count + (count === 1 ? ' title' : ' titles');
    const main = disc.mainTitle ? disc.titles.find((title) => title.title === disc.mainTitle) : null;
    if (main && main.length) {
        text += ', main feature ' + disc.mainTitle + ' (' + main.length + ', ' + sizeText(main.bytes) + ')';
    } else if (disc.mainTitleUnknown) {
        text += ', main feature unknown (' + disc.mainTitleUnknown + ')';
    }
    const regions = regionsText(disc.regions);
    if (regions) text += ', ' + regions;
    if (disc.providerId) text += ', provider ' + disc.providerId;
    return text;
}

function pictureText(video) {
    const parts = [video.standard, video.aspect, video.width && video.height ? video.width + '×' + video.height : null];
    return parts.filter(Boolean).join(' ') || '-';
}

function discSection(disc, problems) {
    const name = disc.image ? disc.image + (disc.label ? ' [' + disc.label + ']' : '') : disc.label || disc.path;
    const section = element('section', { class: 'disc', 'aria-label': name }, element('h2', {}, name));
    if (disc.error !== undefined) {
        section.append(element('p', { class: 'failure' }, disc.error));
    } else {
        section.append(element('p', { class: 'heading' }, (disc.image ? disc.file : disc.file) + ': ' + headingText(disc)));
    }
    // The lines dvdtitles prints on standard error, but the failure, shown above.
    const lines = problems.map((problem) => problem.message).filter((message) => message !== disc.error);
    if (lines.length) section.append(element('ul', { class: 'problems' }, ...lines.map((line) => element('li', {}, line))));
    if (disc.titles && disc.titles.length) section.append(titleTable(disc));
    return section;
}

// Streams joined by commas, a line breaking between two streams only.
function streamList(texts) {
    if (texts.length === 0) return ['-'];
    return texts.flatMap((text, i) => [i > 0 ? ', ' : null, element('span', { class: 'stream' }, text)]).filter(Boolean);
}

function titleTable(disc) {
    const headings = ['title', 'title set', 'number in set', 'length', 'chapters', 'angles', 'picture', 'audio', 'subtitles'];
    const body = element('tbody');
    for (const title of disc.titles) {
        const known = title.length !== undefined && title.length !== null;
        const isMain = disc.mainTitle === title.title;
        const button = element('button', { type: 'button', 'aria-expanded': 'false',
            'aria-label': 'title ' + title.title + (isMain ? ', the main feature' : '') + ': chapters and streams' },
            String(title.title));
        if (!known) button.disabled = true;
        // Each cell names its column, for the narrow layout that stacks a title's cells.
        const cell = (column, attributes, ...content) => element('td', { 'data-label': headings[column], ...attributes }, ...content);
        const cells = [
            cell(0, { class: 'number title' }, element('span', {}, button,
                isMain ? element('span', { class: 'star', title: 'main feature', 'aria-hidden': 'true' }, ' ★') : null,
                isMain ? element('span', { class: 'main-words', 'aria-hidden': 'true' }, ' main feature') : null)),
            cell(1, { class: 'number' }, String(title.titleSet)),
            cell(2, { class: 'number' }, String(title.titleNumber)),
        ];
        if (known) {
            cells.push(
                cell(3, { class: 'number' }, title.length),
                cell(4, { class: 'number' }, String(title.chapters)),
                cell(5, { class: 'number' }, String(title.angles)),
                cell(6, { class: 'picture' }, pictureText(title.video)),
                cell(7, {}, ...streamList(title.audio.map(streamText))),
                cell(8, {}, title.subtitles.map((subtitle) => listedLanguage(subtitle.language)).join(', ') || '-'));
        } else {
            const why = title.detailsError ? '(no details: ' + title.detailsError + ')' : '-';
            cells.push(element('td', { colspan: '6', class: 'why' }, why));
        }
        const row = element('tr', isMain ? { class: 'main' } : {}, ...cells);
        body.append(row);
        let more = null;
        button.addEventListener('click', () => {
            if (more) {
                more.remove();
                more = null;
                button.setAttribute('aria-expanded', 'false');
                return;
            }
            more = element('tr', { class: 'more' }, element('td', { colspan: String(headings.length) }, ...titleMore(title)));
            row.after(more);
            button.setAttribute('aria-expanded', 'true');
        });
    }
    const head = element('thead', {}, element('tr', {}, ...headings.map((heading) => element('th', { scope: 'col' }, heading))));
    return element('div', { class: 'scroll' }, element('table', {}, head, body));
}

// A title's size, streams and chapters, as `dvdtitles --streams --chapters` lists them.
function titleMore(title) {
    const audio = title.audio.map((stream) => (stream.streamId || '-') + '  ' + streamText(stream) +
        (stream.sampleRate ? ' ' + stream.sampleRate / 1000 + ' kHz' : '') + (stream.kind ? ' ' + stream.kind : ''));
    const subtitles = title.subtitles.map((stream) => stream.streamId + '  ' + listedLanguage(stream.language) +
        (stream.kind ? ' ' + stream.kind : ''));
    const chapters = title.chapterList.map((chapter, i) => (i + 1) + '  ' + lengthOfSeconds(chapter.start) + '  ' +
        lengthOfSeconds(chapter.length));
    const list = (heading, lines) => lines.length
        ? [element('h3', {}, heading), element('ul', {}, ...lines.map((line) => element('li', {}, line)))] : [];
    return [element('p', {}, 'size ' + sizeText(title.bytes) + ' (' + title.bytes + ' bytes)'),
        ...list('audio', audio), ...list('subtitles', subtitles), ...list('chapters (start, length)', chapters)];
}

// The discs as `dvdtitles --csv` writes them: a row per title, rows ending in CRLF.

// What could reach a terminal, as \xHH of its UTF-8 bytes.
function escapeControls(text) {
    return text.replace(/[\u0000-\u001f\u007f\u0080-\u009f]/gu, (character) =>
        [...new TextEncoder().encode(character)].map((byte) => '\\x' + byte.toString(16).toUpperCase().padStart(2, '0')).join(''));
}

function csvField(raw) {
    let field = escapeControls(String(raw));
    const isNumber = /^[-+]?\d+(\.\d+)?$/.test(field);
    if (field && '=+-@\t\r'.includes(field[0]) && !isNumber) field = "'" + field;
    if (!/[,"\r\n]/.test(field)) return field;
    return '"' + field.replace(/"/g, '""') + '"';
}

// A frame rate as C's %g gives it: 25, 29.97.
function rateText(rate) {
    return String(Number(rate.toPrecision(6)));
}

function csvText(results) {
    const header = ['path', 'label', 'file', 'title', 'title_set', 'number_in_set', 'length', 'length_seconds',
        'chapters', 'angles', 'standard', 'aspect', 'frame_rate', 'audio', 'subtitles', 'main', 'bytes', 'details_error',
        'status', 'error'];
    const rows = [header];
    for (const disc of results) {
        const file = disc.image ? disc.image + ': ' + disc.file : disc.file;
        if (disc.error !== undefined || disc.titles.length === 0) {
            const row = [disc.path];
            if (disc.error === undefined) row.push(disc.label || '', file);
            while (row.length < header.length - 2) row.push('');
            row.push(String(disc.status), disc.error === undefined ? '' : disc.error);
            rows.push(row);
            continue;
        }
        for (const title of disc.titles) {
            const main = !disc.mainTitle ? '' : disc.mainTitle === title.title ? 'yes' : 'no';
            const row = [disc.path, disc.label || '', file, title.title, title.titleSet, title.titleNumber];
            if (title.length !== undefined && title.length !== null) {
                row.push(title.length, title.seconds.toFixed(3), title.chapters, title.angles, title.video.standard || '',
                    title.video.aspect || '', rateText(title.frameRate),
                    title.audio.map((a) => listedLanguage(a.language) + ':' + (a.format || 'unknown') + ':' + a.channels).join(' '),
                    title.subtitles.map((s) => listedLanguage(s.language)).join(' '), main, title.bytes, '');
            } else {
                row.push('', '', '', '', '', '', '', '', '', main, '', title.detailsError || '');
            }
            row.push(String(disc.status), '');
            rows.push(row);
        }
    }
    return rows.map((row) => row.map(csvField).join(',') + '\r\n').join('');
}
