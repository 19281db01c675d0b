// The web page tried as a person uses it, in Debian's Chromium and Firefox,
// opened from a server on 127.0.0.1 and from its folder (file://): pictures
// chosen and dropped, fields edited, previews read, Create pressed and the
// downloaded PNG compared with the command-line tool's bytes; bad input;
// keyboard only; axe-core; every request the page makes watched; screenshots
// in Japanese and English for a person to look at. Ends with "N passed, N
// failed".
//
//   node page_test.mjs --page build/web --tool build/native/bin/duoglint
//        --formats tests/formats --samples samples --out build/web-tests
//        [--browsers chromium,firefox]
import {spawn, spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';
import {pathToFileURL} from 'node:url';

const require = createRequire(import.meta.url);
const puppeteer = require('puppeteer-core');
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

function option(name, fallback) {
  const index = process.argv.indexOf('--' + name);
  return index > 0 ? process.argv[index + 1] : fallback;
}
const pageDir = path.resolve(option('page', 'build/web'));
const tool = path.resolve(option('tool', 'build/native/bin/duoglint'));
const formatsDir = path.resolve(option('formats', 'tests/formats'));
const samplesDir = path.resolve(option('samples', 'samples'));
const outDir = path.resolve(option('out', 'build/web-tests'));
const browsers = option('browsers', 'chromium,firefox').split(',');
const wheres = option('from', 'http,file,isolated').split(',');
const sections = option('sections', 'samples,formats,bad,cancel,keyboard,axe').split(',');
fs.mkdirSync(outDir, {recursive: true});
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'duoglint-web-'));

let passed = 0;
let failed = 0;
function check(ok, what, detail) {
  if (ok) {
    passed++;
  } else {
    failed++;
    console.log('FAIL ' + what + (detail ? ': ' + detail : ''));
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Fixtures and the command-line tool

function fixture(name, bytes) {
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

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A PNG whose header claims width x height, with a token of pixel data.
function claimedPng(width, height) {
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
function toolOutput(dark, bright, options) {
  const second = path.join(work, 'second-' + path.basename(bright));
  fs.copyFileSync(bright, second);
  const output = path.join(work, 'tool.png');
  const run = spawnSync(tool, [dark, second, '-o', output, '-q', '--force', ...options]);
  fs.rmSync(second);
  if (run.status !== 0) return {status: run.status, message: String(run.stderr)};
  return {status: 0, bytes: fs.readFileSync(output)};
}

function writeTemp(name, bytes) {
  return fixture(name, Buffer.from(bytes));
}

// Whether two PNG files hold the same pixels (Pillow decodes both).
function samePixels(first, second) {
  const script = 'import sys\nfrom PIL import Image\n' +
    'a, b = (Image.open(p).convert("RGBA") for p in sys.argv[1:3])\n' +
    'sys.exit(0 if a.size == b.size and a.tobytes() == b.tobytes() else 1)\n';
  return spawnSync('/usr/bin/python3', ['-c', script, first, second]).status === 0;
}

// ---------------------------------------------------------------------------
// The server: the page's folder on 127.0.0.1, every request written down.

// Under /isolated/ the page is served as a host that isolates it from other
// origins would serve it, so that Create runs the threaded core; under
// /no-threads/ likewise, but the threads' script is missing, as on a host
// that lost a file.
const requests = [];
const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
               '.webmanifest': 'application/manifest+json', '.wasm': 'application/wasm'};
const isolation = {'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp'};
const PREFIXES = {'isolated/': {headers: isolation, missing: []},
                  'no-threads/': {headers: isolation, missing: ['duoglint-core-threads.worker.js']},
                  'driven/': {headers: isolation, missing: [], driven: true}};
function servePage(request, response) {
  let name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
  if (name.startsWith('driven-') && serveDriven(name, request, response)) return;
  let served = {headers: {}, missing: []};
  for (const [prefix, how] of Object.entries(PREFIXES)) {
    if (name.startsWith(prefix)) {
      name = name.slice(prefix.length);
      served = how;
    }
  }
  const file = path.join(pageDir, name || 'index.html');
  if (request.method !== 'GET' || !file.startsWith(pageDir + path.sep) || !fs.existsSync(file) ||
      served.missing.includes(path.basename(file))) {
    response.writeHead(404);
    response.end();
    return;
  }
  let body = fs.readFileSync(file);
  if (served.driven && name === 'index.html') {
    body = Buffer.from(String(body).replace('</body>', '<script src="/driven-script.js"></script>\n</body>'));
  }
  response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream',
                           ...served.headers});
  response.end(body);
}

// ---------------------------------------------------------------------------
// The page in Firefox without a driver. Firefox's driver (WebDriver BiDi)
// is told of every worker that starts and stops, on the page's own thread;
// with the threaded core's workers that froze the page in 3 of 5 runs of
// the isolated checks, where Firefox without the driver made 540 Creates in
// a row without a pause. So there the page is driven by a script of its
// own, served with it under /driven/, which chooses the samples as the file
// chooser would, presses Create with and without "smallest", and sends each
// download back here.

const drivenScript = `'use strict';
(async () => {
  const send = (name, body) => fetch('/driven-report/' + name, {method: 'POST', body});
  try {
    const downloads = [];
    const blobs = new Map();
    const createObjectURL = URL.createObjectURL;
    URL.createObjectURL = (object) => {
      const url = createObjectURL.call(URL, object);
      blobs.set(url, object);
      return url;
    };
    HTMLAnchorElement.prototype.click = function () {
      if (this.download) downloads.push(blobs.get(this.href));
    };
    const until = async (test) => {
      while (!test()) await new Promise((resolve) => setTimeout(resolve, 50));
    };
    await until(() => document.body.dataset.ready === 'true');
    for (const [slot, name] of [[0, 'night.png'], [1, 'day.png']]) {
      const bytes = await (await fetch('/driven-sample/' + name)).arrayBuffer();
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], name));
      const input = document.getElementById('file' + slot);
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', {bubbles: true}));
      await until(() => document.getElementById('drop' + slot).dataset.state === 'loaded');
    }
    for (const best of [false, true]) {
      const box = document.getElementById('best');
      if (box.checked !== best) box.click();
      const count = downloads.length;
      document.getElementById('create').click();
      await until(() => !document.getElementById('create').disabled &&
                        document.getElementById('message').className !== 'working');
      await send(best ? 'best' : 'default', downloads[count] || new Blob([]));
    }
    await send('threads', JSON.stringify({isolated: self.crossOriginIsolated, cores: navigator.hardwareConcurrency,
                                          threads: document.body.dataset.createThreads}));
  } catch (error) {
    await send('error', String(error && error.stack ? error.stack : error));
  }
  await send('finished', '');
})();
`;

const driven = {reports: {}, finished: null};
function serveDriven(name, request, response) {
  if (name === 'driven-script.js') {
    response.writeHead(200, {'Content-Type': 'text/javascript', ...isolation});
    response.end(drivenScript);
  } else if (name.startsWith('driven-sample/')) {
    response.writeHead(200, {'Content-Type': 'image/png', ...isolation});
    response.end(fs.readFileSync(path.join(samplesDir, path.basename(name))));
  } else if (name.startsWith('driven-report/') && request.method === 'POST') {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      driven.reports[path.basename(name)] = Buffer.concat(chunks);
      response.end();
      if (name.endsWith('/finished') && driven.finished) driven.finished();
    });
  } else {
    return false;
  }
  return true;
}

async function firefoxWithoutDriver(label) {
  const profile = fs.mkdtempSync(path.join(work, 'firefox-driven-'));
  fs.writeFileSync(path.join(profile, 'user.js'), [
    ['browser.shell.checkDefaultBrowser', false], ['app.update.enabled', false], ['network.proxy.type', 0],
    ['datareporting.policy.dataSubmissionEnabled', false], ['toolkit.telemetry.enabled', false],
    ['browser.startup.homepage_override.mstone', '"ignore"'], ['browser.aboutwelcome.enabled', false],
  ].map(([name, value]) => `user_pref("${name}", ${value});`).join('\n') + '\n');
  driven.reports = {};
  const finished = new Promise((resolve) => {
    driven.finished = resolve;
  });
  const firefox = spawn('/usr/bin/firefox-esr', ['--headless', '--no-remote', '--profile', profile,
                                                  origin + '/driven/index.html'], {stdio: 'ignore'});
  const ended = await Promise.race([finished.then(() => true),
                                    new Promise((resolve) => setTimeout(() => resolve(false), 180000))]);
  firefox.kill('SIGKILL');
  check(ended, `${label}: the page's own script finished`, Object.keys(driven.reports).join(' '));
  if (driven.reports.error) check(false, `${label}: the page's own script`, String(driven.reports.error));
  const seen = JSON.parse(String(driven.reports.threads || '{}'));
  check(seen.isolated === true && seen.threads === String(Math.min(8, Math.max(1, seen.cores))),
        `${label}: Create ran on the threaded core`, JSON.stringify(seen));
  const fast = driven.reports.default;
  check(fast && fast.length === 29419 && crc32(fast) === 0xe80602a5,
        `${label}: default compression writes the 32-bit tool's bytes`, Object.keys(driven.reports).join(' '));
  const best = driven.reports.best;
  const native = toolOutput(samples.dark, samples.bright, ['--compress', 'best']);
  check(best && native.bytes && best.equals(native.bytes), `${label}: "smallest", the tool's bytes`);
}
const server = http.createServer((request, response) => {
  requests.push(request.url);
  servePage(request, response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = 'http://127.0.0.1:' + server.address().port;

// ---------------------------------------------------------------------------
// Browsers

async function launch(browser, language, firefoxPrefs = {}) {
  const profile = fs.mkdtempSync(path.join(work, browser + '-'));
  if (browser === 'chromium') {
    return puppeteer.launch({
      browser: 'chrome', executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
             '--disable-component-update', '--disable-sync', '--lang=' + language, '--accept-lang=' + language],
      env: Object.assign({}, process.env, {LANG: language + '_JP.UTF-8', LANGUAGE: language}),
    });
  }
  return puppeteer.launch({
    browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true, userDataDir: profile,
    // Downloads go to the profile's folder without the downloads panel,
    // which would take the keyboard from the page.
    extraPrefsFirefox: {'intl.accept_languages': language, 'intl.locale.requested': language,
                        'network.proxy.type': 0, 'app.update.enabled': false,
                        'browser.download.folderList': 2, 'browser.download.dir': profile,
                        'browser.download.useDownloadDir': true, 'browser.download.alwaysOpenPanel': false,
                        'browser.download.panel.shown': true, ...firefoxPrefs},
  });
}

// Remembers each PNG the page hands to the browser as a download.
const captureDownloads = () => {
  window.duoglintDownloads = [];
  const blobs = new Map();
  const createObjectURL = URL.createObjectURL;
  URL.createObjectURL = function (object) {
    const url = createObjectURL.call(URL, object);
    blobs.set(url, object);
    return url;
  };
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function () {
    if (this.download) window.duoglintDownloads.push({name: this.download, blob: blobs.get(this.href)});
    return click.call(this);
  };
};

async function openPage(browser, where) {
  const page = await browser.newPage();
  const seen = [];
  page.on('request', (request) => seen.push(request.url()));
  await page.evaluateOnNewDocument(captureDownloads);
  const url = where === 'file' ? pathToFileURL(path.join(pageDir, 'index.html')).href :
    origin + (where === 'http' ? '/' : `/${where}/`) + 'index.html';
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]', {timeout: 60000});
  return {page, seen, url};
}

async function slotState(page, slot) {
  return page.$eval('#drop' + slot, (element) => element.dataset.state || '');
}

// Fills a slot as a person would: through the file chooser, or by dropping.
async function fill(page, slot, file, how) {
  await page.$eval('#drop' + slot, (element) => delete element.dataset.state);
  if (how === 'drop') {
    const bytes = fs.readFileSync(file).toString('base64');
    await page.evaluate((slotIndex, name, base64) => {
      const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], name));
      const target = document.getElementById('drop' + slotIndex);
      target.dispatchEvent(new DragEvent('dragover', {dataTransfer: transfer, bubbles: true, cancelable: true}));
      target.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }, slot, path.basename(file), bytes);
  } else {
    const input = await page.$('#file' + slot);
    await input.uploadFile(file);
  }
  await page.waitForFunction((s) => document.getElementById('drop' + s).dataset.state, {timeout: 60000}, slot);
  return slotState(page, slot);
}

async function message(page) {
  return page.$eval('#message', (element) => ({kind: element.className, text: element.textContent}));
}

async function setField(page, id, value) {
  await page.$eval('#' + id, (element) => {
    element.value = '';
  });
  await page.type('#' + id, value);
}

async function setOutput(page, {fit = 'none', size = 'full', maxSide = '', megabytes = '', best = false}) {
  await page.select('#fit', fit);
  await page.$eval(`input[name=size][value=${size}]`, (element) => {
    element.checked = true;
  });
  if (maxSide) await setField(page, 'maxSide', maxSide);
  if (megabytes) await setField(page, 'maxMegabytes', megabytes);
  const checked = await page.$eval('#best', (element) => element.checked);
  if (checked !== best) await press(page, '#best', ' ');
}

// Presses a control from the keyboard. A pointer's click lands where the
// control was when it was measured, and a thumbnail or preview drawn in
// between may have moved it: Create and Best were each missed once that way.
async function press(page, selector, key) {
  await page.focus(selector);
  await page.keyboard.press(key);
}

async function restoreDefaults(page) {
  await press(page, '#defaults', 'Enter');
  await page.waitForFunction(() => document.getElementById('gamma').value === '0.023000', {timeout: 10000});
}

// Presses Create and waits for its outcome; the PNG it downloaded, if any.
async function create(page) {
  const before = await page.evaluate(() => window.duoglintDownloads.length);
  await press(page, '#create', 'Enter');
  await page.waitForFunction(() => !document.getElementById('create').disabled &&
                                   document.getElementById('message').className !== 'working', {timeout: 300000});
  const result = await page.evaluate(async (count) => {
    const download = window.duoglintDownloads[count];
    if (!download) return null;
    const bytes = new Uint8Array(await download.blob.arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return {name: download.name, base64: btoa(binary)};
  }, before);
  return {message: await message(page), download: result && {name: result.name, bytes: Buffer.from(result.base64, 'base64')}};
}

async function previewPixels(page, id) {
  await page.waitForFunction((canvasId) => document.getElementById(canvasId).width > 1, {timeout: 60000}, id);
  return page.$eval('#' + id, (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return {width: canvas.width, height: canvas.height, base64: btoa(binary)};
  });
}

// ---------------------------------------------------------------------------
// The cases

const samples = {dark: path.join(samplesDir, 'night.png'), bright: path.join(samplesDir, 'day.png')};
const readable = /^(png|jpeg|gif|bmp|tiff|webp)-/;
const unreadable = {avif: 'AVIF', heic: 'HEIF', jxl: 'JPEG XL'};

// The samples end to end: fields edited, previews read, Create, the bytes.
async function samplePair(page, label) {
  check(await fill(page, 0, samples.dark, 'chooser') === 'loaded', label + ': picture 1 by the file chooser');
  check(await fill(page, 1, samples.bright, 'drop') === 'loaded', label + ': picture 2 dropped');
  await setOutput(page, {});

  // Default fields and compression: the 32-bit builds' bytes (ISA-L's
  // portable C), the native tool's pixels.
  let result = await create(page);
  check(result.download && result.download.name === 'night-duoglint.png', label + ': downloads night-duoglint.png',
        JSON.stringify(result.message));
  if (result.download) {
    const page_ = writeTemp('page-fast.png', result.download.bytes);
    const native = toolOutput(samples.dark, samples.bright, []);
    check(samePixels(page_, writeTemp('tool-fast.png', native.bytes)), label + ': default compression, same pixels');
    check(result.download.bytes.length === 29419 && crc32(result.download.bytes) === 0xe80602a5,
          label + ': default compression writes the 32-bit tool\'s bytes',
          `${result.download.bytes.length} bytes, crc ${crc32(result.download.bytes).toString(16)}`);
  }

  // Fields edited as the dialog reads them; Best and a byte budget are the
  // native tool's bytes.
  await setField(page, 'gamma', '0.05x');
  await setField(page, 'fade1', '２００');
  await setField(page, 'fade2', '190');
  await setField(page, 'shift', ' 12');
  const options = ['--gamma', '0.05', '--fade1', '200', '--fade2', '190', '--shift', '12'];
  for (const [output, extra] of [[{best: true}, ['--compress', 'best']],
                                 [{size: 'bytes', megabytes: '0.005'}, ['--max-bytes', '5000']],
                                 [{size: 'side', maxSide: '400', fit: 'crop', best: true},
                                  ['--max-side', '400', '--fit', 'crop', '--compress', 'best']]]) {
    await setOutput(page, output);
    result = await create(page);
    const native = toolOutput(samples.dark, samples.bright, options.concat(extra));
    check(result.download && native.bytes && result.download.bytes.equals(native.bytes),
          label + ': the tool\'s bytes with ' + extra.join(' '), JSON.stringify(result.message));
  }

  // The previews are the tool's --preview-honoured and --preview-ignored
  // at the previews' size.
  // A preview made after every change so far: one more edit, then wait for
  // the page to draw it.
  await setOutput(page, {});
  await page.evaluate(() => delete document.body.dataset.previewMs);
  await page.$eval('#shift', (element) => element.dispatchEvent(new Event('input')));
  await page.waitForFunction(() => document.body.dataset.previewMs, {timeout: 60000});
  const honoured = await previewPixels(page, 'previewHonoured');
  const ignored = await previewPixels(page, 'previewIgnored');
  const previews = {honoured: path.join(work, 'h.png'), ignored: path.join(work, 'i.png')};
  const second = path.join(work, 'day-copy.png');
  fs.copyFileSync(samples.bright, second);
  const run = spawnSync(tool, [samples.dark, second, '--max-side', String(honoured.width), '--preview-honoured',
                               previews.honoured, '--preview-ignored', previews.ignored, '-q', '--force',
                               ...options]);
  check(run.status === 0, label + ': the tool writes previews', String(run.stderr));
  for (const [name, shown] of [['honoured', honoured], ['ignored', ignored]]) {
    const raw = writeTemp(name + '.rgba', Buffer.from(shown.base64, 'base64'));
    const compare = spawnSync('/usr/bin/python3', ['-c',
      'import sys\nfrom PIL import Image\n' +
      'a = Image.open(sys.argv[1]).convert("RGBA")\n' +
      'b = Image.frombytes("RGBA", (int(sys.argv[3]), int(sys.argv[4])), open(sys.argv[2], "rb").read())\n' +
      'sys.exit(0 if a.size == b.size and a.tobytes() == b.tobytes() else 1)\n',
      previews[name], raw, String(shown.width), String(shown.height)]);
    check(compare.status === 0, label + ': the ' + name + ' preview is the tool\'s', `${shown.width}x${shown.height}`);
  }
}

// Every readable format of tests/formats, as both pictures, under Best.
// The core decodes them the same in every browser, which only carries the
// bytes: Chromium takes the whole table, Firefox (several times slower to
// drive) the first file of each format.
async function formats(page, label, browserName) {
  await restoreDefaults(page);
  const seenFormats = new Set();
  for (const name of fs.readdirSync(formatsDir).sort()) {
    const file = path.join(formatsDir, name);
    if (!fs.statSync(file).isFile()) continue;
    const family = name.split('-')[0];
    if (browserName !== 'chromium' && seenFormats.has(family)) continue;
    seenFormats.add(family);
    const kind = path.extname(name).slice(1);
    if (readable.test(name)) {
      const states = [await fill(page, 0, file, 'chooser'), await fill(page, 1, file, 'chooser')];
      await setOutput(page, {best: true});
      const result = await create(page);
      const native = toolOutput(file, file, ['--compress', 'best']);
      check(states.every((s) => s === 'loaded') && result.download && native.bytes &&
            result.download.bytes.equals(native.bytes), label + ': ' + name + ', the tool\'s bytes',
            JSON.stringify(result.message));
    } else if (unreadable[kind]) {
      // Refused with the tool's own words for a format it knows.
      const state = await fill(page, 0, file, 'chooser');
      const shown = await message(page);
      check(state === 'refused' && shown.text.includes(`'${name}' is ${kind === 'avif' ? 'an' : 'a'} ${unreadable[kind]} picture`),
            label + ': ' + name + ' refused with the tool\'s message', shown.text);
    }
  }
}

// Bad input gives its message, and the page still works afterwards.
async function badInput(page, label, language) {
  await restoreDefaults(page);
  await page.select('#language', language);
  const text = fixture('notes.txt', 'not a picture\n');
  const huge = fixture('huge.png', claimedPng(60000, 60000));
  const over = fixture('over.png', claimedPng(16385, 8192));
  const small = path.join(formatsDir, 'png-rgb8.png');
  const cases = [
    {file: text, slot: 0, ja: ['画像を開くことができません。', "cannot open 'notes.txt' as a picture"],
     en: ['Cannot open the image.', "cannot open 'notes.txt' as a picture"]},
    {file: huge, slot: 0, ja: ['大きすぎます', '60000 × 60000'], en: ['too large', '60000 × 60000']},
    {file: over, slot: 1, ja: ['大きすぎます', '16385 × 8192'], en: ['too large', '16385 × 8192']},
  ];
  for (const c of cases) {
    const state = await fill(page, c.slot, c.file, 'chooser');
    const shown = await message(page);
    check(state === 'refused' && c[language].every((part) => shown.text.includes(part)),
          `${label}: ${path.basename(c.file)} (${language})`, shown.text);
    const created = await create(page);
    check(!created.download && created.message.kind === 'warning', `${label}: Create refuses ${path.basename(c.file)}`);
  }
  // Different sizes without a fit, then with one.
  await fill(page, 0, samples.dark, 'chooser');
  await fill(page, 1, small, 'chooser');
  await setOutput(page, {});
  let created = await create(page);
  check(!created.download && created.message.text.includes(language === 'ja' ? '同じサイズの画像を選択してください。' :
                                                             'Please select images of the same size.'),
        `${label}: different sizes without a fit (${language})`, created.message.text);
  await setOutput(page, {fit: 'pad', best: true});
  created = await create(page);
  const native = toolOutput(samples.dark, small, ['--fit', 'pad', '--compress', 'best']);
  check(created.download && created.download.bytes.equals(native.bytes), `${label}: --fit pad after bad input`);
}

// A long Create is cancelled: no download, its message, and the page works
// on (the next Create runs to its end).
async function cancel(page, label) {
  await page.select('#language', 'en');
  await restoreDefaults(page);
  const big = path.join(work, 'noise.png');
  spawnSync('/usr/bin/python3', ['-c', 'import sys, numpy\nfrom PIL import Image\n' +
    'Image.fromarray(numpy.random.default_rng(7).integers(0, 256, (3000, 3000, 3), dtype=numpy.uint8))' +
    '.save(sys.argv[1])', big]);
  await fill(page, 0, big, 'chooser');
  await fill(page, 1, big, 'chooser');
  await setOutput(page, {best: true});
  const before = await page.evaluate(() => window.duoglintDownloads.length);
  await press(page, '#create', 'Enter');
  await page.waitForFunction(() => !document.getElementById('cancel').hidden, {timeout: 10000});
  const progress = await page.$eval('#progress', (element) => !element.hidden);
  // The bar counts once the PNG is being written, and says so beside it.
  const shownProgress = () => {
    const bar = document.getElementById('progress');
    return {determinate: bar.hasAttribute('value'), value: bar.value, max: bar.max,
            label: document.getElementById('progressText').textContent};
  };
  const counting = await page.waitForFunction(() => {
    const bar = document.getElementById('progress');
    return bar.hasAttribute('value') && bar.value > 0;
  }, {timeout: 60000}).then(() => page.evaluate(shownProgress), () => page.evaluate(shownProgress));
  const percent = /^Writing the PNG (\d+)%$/.exec(counting.label);
  check(counting.determinate && counting.max === 100 && percent && Number(percent[1]) === counting.value &&
        counting.value > 0 && counting.value < 100, `${label}: the bar shows the writing's percentage`,
        JSON.stringify(counting));
  await press(page, '#cancel', 'Enter');
  const shown = await message(page);
  const after = await page.evaluate(() => window.duoglintDownloads.length);
  check(progress && shown.kind === 'warning' && after === before && !(await page.$eval('#create', (e) => e.disabled)),
        `${label}: Cancel stops Create`, JSON.stringify(shown));
  await fill(page, 0, samples.dark, 'chooser');
  await fill(page, 1, samples.bright, 'chooser');
  const created = await create(page);
  check(created.download !== null, `${label}: Create works after Cancel`, JSON.stringify(created.message));
}

// Every control reached by Tab, each with a name; Restore defaults and
// Create pressed from the keyboard.
async function keyboard(page, label) {
  await fill(page, 0, samples.dark, 'chooser');
  await fill(page, 1, samples.bright, 'chooser');
  // From the first control on, by Tab alone.
  await page.focus('#language');
  const reached = [];
  for (let i = 0; i < 20; ++i) {
    if (i > 0) await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      const labels = element.labels ? Array.from(element.labels).map((l) => l.textContent.trim()).join(' ') : '';
      const labelledBy = (element.getAttribute('aria-labelledby') || '').split(' ').filter(Boolean)
        .map((id) => document.getElementById(id).textContent.trim()).join(' ');
      return {id: element.id || element.name || element.tagName,
              name: (element.getAttribute('aria-label') || labels || labelledBy || element.textContent || '').trim()};
    });
    if (!focused || reached.some((r) => r.id === focused.id && focused.id !== 'size')) break;
    reached.push(focused);
    // Past the last control Firefox moves the focus out of the page.
    if (focused.id === 'create') break;
  }
  const ids = reached.map((r) => r.id);
  for (const id of ['language', 'drop0', 'drop1', 'gamma', 'fade2', 'fade1', 'shift', 'defaults', 'fit', 'size', 'best',
                    'create']) {
    check(ids.includes(id), `${label}: Tab reaches ${id}`, ids.join(' '));
  }
  check(reached.every((r) => r.name !== ''), `${label}: every control has a name`,
        reached.filter((r) => !r.name).map((r) => r.id).join(' '));
  await page.focus('#gamma');
  await page.keyboard.type('9');
  await page.focus('#defaults');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('gamma').value === '0.023000', {timeout: 10000})
    .then(() => check(true), () => check(false, `${label}: Restore defaults from the keyboard`));
  await setOutput(page, {best: true});
  await page.focus('#create');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('message').className === 'success', {timeout: 120000})
    .then(() => check(true), () => check(false, `${label}: Create from the keyboard`));
}

async function accessibility(page, label) {
  for (const language of ['ja', 'en']) {
    await page.select('#language', language);
    const results = await page.evaluate(axeSource + '\n;axe.run(document, {resultTypes: ["violations"]})');
    const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    check(serious.length === 0, `${label}: axe-core finds nothing serious (${language})`,
          serious.map((v) => v.id + ' ' + v.nodes.map((n) => n.target.join(' ')).join(', ')).join('; '));
  }
}

async function screenshots(page, label) {
  await fill(page, 0, samples.dark, 'chooser');
  await fill(page, 1, samples.bright, 'chooser');
  await setOutput(page, {});
  await previewPixels(page, 'previewHonoured');
  for (const language of ['ja', 'en']) {
    await page.select('#language', language);
    await page.screenshot({path: path.join(outDir, `screenshot-${label}-${language}.png`), fullPage: true});
  }
}

// Offline: once opened over http, the page opens again, and creates, with
// its server gone (its own server, so that the others' tests keep theirs).
async function offline(browserName) {
  const label = `${browserName} offline`;
  const own = http.createServer(servePage);
  await new Promise((resolve) => own.listen(0, '127.0.0.1', resolve));
  const url = 'http://127.0.0.1:' + own.address().port + '/index.html';
  const browser = await launch(browserName, 'ja');
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(captureDownloads);
    await page.goto(url);
    await page.waitForSelector('body[data-ready=true]', {timeout: 60000});
    await page.evaluate(() => navigator.serviceWorker.ready);
    own.closeAllConnections();
    await new Promise((resolve) => own.close(resolve));
    // Gone indeed: nothing answers there now.
    const answered = await fetch(url).then(() => true, () => false);
    check(!answered, `${label}: the server is gone`);
    await page.reload();
    const ready = await page.waitForSelector('body[data-ready=true]', {timeout: 60000}).then(() => true, () => false);
    check(ready, `${label}: the page opens again`);
    if (!ready) return;
    await fill(page, 0, samples.dark, 'chooser');
    await fill(page, 1, samples.bright, 'chooser');
    await setOutput(page, {});
    const created = await create(page);
    check(created.download, `${label}: Create works`, JSON.stringify(created.message));
    // The 32-bit tool's bytes for the samples, as served (samplePair).
    check(created.download && created.download.bytes.length === 29419 && crc32(created.download.bytes) === 0xe80602a5,
          `${label}: the bytes it writes served`);
    // The server sent no isolation headers; the service worker adds them
    // from the second visit on.
    await threadsUsed(page, label + ', the second visit', true);
  } finally {
    await browser.close();
    if (own.listening) own.close();
  }
}

// A browser that cannot run the core is told so in its language, with the
// versions that can, instead of the engine's compile error or a page that
// never ends loading. Firefox is run with WebAssembly switched off; Chromium
// cannot be, so its engine is made to reject the SIMD the core is built with.
async function tooOldBrowser(browserName) {
  const label = `${browserName} without what the core needs`;
  const browser = await launch(browserName, 'ja', {'javascript.options.wasm': false});
  try {
    const page = await browser.newPage();
    if (browserName === 'chromium') {
      await page.evaluateOnNewDocument(() => {
        const validate = WebAssembly.validate;
        WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(253) && validate(bytes);
        WebAssembly.compile = () => Promise.reject(new Error('CompileError: invalid SIMD opcode'));
      });
    } else {
      check(await page.evaluate(() => typeof WebAssembly) === 'undefined', `${label}: WebAssembly is off`);
    }
    await page.goto(origin + '/index.html');
    const shown = await page.waitForFunction(() => /91/.test(document.getElementById('loading').textContent),
                                             {timeout: 60000}).then(() => true, () => false);
    const loading = await page.$eval('#loading', (element) => ({text: element.textContent, hidden: element.hidden,
                                                                role: element.getAttribute('role')}));
    check(shown && loading.text.startsWith('このブラウザではこのページを使えません。') && !loading.hidden &&
          loading.role === 'alert', `${label}: says so in Japanese`, JSON.stringify(loading));
    await page.select('#language', 'en');
    check((await page.$eval('#loading', (element) => element.textContent)).startsWith('This browser cannot run'),
          `${label}: and in English`);
  } finally {
    await browser.close();
  }
}

// Create ran the threaded core, on as many threads as the browser reports
// cores (at most 8), where the page is isolated from other origins, and the
// single-threaded one elsewhere, where memory cannot be shared.
async function threadsUsed(page, label, isolated, threaded = isolated) {
  const seen = await page.evaluate(() => ({isolated: self.crossOriginIsolated, cores: navigator.hardwareConcurrency,
                                           threads: document.body.dataset.createThreads}));
  const expected = threaded ? String(Math.min(8, Math.max(1, seen.cores))) : '0';
  check(seen.isolated === isolated && seen.threads === expected,
        `${label}: Create ran on ${threaded ? 'the threaded core' : 'one thread'}`, JSON.stringify(seen));
}

// An isolated page whose threaded core cannot start its threads (their
// script is missing) still creates, with the other core: the same bytes.
async function threadsMissing(browserName) {
  const label = `${browserName} isolated, the threads' script missing`;
  const browser = await launch(browserName, 'en');
  try {
    const {page} = await openPage(browser, 'no-threads');
    await fill(page, 0, samples.dark, 'chooser');
    await fill(page, 1, samples.bright, 'chooser');
    await setOutput(page, {});
    const result = await create(page);
    check(result.download && result.download.bytes.length === 29419 && crc32(result.download.bytes) === 0xe80602a5,
          `${label}: Create writes the same bytes`, JSON.stringify(result.message));
    await threadsUsed(page, label, true, false);
  } catch (error) {
    check(false, label, String(error && error.stack ? error.stack : error));
  } finally {
    await browser.close();
  }
}

// Only the page's own files: from the server, its folder, or the blobs and
// data the page makes itself.
function ownRequests(seen, where) {
  const own = where === 'file' ? (url) => url.startsWith(pathToFileURL(pageDir).href + '/') :
    (url) => url.startsWith(origin + '/');
  return seen.filter((url) => !own(url) && !url.startsWith('blob:') && !url.startsWith('data:'));
}

// The page's download size, as the report states it.
function downloadSize() {
  const sizes = {};
  for (const name of ['core.js', 'texts.js', 'workers.js', 'previews.js', 'app.js']) {
    const bytes = fs.readFileSync(path.join(pageDir, name));
    sizes[name] = {bytes: bytes.length, gzip: require('node:zlib').gzipSync(bytes, {level: 9}).length};
  }
  console.log('download size (gzip -9): ' + Object.entries(sizes)
    .map(([name, size]) => `${name} ${size.bytes} -> ${size.gzip}`).join(', '));
}

// ---------------------------------------------------------------------------

try {
  downloadSize();
  for (const browserName of browsers) {
    for (const where of wheres) {
      const label = `${browserName} ${where}`;
      const started = Date.now();
      if (browserName === 'firefox' && where === 'isolated') {
        await firefoxWithoutDriver(label + ', without a driver');
        console.log(`${label}: done in ${((Date.now() - started) / 1000).toFixed(0)} s`);
        continue;
      }
      let browser;
      try {
        browser = await launch(browserName, 'ja');
        const {page, seen} = await openPage(browser, where);
        check(await page.$eval('html', (element) => element.lang) === 'ja', label + ': Japanese from the browser');
        const timed = async (name, steps) => {
          const begun = Date.now();
          await steps();
          console.log(`${label}: ${name} ${((Date.now() - begun) / 1000).toFixed(1)} s`);
        };
        if (sections.includes('samples')) await timed('the samples', () => samplePair(page, label));
        await threadsUsed(page, label, where === 'isolated');
        if (where === 'isolated') {
          // What the threaded core does differently: the strips' bytes
          // from several threads, and a Create stopped while they run.
          if (sections.includes('formats')) await timed('the formats', () => formats(page, label, browserName));
          if (sections.includes('cancel')) await timed('cancel', () => cancel(page, label));
        }
        // The rest does not depend on where the page came from.
        if (where === 'http') {
          if (sections.includes('keyboard')) await timed('keyboard', () => keyboard(page, label));
          if (sections.includes('formats')) await timed('the formats', () => formats(page, label, browserName));
          if (sections.includes('bad')) {
            await timed('bad input', async () => {
              await badInput(page, label, 'ja');
              await badInput(page, label, 'en');
            });
          }
          if (sections.includes('cancel')) await timed('cancel', () => cancel(page, label));
          if (sections.includes('axe')) await timed('axe-core', () => accessibility(page, label));
        }
        await screenshots(page, `${browserName}-${where}`);
        const foreign = ownRequests(seen, where);
        check(foreign.length === 0, label + ': no request leaves the page', foreign.join(' '));
      } catch (error) {
        check(false, label, String(error && error.stack ? error.stack : error));
      } finally {
        if (browser) await browser.close();
      }
      console.log(`${label}: done in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    }
  }
  if (browsers.includes('chromium') && wheres.includes('http')) await offline('chromium');
  if (wheres.includes('http')) for (const browserName of browsers) await tooOldBrowser(browserName);
  // Chromium's driver does not hold the page when workers start.
  if (wheres.includes('isolated') && browsers.includes('chromium')) await threadsMissing('chromium');
  const outside = requests.filter((url) => !/^\/((isolated|no-threads|driven|driven-sample|driven-report)\/)?[\w.-]*$/.test(url));
  check(outside.length === 0, 'the server saw only the page\'s files', outside.join(' '));
} finally {
  server.close();
  fs.rmSync(work, {recursive: true, force: true});
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
