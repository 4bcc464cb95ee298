// Reports written by the program itself from generated PDFs.
//
// Needs the built program and fixture generator; their paths come from
// DUVO2_BIN and DUVO2_FIXTURE_BIN, by default the ones in build/.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO } from './report-doc.mjs';

const DUVO2 = process.env.DUVO2_BIN || path.join(REPO, 'build', 'app', 'duvo2');
const FIXTURE = process.env.DUVO2_FIXTURE_BIN || path.join(REPO, 'build', 'tests', 'fixtures', 'duvo2-fixture');

// Writes the two documents (page specs of the fixture generator) into a fresh
// folder and runs the program once per entry of `runs` (its extra options and
// the report's file name). Returns the folder and the report paths; the
// caller removes the folder.
export function writeReports(beforePages, afterPages, runs) {
  for (const [what, bin] of [
    ['the program (DUVO2_BIN)', DUVO2],
    ['the fixture PDF generator (DUVO2_FIXTURE_BIN)', FIXTURE],
  ]) {
    assert.ok(fs.existsSync(bin), `${what} not found at ${bin}: build the project first (scripts/build) or set the variable`);
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'duvo2-generated-'));
  const home = path.join(dir, 'home');
  fs.mkdirSync(path.join(home, '.config', 'duvo2'), { recursive: true });
  // A private home whose settings keep the program from starting a browser.
  fs.writeFileSync(path.join(home, '.config', 'duvo2', 'settings.json'), '{"auto_open_browser": false}');
  const [before, after] = ['before.pdf', 'after.pdf'].map((f) => path.join(dir, f));
  const run = (bin, args) =>
    execFileSync(bin, args, { cwd: dir, env: { ...process.env, HOME: home }, stdio: 'pipe', timeout: 120000 });
  run(FIXTURE, [before, ...beforePages]);
  run(FIXTURE, [after, ...afterPages]);
  const reports = runs.map(({ name, options }) => {
    const report = path.join(dir, name);
    run(DUVO2, [before, after, '--out', report, ...options]);
    return report;
  });
  return { dir, reports };
}

// The text of one report written from the two documents with `options`.
export function writeReport(beforePages, afterPages, options) {
  const { dir, reports } = writeReports(beforePages, afterPages, [{ name: 'report.html', options }]);
  const html = fs.readFileSync(reports[0], 'utf8');
  fs.rmSync(dir, { recursive: true, force: true });
  return html;
}
