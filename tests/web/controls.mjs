// The page's controls worked as a person works them (the file chooser, a
// drop, fields, the keyboard, Create) and what it shows read back: a
// slot's state, the message, a download, a preview's pixels, the core that
// Create ran.
import fs from 'node:fs';
import path from 'node:path';
import {check} from './state.mjs';

async function slotState(page, slot) {
  return page.$eval('#drop' + slot, (element) => element.dataset.state || '');
}

// Fills a slot as a person would: through the file chooser, or by dropping.
export async function fill(page, slot, file, how) {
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

export async function message(page) {
  return page.$eval('#message', (element) => ({kind: element.className, text: element.textContent}));
}

export async function setField(page, id, value) {
  await page.$eval('#' + id, (element) => {
    element.value = '';
  });
  await page.type('#' + id, value);
}

export async function setOutput(page, {fit = 'none', size = 'full', maxSide = '', megabytes = '', best = false}) {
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
export async function press(page, selector, key) {
  await page.focus(selector);
  await page.keyboard.press(key);
}

export async function restoreDefaults(page) {
  await press(page, '#defaults', 'Enter');
  await page.waitForFunction(() => document.getElementById('gamma').value === '0.023000', {timeout: 10000});
}

// Presses Create and waits for its outcome; the PNG it downloaded, if any.
export async function create(page) {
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

export async function previewPixels(page, id) {
  await page.waitForFunction((canvasId) => document.getElementById(canvasId).width > 1, {timeout: 60000}, id);
  return page.$eval('#' + id, (canvas) => {
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return {width: canvas.width, height: canvas.height, base64: btoa(binary)};
  });
}

// Create ran the threaded core, on as many threads as the browser reports
// cores (at most 8), where the page is isolated from other origins, and the
// single-threaded one elsewhere, where memory cannot be shared.
export async function threadsUsed(page, label, isolated, threaded = isolated) {
  const seen = await page.evaluate(() => ({isolated: self.crossOriginIsolated, cores: navigator.hardwareConcurrency,
                                           threads: document.body.dataset.createThreads}));
  const expected = threaded ? String(Math.min(8, Math.max(1, seen.cores))) : '0';
  check(seen.isolated === isolated && seen.threads === expected,
        `${label}: Create ran on ${threaded ? 'the threaded core' : 'one thread'}`, JSON.stringify(seen));
}
