// What every part of the browser test shares: the command line's options,
// the work folder (removed at the end) and the tally of checks.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function option(name, fallback) {
  const index = process.argv.indexOf('--' + name);
  return index > 0 ? process.argv[index + 1] : fallback;
}
export const pageDir = path.resolve(option('page', 'build/web'));
export const tool = path.resolve(option('tool', 'build/native/bin/duoglint'));
export const formatsDir = path.resolve(option('formats', 'tests/formats'));
export const samplesDir = path.resolve(option('samples', 'samples'));
export const outDir = path.resolve(option('out', 'build/web-tests'));
export const browsers = option('browsers', 'chromium,firefox').split(',');
export const wheres = option('from', 'http,file,isolated').split(',');
export const sections = option('sections', 'samples,formats,bad,cancel,keyboard,axe').split(',');
fs.mkdirSync(outDir, {recursive: true});
export const work = fs.mkdtempSync(path.join(os.tmpdir(), 'duoglint-web-'));

export const tally = {passed: 0, failed: 0};
export function check(ok, what, detail) {
  if (ok) {
    tally.passed++;
  } else {
    tally.failed++;
    console.log('FAIL ' + what + (detail ? ': ' + detail : ''));
  }
  return ok;
}
