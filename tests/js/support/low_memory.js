// Reads the rows of one statement in a process whose memory runs out on the
// way, then runs a second statement, and prints what the reader got and
// what the second statement answered as the last line of its output.
// Arguments: connection string, statement, reader ('query' or
// 'nextrecord'), the second statement, and the address space in bytes that
// the process may take beyond what it holds once connected (none: a limit
// set from outside, such as the sanitizers' largest allocation).
'use strict';
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { rizezova, objectRows } = require('./driver');

const [connString, sql, reader, next, room] = process.argv.slice(2);
const conn = rizezova.createConnection(connString);
conn.connect();
if (room) {
  const held = Number(/VmSize:\s+(\d+) kB/.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]) * 1024;
  execFileSync('prlimit', [`--pid=${process.pid}`, `--as=${held + Number(room)}`]);
}
// Each value as its size (a number as itself).
const sizes = (rows) => rows.map((row) => Object.values(row).map((v) => v.byteLength ?? v.length ?? v));
let got;
if (reader === 'query') {
  conn.query(sql, (err, rows) => { got = { rows: sizes(rows), errors: err }; });
} else {
  const { rows, errors } = objectRows(conn.query(sql), reader, 1);
  got = { rows: sizes(rows), errors };
}
conn.query(next, (err, rows) => { got.next = [err, rows.length]; });
process.stdout.write(`\n${JSON.stringify(got)}\n`);
