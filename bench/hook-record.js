"use strict";
// Wall time of the status hook from exec to its record on disk: the time a
// session row waits to change after the agent fires an event. Runs the
// installed Claude Code hook (resources/ZorvikPlugin/hooks) as the agent
// does, `node hook.js UserPromptSubmit` with the event on stdin, in a
// temporary home, and watches the state folder for the record.
//
//   node bench/hook-record.js [RUNS]            idle machine
//   node bench/hook-record.js [RUNS] --load     with 2 x nproc busy loops
//
// Goals: under 150 ms (median) idle; under load the record is written in
// every run, before the hook's own deadline stops it.
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");

const source = path.resolve(__dirname, "..", "resources", "ZorvikPlugin");
const runs = Number(process.argv.find((a) => /^\d+$/.test(a)) || 20);
const loaded = process.argv.includes("--load");

function install(home) {
  const root = path.join(home, "plugin");
  for (const rel of ["hooks/hook.js", "hooks/lib.js", ".claude-plugin/plugin.json"]) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.copyFileSync(path.join(source, rel), path.join(root, rel));
  }
  return path.join(root, "hooks", "hook.js");
}

// One hook run: ms from spawn to the record's rename into place (or null
// when the hook ended without writing it), and ms to its exit.
function once(hook, home, i) {
  const key = "bench-" + i;
  const stateDir = path.join(home, ".zorvik", "session-status", "state");
  fs.mkdirSync(stateDir, { recursive: true, mode: 0o700 });
  return new Promise((resolve) => {
    let recordMs = null;
    const started = process.hrtime.bigint();
    const elapsed = () => Number(process.hrtime.bigint() - started) / 1e6;
    const watcher = fs.watch(stateDir, (ev, name) => {
      if (recordMs === null && name === key + ".json") recordMs = elapsed();
    });
    const child = spawn(process.execPath, [hook, "UserPromptSubmit"], {
      env: { PATH: process.env.PATH, HOME: home, ZORVIK_SESSION: "S1", CLAUDE_PID: String(process.pid) },
      stdio: ["pipe", "ignore", "ignore"],
    });
    child.stdin.end(JSON.stringify({ session_id: key, cwd: home, transcript_path: path.join(home, "t.jsonl") }));
    child.on("exit", () => {
      const exitMs = elapsed();
      // A rename seen late by the watcher still counts when the file is there.
      setImmediate(() => {
        watcher.close();
        if (recordMs === null && fs.existsSync(path.join(stateDir, key + ".json"))) recordMs = exitMs;
        resolve({ recordMs, exitMs });
      });
    });
  });
}

function busyLoops(n) {
  const loops = [];
  for (let i = 0; i < n; i++) loops.push(spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
  return loops;
}

function pct(sorted, p) { return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]; }

(async () => {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "zorvik-hook-bench-"));
  const hook = install(home);
  const loops = loaded ? busyLoops(2 * os.cpus().length) : [];
  try {
    await once(hook, home, "warm");
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await once(hook, home, i));
    const written = results.filter((r) => r.recordMs !== null);
    const rec = written.map((r) => r.recordMs).sort((a, b) => a - b);
    const exit = results.map((r) => r.exitMs).sort((a, b) => a - b);
    const f = (v) => (v === undefined ? "-" : v.toFixed(0));
    console.log((loaded ? "loaded (" + loops.length + " busy loops)" : "idle") + ": " + runs + " runs, record written in " +
      written.length + "; exec to record ms: median " + f(pct(rec, 0.5)) + ", p90 " + f(pct(rec, 0.9)) +
      ", max " + f(rec[rec.length - 1]) + "; exec to exit ms: median " + f(pct(exit, 0.5)) + ", max " + f(exit[exit.length - 1]));
    process.exitCode = written.length === runs ? 0 : 1;
  } finally {
    for (const l of loops) l.kill("SIGKILL");
    fs.rmSync(home, { recursive: true, force: true });
  }
})();
