// The web page end to end in headless Chromium: Create on a JPEG pair
// (from pressing the button to the PNG handed over for download), and the
// previews' time after a field changes (from the edit to both drawn), on
// that pair and on a 1000 x 1000 one. Prints figures; bench/web_page.py
// runs it beside the native tool.
//
//   node web_page.mjs --page build/web --dark A.jpg --bright B.jpg
//        --small-dark C.jpg --small-bright D.jpg [--runs 3]
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {createRequire} from 'node:module';

const require = createRequire(import.meta.url);
const puppeteer = require('puppeteer-core');

function option(name, fallback) {
  const index = process.argv.indexOf('--' + name);
  return index > 0 ? process.argv[index + 1] : fallback;
}
const pageDir = path.resolve(option('page', 'build/web'));
const runs = Number(option('runs', '3'));
// Served as a host that isolates the page from other origins serves it,
// where Create runs the threaded core.
const isolated = process.argv.includes('--isolated');
const isolation = isolated ? {'Cross-Origin-Opener-Policy': 'same-origin',
                              'Cross-Origin-Embedder-Policy': 'require-corp'} : {};

const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname.replace(/^\/+/, '') || 'index.html';
  const file = path.join(pageDir, name);
  if (!file.startsWith(pageDir + path.sep) || !fs.existsSync(file)) {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, {'Content-Type': name.endsWith('.html') ? 'text/html' : name.endsWith('.css') ? 'text/css' :
                                            name.endsWith('.js') ? 'text/javascript' :
                                            name.endsWith('.wasm') ? 'application/wasm' : 'application/octet-stream',
                           ...isolation});
  response.end(fs.readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'duoglint-bench-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    const click = HTMLAnchorElement.prototype.click;
    window.downloads = 0;
    HTMLAnchorElement.prototype.click = function () {
      if (this.download) window.downloads++;
      return click.call(this);
    };
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
  await page.waitForSelector('body[data-ready=true]', {timeout: 60000});

  async function load(dark, bright) {
    for (const [slot, file] of [[0, dark], [1, bright]]) {
      await page.$eval('#drop' + slot, (element) => delete element.dataset.state);
      await (await page.$('#file' + slot)).uploadFile(file);
      await page.waitForFunction((s) => document.getElementById('drop' + s).dataset.state === 'loaded',
                                 {timeout: 120000}, slot);
    }
    await page.waitForFunction(() => document.body.dataset.previewMs, {timeout: 60000});
  }

  // From a field's edit to both previews drawn, as the page measures it.
  async function previewTimes() {
    const times = [];
    for (let i = 0; i < 10; ++i) {
      await page.evaluate(() => delete document.body.dataset.previewMs);
      await page.$eval('#fade2', (element, value) => {
        element.value = value;
        element.dispatchEvent(new Event('input'));
      }, String(200 + i));
      await page.waitForFunction(() => document.body.dataset.previewMs, {timeout: 60000});
      times.push(Number(await page.evaluate(() => document.body.dataset.previewMs)));
    }
    return times;
  }

  await load(option('small-dark'), option('small-bright'));
  const small = await previewTimes();
  await load(option('dark'), option('bright'));
  const large = await previewTimes();

  const creates = [];
  for (let i = 0; i < runs; ++i) {
    // A person takes a moment between one Create and the next, in which
    // the page starts the next one's worker, as it does while the pictures
    // are chosen before the first.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const before = await page.evaluate(() => window.downloads);
    const started = Date.now();
    await page.click('#create');
    await page.waitForFunction((count) => window.downloads > count, {timeout: 600000}, before);
    creates.push((Date.now() - started) / 1000);
    await page.waitForFunction(() => !document.getElementById('create').disabled);
  }
  console.log(JSON.stringify({create: median(creates), creates, previewSmall: median(small), previewLarge: median(large),
                              crossOriginIsolated: await page.evaluate(() => self.crossOriginIsolated),
                              threads: Number(await page.evaluate(() => document.body.dataset.createThreads))}));
} finally {
  await browser.close();
  server.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
