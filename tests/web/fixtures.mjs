// Fixtures made in the work folder, the samples, and the command-line tool
// whose bytes and pixels the page's are compared with.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {samplesDir, tool, work} from './state.mjs';

export const samples = {dark: path.join(samplesDir, 'night.png'), bright: path.join(samplesDir, 'day.png')};

export function fixture(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

export function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A PNG whose header claims width x height, with a token of pixel data.
export function claimedPng(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), pngChunk('IHDR', header),
                        pngChunk('IDAT', Buffer.from([0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01])),
                        pngChunk('IEND', Buffer.alloc(0))]);
}

// The tool's PNG for a pair; the second file is a copy, since the tool
// refuses one file for both pictures.
export function toolOutput(dark, bright, options) {
  const second = path.join(work, 'second-' + path.basename(bright));
  fs.copyFileSync(bright, second);
  const output = path.join(work, 'tool.png');
  const run = spawnSync(tool, [dark, second, '-o', output, '-q', '--force', ...options]);
  fs.rmSync(second);
  if (run.status !== 0) return {status: run.status, message: String(run.stderr)};
  return {status: 0, bytes: fs.readFileSync(output)};
}

export function writeTemp(name, bytes) {
  return fixture(name, Buffer.from(bytes));
}

// Whether two PNG files hold the same pixels (Pillow decodes both).
export function samePixels(first, second) {
  const script = 'import sys\nfrom PIL import Image\n' +
    'a, b = (Image.open(p).convert("RGBA") for p in sys.argv[1:3])\n' +
    'sys.exit(0 if a.size == b.size and a.tobytes() == b.tobytes() else 1)\n';
  return spawnSync('/usr/bin/python3', ['-c', script, first, second]).status === 0;
}
