'use strict';
// Prints the totals of one `npm test` run from the reports that scripts/test.sh
// leaves in a folder: the C++ cases one by one (GoogleTest's JSON report),
// both script runs (TAP reports), and the install check. Exits 1 when any
// case failed or a report is missing.
const fs = require('node:fs');
const path = require('node:path');

const dir = process.argv[2];
let passed = 0;
let failed = 0;

function read(name) {
  try {
    return fs.readFileSync(path.join(dir, name), 'utf8');
  } catch {
    return null;
  }
}

const unit = read('unit_tests.json');
if (unit === null) {
  console.log('C++ tests: no report (the run did not finish)');
  failed += 1;
} else {
  for (const suite of JSON.parse(unit).testsuites) {
    for (const c of suite.testsuite) {
      if (c.result === 'SKIPPED' || c.status === 'NOTRUN') continue;
      if (c.failures && c.failures.length > 0) failed += 1;
      else passed += 1;
    }
  }
}

for (const name of ['scripts_release.tap', 'scripts_asan.tap']) {
  const tap = read(name);
  const count = (key) => {
    const m = tap && new RegExp(`^# ${key} (\\d+)$`, 'm').exec(tap);
    return m ? Number(m[1]) : 0;
  };
  if (tap === null || !/^# tests \d+$/m.test(tap)) {
    console.log(`${name}: no totals (the run did not finish)`);
    failed += 1;
    continue;
  }
  passed += count('pass');
  failed += count('fail') + count('cancelled');
}

const install = read('install_check');
if (install !== null && install.trim() === 'pass') passed += 1;
else failed += 1;

console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed > 0 ? 1 : 0;
