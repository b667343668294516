"use strict";
// The running application for end-to-end tests: started in a temporary home
// under the offscreen platform, reached only through its control socket.

const fs = require("node:fs");
const net = require("node:net");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");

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
// `env` added to a cleaned copy of this process's environment.
function startApp(home, settings, env) {
  const configDir = path.join(home, ".config", "zorvik-terminal-local");
  writeJson(path.join(configDir, "config.json"), settings);
  const runtime = path.join(home, "run");
  fs.mkdirSync(runtime, { mode: 0o700 });
  const childEnv = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (/^(HOME|XDG_[A-Z_]+|SHELL|QT_QPA_PLATFORM|ZORVIK_.*|CLAUDE.*|ANTHROPIC_.*)$/.test(k)) continue;
    childEnv[k] = v;
  }
  Object.assign(childEnv, { HOME: home, XDG_RUNTIME_DIR: runtime, SHELL: "/bin/bash", QT_QPA_PLATFORM: "offscreen",
    DO_NOT_TRACK: "1" }, env || {});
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

module.exports = { SOURCE_DIR, BINARY_DIR, APP, sleep, makeHome, removeHome, writeJson, request, startApp };
