"use strict";
// How the hooks write: only inside Zorvik, only into their own folders, never
// through links, atomically, in order, silently and quickly.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn } = require("node:child_process");
const S = require("./support");

const KEY = "sess-1";
const INPUT = { session_id: KEY, transcript_path: "/tmp/x.jsonl", cwd: "/tmp" };

function hookOf(home) { return path.join(S.installClaude(home), "hooks/hook.js"); }

function quiet(r) {
  assert.equal(r.status, 0);
  assert.equal(r.stdout, "");
  assert.equal(r.stderr, "");
}

test("nothing is created outside a Zorvik session", (t) => {
  for (const sid of [undefined, "", "a b", "x".repeat(129), "../up", "s\u00e9"]) {
    const home = S.tempHome(t);
    quiet(S.runHook(hookOf(home), "UserPromptSubmit", INPUT, { home, env: { ZORVIK_SESSION: sid } }));
    assert.equal(fs.existsSync(path.join(home, ".zorvik")), false, String(sid));
  }
});

test("folders are 0700 and files 0600", (t) => {
  const home = S.tempHome(t);
  const hook = hookOf(home);
  quiet(S.runHook(hook, "SessionStart", Object.assign({ source: "startup" }, INPUT), { home }));
  quiet(S.runHook(hook, "SubagentStart", Object.assign({ agent_id: "a" }, INPUT), { home }));
  for (const d of [".zorvik", ".zorvik/session-status", ".zorvik/session-status/state"]) {
    assert.equal(fs.statSync(path.join(home, d)).mode & 0o777, 0o700, d);
  }
  const files = [".zorvik/session-status/plugin-claude.json"].concat(
    fs.readdirSync(S.stateDir(home)).map((n) => ".zorvik/session-status/state/" + n));
  assert.equal(files.length, 4);
  for (const f of files) assert.equal(fs.statSync(path.join(home, f)).mode & 0o777, 0o600, f);
  // No temp files are left behind.
  assert.deepEqual(fs.readdirSync(S.stateDir(home)).filter((n) => n.endsWith(".tmp")), []);
});

test("a linked folder is never written through", (t) => {
  for (const linked of [".zorvik", ".zorvik/session-status", ".zorvik/session-status/state"]) {
    const home = S.tempHome(t);
    const hook = hookOf(home);
    const elsewhere = fs.mkdtempSync(path.join(os.tmpdir(), "zorvik-elsewhere-"));
    t.after(() => fs.rmSync(elsewhere, { recursive: true, force: true }));
    fs.mkdirSync(path.dirname(path.join(home, linked)), { recursive: true, mode: 0o700 });
    fs.symlinkSync(elsewhere, path.join(home, linked));
    quiet(S.runHook(hook, "UserPromptSubmit", INPUT, { home }));
    assert.deepEqual(fs.readdirSync(elsewhere), [], linked);
  }
});

test("a folder of another kind (a file) stops the hook quietly", (t) => {
  const home = S.tempHome(t);
  const hook = hookOf(home);
  fs.writeFileSync(path.join(home, ".zorvik"), "not a folder");
  quiet(S.runHook(hook, "UserPromptSubmit", INPUT, { home }));
  assert.equal(fs.readFileSync(path.join(home, ".zorvik"), "utf8"), "not a folder");
});

test("a linked record is neither followed nor replaced", (t) => {
  const home = S.tempHome(t);
  const hook = hookOf(home);
  const target = path.join(home, "target.json");
  fs.writeFileSync(target, "{\"state\":\"idle\"}");
  fs.mkdirSync(S.stateDir(home), { recursive: true, mode: 0o700 });
  fs.symlinkSync(target, path.join(S.stateDir(home), KEY + ".json"));
  quiet(S.runHook(hook, "UserPromptSubmit", INPUT, { home }));
  assert.equal(fs.readFileSync(target, "utf8"), "{\"state\":\"idle\"}");
  assert.ok(fs.lstatSync(path.join(S.stateDir(home), KEY + ".json")).isSymbolicLink());
});

test("keys that could name another file are refused", (t) => {
  for (const key of ["../x", ".x", "x".repeat(129), "a/b", "", "-", "\u00e9t\u00e9"]) {
    const home = S.tempHome(t);
    const hook = hookOf(home);
    quiet(S.runHook(hook, "UserPromptSubmit", Object.assign({}, INPUT, { session_id: key }), { home }));
    // Only the heartbeat: no record anywhere.
    assert.deepEqual(fs.readdirSync(S.stateDir(home)), [], JSON.stringify(key));
    assert.deepEqual(fs.readdirSync(path.join(home, ".zorvik", "session-status")).sort(), ["plugin-claude.json", "state"]);
  }
  const home = S.tempHome(t);
  quiet(S.runHook(hookOf(home), "UserPromptSubmit", Object.assign({}, INPUT, { session_id: "x".repeat(128) }), { home }));
  assert.ok(S.readState(home, "x".repeat(128) + ".json"));
});

test("a record written by a later hook is never overwritten by an earlier one", (t) => {
  const home = S.tempHome(t);
  const hook = hookOf(home);
  const newer = JSON.stringify({ state: "perm", zorvikSession: "S1", agent: "claude", ts: Date.now() + 60000 });
  S.writeState(home, KEY + ".json", newer);
  quiet(S.runHook(hook, "PostToolUse", INPUT, { home }));
  assert.equal(fs.readFileSync(path.join(S.stateDir(home), KEY + ".json"), "utf8"), newer);
  // An older one is replaced.
  S.writeState(home, KEY + ".json", { state: "perm", zorvikSession: "S1", ts: Date.now() - 1 });
  quiet(S.runHook(hook, "PostToolUse", INPUT, { home }));
  assert.equal(S.readState(home, KEY + ".json").state, "working");
});

test("a reader polling during 1,000 writes never sees a partial record", async (t) => {
  const home = S.tempHome(t);
  const lib = require(path.join(S.CLAUDE_SRC, "hooks", "lib.js"));
  const file = path.join(S.stateDir(home), KEY + ".json");
  const stop = path.join(home, "stop");
  // Prime the folder, then poll from another process while this one writes.
  const hookDef = (event, i) => ({ agent: "claude", event, manifest: undefined, keyOf: (input) => input.session_id,
    describe: () => ({ cwd: "/tmp/" + "d".repeat(i % 300) }), transition: lib.claudeLikeTransition("claude") });
  await lib.runHook(hookDef("UserPromptSubmit", 0), { env: { ZORVIK_SESSION: "S1" }, home, input: INPUT });
  const reader = spawn(process.execPath, ["-e", `
    const fs = require("fs"); let reads = 0, bad = 0;
    while (!fs.existsSync(${JSON.stringify(stop)})) {
      let text; try { text = fs.readFileSync(${JSON.stringify(file)}, "utf8"); } catch { continue; }
      reads++; try { const o = JSON.parse(text); if (o.zorvikSession !== "S1") bad++; } catch { bad++; }
    }
    process.stdout.write(JSON.stringify({ reads, bad }));`]);
  let out = "";
  reader.stdout.on("data", (d) => { out += d; });
  const exited = new Promise((resolve) => reader.on("exit", resolve));
  await new Promise((resolve) => setTimeout(resolve, 100));
  const events = ["PreToolUse", "PostToolUse", "Stop", "UserPromptSubmit"];
  for (let i = 0; i < 1000; i++) {
    await lib.runHook(hookDef(events[i % 4], i), {
      env: { ZORVIK_SESSION: "S1" }, home, now: Date.now(),
      input: Object.assign({ tool_name: "Bash", tool_input: { command: "echo " + i } }, INPUT),
    });
  }
  fs.writeFileSync(stop, "");
  await exited;
  const { reads, bad } = JSON.parse(out);
  assert.equal(bad, 0);
  assert.ok(reads > 100, "reads: " + reads);
  assert.deepEqual(fs.readdirSync(S.stateDir(home)).filter((n) => n.endsWith(".tmp")), []);
});

test("the end record exists before any of the key's files goes", async (t) => {
  // A /clear keeps the record for the next conversation; a real end removes it.
  const rows = [
    { reason: "prompt_input_exit", gone: [KEY + ".json", KEY + ".agents.json", KEY + ".meta.json"] },
    { reason: "clear", gone: [KEY + ".agents.json"] },
  ];
  for (const row of rows) {
    const home = S.tempHome(t);
    const lib = require(path.join(S.CLAUDE_SRC, "hooks", "lib.js"));
    const hookDef = (event) => ({ agent: "claude", event, keyOf: (input) => input.session_id, describe: () => ({}),
      transition: lib.claudeLikeTransition("claude") });
    const opts = (input) => ({ env: { ZORVIK_SESSION: "S1" }, home, input: Object.assign({}, INPUT, input) });
    await lib.runHook(hookDef("SessionStart"), opts({ source: "startup" }));
    await lib.runHook(hookDef("SubagentStart"), opts({ agent_id: "a" }));
    const end = path.join(S.stateDir(home), KEY + ".end.json");
    const seen = [];
    const original = fs.unlinkSync;
    fs.unlinkSync = function (p) {
      seen.push([path.basename(String(p)), fs.existsSync(end)]);
      return original.apply(this, arguments);
    };
    try {
      await lib.runHook(hookDef("SessionEnd"), opts({ reason: row.reason }));
    } finally {
      fs.unlinkSync = original;
    }
    assert.deepEqual(seen, row.gone.map((name) => [name, true]), row.reason);
  }
});

test("SessionStart removes this terminal session's records of dead agents and of its own agent's earlier conversations only", (t) => {
  const home = S.tempHome(t);
  const hook = hookOf(home);
  const dead = S.deadPid();
  const put = (key, sid, agent, pid) => {
    S.writeState(home, key + ".json", { state: "working", zorvikSession: sid, agent, ts: 1 });
    S.writeState(home, key + ".agents.json", { count: 1, names: ["x"], ts: 1 });
    S.writeState(home, key + ".meta.json", { v: 1, agents: {}, pid });
  };
  put("old-dead", "S1", "claude", dead);
  put("old-alive", "S1", "claude", process.ppid); // another agent process, still running
  put("old-same-process", "S1", "claude", process.pid); // the starting agent's previous conversation
  put("other-session", "S2", "claude", dead);
  put("other-agent", "S1", "codex", dead);
  put("no-pid", "S1", "claude", undefined);
  quiet(S.runHook(hook, "SessionStart", Object.assign({ source: "startup" }, INPUT), { home, env: { CLAUDE_PID: String(process.pid) } }));
  const left = fs.readdirSync(S.stateDir(home)).sort();
  for (const suffix of [".json", ".agents.json", ".meta.json"]) {
    for (const gone of ["old-dead", "old-same-process"]) assert.ok(!left.includes(gone + suffix), gone + suffix);
    for (const kept of ["old-alive", "other-session", "other-agent", "no-pid"]) assert.ok(left.includes(kept + suffix), kept + suffix);
  }
  assert.equal(S.readState(home, KEY + ".meta.json").pid, process.pid);
});

test("SessionStart removes temp files older than ten minutes", (t) => {
  const home = S.tempHome(t);
  const hook = hookOf(home);
  S.writeState(home, ".k.123.abc.tmp", "partial");
  S.writeState(home, ".k.124.abd.tmp", "partial");
  S.writeState(home, "notes.tmp", "not ours");
  const old = new Date(Date.now() - 11 * 60 * 1000);
  fs.utimesSync(path.join(S.stateDir(home), ".k.123.abc.tmp"), old, old);
  fs.utimesSync(path.join(S.stateDir(home), "notes.tmp"), old, old);
  quiet(S.runHook(hook, "SessionStart", Object.assign({ source: "startup" }, INPUT), { home }));
  const left = fs.readdirSync(S.stateDir(home));
  assert.ok(!left.includes(".k.123.abc.tmp"));
  assert.ok(left.includes(".k.124.abd.tmp"));
  assert.ok(left.includes("notes.tmp"));
});

test("huge, empty or broken input and an unwritable home: exit 0, silent, in time", (t) => {
  const big = Buffer.concat([Buffer.from(JSON.stringify({ session_id: KEY, cwd: "/w", tool_name: "Grep",
    permission_mode: "plan", transcript_path: "/t.jsonl" }).slice(0, -1) + ",\"tool_input\":{\"pattern\":\""),
    Buffer.alloc(10 * 1024 * 1024, 0x61), Buffer.from("\"}}")]);
  const cases = [["10 MB", big], ["empty", ""], ["invalid", "{\"session_id\": \"x\", "], ["not an object", "[1,2]"],
    ["binary", Buffer.from([0xff, 0xfe, 0x00, 0x01])]];
  for (const [name, input] of cases) {
    const home = S.tempHome(t);
    const hook = hookOf(home);
    const r = S.runHook(hook, "PreToolUse", input, { home });
    quiet(r);
    assert.equal(r.signal, null, name + " was stopped from outside after " + r.ms + " ms");
  }
  // The 10 MB input still reports from its leading fields.
  const home = S.tempHome(t);
  quiet(S.runHook(hookOf(home), "PreToolUse", big, { home }));
  const rec = S.readState(home, KEY + ".json");
  assert.equal(rec.state, "working");
  assert.equal(rec.mode, "plan");
  assert.equal(rec.cwd, "/w");
  assert.equal(rec.activity, "Searching the code");

  // An unwritable home. As root, permission bits do not stop writes: use a folder no one can write.
  const ro = S.tempHome(t);
  const hook = hookOf(ro);
  fs.chmodSync(ro, 0o555);
  const roHome = process.getuid && process.getuid() === 0 ? "/proc" : ro;
  const r = S.runHook(hook, "UserPromptSubmit", INPUT, { home: roHome, cwd: "/" });
  quiet(r);
  assert.equal(r.signal, null);
  assert.equal(fs.existsSync(path.join(ro, ".zorvik")), false);
});

test("a hook whose input never ends stops by itself at its deadline", async (t) => {
  const home = S.tempHome(t);
  const hook = hookOf(home);
  const lib = require(path.join(S.CLAUDE_SRC, "hooks", "lib.js"));
  const started = Date.now();
  const child = spawn(process.execPath, [hook, "PreToolUse"], { env: S.baseEnv(home, { ZORVIK_SESSION: "S1" }) });
  let output = "";
  child.stdout.on("data", (d) => { output += d; });
  child.stderr.on("data", (d) => { output += d; });
  child.stdin.write("{\"session_id\":\"" + KEY + "\"");
  // Only a hook that never stops meets this ceiling; a slow machine does not.
  const ceiling = setTimeout(() => child.kill("SIGKILL"), 60000);
  const [code, signal] = await new Promise((resolve) => child.on("exit", (c, s) => resolve([c, s])));
  clearTimeout(ceiling);
  const ms = Date.now() - started;
  child.stdin.destroy();
  assert.equal(signal, null, "killed after " + ms + " ms");
  assert.equal(code, 0);
  assert.equal(output, "");
  assert.ok(ms >= lib.DEADLINE_MS - 100, "exited after " + ms + " ms");
});

test("the record is on disk before the agent's process is looked up or the version written", async (t) => {
  const home = S.tempHome(t);
  const lib = require(path.join(S.CLAUDE_SRC, "hooks", "lib.js"));
  const version = path.join(home, ".zorvik", "session-status", "plugin-claude.json");
  const seen = [];
  const hookDef = (event) => ({ agent: "claude", event, manifest: undefined, keyOf: (input) => input.session_id,
    describe: () => ({}), transition: lib.claudeLikeTransition("claude"),
    agentPid: () => {
      const rec = fs.existsSync(path.join(S.stateDir(home), KEY + ".json")) ? S.readState(home, KEY + ".json") : null;
      seen.push([event, rec && rec.state, fs.existsSync(version)]);
      return process.pid;
    } });
  const opts = (input) => ({ env: { ZORVIK_SESSION: "S1" }, home, input: Object.assign({}, INPUT, input) });
  await lib.runHook(hookDef("SessionStart"), opts({ source: "startup" }));
  assert.deepEqual(seen, [["SessionStart", "idle", false]]);
  assert.equal(S.readState(home, KEY + ".meta.json").pid, process.pid);
  assert.ok(fs.existsSync(version));
});

test("the scripts run under a parent package.json of type module", (t) => {
  const home = S.tempHome(t);
  fs.writeFileSync(path.join(home, "package.json"), "{\"type\":\"module\"}");
  const root = S.installClaude(home);
  const r = S.runHook(path.join(root, "hooks/hook.js"), "UserPromptSubmit", INPUT, { home });
  quiet(r);
  assert.equal(S.readState(home, KEY + ".json").state, "working");
  const codex = S.installCodexMarketplace(home);
  quiet(S.runHook(path.join(codex, "plugins/zorvik/hooks/hook.js"), "Stop", Object.assign({}, INPUT, { session_id: "c1" }), { home }));
  assert.equal(S.readState(home, "c1.json").agent, "codex");
  const server = require("node:child_process").spawnSync(process.execPath, [path.join(root, "mcp/server.js")], {
    input: "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n",
    env: S.baseEnv(home), timeout: 10000,
  });
  assert.equal(server.status, 0);
  assert.equal(JSON.parse(server.stdout.toString()).result.serverInfo.name, "zorvik");
});
