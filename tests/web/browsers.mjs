// The browsers: Chromium and Firefox launched under Puppeteer in a language,
// the page opened from where it is served with its downloads and requests
// watched, and Firefox without a driver for the isolated page.
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {pathToFileURL} from 'node:url';
import {crc32, samples, toolOutput} from './fixtures.mjs';
import {driven, origin} from './server.mjs';
import {check, pageDir, work} from './state.mjs';

const require = createRequire(import.meta.url);
const puppeteer = require('puppeteer-core');

export async function launch(browser, language, firefoxPrefs = {}) {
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
export const captureDownloads = () => {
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

export async function openPage(browser, where) {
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

// ---------------------------------------------------------------------------
// The page in Firefox without a driver. Firefox's driver (WebDriver BiDi)
// is told of every worker that starts and stops, on the page's own thread;
// with the threaded core's workers that froze the page in 3 of 5 runs of
// the isolated checks, where Firefox without the driver made 540 Creates in
// a row without a pause. So there the page is driven by a script of its
// own, served with it under /driven/, which chooses the samples as the file
// chooser would, presses Create with and without "smallest", and sends each
// download back to the test server.

export async function firefoxWithoutDriver(label) {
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
