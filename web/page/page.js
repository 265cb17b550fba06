// The page and its worker in one script. The worker runs the core
// (dvdtitles.wasm), which reads every byte through one read callback that
// takes each range the core asks for from the File itself with
// FileReaderSync: an image through dvdt_open_reader, a dropped or picked
// folder, a disc's or a shelf of discs, through dvdt_shelf_open_tree, which
// walks the folder's list of files as dvdtitles walks the folder. Only the
// sectors that the core asks for are read, no file system is mounted, and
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
const DVDT_SHELF_END = -1;
// sizeof(dvdt_reader) in wasm32: size_t, a pointer, uint64_t at 8, the call, padded to 8.
const READER_SIZE = 24;
// sizeof(dvdt_tree_file) in wasm32: the path's pointer, then the reader at 8.
const TREE_FILE_SIZE = 32;
const TREE_FILE_READER = 8;
// The C library's EIO in emscripten's numbering, which is WASI's.
const EIO = 29;

const encoder = new TextEncoder();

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
        module.files = fileReader(module);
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
        let started = performance.now();
        // What one disc's read took, since the last disc.
        const took = (answer) => {
            answer.bytesRead = bytesRead;
            answer.milliseconds = performance.now() - started;
            bytesRead = 0;
            started = performance.now();
            return answer;
        };
        let answer;
        try {
            const read = request.image ? readImage(module, request.image, request.path)
                : readTree(module, request, (disc) => self.postMessage(took({ id: request.id, part: true, ...disc })));
            answer = { id: request.id, ...read };
        } catch (error) {
            answer = { id: request.id, crash: String(error) };
        }
        self.postMessage(took(answer));
    };
}

// The worker's one read callback, over the Files that the read being made
// holds (its `context` the File's index among them), and the dvdt_reader
// that reads one of them.
function fileReader(module) {
    const files = { held: [] };
    const reading = new FileReaderSync();
    // (context, uint64_t position, buffer, size_t length, size_t *delivered): the position comes as a BigInt.
    const read = module.addFunction((context, position, buffer, length, delivered) => {
        try {
            const from = Number(position);
            const bytes = new Uint8Array(reading.readAsArrayBuffer(files.held[context].slice(from, from + length)));
            module.HEAPU8.set(bytes, buffer);
            module.setValue(delivered, bytes.length, 'i32');
            return 0;
        } catch (error) {
            // The File could no longer be read (it changed or went since it was given).
            return EIO;
        }
    }, 'iijiii');
    // Fills the dvdt_reader at `reader` for files.held[index].
    files.fillReader = (reader, index) => {
        const file = files.held[index];
        module.HEAPU8.fill(0, reader, reader + READER_SIZE);
        module.setValue(reader, READER_SIZE, 'i32');
        module.setValue(reader + 4, index, 'i32');
        module.setValue(reader + 8, file.size % 2 ** 32, 'i32');
        module.setValue(reader + 12, Math.floor(file.size / 2 ** 32), 'i32');
        module.setValue(reader + 16, read, 'i32');
    };
    return files;
}

// An image, through dvdt_open_reader.
function readImage(module, file, name) {
    const reader = module._malloc(READER_SIZE);
    try {
        module.files.held = [file];
        module.files.fillReader(reader, 0);
        return readDisc(module, (discCell) =>
            module.ccall('dvdt_open_reader', 'number', ['number', 'string', 'number', 'number'], [reader, name, 0, discCell]));
    } finally {
        module.files.held = [];
        module._free(reader);
    }
}

// A folder's files (`request.files`, each [its path within the folder,
// File]), through dvdt_shelf_open_tree as a folder named `request.path`:
// each disc it gives is handed to `give` as it is read; the answer is the
// files that the walk passed over.
function readTree(module, request, give) {
    const count = request.files.length;
    const list = module._malloc(TREE_FILE_SIZE * Math.max(count, 1));
    const cells = module._malloc(8);
    const names = [];
    try {
        module.files.held = request.files.map(([, file]) => file);
        request.files.forEach(([path, file], index) => {
            const bytes = encoder.encode(path);
            const name = module._malloc(bytes.length + 1);
            names.push(name);
            module.HEAPU8.set(bytes, name);
            module.HEAPU8[name + bytes.length] = 0;
            const entry = list + index * TREE_FILE_SIZE;
            module.HEAPU8.fill(0, entry, entry + TREE_FILE_SIZE);
            module.setValue(entry, name, '*');
            module.files.fillReader(entry + TREE_FILE_READER, index);
        });
        module.setValue(cells, 0, '*');
        const opened = module.ccall('dvdt_shelf_open_tree', 'number',
            ['number', 'number', 'string', 'number', 'number', 'number'], [list, count, request.path, -1, 0, cells]);
        const shelf = module.getValue(cells, '*');
        if (!shelf) return { crash: 'dvdt_shelf_open_tree gave no shelf, status ' + opened };
        try {
            for (let status; (status = module._dvdt_shelf_next(shelf, cells, cells + 4)) !== DVDT_SHELF_END;) {
                const disc = module.getValue(cells + 4, '*');
                const path = module.UTF8ToString(module.getValue(cells, '*'));
                const read = disc ? readDisc(module, (discCell) => {
                    module.setValue(discCell, disc, '*');
                    return status;
                }) : { crash: 'the core ran out of memory for ' + path };
                give(read.crash ? { path, ...read } : read);
            }
            return { passedOver: module._dvdt_shelf_passed_over_count(shelf) };
        } finally {
            module._dvdt_shelf_close(shelf);
        }
    } finally {
        module.files.held = [];
        for (const name of names) module._free(name);
        module._free(cells);
        module._free(list);
    }
}

class OutOfMemory extends Error {}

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
            // A text the core could not make (its memory ran out) is this disc's failure, said,
            // never an empty form.
            const text = (pointer, what) => {
                if (!pointer) throw new OutOfMemory('the core ran out of memory for the ' + what);
                return module.UTF8ToString(pointer);
            };
            const form = (which, show = 0) => text(module._dvdt_format(disc, which, show, 0), 'form ' + which);
            return {
                disc: JSON.parse(text(module._dvdt_json(disc), 'JSON')),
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
        } catch (error) {
            if (error instanceof OutOfMemory) return { crash: error.message };
            throw error;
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
    // Each request's [resolve, part]: part takes each disc of a folder as it is read.
    const waiting = new Map();
    let nextId = 0;
    let worker = null;
    const startWorker = () => {
        worker = new Worker('page.js');
        worker.onmessage = ({ data }) => {
            const [resolve, part] = waiting.get(data.id);
            if (data.part) {
                part(data);
                return;
            }
            resolve(data);
            waiting.delete(data.id);
            if (data.crash) {
                worker.terminate();
                worker = null;
            }
        };
        worker.onerror = (event) => {
            event.preventDefault();
            for (const [id, [resolve]] of waiting) resolve({ id, crash: event.message || 'the worker could not start' });
            waiting.clear();
            worker.terminate();
            worker = null;
        };
    };
    const readInWorker = (request, part = () => {}) => new Promise((resolve) => {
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
        waiting.set(request.id, [resolve, part]);
        worker.postMessage(request);
    });

    let queue = Promise.resolve();
    let pending = 0;
    // The discs on the page, which the saves hold: all read since the last Clear.
    let shown = [];
    // What the files given since the page was last idle gave, for the status line.
    let counts = null;

    // Each image and folder given is read in turn, and each disc shown as
    // soon as it is read.
    function readAll(work) {
        if (work.length === 0) {
            if (pending === 0 && document.body.dataset.state === 'reading') document.body.dataset.state = 'done';
            return;
        }
        if (pending === 0) counts = { read: 0, failures: 0, passedOver: 0 };
        pending += work.length;
        document.body.dataset.state = 'reading';
        for (const request of work) {
            queue = queue.then(async () => {
                status.textContent = 'Reading ' + inert(request.path) + '…';
                // A folder gives its discs as they are read; the answer is what the walk passed over.
                const answer = await readInWorker(request, (part) => showDisc(request.path, part));
                if (request.image || answer.crash) showDisc(request.path, answer);
                else counts.passedOver += answer.passedOver;
                if (--pending === 0) {
                    status.textContent = countsText(counts);
                    document.body.dataset.state = 'done';
                }
            });
        }
    }

    // Shows one disc that the worker read, or the failure of a read that failed in the page.
    function showDisc(path, answer) {
        const disc = answer.disc || { path: answer.path || path, error: 'the page failed: ' + answer.crash, status: 1 };
        // A read that failed in the page has no forms from the core: its object alone, as JSON lays it out.
        const forms = answer.forms ||
            { table: '', tableWithMore: '', featureTable: '', featureTableWithMore: '', csv: '', json: '  ' + JSON.stringify(disc, null, 2).replace(/\n/g, '\n  '), csvHeader: '' };
        window.dvdtitlesResults.push(disc);
        window.dvdtitlesForms.push(forms);
        window.dvdtitlesReads.push({ path: disc.path, bytesRead: answer.bytesRead, milliseconds: answer.milliseconds });
        const section = discSection(disc, answer.problems || [], forms, featuresOnly.checked);
        shown.push({ disc, forms, problems: answer.problems || [], section });
        if (disc.error !== undefined) ++counts.failures;
        else ++counts.read;
        discs.append(section);
        saveJson.disabled = saveCsv.disabled = clear.disabled = false;
    }

    for (const input of [document.getElementById('open'), document.getElementById('open-folder')]) {
        input.addEventListener('change', () => {
            const files = [...input.files];
            input.value = '';
            readAll(files.every((file) => file.webkitRelativePath) ? pickedFolders(files) : looseFiles(files));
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
            readAll(looseFiles([...event.dataTransfer.files]));
            return;
        }
        document.body.dataset.state = 'reading';
        readAll(await droppedWork(entries));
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

// What to read for the things given together, each as dvdtitles reads a
// PATH: the files as images, first, then each folder through the core,
// which tells a disc's folder from a shelf. A folder is its name and its
// files, each [its '/'-separated path within the folder, File].
function workFor(images, folders) {
    return [...images.map((file) => ({ path: file.name, image: file })),
        ...folders.map(({ name, files }) => ({ path: name, files }))];
}

// A folder picker's files, by their paths from the chosen folder, whose name begins each.
function pickedFolders(files) {
    const folders = new Map();
    for (const file of files) {
        const [top, ...rest] = file.webkitRelativePath.split('/');
        if (!folders.has(top)) folders.set(top, []);
        folders.get(top).push([rest.join('/'), file]);
    }
    return workFor([], [...folders].map(([name, list]) => ({ name, files: list })));
}

// Dropped entries: each file an image, each folder its files below it.
async function droppedWork(entries) {
    const images = [];
    const folders = [];
    for (const entry of entries) {
        if (entry.isFile) {
            images.push(await fileOf(entry));
        } else {
            const files = [];
            await collect(entry, '', files);
            folders.push({ name: entry.name, files });
        }
    }
    return workFor(images, folders);
}

const fileOf = (entry) => new Promise((resolve, reject) => entry.file(resolve, reject));

// The files below the dropped folder `entry`, by their paths from the folder dropped.
async function collect(entry, from, files) {
    const reader = entry.createReader();
    for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) break;
        for (const child of batch) {
            if (child.isFile) files.push([from + child.name, await fileOf(child)]);
            else await collect(child, from + child.name + '/', files);
        }
    }
}

// A disc's own files, which read together as its folder.
const discFileName = /^(VIDEO_TS|VTS_\d\d_\d)\.(IFO|BUP|VOB)$/i;

// Files chosen loose: a disc's own files together as the files of one
// folder, VIDEO_TS, as dvdtitles reads the folder they came from; every
// other file an image.
function looseFiles(files) {
    const own = files.filter((file) => discFileName.test(file.name));
    return workFor(files.filter((file) => !own.includes(file)),
        own.length ? [{ name: 'VIDEO_TS', files: own.map((file) => [file.name, file]) }] : []);
}

// The discs' JSON as `dvdtitles --json` prints its array, from the core's elements.
function jsonArrayText(shown) {
    if (shown.length === 0) return '[]\n';
    return '[\n' + shown.map(({ forms }) => forms.json).join(',\n') + '\n]\n';
}

// The discs as `dvdtitles --csv` writes them: the core's header, then each disc's rows. The
// header comes with every disc the core read; a read that failed in the page has none.
function csvText(shown) {
    const read = shown.find(({ forms }) => forms.csvHeader);
    const header = read ? read.forms.csvHeader : '';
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
