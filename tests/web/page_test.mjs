// The web page tried as a person uses it, in Debian's Chromium and Firefox,
// opened from a server on 127.0.0.1 and from its folder (file://): pictures
// chosen and dropped, fields edited, previews read, Create pressed and the
// downloaded PNG compared with the command-line tool's bytes; bad input;
// keyboard only; axe-core; every request the page makes watched; screenshots
// in Japanese and English for a person to look at. Ends with "N passed, N
// failed".
//
// This file is the run: each browser opened each way with the sections
// asked for, then the runs with something missing, and the tally. The
// parts are modules beside it: state.mjs (options, work folder, tally),
// fixtures.mjs, server.mjs, browsers.mjs, controls.mjs, sections_bytes.mjs,
// sections_controls.mjs, missing.mjs.
//
//   node page_test.mjs --page build/web --tool build/native/bin/duoglint
//        --formats tests/formats --samples samples --out build/web-tests
//        [--browsers chromium,firefox]
//        [--from http,file,isolated] [--sections samples,formats,...]
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';
import zlib from 'node:zlib';
import {firefoxWithoutDriver, launch, openPage} from './browsers.mjs';
import {threadsUsed} from './controls.mjs';
import {offline, threadsMissing, tooOldBrowser} from './missing.mjs';
import {origin, requests, server} from './server.mjs';
import {accessibility, cancel, keyboard, screenshots} from './sections_controls.mjs';
import {badInput, formats, samplePair} from './sections_bytes.mjs';
import {browsers, check, pageDir, sections, tally, wheres, work} from './state.mjs';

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
    sizes[name] = {bytes: bytes.length, gzip: zlib.gzipSync(bytes, {level: 9}).length};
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
console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(tally.failed === 0 ? 0 : 1);
