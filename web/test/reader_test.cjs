// dvdt_open_reader in the WebAssembly module, as the page's worker calls
// it: the read a JavaScript function added to the module's table, its
// position a BigInt, the image's bytes copied into the module's memory.
// The sample's image, made by genisoimage, must give the very object that
// the native dvdtitles prints for the image file, through the reads it
// makes of the file. Run by node: node reader_test.cjs PAGE DVDTITLES GENISOIMAGE SAMPLE WORK
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const [page, dvdtitles, genisoimage, sample, work] = process.argv.slice(2);
fs.mkdirSync(work, { recursive: true });
const imagePath = path.join(work, 'sample-dvd.iso');
execFileSync(genisoimage, ['-quiet', '-dvd-video', '-V', 'CDROM', '-o', imagePath, sample]);
const expected = execFileSync(dvdtitles, ['--jsonl', imagePath]).toString().trimEnd();
const image = fs.readFileSync(imagePath);

// The module runs in a worker only; these are what it looks at of one.
globalThis.self = globalThis;
globalThis.location = { href: 'file://' + page + '/' };
globalThis.importScripts = () => {};
const createDvdtitles = require(path.join(page, 'dvdtitles.js'));

createDvdtitles({ wasmBinary: fs.readFileSync(path.join(page, 'dvdtitles.wasm')) }).then((module) => {
  const reads = [];
  const read = module.addFunction((context, position, buffer, length, delivered) => {
    const at = Number(position);
    reads.push([at, length]);
    const piece = image.subarray(at, Math.min(at + length, image.length));
    module.HEAPU8.set(piece, buffer);
    module.setValue(delivered, piece.length, 'i32');
    return 0;
  }, 'iijiii');
  // dvdt_reader on wasm32: size, context, 4 bytes of padding, length, read.
  const reader = module._malloc(24);
  module.setValue(reader, 24, 'i32');
  module.setValue(reader + 4, 0, 'i32');
  module.setValue(reader + 8, BigInt(image.length), 'i64');
  module.setValue(reader + 16, read, 'i32');
  const out = module._malloc(4);
  const status = module.ccall('dvdt_open_reader', 'number', ['number', 'string', 'number', 'number'],
                              [reader, imagePath, 0, out]);
  const disc = module.getValue(out, 'i32');
  const json = disc ? module.UTF8ToString(module._dvdt_json(disc)) : '';
  module._dvdt_close(disc);
  module.removeFunction(read);
  const failures = [];
  if (status !== 0) failures.push(`status ${status}`);
  if (json !== expected) failures.push(`the object\n${json}\nis not dvdtitles'\n${expected}`);
  if (reads.length === 0 || reads.some(([at, length]) => at + length > image.length)) {
    failures.push(`reads past the image's ${image.length} bytes: ${JSON.stringify(reads)}`);
  }
  if (failures.length) {
    console.error(failures.join('\n'));
    process.exit(1);
  }
  console.log(`the sample's image through dvdt_open_reader: ${reads.length} reads, the object dvdtitles prints`);
}, (error) => {
  console.error(error);
  process.exit(1);
});
