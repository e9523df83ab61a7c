// The README's Usage examples, run as they stand and in their order against
// the stand-in server. A comment line `// name: value` in them says what a
// name holds at that point; each is checked there, and each must be reached
// exactly once, so the examples cannot drift from what the driver does.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { rizezova } = require('./support/driver');
const { startStandin } = require('../../tools/standin/launch');

const README = path.join(__dirname, '..', '..', 'README.md');
const EXAMPLE_PORT = '5138';

// The js blocks of the Usage section, one program.
function usageExamples() {
  const text = fs.readFileSync(README, 'utf8');
  const start = text.indexOf('\n## Usage\n');
  assert.notEqual(start, -1, 'README has a Usage section');
  const end = text.indexOf('\n## ', start + 1);
  const usage = text.slice(start, end === -1 ? undefined : end);
  return [...usage.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]).join('\n');
}

// Each `// name: value` comment becomes a check of the name against the value.
function withChecks(code) {
  const said = [];
  const lines = code.split('\n').map((line) => {
    const m = /^(\s*)\/\/ ([A-Za-z_$][\w$]*):\s+(.+)$/.exec(line);
    if (!m) return line;
    said.push(line.trim());
    return `${m[1]}check(${said.length - 1}, ${m[2]}, (${m[3]}));`;
  });
  return { code: lines.join('\n'), said };
}

let server;
before(async () => {
  server = await startStandin();
});
after(async () => {
  await server.stop();
});

test('the Usage examples do what their comments say, run top to bottom', () => {
  const { code, said } = withChecks(usageExamples());
  assert.ok(said.length >= 10, `only ${said.length} checked comments in the examples`);
  const reached = said.map(() => 0);
  const check = (index, actual, expected) => {
    reached[index] += 1;
    assert.deepStrictEqual(actual, expected, said[index]);
  };
  const requireExample = (name) => {
    assert.equal(name, 'rizezova');
    return rizezova;
  };
  // The examples name the server's usual port; the stand-in listens on a free one.
  const program = new Function('require', 'check', `${code.replaceAll(EXAMPLE_PORT, String(server.port))}\nreturn conn;`);
  const conn = program(requireExample, check);
  conn.end();
  reached.forEach((n, i) => assert.equal(n, 1, `reached ${n} times: ${said[i]}`));
});
