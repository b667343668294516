"use strict";
// The payloads against the real agents (from npm, pinned in scripts/npm-test-packages),
// offline: only plugin validation and installation run, never a model request.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawnSync, spawn } = require("node:child_process");
const S = require("./support");

const claude = S.agentBinary("claude");
const codex = S.agentBinary("codex");
const MISSING = (name) => name + " is not installed under build/npm (run scripts/install-npm-test-packages); skipped.";

// A temporary home the agent may treat as its own, with nothing reaching the network.
function agentEnv(home, extra) {
  return S.baseEnv(home, Object.assign({
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1", DISABLE_AUTOUPDATER: "1", DISABLE_TELEMETRY: "1",
    ANTHROPIC_API_KEY: "", ANTHROPIC_BASE_URL: "http://127.0.0.1:9", OPENAI_BASE_URL: "http://127.0.0.1:9",
    XDG_CONFIG_HOME: path.join(home, ".config"), NO_COLOR: "1",
  }, extra || {}));
}

function run(bin, args, env, cwd) {
  const r = spawnSync(bin, args, { env, cwd, timeout: 120000, maxBuffer: 16 << 20 });
  return { status: r.status, out: String(r.stdout) + String(r.stderr) };
}

test("claude plugin validate passes on the Claude Code payload", { skip: !claude && MISSING("claude") }, (t) => {
  const home = S.tempHome(t);
  const root = S.installClaude(home);
  const r = run(claude, ["plugin", "validate", root], agentEnv(home), home);
  assert.equal(r.status, 0, r.out);
  assert.match(r.out, /Validation passed/);
});

test("claude plugin details lists every hook, the server, the skill and both commands",
  { skip: !claude && MISSING("claude") }, (t) => {
    const home = S.tempHome(t);
    S.installClaude(home);
    const r = run(claude, ["plugin", "details", "zorvik@skills-dir"], agentEnv(home), home);
    assert.equal(r.status, 0, r.out);
    const hooks = /Hooks \((\d+)\)\s+([^\n]*)/.exec(r.out);
    assert.ok(hooks, r.out);
    assert.equal(hooks[1], "14");
    for (const e of ["SessionStart", "UserPromptSubmit", "PreToolUse", "PermissionRequest", "Notification",
      "PostToolUse", "PostToolUseFailure", "Stop", "StopFailure", "PreCompact", "PostCompact", "SubagentStart",
      "SubagentStop", "SessionEnd"]) {
      assert.match(hooks[2], new RegExp("\\b" + e + "\\b"), e);
    }
    assert.match(r.out, /MCP servers \(1\)\s+zorvik\b/);
    const skills = /Skills \((\d+)\)\s+([^\n]*)/.exec(r.out);
    assert.deepEqual(skills[2].split(",").map((s) => s.trim()).sort(), ["new-session", "sessions", "zorvik-control"]);
  });

// Sends requests to `codex app-server` and keeps its input open until the reply
// with the given id arrives (closing it early loses the reply), bounded in time.
function appServer(env, cwd, requests, wantId) {
  return new Promise((resolve) => {
    const child = spawn(codex, ["app-server"], { env, cwd });
    let out = "";
    let reply;
    let exited = false;
    // Resolves only once the server has exited, so nothing writes into the home after the test.
    const done = (r) => {
      if (reply === undefined) reply = r === undefined ? null : r;
      clearTimeout(timer);
      if (exited) resolve(reply); else child.kill("SIGTERM");
    };
    const timer = setTimeout(() => done(undefined), 60000);
    child.on("exit", () => { exited = true; resolve(reply === undefined ? null : reply); });
    child.stdout.on("data", (d) => {
      out += d;
      for (const line of out.split("\n")) {
        try {
          const msg = JSON.parse(line);
          if (msg.id === wantId) { done(msg); return; }
        } catch { /* a partial or foreign line */ }
      }
    });
    child.stderr.on("data", () => {});
    for (const r of requests) child.stdin.write(JSON.stringify(r) + "\n");
  });
}

test("codex installs the marketplace and the plugin, and lists its twelve hooks",
  { skip: !codex && MISSING("codex") }, async (t) => {
    const home = S.tempHome(t);
    const codexHome = path.join(home, ".codex");
    fs.mkdirSync(codexHome, { mode: 0o700 });
    const market = S.installCodexMarketplace(home);
    const env = agentEnv(home, { CODEX_HOME: codexHome });
    let r = run(codex, ["plugin", "marketplace", "add", market], env, home);
    assert.equal(r.status, 0, r.out);
    r = run(codex, ["plugin", "add", "zorvik@zorvik"], env, home);
    assert.equal(r.status, 0, r.out);
    const cache = path.join(codexHome, "plugins", "cache", "zorvik", "zorvik", "dev");
    for (const rel of ["hooks/hook.js", "hooks/hooks.json", "hooks/lib.js", "hooks/labels.json", ".mcp.json", "mcp/server.js",
      "skills/zorvik-control/SKILL.md", ".codex-plugin/plugin.json"]) {
      assert.ok(fs.existsSync(path.join(cache, rel)), rel);
    }
    const config = fs.readFileSync(path.join(codexHome, "config.toml"), "utf8");
    assert.match(config, /\[marketplaces\.zorvik\]/);
    assert.match(config, /\[plugins\."zorvik@zorvik"\]\s*\nenabled = true/);

    const reply = await appServer(env, home, [
      { jsonrpc: "2.0", id: 0, method: "initialize", params: { clientInfo: { name: "zorvik", title: "Zorvik", version: "dev" } } },
      { jsonrpc: "2.0", id: 1, method: "hooks/list", params: {} },
    ], 1);
    assert.ok(reply && reply.result, "no hooks/list reply");
    const ours = reply.result.data.flatMap((d) => d.hooks || []).filter((h) => h.pluginId === "zorvik@zorvik");
    assert.deepEqual(ours.map((h) => h.eventName).sort(), ["interrupt", "permissionRequest", "postCompact",
      "postToolUse", "preCompact", "preToolUse", "sessionEnd", "sessionStart", "stop", "subagentStart",
      "subagentStop", "userPromptSubmit"]);
    for (const h of ours) {
      assert.equal(h.command, "node \"" + path.join(cache, "hooks/hook.js") + "\" " +
        h.eventName[0].toUpperCase() + h.eventName.slice(1));
      assert.match(h.currentHash, /^sha256:[0-9a-f]{64}\/sha256:[0-9a-f]{64}$/);
    }
  });
