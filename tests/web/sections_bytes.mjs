// The sections of what Create writes and refuses: the samples end to end
// ("samples"), every readable format of tests/formats ("formats") and bad
// input ("bad"), each compared with the command-line tool.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {create, fill, message, previewPixels, restoreDefaults, setField, setOutput} from './controls.mjs';
import {claimedPng, crc32, fixture, samePixels, samples, toolOutput, writeTemp} from './fixtures.mjs';
import {check, formatsDir, tool, work} from './state.mjs';

const readable = /^(png|jpeg|gif|bmp|tiff|webp)-/;
const unreadable = {avif: 'AVIF', heic: 'HEIF', jxl: 'JPEG XL'};

// The samples end to end: fields edited, previews read, Create, the bytes.
export async function samplePair(page, label) {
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
export async function formats(page, label, browserName) {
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
export async function badInput(page, label, language) {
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
