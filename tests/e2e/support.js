"use strict";
// The running application for end-to-end tests: started in a temporary home
// under the offscreen platform, reached only through its control socket.

const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const assert = require("node:assert/strict");
const { execFile, spawn } = require("node:child_process");

const SOURCE_DIR = process.env.ZORVIK_SOURCE_DIR || path.resolve(__dirname, "..", "..");
const BINARY_DIR = process.env.ZORVIK_BINARY_DIR || path.join(SOURCE_DIR, "build");
const APP = path.join(BINARY_DIR, "bin", "zorvik");

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A fresh home folder; removeHome once the application has quit.
function makeHome() {
  return fs.mkdtempSync(path.join(os.tmpdir(), "zorvik-e2e-"));
}

// The processes working inside `folder`: what the application started there
// (shells, agents, their helpers) and which may outlive it for a moment.
function processesIn(folder) {
  const pids = [];
  for (const name of fs.readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const cwd = fs.readlinkSync(path.join("/proc", name, "cwd"));
      if (cwd === folder || cwd.startsWith(folder + "/")) pids.push(Number(name));
    } catch { /* gone, or not ours to read */ }
  }
  return pids;
}

// Removes the home once whatever ran inside it has finished (an agent writes
// its logs as it exits); what is still there after 10 s is killed.
async function removeHome(home) {
  const deadline = Date.now() + 10000;
  while (processesIn(home).length && Date.now() < deadline) await sleep(100);
  for (const pid of processesIn(home)) {
    try { process.kill(pid, "SIGKILL"); } catch { /* already gone */ }
  }
  await sleep(100);
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

function writeJson(file, value) {
  fs.mkdirSync(path.dirname(file), { recursive: true, mode: 0o700 });
  fs.writeFileSync(file, JSON.stringify(value, null, 2) + "\n", { mode: 0o600 });
}

// One request line, one reply line; undefined when nothing answers.
function request(socket, body, timeoutMs = 25000) {
  return new Promise((resolve) => {
    const conn = net.createConnection(socket);
    let buf = "";
    let settled = false;
    const finish = (value) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      conn.destroy();
      resolve(value);
    };
    const timer = setTimeout(() => finish(undefined), timeoutMs);
    conn.on("connect", () => conn.write(JSON.stringify(body) + "\n"));
    conn.on("data", (d) => {
      buf += d;
      const nl = buf.indexOf("\n");
      if (nl < 0) return;
      try { finish(JSON.parse(buf.slice(0, nl))); } catch { finish(undefined); }
    });
    conn.on("error", () => finish(undefined));
    conn.on("close", () => finish(undefined));
  });
}

// Starts the application in `home` with `settings` as its config.json and
// `env` added to a cleaned copy of this process's environment. With
// `options.onDisplay` it opens its window on the test's X display (keys can
// then be pressed into it with pressKeys), else on the offscreen platform.
function startApp(home, settings, env, options) {
  const configDir = path.join(home, ".config", "zorvik-terminal-local");
  writeJson(path.join(configDir, "config.json"), settings);
  const runtime = path.join(home, "run");
  fs.mkdirSync(runtime, { mode: 0o700 });
  const childEnv = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (/^(HOME|XDG_[A-Z_]+|SHELL|QT_QPA_PLATFORM|ZORVIK_.*|CLAUDE.*|ANTHROPIC_.*)$/.test(k)) continue;
    childEnv[k] = v;
  }
  const onDisplay = !!(options && options.onDisplay);
  Object.assign(childEnv, { HOME: home, XDG_RUNTIME_DIR: runtime, SHELL: "/bin/bash",
    QT_QPA_PLATFORM: onDisplay ? "xcb" : "offscreen", DO_NOT_TRACK: "1" }, env || {});
  const child = spawn(APP, [], { env: childEnv, cwd: home, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => { stderr = (stderr + d).slice(-20000); });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const socket = path.join(configDir, "control.sock");
  const app = {
    child,
    socket,
    stderr: () => stderr,
    // Asks the application to quit; kills it when it has not within 8 s.
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      child.kill("SIGTERM");
      const quit = await Promise.race([exited.then(() => true), sleep(8000).then(() => false)]);
      if (!quit) {
        child.kill("SIGKILL");
        await exited;
      }
    },
    request: (body, timeoutMs) => request(socket, body, timeoutMs),
    // Asks `command` with `args` until `done(result)` holds; the last reply
    // is returned either way, so a failing check can show it.
    async until(command, args, done, limitMs) {
      const deadline = Date.now() + limitMs;
      let last;
      while (Date.now() < deadline) {
        last = await request(socket, { command, args });
        if (last && last.ok && done(last.result)) return { ok: true, reply: last };
        if (child.exitCode !== null) break;
        await sleep(100);
      }
      return { ok: false, reply: last };
    },
  };
  return app;
}

function run(program, args) {
  return new Promise((resolve) => {
    execFile(program, args, { timeout: 20000 }, (error, stdout, stderr) =>
      resolve({ ok: !error, stdout: String(stdout), stderr: String(stderr) }));
  });
}

// xdotool, which presses keys on the X display as a keyboard would; none
// when it is missing or there is no display to press them on.
function xdotool() {
  if (!process.env.DISPLAY) return null;
  for (const dir of (process.env.PATH || "/usr/bin:/bin").split(":")) {
    const candidate = path.join(dir, "xdotool");
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch { /* not here */ }
  }
  return null;
}

// Presses `keys` (xdotool's names: "Escape", "Return", "1") into the
// application's window, given the keyboard focus first. The application
// must have been started with onDisplay.
async function pressKeys(app, keys) {
  const tool = xdotool();
  assert.ok(tool, "xdotool is needed to press keys (scripts/install-deps --test installs it)");
  const found = await run(tool, ["search", "--sync", "--onlyvisible", "--pid", String(app.child.pid)]);
  const windows = found.stdout.split(/\s+/).filter(Boolean);
  assert.ok(windows.length, "the application's window is not on the display: " + found.stderr);
  const focused = await run(tool, ["windowfocus", "--sync", windows[windows.length - 1]]);
  assert.ok(focused.ok, "could not give the window the keyboard focus: " + focused.stderr);
  const pressed = await run(tool, ["key", "--delay", "60", ...keys]);
  assert.ok(pressed.ok, "xdotool key " + keys.join(" ") + ": " + pressed.stderr);
}

// Follows a session's row by asking for it every 20 ms until stop(): each
// title it showed, in order, with when it first showed and how long after
// the newest status record in `stateDir` that was.
function watchRow(app, id, stateDir) {
  const log = [];
  let running = true;
  const newestRecord = () => {
    let newest = 0;
    let names = [];
    try { names = fs.readdirSync(stateDir); } catch { return 0; }
    for (const name of names) {
      if (!name.endsWith(".json") || /\.(meta|agents|end)\.json$/.test(name)) continue;
      try { newest = Math.max(newest, fs.statSync(path.join(stateDir, name)).mtimeMs); } catch { /* gone */ }
    }
    return newest;
  };
  const done = (async () => {
    while (running) {
      const r = await request(app.socket, { command: "list_sessions", args: {} }, 5000);
      const at = Date.now();
      const row = r && r.ok ? r.result.sessions.find((s) => s.id === id) : undefined;
      if (row && (!log.length || log[log.length - 1].status !== row.status))
        log.push({ status: row.status, at, afterRecord: at - newestRecord(), row });
      await sleep(20);
    }
  })();
  return {
    log,
    // The first time `status` showed at or after `since` (ms since 1970).
    firstAfter(status, since) { return log.find((e) => e.status === status && e.at >= since); },
    async stop() { running = false; await done; },
  };
}

function median(values) {
  const v = values.slice().sort((a, b) => a - b);
  if (!v.length) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

module.exports = { SOURCE_DIR, BINARY_DIR, APP, sleep, makeHome, removeHome, writeJson, request, startApp, xdotool,
  pressKeys, watchRow, median };
