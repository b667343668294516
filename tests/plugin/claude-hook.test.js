"use strict";
// Claude Code's status hook: every event of its table, from a previous record
// and an event input to the record, agents file, end record and deletions.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const S = require("./support");

const KEY = "0f8e4b1c-1111-4a2b-9c3d-123456789abc";
const BASE = { session_id: KEY, transcript_path: "/tmp/t/" + KEY + ".jsonl", cwd: "/tmp/t" };

function prevRecord(fields) {
  return Object.assign({ zorvikSession: "S1", prPending: false, unconfirmed: false,
    transcriptPath: BASE.transcript_path, cwd: "/tmp/t", agent: "claude", mode: "acceptEdits",
    model: "claude-old", ts: 1000 }, fields);
}

// The fields a row checks; everything not named must be absent.
const CHECKED = ["state", "extra", "mode", "prPending", "unconfirmed", "activity", "model"];

const ROWS = [
  { name: "SessionStart startup: idle, mode and model from the input",
    event: "SessionStart", input: { source: "startup", permission_mode: "default", model: "claude-new" },
    want: { state: "idle", mode: "default", prPending: false, unconfirmed: false, model: "claude-new" } },
  { name: "SessionStart resume clears the activity",
    prev: { state: "working", activity: "Reading a.c" },
    event: "SessionStart", input: { source: "resume", model: "claude-new" },
    want: { state: "idle", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-new" } },
  { name: "SessionStart clear without a model carries the model",
    prev: { state: "working", activity: "Reading a.c" },
    event: "SessionStart", input: { source: "clear" },
    want: { state: "idle", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "SessionStart compact keeps the turn going",
    prev: { state: "working", activity: "Reading a.c" },
    event: "SessionStart", input: { source: "compact" },
    want: { state: "working", activity: "Reading a.c", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "SessionStart compact in an MCP call keeps its server",
    prev: { state: "mcp", extra: "tracker", activity: "Listing issues" },
    event: "SessionStart", input: { source: "compact" },
    want: { state: "mcp", extra: "tracker", activity: "Listing issues", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "UserPromptSubmit starts work and forgets the last activity and PR",
    prev: { state: "pr", activity: "gh pr create", prPending: true },
    event: "UserPromptSubmit", input: { prompt: "secret words", permission_mode: "plan" },
    want: { state: "working", mode: "plan", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "PreToolUse Bash with a description",
    prev: { state: "working" },
    event: "PreToolUse", input: { tool_name: "Bash", tool_input: { command: "npm test -- --all", description: "Run the test suite" } },
    want: { state: "working", activity: "Running the test suite", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "PreToolUse Bash without a description shows its first line only",
    prev: { state: "working" },
    event: "PreToolUse", input: { tool_name: "Bash", tool_input: { command: "\n  git   status\nrm -rf x" } },
    want: { state: "working", activity: "git status", mode: "acceptEdits", prPending: false, unconfirmed: false,
      model: "claude-old" } },
  { name: "PreToolUse AskUserQuestion asks",
    prev: { state: "working" },
    event: "PreToolUse", input: { tool_name: "AskUserQuestion", tool_input: { questions: [{ question: "Which database should we use for the new service layer?" }] } },
    want: { state: "ask", activity: "Which database should we use for the new \u2026", mode: "acceptEdits",
      prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "PreToolUse ExitPlanMode presents a plan",
    prev: { state: "working" },
    event: "PreToolUse", input: { tool_name: "ExitPlanMode", tool_input: { plan: "1. do it" }, permission_mode: "plan" },
    want: { state: "plan", activity: "Presenting a plan", mode: "plan", prPending: false, unconfirmed: false,
      model: "claude-old" } },
  { name: "PreToolUse of an MCP tool names its server",
    prev: { state: "working" },
    event: "PreToolUse", input: { tool_name: "mcp__tracker__list_issues", tool_input: {} },
    want: { state: "mcp", extra: "tracker", activity: "Listing issues", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "PreToolUse of a plugin's MCP tool names the server, not the plugin",
    prev: { state: "working" },
    event: "PreToolUse", input: { tool_name: "mcp__plugin_zorvik_zorvik__list_sessions", tool_input: {} },
    want: { state: "mcp", extra: "zorvik", activity: "Listing sessions", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "PreToolUse of a plugin's second MCP server keeps the server's whole name",
    prev: { state: "working" },
    event: "PreToolUse", input: { tool_name: "mcp__plugin_issue-tools_linear_api__get_issue", tool_input: {} },
    want: { state: "mcp", extra: "linear_api", activity: "Getting issue", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "PermissionRequest for a command needs permission",
    prev: { state: "working", activity: "Running the tests" },
    event: "PermissionRequest", input: { tool_name: "Bash", tool_input: { command: "git push origin main" } },
    want: { state: "perm", activity: "git push origin main", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "PermissionRequest for AskUserQuestion is a question",
    prev: { state: "ask" },
    event: "PermissionRequest", input: { tool_name: "AskUserQuestion", tool_input: { questions: [{ question: "Ship it?" }] } },
    want: { state: "ask", activity: "Ship it?", mode: "acceptEdits", prPending: false, unconfirmed: false,
      model: "claude-old" } },
  { name: "PermissionRequest for ExitPlanMode is a plan",
    prev: { state: "plan" },
    event: "PermissionRequest", input: { tool_name: "ExitPlanMode", tool_input: {} },
    want: { state: "plan", activity: "Presenting a plan", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "Notification permission_prompt while working: unconfirmed permission",
    prev: { state: "working", activity: "Editing a.c" },
    event: "Notification", input: { notification_type: "permission_prompt", message: "Claude needs your permission" },
    want: { state: "perm", activity: "Editing a.c", mode: "acceptEdits", prPending: false, unconfirmed: true,
      model: "claude-old" } },
  { name: "Notification permission_prompt at a confirmed prompt writes nothing",
    prev: { state: "ask", activity: "Ship it?" },
    event: "Notification", input: { notification_type: "permission_prompt", message: "x" },
    unchanged: true },
  { name: "Notification idle_prompt while working: waiting",
    prev: { state: "working", activity: "Editing a.c" },
    event: "Notification", input: { notification_type: "idle_prompt", message: "Claude is waiting" },
    want: { state: "wait", activity: "Editing a.c", mode: "acceptEdits", prPending: false, unconfirmed: false,
      model: "claude-old" } },
  { name: "Notification idle_prompt after a prompt: waiting",
    prev: { state: "perm" },
    event: "Notification", input: { notification_type: "idle_prompt" },
    want: { state: "wait", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "Notification idle_prompt when idle writes nothing",
    prev: { state: "idle" },
    event: "Notification", input: { notification_type: "idle_prompt" },
    unchanged: true },
  { name: "Notification elicitation_dialog asks, with the message cut to 42",
    prev: { state: "mcp", extra: "tracker" },
    event: "Notification", input: { notification_type: "elicitation_dialog", message: "The tracker server asks which project the new issue belongs to" },
    want: { state: "ask", activity: "The tracker server asks which project the\u2026", mode: "acceptEdits",
      prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "PostToolUse after a prompt returns to work",
    prev: { state: "perm", unconfirmed: true, activity: "git push" },
    event: "PostToolUse", input: { tool_name: "Bash", tool_input: { command: "git push" }, tool_response: { stdout: "ok" } },
    want: { state: "working", activity: "git push", mode: "acceptEdits", prPending: false, unconfirmed: false,
      model: "claude-old" } },
  { name: "PostToolUse of gh pr create with a pull URL: PR pending",
    prev: { state: "working" },
    event: "PostToolUse", input: { tool_name: "Bash", tool_input: { command: "gh pr create --fill" },
      tool_response: { stdout: "https://example.com/acme/app/pull/42\n", stderr: "" } },
    want: { state: "working", mode: "acceptEdits", prPending: true, unconfirmed: false, model: "claude-old" } },
  { name: "PostToolUse of an MCP create_pull_request: PR pending",
    prev: { state: "mcp", extra: "github" },
    event: "PostToolUse", input: { tool_name: "mcp__github__create_pull_request", tool_input: {},
      tool_response: [{ type: "text", text: "{\"html_url\":\"https://example.com/a/b/pull/7\"}" }] },
    want: { state: "working", mode: "acceptEdits", prPending: true, unconfirmed: false, model: "claude-old" } },
  { name: "PostToolUse of gh pr create without a URL: no PR",
    prev: { state: "working" },
    event: "PostToolUse", input: { tool_name: "Bash", tool_input: { command: "gh pr create" }, tool_response: { stdout: "aborted" } },
    want: { state: "working", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "PostToolUseFailure of gh pr create: no PR",
    prev: { state: "working" },
    event: "PostToolUseFailure", input: { tool_name: "Bash", tool_input: { command: "gh pr create" },
      error: "https://example.com/a/b/pull/7 already exists" },
    want: { state: "working", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "Stop with a pending PR: PR opened",
    prev: { state: "working", prPending: true, activity: "gh pr create" },
    event: "Stop", input: { stop_hook_active: false },
    want: { state: "pr", activity: "gh pr create", mode: "acceptEdits", prPending: false, unconfirmed: false,
      model: "claude-old" } },
  { name: "Stop: your turn, the last activity kept",
    prev: { state: "working", activity: "Editing a.c" },
    event: "Stop", input: {},
    want: { state: "idle", activity: "Editing a.c", mode: "acceptEdits", prPending: false, unconfirmed: false,
      model: "claude-old" } },
  { name: "StopFailure: idle",
    prev: { state: "working" },
    event: "StopFailure", input: { error: "overloaded" },
    want: { state: "idle", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "PreCompact: compacting",
    prev: { state: "idle" },
    event: "PreCompact", input: { trigger: "manual" },
    want: { state: "working", activity: "Compacting the conversation", mode: "acceptEdits", prPending: false,
      unconfirmed: false, model: "claude-old" } },
  { name: "PostCompact manual: idle",
    prev: { state: "working", activity: "Compacting the conversation" },
    event: "PostCompact", input: { trigger: "manual" },
    want: { state: "idle", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "PostCompact auto: back to work",
    prev: { state: "working", activity: "Compacting the conversation" },
    event: "PostCompact", input: { trigger: "auto" },
    want: { state: "working", mode: "acceptEdits", prPending: false, unconfirmed: false, model: "claude-old" } },
  { name: "A sub-agent's PreToolUse changes nothing",
    prev: { state: "working", activity: "Exploring the code" },
    event: "PreToolUse", input: { agent_id: "a1", agent_type: "Explore", tool_name: "Read", tool_input: { file_path: "/x/y.c" } },
    unchanged: true },
  { name: "Unknown events write nothing",
    prev: { state: "working" },
    event: "PostToolBatch", input: {},
    unchanged: true },
];

function check(t, row) {
  const home = S.tempHome(t);
  const root = S.installClaude(home);
  const prevText = row.prev ? JSON.stringify(prevRecord(row.prev)) : undefined;
  if (prevText) S.writeState(home, KEY + ".json", prevText);
  const r = S.runHook(path.join(root, "hooks/hook.js"), row.event, Object.assign({}, BASE, row.input), { home });
  assert.equal(r.status, 0);
  assert.equal(r.stdout, "");
  assert.equal(r.stderr, "");
  const file = path.join(S.stateDir(home), KEY + ".json");
  if (row.unchanged) {
    assert.equal(fs.readFileSync(file, "utf8"), prevText);
    return;
  }
  const rec = JSON.parse(fs.readFileSync(file, "utf8"));
  for (const k of CHECKED) assert.deepEqual(rec[k], row.want[k], k);
  assert.equal(rec.zorvikSession, "S1");
  assert.equal(rec.agent, "claude");
  assert.equal(rec.cwd, "/tmp/t");
  assert.equal(rec.transcriptPath, BASE.transcript_path);
  assert.ok(rec.ts > 1000);
  assert.ok(!Object.values(rec).includes(null));
  // Keys in the record's declared order.
  const order = ["state", "extra", "mode", "zorvikSession", "prPending", "unconfirmed", "transcriptPath",
    "cwd", "agent", "activity", "model", "ts"];
  assert.deepEqual(Object.keys(rec), order.filter((k) => k in rec));
  assert.ok(!fs.readFileSync(file, "utf8").includes("secret words"));
}

for (const row of ROWS) test(row.name, (t) => check(t, row));

test("sub-agents: the agents file follows starts and stops, unknown ids are ignored", (t) => {
  const home = S.tempHome(t);
  const hook = path.join(S.installClaude(home), "hooks/hook.js");
  const prev = JSON.stringify(prevRecord({ state: "working", activity: "Running 2 agents" }));
  S.writeState(home, KEY + ".json", prev);
  const run = (event, input) => S.runHook(hook, event, Object.assign({}, BASE, input), { home });
  run("SubagentStart", { agent_id: "a1", agent_type: "Explore" });
  run("SubagentStart", { agent_id: "a2", agent_type: "general-purpose" });
  let agents = S.readState(home, KEY + ".agents.json");
  assert.equal(agents.count, 2);
  assert.deepEqual(agents.names, ["Explore", "general-purpose"]);
  assert.ok(Date.now() - agents.ts < 120000);
  // Compaction stops an agent that never started: nothing changes; odd ids are ignored.
  run("SubagentStop", { agent_id: "compact-1", agent_type: "" });
  run("SubagentStart", { agent_id: "__proto__", agent_type: "x" });
  run("SubagentStart", { agent_id: 42, agent_type: "x" });
  assert.equal(S.readState(home, KEY + ".agents.json").count, 2);
  run("SubagentStop", { agent_id: "a1", agent_type: "Explore" });
  agents = S.readState(home, KEY + ".agents.json");
  assert.equal(agents.count, 1);
  assert.deepEqual(agents.names, ["general-purpose"]);
  // Any run while agents are running refreshes the file's time (the 12 s rule).
  const before = agents.ts;
  run("PreToolUse", { agent_id: "a2", tool_name: "Read", tool_input: {} });
  assert.ok(S.readState(home, KEY + ".agents.json").ts > before);
  run("SubagentStop", { agent_id: "a2" });
  assert.equal(S.readState(home, KEY + ".agents.json").count, 0);
  // Start and stop events left the record alone.
  assert.equal(fs.readFileSync(path.join(S.stateDir(home), KEY + ".json"), "utf8"), prev);
});

test("a sub-agent's prompt shows, and its next tool result restores the main state", (t) => {
  const home = S.tempHome(t);
  const hook = path.join(S.installClaude(home), "hooks/hook.js");
  S.writeState(home, KEY + ".json", prevRecord({ state: "working", activity: "Exploring the code" }));
  const run = (event, input) => S.runHook(hook, event, Object.assign({}, BASE, input), { home });
  run("PermissionRequest", { agent_id: "a1", tool_name: "Bash", tool_input: { command: "make check" } });
  let rec = S.readState(home, KEY + ".json");
  assert.equal(rec.state, "perm");
  assert.equal(rec.activity, "make check");
  run("PostToolUse", { agent_id: "a1", tool_name: "Bash", tool_input: { command: "make check" }, tool_response: {} });
  rec = S.readState(home, KEY + ".json");
  assert.equal(rec.state, "working");
  assert.equal(rec.activity, "Exploring the code");
  // Without a saved state a sub-agent's tool result changes nothing.
  const text = fs.readFileSync(path.join(S.stateDir(home), KEY + ".json"), "utf8");
  run("PostToolUse", { agent_id: "a1", tool_name: "Read", tool_input: {} });
  assert.equal(fs.readFileSync(path.join(S.stateDir(home), KEY + ".json"), "utf8"), text);
});

test("a pull request opened in the turn shows when the turn ends, once", (t) => {
  const home = S.tempHome(t);
  const hook = path.join(S.installClaude(home), "hooks/hook.js");
  const run = (event, input) => S.runHook(hook, event, Object.assign({}, BASE, input), { home });
  run("UserPromptSubmit", {});
  run("PostToolUse", { tool_name: "Bash", tool_input: { command: "git push && gh pr create -t x" },
    tool_response: { stdout: "https://example.com/o/r/pull/9" } });
  run("Stop", {});
  assert.equal(S.readState(home, KEY + ".json").state, "pr");
  run("UserPromptSubmit", {});
  run("Stop", {});
  assert.equal(S.readState(home, KEY + ".json").state, "idle");
});

test("SessionEnd writes the end record and removes the key's files", (t) => {
  const home = S.tempHome(t);
  const hook = path.join(S.installClaude(home), "hooks/hook.js");
  const run = (event, input) => S.runHook(hook, event, Object.assign({}, BASE, input), { home });
  run("SessionStart", { source: "startup" });
  run("SubagentStart", { agent_id: "a1", agent_type: "Explore" });
  for (const suffix of [".json", ".agents.json", ".meta.json"]) assert.ok(S.readState(home, KEY + suffix), suffix);
  run("SessionEnd", { reason: "prompt_input_exit" });
  const end = S.readState(home, KEY + ".end.json");
  assert.deepEqual(Object.keys(end), ["zorvikSession", "reason", "ts"]);
  assert.equal(end.zorvikSession, "S1");
  assert.equal(end.reason, "prompt_input_exit");
  assert.ok(Math.abs(Date.now() - end.ts) < 120000);
  for (const suffix of [".json", ".agents.json", ".meta.json"]) assert.equal(S.readState(home, KEY + suffix), undefined);
  assert.equal(fs.statSync(path.join(S.stateDir(home), KEY + ".end.json")).mode & 0o777, 0o600);
});

test("/clear and resume leave the record for the next conversation to replace; a real end removes it", (t) => {
  const NEXT = "1a2b3c4d-2222-4a2b-9c3d-123456789abc";
  const rows = [
    { reason: "clear", handedOver: true },
    { reason: "resume", handedOver: true },
    { reason: "prompt_input_exit", handedOver: false },
    { reason: "logout", handedOver: false },
  ];
  for (const row of rows) {
    const home = S.tempHome(t);
    const hook = path.join(S.installClaude(home), "hooks/hook.js");
    const run = (key, event, input) => S.runHook(hook, event,
      Object.assign({ session_id: key, transcript_path: "/tmp/t/" + key + ".jsonl", cwd: "/tmp/t" }, input), { home });
    run(KEY, "SessionStart", { source: "startup", model: "claude-kept", permission_mode: "acceptEdits" });
    run(KEY, "SubagentStart", { agent_id: "a1", agent_type: "Explore" });
    run(KEY, "Stop", {});
    run(KEY, "SessionEnd", { reason: row.reason });
    assert.equal(S.readState(home, KEY + ".end.json").reason, row.reason, row.reason);
    assert.equal(S.readState(home, KEY + ".agents.json"), undefined, row.reason);
    const left = S.readState(home, KEY + ".json");
    if (!row.handedOver) {
      assert.equal(left, undefined, row.reason);
      continue;
    }
    // Between the end and the next start the row keeps its state and model.
    assert.equal(left.state, "idle", row.reason);
    assert.equal(left.model, "claude-kept", row.reason);
    assert.equal(left.ending, row.reason);
    run(NEXT, "SessionStart", { source: row.reason });
    const next = S.readState(home, NEXT + ".json");
    assert.equal(next.state, "idle", row.reason);
    assert.equal(next.model, "claude-kept", row.reason);
    assert.equal(next.mode, "acceptEdits", row.reason);
    assert.equal(next.transcriptPath, "/tmp/t/" + NEXT + ".jsonl", row.reason);
    assert.equal(next.ending, undefined, row.reason);
    for (const suffix of [".json", ".agents.json", ".meta.json"])
      assert.equal(S.readState(home, KEY + suffix), undefined, row.reason + " " + suffix);
  }
});

test("a /clear whose SessionEnd runs late or never leaves only the new conversation's record", (t) => {
  const NEXT = "1a2b3c4d-2222-4a2b-9c3d-123456789abc";
  const same = String(process.pid);
  const other = String(process.ppid); // another live agent process in the same terminal session
  const rows = [
    { name: "the end never runs", steps: ["start", "next"], kept: false },
    { name: "the end runs after the next start", steps: ["start", "next", "end"], kept: false },
    { name: "the end rewrites its record after the next start took stock", steps: ["next", "planted", "end"], kept: false },
    { name: "another agent process's conversation stays", steps: ["start", "nextOther"], kept: true },
  ];
  for (const row of rows) {
    const home = S.tempHome(t);
    const hook = path.join(S.installClaude(home), "hooks/hook.js");
    const run = (key, event, input, pid) => S.runHook(hook, event,
      Object.assign({ session_id: key, transcript_path: "/tmp/t/" + key + ".jsonl", cwd: "/tmp/t" }, input),
      { home, env: { CLAUDE_PID: pid } });
    for (const step of row.steps) {
      if (step === "start") run(KEY, "SessionStart", { source: "startup", model: "claude-kept" }, same);
      if (step === "next") run(NEXT, "SessionStart", { source: "clear" }, same);
      if (step === "nextOther") run(NEXT, "SessionStart", { source: "startup" }, other);
      if (step === "end") run(KEY, "SessionEnd", { reason: "clear" }, same);
      if (step === "planted") {
        S.writeState(home, KEY + ".json", prevRecord({ state: "idle", model: "claude-kept" }));
        S.writeState(home, KEY + ".meta.json", { v: 1, agents: {}, pid: Number(same) });
      }
    }
    assert.ok(S.readState(home, NEXT + ".json"), row.name);
    assert.equal(S.readState(home, NEXT + ".json").ending, undefined, row.name);
    assert.equal(Boolean(S.readState(home, KEY + ".json")), row.kept, row.name);
  }
});

test("an ending record of another terminal session or agent is not taken over", (t) => {
  const home = S.tempHome(t);
  const hook = path.join(S.installClaude(home), "hooks/hook.js");
  const other = "9f8e4b1c-3333-4a2b-9c3d-123456789abc";
  S.writeState(home, other + ".json", prevRecord({ state: "idle", zorvikSession: "S2", ending: "clear", model: "elsewhere" }));
  const codexOwned = "8f8e4b1c-4444-4a2b-9c3d-123456789abc";
  S.writeState(home, codexOwned + ".json", prevRecord({ state: "idle", agent: "codex", ending: "clear", model: "codex-model" }));
  S.runHook(hook, "SessionStart", Object.assign({}, BASE, { source: "clear" }), { home });
  assert.equal(S.readState(home, KEY + ".json").model, undefined);
  assert.ok(S.readState(home, other + ".json"));
  assert.ok(S.readState(home, codexOwned + ".json"));
});

test("the heartbeat names the installed plugin's version", (t) => {
  const home = S.tempHome(t);
  const root = S.installClaude(home);
  const manifest = path.join(root, ".claude-plugin/plugin.json");
  const obj = JSON.parse(fs.readFileSync(manifest, "utf8"));
  obj.version = "1.4.2";
  fs.writeFileSync(manifest, JSON.stringify(obj));
  const before = Date.now();
  S.runHook(path.join(root, "hooks/hook.js"), "Stop", BASE, { home });
  const beat = JSON.parse(fs.readFileSync(path.join(home, ".zorvik/session-status/plugin-claude.json"), "utf8"));
  assert.equal(beat.version, "1.4.2");
  assert.ok(beat.ts >= before - 5 && beat.ts <= Date.now());
});

test("XDG_CONFIG_HOME moves Zorvik's settings, never the status records the hook writes", (t) => {
  for (const value of ["xdg-config", "relative/config", ""]) {
    const home = S.tempHome(t);
    const hook = path.join(S.installClaude(home), "hooks/hook.js");
    const configHome = value === "xdg-config" ? path.join(home, value) : value;
    const r = S.runHook(hook, "SessionStart", Object.assign({}, BASE, { source: "startup" }),
      { home, env: { XDG_CONFIG_HOME: configHome } });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(S.readState(home, KEY + ".json").state, "idle", value);
    assert.ok(!fs.existsSync(path.join(home, "xdg-config")), value);
    assert.ok(!fs.existsSync(path.join(home, "relative")), value);
  }
});
