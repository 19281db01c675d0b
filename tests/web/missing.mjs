// The page with something missing: its server (offline), what the core
// needs (a browser too old), the threads' script (an isolated page whose
// threaded core cannot start).
import http from 'node:http';
import {captureDownloads, launch, openPage} from './browsers.mjs';
import {create, fill, setOutput, threadsUsed} from './controls.mjs';
import {crc32, samples} from './fixtures.mjs';
import {origin, servePage} from './server.mjs';
import {check} from './state.mjs';

// Offline: once opened over http, the page opens again, and creates, with
// its server gone (its own server, so that the others' tests keep theirs).
export async function offline(browserName) {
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
export async function tooOldBrowser(browserName) {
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

// An isolated page whose threaded core cannot start its threads (their
// script is missing) still creates, with the other core: the same bytes.
export async function threadsMissing(browserName) {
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
