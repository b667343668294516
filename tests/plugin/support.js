"use strict";
// Shared helpers of the plugin payload tests: temporary homes, the payloads laid
// out as the application installs them, and running hook scripts as the agents do.

const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawnSync, spawn } = require("node:child_process");

const SOURCE_DIR = process.env.ZORVIK_SOURCE_DIR || path.resolve(__dirname, "..", "..");
const RESOURCES = path.join(SOURCE_DIR, "resources");
const CLAUDE_SRC = path.join(RESOURCES, "ZorvikPlugin");
const CODEX_SRC = path.join(RESOURCES, "CodexPlugin");
const ANTIGRAVITY_SRC = path.join(RESOURCES, "AntigravityPlugin");

// The files the application copies into ~/.claude/skills/zorvik.
const CLAUDE_FILES = [".claude-plugin/plugin.json", ".mcp.json", "hooks/hooks.json", "hooks/hook.js",
  "hooks/lib.js", "hooks/labels.json", "mcp/server.js", "skills/zorvik-control/SKILL.md", "commands/new-session.md",
  "commands/sessions.md"];

// The Codex marketplace: [resource folder, source path, destination path].
const CODEX_ROWS = [
  [CODEX_SRC, ".agents/plugins/marketplace.json", ".agents/plugins/marketplace.json"],
  [CODEX_SRC, "plugins/zorvik/.codex-plugin/plugin.json", "plugins/zorvik/.codex-plugin/plugin.json"],
  [CODEX_SRC, "plugins/zorvik/.mcp.json", "plugins/zorvik/.mcp.json"],
  [CODEX_SRC, "plugins/zorvik/hooks/hooks.json", "plugins/zorvik/hooks/hooks.json"],
  [CODEX_SRC, "plugins/zorvik/hooks/hook.js", "plugins/zorvik/hooks/hook.js"],
  [CLAUDE_SRC, "hooks/lib.js", "plugins/zorvik/hooks/lib.js"],
  [CLAUDE_SRC, "hooks/labels.json", "plugins/zorvik/hooks/labels.json"],
  [CLAUDE_SRC, "mcp/server.js", "plugins/zorvik/mcp/server.js"],
  [CLAUDE_SRC, "skills/zorvik-control/SKILL.md", "plugins/zorvik/skills/zorvik-control/SKILL.md"],
];

// The Antigravity plugin folder: [resource folder, relative path].
const ANTIGRAVITY_ROWS = [
  [ANTIGRAVITY_SRC, "plugin.json"], [ANTIGRAVITY_SRC, "hooks.json"], [ANTIGRAVITY_SRC, "mcp_config.json"],
  [ANTIGRAVITY_SRC, "hooks/hook.js"], [CLAUDE_SRC, "hooks/lib.js"], [CLAUDE_SRC, "hooks/labels.json"], [CLAUDE_SRC, "mcp/server.js"],
  [CLAUDE_SRC, "skills/zorvik-control/SKILL.md"],
];

function copy(from, to) {
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}

// A fresh home folder, removed when the test ends.
function tempHome(t) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "zorvik-plugin-"));
  t.after(() => {
    try { fs.chmodSync(home, 0o700); } catch { /* already gone */ }
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });
  return home;
}

function installClaude(home) {
  const root = path.join(home, ".claude", "skills", "zorvik");
  for (const rel of CLAUDE_FILES) copy(path.join(CLAUDE_SRC, rel), path.join(root, rel));
  return root;
}

function installCodexMarketplace(home) {
  const root = path.join(home, ".zorvik", "codex-marketplace");
  for (const [src, from, to] of CODEX_ROWS) copy(path.join(src, from), path.join(root, to));
  // The application stamps the server's absolute path into .mcp.json.
  const mcp = path.join(root, "plugins/zorvik/.mcp.json");
  const obj = JSON.parse(fs.readFileSync(mcp, "utf8"));
  obj.mcpServers.zorvik.args = [path.join(root, "plugins/zorvik/mcp/server.js")];
  fs.writeFileSync(mcp, JSON.stringify(obj, null, 2));
  return root;
}

function installAntigravity(home) {
  const root = path.join(home, ".gemini", "config", "plugins", "zorvik");
  for (const [src, rel] of ANTIGRAVITY_ROWS) copy(path.join(src, rel), path.join(root, rel));
  return root;
}

function stateDir(home) { return path.join(home, ".zorvik", "session-status", "state"); }

function readState(home, name) {
  try { return JSON.parse(fs.readFileSync(path.join(stateDir(home), name), "utf8")); } catch { return undefined; }
}

function writeState(home, name, obj) {
  fs.mkdirSync(stateDir(home), { recursive: true, mode: 0o700 });
  fs.writeFileSync(path.join(stateDir(home), name), typeof obj === "string" ? obj : JSON.stringify(obj),
    { mode: 0o600 });
}

function baseEnv(home, extra) {
  const env = { PATH: process.env.PATH, HOME: home, LANG: "C.UTF-8" };
  Object.assign(env, extra || {});
  for (const k of Object.keys(env)) if (env[k] === undefined) delete env[k];
  return env;
}

// Runs one hook as the agent would: the event as argument, its input on stdin.
function runHook(script, event, input, options) {
  const o = options || {};
  const text = typeof input === "string" || Buffer.isBuffer(input) ? input : JSON.stringify(input);
  const started = process.hrtime.bigint();
  const r = spawnSync(process.execPath, [script, event], {
    input: text,
    env: baseEnv(o.home, Object.assign({ ZORVIK_SESSION: "S1" }, o.env || {})),
    cwd: o.cwd || o.home,
    maxBuffer: 1 << 20,
    timeout: 60000, // a ceiling for a hook that hangs, far above any slow machine
  });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  return { status: r.status, signal: r.signal, stdout: r.stdout.toString(), stderr: r.stderr.toString(), ms };
}

// How long starting node takes right now: timing checks allow for it, so a
// loaded machine does not count against the hook's own deadline.
function nodeStartMs() {
  const started = process.hrtime.bigint();
  spawnSync(process.execPath, ["-e", ""], { timeout: 60000 });
  return Number(process.hrtime.bigint() - started) / 1e6;
}

// A pid that belonged to a process that has already exited.
function deadPid() {
  const r = spawnSync(process.execPath, ["-e", "process.stdout.write(String(process.pid))"], { timeout: 60000 });
  return Number(r.stdout.toString());
}

// Binaries of the real agents, installed by scripts/install-npm-test-packages.
function agentBinary(name) {
  const dirs = [];
  if (process.env.ZORVIK_NPM_BIN) dirs.push(process.env.ZORVIK_NPM_BIN);
  dirs.push(path.join(SOURCE_DIR, "build", "npm", "node_modules", ".bin"));
  for (const d of dirs) {
    const p = path.join(d, name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch { /* try the next folder */ }
  }
  return undefined;
}

module.exports = {
  SOURCE_DIR, RESOURCES, CLAUDE_SRC, CODEX_SRC, ANTIGRAVITY_SRC, CLAUDE_FILES,
  tempHome, installClaude, installCodexMarketplace, installAntigravity, stateDir, readState, writeState,
  baseEnv, runHook, deadPid, nodeStartMs, agentBinary, copy, spawn,
};
