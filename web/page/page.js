// The page and its worker in one script. The worker runs the core
// (dvdtitles.wasm): an image is read through dvdt_open_reader, whose read
// callback takes each range the core asks for from the File itself with
// FileReaderSync, so only the sectors that the core asks for are read, and
// nothing is sent anywhere. What the page shows and saves is the core's own
// text (dvdt_format); the page lays it out and makes it clickable.
'use strict';

// libdvdtitles' numbers, as its header gives them.
const DVDT_FORM_TABLE = 1;
const DVDT_FORM_CSV = 3;
const DVDT_FORM_JSON = 5;
const DVDT_SHOW_CHAPTERS = 1;
const DVDT_SHOW_STREAMS = 2;
const DVDT_SHOW_FEATURE = 0x10;
const DVDT_SHOW_EPISODE = 0x20;
// --kind feature,episode: what a ripper wants of a disc.
const FEATURES = DVDT_SHOW_FEATURE | DVDT_SHOW_EPISODE;
const DVDT_NO_DISC = 4;
const DVDT_NOT_A_DISC = 5;
const DVDT_SHELF_END = -1;
// sizeof(dvdt_reader) in wasm32: size_t, a pointer, uint64_t at 8, the call, padded to 8.
const READER_SIZE = 24;
// The C library's EIO in emscripten's numbering, which is WASI's.
const EIO = 29;

if (typeof document === 'undefined') {
    runWorker();
} else {
    runPage();
}

function runWorker() {
    importScripts('dvdtitles.js');
    // Every byte read from the files, counted where they are read.
    let bytesRead = 0;
    const readSlice = FileReaderSync.prototype.readAsArrayBuffer;
    FileReaderSync.prototype.readAsArrayBuffer = function (blob) {
        bytesRead += blob.size;
        return readSlice.call(this, blob);
    };
    const core = createDvdtitles({ print: () => {}, printErr: () => {} }).then((module) => {
        // Disc folders are mounted below one folder, made once, so that the
        // core names each by the path it was given, as dvdtitles would.
        module.FS.mkdir('/discs');
        module.FS.chdir('/discs');
        module.readImage = imageReader(module);
        return module;
    });
    self.onmessage = async ({ data: request }) => {
        let module;
        try {
            module = await core;
        } catch (error) {
            self.postMessage({ id: request.id, crash: 'the module could not start: ' + error });
            return;
        }
        bytesRead = 0;
        const started = performance.now();
        let answer;
        try {
            const read = request.image ? module.readImage(request.image, request.path)
                : readFolder(module, request);
            answer = { id: request.id, ...read };
        } catch (error) {
            answer = { id: request.id, crash: String(error) };
        }
        answer.bytesRead = bytesRead;
        answer.milliseconds = performance.now() - started;
        self.postMessage(answer);
    };
}

// dvdt_open_reader over a File: the one read callback of the worker, which
// reads the image that is being opened.
function imageReader(module) {
    let image = null;
    const reading = new FileReaderSync();
    // (context, uint64_t position, buffer, size_t length, size_t *delivered): the position comes as a BigInt.
    const read = module.addFunction((context, position, buffer, length, delivered) => {
        try {
            const from = Number(position);
            const bytes = new Uint8Array(reading.readAsArrayBuffer(image.slice(from, from + length)));
            module.HEAPU8.set(bytes, buffer);
            module.setValue(delivered, bytes.length, 'i32');
            return 0;
        } catch (error) {
            // The File could no longer be read (it changed or went since it was given).
            return EIO;
        }
    }, 'iijiii');
    return (file, name) => {
        const reader = module._malloc(READER_SIZE);
        try {
            module.HEAPU8.fill(0, reader, reader + READER_SIZE);
            module.setValue(reader, READER_SIZE, 'i32');
            module.setValue(reader + 8, file.size % 2 ** 32, 'i32');
            module.setValue(reader + 12, Math.floor(file.size / 2 ** 32), 'i32');
            module.setValue(reader + 16, read, 'i32');
            image = file;
            return readDisc(module, (discCell) =>
                module.ccall('dvdt_open_reader', 'number', ['number', 'string', 'number', 'number'], [reader, name, 0, discCell]));
        } finally {
            image = null;
            module._free(reader);
        }
    };
}

// A disc folder: the core reads a folder's files by their names, so they
// are mounted with emscripten's WORKERFS (which reads a File where it lies,
// a slice at a time, as the image reader does) at the folder's path below
// /discs, and opened by that path. A shelf that gave no disc is walked by
// the core over its names alone (its files empty: all of them proved to be
// no disc), for the shelf's own result.
function readFolder(module, request) {
    const made = [];
    let at = '/discs';
    for (const part of request.path.split('/')) {
        at += '/' + part;
        if (!module.FS.analyzePath(at).exists) {
            module.FS.mkdir(at);
            made.push(at);
        }
    }
    const blobs = request.names ? request.names.map((name) => ({ name, data: new Blob([]) }))
        : request.files.map(([name, data]) => ({ name, data }));
    module.FS.mount(module.WORKERFS, { blobs }, at);
    try {
        if (!request.names) {
            return readDisc(module, (discCell) =>
                module.ccall('dvdt_open', 'number', ['string', 'number', 'number'], [request.path, 0, discCell]));
        }
        return readShelfEnd(module, request.path);
    } finally {
        module.FS.unmount(at);
        for (const folder of made.reverse()) module.FS.rmdir(folder);
    }
}

// The shelf's last result when the walk gave no disc: dvdt_shelf_next's.
function readShelfEnd(module, path) {
    const cells = module._malloc(8);
    try {
        module.ccall('dvdt_shelf_open', 'number', ['string', 'number', 'number'], [path, -1, cells]);
        const shelf = module.getValue(cells, '*');
        if (!shelf) return { crash: 'dvdt_shelf_open gave no shelf' };
        try {
            let answer = { passedOver: true };
            for (let status; (status = module._dvdt_shelf_next(shelf, cells, cells + 4)) !== DVDT_SHELF_END;) {
                const disc = module.getValue(cells + 4, '*');
                if (!disc) continue;
                answer = readDisc(module, (discCell) => {
                    module.setValue(discCell, disc, '*');
                    return status;
                });
            }
            return answer;
        } finally {
            module._dvdt_shelf_close(shelf);
        }
    } finally {
        module._free(cells);
    }
}

// A disc that `open` opens into the cell it is given, through libdvdtitles'
// calls: its object as `dvdtitles --json` gives it, the lines that dvdtitles
// would print for it on standard error, and its forms as dvdtitles prints them.
function readDisc(module, open) {
    const cells = module._malloc(8);
    try {
        module.setValue(cells, 0, '*');
        const status = open(cells);
        const disc = module.getValue(cells, '*');
        if (!disc) return { crash: 'the core gave no disc, status ' + status };
        try {
            const problems = [];
            const count = module._dvdt_problem_count(disc);
            for (let i = 0; i < count; ++i) {
                module._dvdt_problem(disc, i, cells, cells + 4);
                problems.push({ kind: module.getValue(cells, 'i32'), message: module.UTF8ToString(module.getValue(cells + 4, '*')) });
            }
            const form = (which, show = 0) => module.UTF8ToString(module._dvdt_format(disc, which, show, 0));
            return {
                disc: JSON.parse(module.UTF8ToString(module._dvdt_json(disc))),
                problems,
                forms: {
                    table: form(DVDT_FORM_TABLE),
                    tableWithMore: form(DVDT_FORM_TABLE, DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS),
                    featureTable: form(DVDT_FORM_TABLE, FEATURES),
                    featureTableWithMore: form(DVDT_FORM_TABLE, DVDT_SHOW_CHAPTERS | DVDT_SHOW_STREAMS | FEATURES),
                    csv: form(DVDT_FORM_CSV),
                    json: form(DVDT_FORM_JSON),
                    csvHeader: module.UTF8ToString(module._dvdt_csv_header(DVDT_FORM_CSV)),
                },
            };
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
    // Each disc's forms as the core wrote them ({table, tableWithMore, featureTable, featureTableWithMore, csv,
    // json, csvHeader}; the feature tables those of --kind feature,episode), in the same order.
    window.dvdtitlesForms = [];

    const discs = document.getElementById('discs');
    const status = document.getElementById('status');
    const saveJson = document.getElementById('save-json');
    const saveCsv = document.getElementById('save-csv');
    const clear = document.getElementById('clear');
    // The tables shown as --kind feature,episode gives them; the saves keep every title.
    const featuresOnly = document.getElementById('features-only');

    // Opened from a file, the browser starts no worker for the page (its
    // origin is opaque), so it says so at once rather than wait.
    const noWorker = location.protocol === 'file:'
        ? 'This page was opened from a file (file://), and a browser starts no worker for such a page, so it cannot ' +
          'read a disc here. Serve its folder and open it from there, for example: python3 -m http.server --bind ' +
          '127.0.0.1 --directory FOLDER 8000, then http://127.0.0.1:8000/.'
        : null;
    if (noWorker) status.textContent = noWorker;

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
            for (const [id, resolve] of waiting) resolve({ id, crash: event.message || 'the worker could not start' });
            waiting.clear();
            worker.terminate();
            worker = null;
        };
    };
    const readInWorker = (request) => new Promise((resolve) => {
        if (noWorker) {
            resolve({ crash: noWorker });
            return;
        }
        try {
            if (!worker) startWorker();
        } catch (error) {
            worker = null;
            resolve({ crash: 'no worker could start: ' + error.message });
            return;
        }
        request.id = ++nextId;
        waiting.set(request.id, resolve);
        worker.postMessage(request);
    });

    let queue = Promise.resolve();
    let pending = 0;
    // The discs on the page, which the saves hold: all read since the last Clear.
    let shown = [];
    // What the files given since the page was last idle gave, for the status line.
    let counts = null;

    // Each disc given is read in turn, and shown as soon as it is read. A
    // shelf's end is marked in the list: a shelf that gave no disc is said.
    function readAll(work) {
        if (work.length === 0) {
            if (pending === 0 && document.body.dataset.state === 'reading') document.body.dataset.state = 'done';
            return;
        }
        if (pending === 0) counts = { read: 0, failures: 0, passedOver: 0 };
        pending += work.length;
        document.body.dataset.state = 'reading';
        // The discs and failures that each shelf gave, by the shelf's path.
        const onShelves = new Map();
        for (const request of work) {
            queue = queue.then(async () => {
                if (request.shelfEnd) {
                    if (!onShelves.get(request.path)) await readOne({ path: request.path, names: request.names });
                } else if (await readOne(request) && request.onShelf !== undefined) {
                    onShelves.set(request.onShelf, (onShelves.get(request.onShelf) || 0) + 1);
                }
                if (--pending === 0) {
                    status.textContent = countsText(counts);
                    document.body.dataset.state = 'done';
                }
            });
        }
    }

    // Reads one disc and shows it; false for a file passed over.
    async function readOne(request) {
        status.textContent = 'Reading ' + inert(request.path) + '…';
        const answer = await readInWorker(request);
        const disc = answer.disc || { path: request.path, error: 'the page failed: ' + answer.crash, status: 1 };
        if (answer.passedOver || (request.unlessNoDisc && disc.error !== undefined &&
            (disc.status === DVDT_NO_DISC || disc.status === DVDT_NOT_A_DISC))) {
            ++counts.passedOver;
            return false;
        }
        // A read that failed in the page has no forms from the core: its object alone, as JSON lays it out.
        const forms = answer.forms ||
            { table: '', tableWithMore: '', featureTable: '', featureTableWithMore: '', csv: '', json: '  ' + JSON.stringify(disc, null, 2).replace(/\n/g, '\n  '), csvHeader: '' };
        window.dvdtitlesResults.push(disc);
        window.dvdtitlesForms.push(forms);
        window.dvdtitlesReads.push({ path: request.path, bytesRead: answer.bytesRead, milliseconds: answer.milliseconds });
        const section = discSection(disc, answer.problems || [], forms, featuresOnly.checked);
        shown.push({ disc, forms, problems: answer.problems || [], section });
        if (disc.error !== undefined) ++counts.failures;
        else ++counts.read;
        discs.append(section);
        saveJson.disabled = saveCsv.disabled = clear.disabled = false;
        return true;
    }

    for (const input of [document.getElementById('open'), document.getElementById('open-folder')]) {
        input.addEventListener('change', () => {
            const files = [...input.files];
            input.value = '';
            readAll(workFor(files.every((file) => file.webkitRelativePath) ? treeOfPaths(files) : looseFiles(files)));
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
            readAll(workFor(looseFiles([...event.dataTransfer.files])));
            return;
        }
        document.body.dataset.state = 'reading';
        const top = folderNode('', '');
        for (const entry of entries) await collect(entry, top);
        readAll(workFor(top));
    });

    featuresOnly.addEventListener('change', () => {
        for (const entry of shown) {
            const section = discSection(entry.disc, entry.problems, entry.forms, featuresOnly.checked);
            entry.section.replaceWith(section);
            entry.section = section;
        }
    });

    window.dvdtitlesCsv = () => csvText(shown);
    saveJson.addEventListener('click', () => save('dvdtitles.json', jsonArrayText(shown), 'application/json'));
    saveCsv.addEventListener('click', () => save('dvdtitles.csv', csvText(shown), 'text/csv'));
    clear.addEventListener('click', () => {
        shown = [];
        discs.replaceChildren();
        status.textContent = noWorker || '';
        saveJson.disabled = saveCsv.disabled = clear.disabled = true;
    });
}

// "3 discs read, 1 failure; 2 files passed over (no disc)": the discs
// with their titles and the PATHs that gave none, counted apart.
function countsText({ read, failures, passedOver }) {
    const count = (n, one, many) => n + ' ' + (n === 1 ? one : many);
    let text = count(read, 'disc', 'discs') + ' read';
    if (failures) text += ', ' + count(failures, 'failure', 'failures');
    if (passedOver) text += '; ' + count(passedOver, 'file', 'files') + ' passed over (no disc)';
    return text + '.';
}

// What the user gave, as a tree: a folder's name, its path as shown (the
// names from the one given, joined by "/"), its files and its folders.
function folderNode(name, path) {
    return { name, path, files: [], folders: [] };
}

function childFolder(node, name) {
    let child = node.folders.find((folder) => folder.name === name);
    if (!child) {
        child = folderNode(name, node.path ? node.path + '/' + name : name);
        node.folders.push(child);
    }
    return child;
}

// A dropped entry and all below it, added to `node`.
async function collect(entry, node) {
    if (entry.isFile) {
        node.files.push(await new Promise((resolve, reject) => entry.file(resolve, reject)));
        return;
    }
    const folder = childFolder(node, entry.name);
    const reader = entry.createReader();
    for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) await collect(child, folder);
    }
}

// A folder picker's files, by their paths from the chosen folder.
function treeOfPaths(files) {
    const top = folderNode('', '');
    for (const file of files) {
        const parts = file.webkitRelativePath.split('/');
        let node = top;
        for (const part of parts.slice(0, -1)) node = childFolder(node, part);
        node.files.push(file);
    }
    return top;
}

// A disc's own files, which read together as its folder.
const discFileName = /^(VIDEO_TS|VTS_\d\d_\d)\.(IFO|BUP|VOB)$/i;

// Files chosen loose: a disc's own files together as one VIDEO_TS folder,
// every other file an image.
function looseFiles(files) {
    const top = folderNode('', '');
    for (const file of files) {
        if (discFileName.test(file.name)) childFolder(top, 'VIDEO_TS').files.push(file);
        else top.files.push(file);
    }
    return top;
}

// The names that are compared as dvdtitles compares them: ASCII letters in any case.
const sameName = (a, b) => a.toUpperCase() === b.toUpperCase() && !/[^\x00-\x7f]/.test(a + b);

// Whether a folder is a disc's own: it holds a VIDEO_TS folder, a
// VIDEO_TS.IFO or a VIDEO_TS.BUP. One that is not, and is not empty, is a shelf.
function holdsDisc(node) {
    return node.folders.some((folder) => sameName(folder.name, 'VIDEO_TS')) ||
        node.files.some((file) => sameName(file.name, 'VIDEO_TS.IFO') || sameName(file.name, 'VIDEO_TS.BUP'));
}

// The names that disc images are saved as: a file so named that is no disc
// fails on a shelf; a file of any other name that is no disc is passed over.
const imageName = /.\.(iso|img|udf|bin|mdf|nrg)$/i;

// Names in the byte order of their UTF-8, as a shelf is read.
const encoder = new TextEncoder();
function byBytes(a, b) {
    const x = encoder.encode(a.name);
    const y = encoder.encode(b.name);
    for (let i = 0; i < Math.min(x.length, y.length); ++i) if (x[i] !== y[i]) return x[i] - y[i];
    return x.length - y.length;
}

// The disc folder that `node` is: its own files and its VIDEO_TS folder's,
// by their names within it.
function discFolder(node) {
    const files = node.files.map((file) => [file.name, file]);
    for (const folder of node.folders.filter((child) => sameName(child.name, 'VIDEO_TS'))) {
        files.push(...folder.files.map((file) => [folder.name + '/' + file.name, file]));
    }
    return { path: node.path, files };
}

// The names of every file below `node`, from it.
function namesBelow(node, from = '') {
    return [...node.files.map((file) => from + file.name),
        ...node.folders.flatMap((folder) => namesBelow(folder, from + folder.name + '/'))];
}

// What to read for the entries given together, each as dvdtitles reads a
// PATH: a file as an image, a disc folder as itself, a folder that holds no
// disc of its own as a shelf.
function workFor(top) {
    const work = top.files.map((file) => ({ path: file.name, image: file }));
    for (const folder of top.folders) {
        if (holdsDisc(folder) || (folder.files.length === 0 && folder.folders.length === 0)) {
            work.push(discFolder(folder));
            continue;
        }
        shelfWork(folder, folder.path, work);
        work.push({ shelfEnd: true, path: folder.path, names: namesBelow(folder) });
    }
    return work;
}

// A shelf's discs and files, in the byte order of the names, each folder's
// before the next name's, into every folder that holds no disc of its own.
function shelfWork(shelf, onShelf, work) {
    const entries = [...shelf.files.map((file) => ({ name: file.name, file })),
        ...shelf.folders.map((folder) => ({ name: folder.name, folder }))].sort(byBytes);
    for (const entry of entries) {
        if (entry.file) {
            work.push({ path: shelf.path + '/' + entry.name, image: entry.file, onShelf,
                unlessNoDisc: !imageName.test(entry.name) });
        } else if (holdsDisc(entry.folder)) {
            work.push({ ...discFolder(entry.folder), onShelf });
        } else {
            shelfWork(entry.folder, onShelf, work);
        }
    }
}

// The discs' JSON as `dvdtitles --json` prints its array, from the core's elements.
function jsonArrayText(shown) {
    if (shown.length === 0) return '[]\n';
    return '[\n' + shown.map(({ forms }) => forms.json).join(',\n') + '\n]\n';
}

// The discs as `dvdtitles --csv` writes them: the core's header, then each disc's rows.
function csvText(shown) {
    const header = shown.length ? shown[0].forms.csvHeader : '';
    return header + shown.map(({ forms }) => forms.csv).join('');
}

function save(name, text, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

// Control characters and bidirectional controls in a name or a message
// that the core gives exactly (the JSON's names, its problems), written as
// the core writes them in its forms, \xHH of their UTF-8 bytes: shown
// inert, they can neither reorder the page's text nor hide in it.
const unsafeCharacter = /[\u0000-\u001f\u007f-\u009f\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;
function inert(text) {
    return String(text).replace(unsafeCharacter, (character) =>
        [...encoder.encode(character)].map((byte) => '\\x' + byte.toString(16).toUpperCase().padStart(2, '0')).join(''));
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

// A disc's section: its heading, problems and table, or with `featuresOnly`
// the table of its feature and episodes alone.
function discSection(disc, problems, forms, featuresOnly) {
    const name = inert(disc.image ? disc.image + (disc.label ? ' [' + disc.label + ']' : '') : disc.label || disc.path);
    const section = element('section', { class: 'disc', 'aria-label': name }, element('h2', {}, name));
    const lines = (featuresOnly ? forms.featureTable : forms.table).split('\n').filter(Boolean);
    if (disc.error !== undefined) {
        section.append(element('p', { class: 'failure' }, inert(disc.error)));
    } else if (lines.length) {
        section.append(element('p', { class: 'heading' }, lines[0]));
    }
    // The lines dvdtitles prints on standard error, but the failure, shown above.
    const said = problems.map((problem) => problem.message).filter((message) => message !== disc.error);
    if (said.length) section.append(element('ul', { class: 'problems' }, ...said.map((line) => element('li', {}, inert(line)))));
    const withMore = featuresOnly ? forms.featureTableWithMore : forms.tableWithMore;
    if (lines.length > 1) section.append(titleTable(disc, lines.slice(1), withMore.split('\n')));
    return section;
}

// The columns of the core's table: runs of characters that no line leaves
// blank, apart by two or more positions blank in every line.
function tableColumns(lines) {
    const width = Math.max(...lines.map((line) => line.length));
    const filled = [];
    for (let i = 0; i < width; ++i) filled.push(lines.some((line) => i < line.length && line[i] !== ' '));
    const columns = [];
    for (let i = 0; i < width;) {
        if (!filled[i]) {
            ++i;
            continue;
        }
        let end = i;
        // A single blank position inside a run is a space within a cell.
        while (end < width && (filled[end] || (end + 1 < width && filled[end + 1]))) ++end;
        columns.push([i, end]);
        i = end;
    }
    return columns;
}

// The core's table (its heading line, then a line per title) as a table of
// cells, each title's number a button that shows the lines that the core
// writes under it with --chapters --streams.
function titleTable(disc, lines, linesWithMore) {
    const columns = tableColumns(lines);
    const cellsOf = (line) => columns.map(([from, to]) => line.slice(from, to).trim());
    const headings = cellsOf(lines[0]);
    // The numbers' columns, whose cells are numbers, lengths or "-", are aligned right.
    const numeric = columns.map((column, index) => lines.slice(1).every((line) => /^(-|[\d:.]+)$/.test(cellsOf(line)[index])));
    // Each title's row in the fuller table, and the lines under it up to the next row.
    const rows = lines.slice(1);
    const more = rows.map(() => []);
    let row = -1;
    for (const line of linesWithMore.slice(2)) {
        if (row + 1 < rows.length && line === rows[row + 1]) ++row;
        else if (row >= 0 && line) more[row].push(line.trim());
    }
    const body = element('tbody');
    rows.forEach((line, index) => {
        const cells = cellsOf(line);
        const isMain = String(disc.mainTitle) === cells[0];
        const button = element('button', { type: 'button', 'aria-expanded': 'false',
            'aria-label': 'title ' + cells[0] + (isMain ? ', the main feature' : '') + ': chapters and streams' }, cells[0]);
        if (more[index].length === 0) button.disabled = true;
        // Each cell names its column, for the narrow layout that stacks a
        // title's cells; the last spans the columns that the line leaves
        // empty, as a title without details leaves them for why.
        while (cells.length > 1 && cells[cells.length - 1] === '') cells.pop();
        const cell = (column, content) => element('td', { 'data-label': headings[column],
            class: numeric[column] ? 'number' : 'text',
            ...(column === cells.length - 1 && cells.length < headings.length ? { colspan: String(headings.length - column) } : {}) },
            ...content);
        const shownCells = [element('td', { 'data-label': headings[0], class: 'number title' }, element('span', {}, button,
            isMain ? element('span', { class: 'star', title: 'main feature', 'aria-hidden': 'true' }, ' ★') : null,
            isMain ? element('span', { class: 'main-words', 'aria-hidden': 'true' }, ' main feature') : null))];
        for (let column = 1; column < cells.length; ++column) shownCells.push(cell(column, [cells[column]]));
        // Decoys and duplicates dimmed: not what anyone rips. The kind's reason on hover.
        const title = (disc.titles || []).find((each) => String(each.title) === cells[0]);
        const dimmed = title && (title.kind === 'decoy' || title.kind === 'duplicate');
        const rowClass = [isMain ? 'main' : '', dimmed ? 'dimmed' : ''].filter(Boolean).join(' ');
        const shownRow = element('tr', { ...(rowClass ? { class: rowClass } : {}),
            ...(title && title.kindReason ? { title: title.kind + ': ' + title.kindReason } : {}) }, ...shownCells);
        body.append(shownRow);
        let opened = null;
        button.addEventListener('click', () => {
            if (opened) {
                opened.remove();
                opened = null;
                button.setAttribute('aria-expanded', 'false');
                return;
            }
            opened = element('tr', { class: 'more' }, element('td', { colspan: String(headings.length) },
                element('ul', {}, ...more[index].map((text) => element('li', {}, text)))));
            shownRow.after(opened);
            button.setAttribute('aria-expanded', 'true');
        });
    });
    const head = element('thead', {}, element('tr', {}, ...headings.map((heading, column) =>
        element('th', { scope: 'col', class: numeric[column] ? 'number' : 'text' }, heading))));
    return element('div', { class: 'scroll' }, element('table', {}, head, body));
}
