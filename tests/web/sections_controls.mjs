// The sections of working the page: a long Create cancelled ("cancel"),
// the keyboard alone ("keyboard"), axe-core ("axe"), and the screenshots
// for a person to look at.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {create, fill, message, press, previewPixels, restoreDefaults, setOutput} from './controls.mjs';
import {samples} from './fixtures.mjs';
import {check, outDir, work} from './state.mjs';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

// A long Create is cancelled: no download, its message, and the page works
// on (the next Create runs to its end).
export async function cancel(page, label) {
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
export async function keyboard(page, label) {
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

export async function accessibility(page, label) {
  for (const language of ['ja', 'en']) {
    await page.select('#language', language);
    const results = await page.evaluate(axeSource + '\n;axe.run(document, {resultTypes: ["violations"]})');
    const serious = results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
    check(serious.length === 0, `${label}: axe-core finds nothing serious (${language})`,
          serious.map((v) => v.id + ' ' + v.nodes.map((n) => n.target.join(' ')).join(', ')).join('; '));
  }
}

export async function screenshots(page, label) {
  await fill(page, 0, samples.dark, 'chooser');
  await fill(page, 1, samples.bright, 'chooser');
  await setOutput(page, {});
  await previewPixels(page, 'previewHonoured');
  for (const language of ['ja', 'en']) {
    await page.select('#language', language);
    await page.screenshot({path: path.join(outDir, `screenshot-${label}-${language}.png`), fullPage: true});
  }
}
