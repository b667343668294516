"use strict";
// Real Claude Code (from npm, pinned) in a real session of the running
// application, talking to a loopback stand-in for the Messages API. Prompts
// go in through the control socket, as an agent would type them; dialogs are
// answered both ways: with keys pressed on the test's display, as a person
// would, and with text typed through the control socket. The session's row
// must follow the agent through a text answer, /clear, a permission approved
// and one denied, a question, a plan, an overloaded API and a refused key.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const E = require("./support");
const { startMock } = require("./messages-api-mock");
const { agentBinary } = require("../plugin/support");

const claude = agentBinary("claude");
const skip = !claude
  ? "Claude Code is not installed under build/npm (scripts/install-npm-test-packages installs it); skipped."
  : !fs.existsSync(E.APP) ? "The application is not built at " + E.APP + "; skipped."
  : !E.xdotool() ? "No X display with xdotool to press keys on (scripts/install-deps --test installs it); skipped."
  : false;

// The plugin's control tool as Claude Code names it: server "zorvik" of plugin "zorvik".
const ZORVIK_LIST_SESSIONS = "mcp__plugin_zorvik_zorvik__list_sessions";
const FAKE_KEY = "sk-ant-api03-zorvik-e2e-not-a-real-key-0123456789";

// How long to wait for an event before calling it missing: far above what a
// loaded machine needs, so only a row or screen that never comes fails.
const CEILING_MS = 120000;

// A promise the test lets go of: a stand-in reply waits for it.
function gate() {
  let release;
  const promise = new Promise((resolve) => { release = resolve; });
  return { promise, release };
}
// The text answer waits until the test has seen the row say Working; so does
// the step after the approved command.
const textHeld = gate();
const approvedHeld = gate();
let holdNextStep = null;

// What the stand-in answers. Side requests (titles, language) come without
// tools and get a plain line; the main loop's answer is picked by the last
// "zq-" marker of the newest user turn, then by the tool result it carries.
function script(turn, body) {
  if (!Array.isArray(body.tools) || body.tools.length === 0) return { text: "Zorvik end to end" };
  const markers = turn.text.match(/zq-[a-z-]+/g) || [];
  switch (markers[markers.length - 1]) {
    case "zq-text": return { text: "Hello from the stand-in.", after: textHeld.promise };
    case "zq-mcp": return { tool: ZORVIK_LIST_SESSIONS, input: {} };
    case "zq-again": return { text: "Back again." };
    case "zq-bash-approve": return { tool: "Bash", input: { command: "touch zq-approved", description: "Create a marker file" } };
    case "zq-bash-early": return { tool: "Bash", input: { command: "touch zq-early", description: "Create a marker file" } };
    case "zq-bash-deny": return { tool: "Bash", input: { command: "touch zq-denied", description: "Create a marker file" } };
    case "zq-question": return { tool: "AskUserQuestion", input: { questions: [{ question: "Which colour?", header: "Colour",
      multiSelect: false, options: [{ label: "Red", description: "Warm" }, { label: "Blue", description: "Cool" }] }] } };
    case "zq-plan": return { tool: "EnterPlanMode", input: {} };
    case "zq-overloaded": return { status: 529, errorType: "overloaded_error", message: "Overloaded" };
    case "zq-badkey": return { status: 401, errorType: "authentication_error", message: "invalid x-api-key" };
    default: break;
  }
  if (turn.answered.some((a) => a.name === "EnterPlanMode"))
    return { tool: "ExitPlanMode", input: { plan: "# Plan\n\n1. Paint it red." } };
  if (turn.answered.length) {
    const held = holdNextStep;
    holdNextStep = null;
    return held ? { text: "Step finished.", after: held } : { text: "Step finished." };
  }
  return { text: "Nothing scripted for this." };
}

function shellWord(text) {
  return "'" + text.replace(/'/g, "'\\''") + "'";
}

// Claude Code's first-run questions answered as a returning user would have.
function answerFirstRun(home, project) {
  E.writeJson(path.join(home, ".claude.json"), {
    hasCompletedOnboarding: true,
    theme: "dark",
    numStartups: 3,
    hasSeenAutoDefaultNudge: true,
    customApiKeyResponses: { approved: [FAKE_KEY.slice(-20)], rejected: [] },
    projects: { [project]: { hasTrustDialogAccepted: true, hasCompletedProjectOnboarding: true, allowedTools: [] } },
  });
  E.writeJson(path.join(home, ".claude", "settings.json"), { permissions: { defaultMode: "default" } });
}

test("a Claude Code session's row follows the agent", { skip, timeout: 300000 }, async (t) => {
  const mock = await startMock(script);
  const home = E.makeHome();
  const project = path.join(home, "project");
  fs.mkdirSync(project);
  answerFirstRun(home, project);
  // An earlier version's plugin: the application brings it up to date when it starts.
  const manifest = path.join(home, ".claude", "skills", "zorvik", ".claude-plugin", "plugin.json");
  E.writeJson(manifest, { name: "zorvik", version: "0.0.1" });

  // A proxy set for the machine must not take the loopback requests.
  const noProxy = [process.env.NO_PROXY || process.env.no_proxy, "127.0.0.1", "localhost"].filter(Boolean).join(",");
  const app = E.startApp(home, { controlAllowInput: true, onboardingSeen: true, rowLayoutIntroSeen: true },
    { ANTHROPIC_BASE_URL: mock.url, ANTHROPIC_API_KEY: FAKE_KEY, NO_PROXY: noProxy, no_proxy: noProxy },
    { onDisplay: true });
  let watch;
  t.after(async () => {
    if (watch) await watch.stop();
    textHeld.release();
    approvedHeld.release();
    await app.stop();
    await mock.close();
    await E.removeHome(home);
  });
  const where = () => "\n--- mock requests:\n" + JSON.stringify(mock.requests.slice(-6), null, 1) +
    "\n--- application log:\n" + app.stderr().slice(-3000);

  // The plugin is in place before any agent starts.
  const installed = await app.until("zorvik_status", {}, (r) => r.claudeIntegration && r.claudeIntegration.state === "installed", CEILING_MS);
  assert.ok(installed.ok, "Claude integration not installed: " + JSON.stringify(installed.reply) + where());
  const stamped = JSON.parse(fs.readFileSync(manifest, "utf8"));
  assert.notEqual(stamped.version, "0.0.1");
  assert.ok(fs.existsSync(path.join(home, ".claude/skills/zorvik/hooks/hook.js")));

  // The traffic switch is a CLAUDE_CODE_ variable, which sessions do not
  // inherit from the application, so the command sets it.
  const opened = await app.request({ command: "new_session", args: { cwd: project,
    command: "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 DISABLE_AUTOUPDATER=1 " + shellWord(claude) } });
  assert.ok(opened && opened.ok, "new_session: " + JSON.stringify(opened) + where());
  const id = opened.result.id;
  const stateDir = path.join(home, ".zorvik/session-status/state");
  watch = E.watchRow(app, id, stateDir);
  const eventToRow = [];

  const screen = async () => {
    const r = await app.request({ command: "read_session", args: { id, lines: 80 } });
    return r && r.ok ? r.result.text : "";
  };
  const waitRow = async (want, limitMs = CEILING_MS) => {
    const done = (r) => { const s = r.sessions.find((x) => x.id === id); return s && want(s); };
    const got = await app.until("list_sessions", {}, done, limitMs);
    const last = got.reply && got.reply.ok ? got.reply.result.sessions.find((s) => s.id === id) : got.reply;
    return { ok: got.ok, row: last };
  };
  // Waits for the row to say `title`; with `since`, notes how long after
  // that moment (the test's action) it first did.
  const expectStatus = async (title, since) => {
    const got = await waitRow((s) => s.status === title);
    assert.ok(got.ok, "expected \u201C" + title + "\u201D, the row is " + JSON.stringify(got.row) +
      "\n--- screen:\n" + (await screen()) + where());
    if (since !== undefined) {
      const seen = watch.firstAfter(title, since);
      if (seen) eventToRow.push(seen.at - since);
    }
    return got.row;
  };
  // read_session answers the tail of the whole text, scrollback included:
  // what must be on show now is looked for in the last `lines` lines only.
  const expectScreen = async (re, limitMs = CEILING_MS, lines = 80) => {
    const got = await app.until("read_session", { id, lines }, (r) => re.test(r.text), limitMs);
    assert.ok(got.ok, "the screen never showed " + re + ":\n" + (got.reply && got.reply.result ? got.reply.result.text : "") + where());
  };
  const type = async (text, submit) => {
    const r = await app.request({ command: "send_input", args: { id, text, submit } });
    assert.ok(r && r.ok, "send_input: " + JSON.stringify(r));
  };
  // The newest result of the tool that the stand-in received.
  const lastResult = (name) => {
    for (let i = mock.requests.length - 1; i >= 0; i--) {
      const hit = (mock.requests[i].answered || []).find((a) => a.name === name);
      if (hit) return hit;
    }
    return undefined;
  };
  const outcome = (name) => {
    const r = lastResult(name);
    return r && { name: r.name, isError: r.isError };
  };
  // Claude Code drops keys that arrive just after a dialog opens (so typing
  // ahead cannot answer it by accident): answer once it has settled, and
  // again should the dialog still be open. send_input types trimmed text, so
  // a lone Return cannot be sent: the digit 1 picks a dialog's first choice.
  const DIALOG = /esc to cancel/;
  const answer = async (key) => {
    for (let attempt = 0; attempt < 3; attempt++) {
      await E.sleep(1500);
      await type(key, false);
      const closed = await app.until("read_session", { id, lines: 30 }, (r) => !DIALOG.test(r.text), 30000);
      if (closed.ok) return;
    }
    assert.fail("the dialog never took the answer:\n" + (await screen()));
  };
  // Keys pressed on the display, as a person answers: once the dialog has
  // settled, and again should it still be open. Resolves to when they went.
  const press = async (key) => {
    for (let attempt = 0; attempt < 3; attempt++) {
      await E.sleep(1500);
      const at = Date.now();
      await E.pressKeys(app, [key]);
      const closed = await app.until("read_session", { id, lines: 30 }, (r) => !DIALOG.test(r.text), 30000);
      if (closed.ok) return at;
    }
    assert.fail("the dialog never took the key " + key + ":\n" + (await screen()));
  };
  // The step's end after the prompt that asked for it: an earlier step's
  // "Step finished." may still be on screen.
  const finishedAfter = (prompt) => new RegExp(prompt + "[\\s\\S]*Step finished\\.");
  // The prompt's footer is the last line while the agent waits for input.
  // Resolves to when the prompt went.
  const ask = async (text) => {
    await expectScreen(/for shortcuts/, CEILING_MS, 4);
    const at = Date.now();
    await type(text, true);
    return at;
  };

  await t.test("a fresh agent waits for its first prompt: Your turn", async () => {
    await expectStatus("Your turn");
    await expectScreen(/for shortcuts/, CEILING_MS, 4);
  });

  await t.test("a text answer: Working, then Your turn", async () => {
    const at = await ask("zq-text Say hello.");
    const working = await expectStatus("Working", at);
    assert.equal(working.working, true);
    textHeld.release();
    await expectScreen(/Hello from the stand-in\./);
    const r = await expectStatus("Your turn");
    assert.equal(typeof r.model, "string", JSON.stringify(r));
  });

  await t.test("/clear keeps the row: Your turn throughout, with its model", async () => {
    const before = fs.readdirSync(stateDir).filter((n) => /^[0-9a-f-]+\.json$/.test(n));
    assert.equal(before.length, 1, "records: " + before);
    const since = Date.now();
    await type("/clear", true);
    // The new conversation's record replaces the old one.
    const deadline = Date.now() + CEILING_MS;
    const replaced = () => {
      const now = fs.readdirSync(stateDir).filter((n) => /^[0-9a-f-]+\.json$/.test(n));
      return now.length === 1 && now[0] !== before[0];
    };
    while (!replaced() && Date.now() < deadline) await E.sleep(20);
    assert.ok(replaced(), "the record was not replaced: " + fs.readdirSync(stateDir));
    await E.sleep(500);
    const shown = watch.log.filter((e) => e.at >= since).map((e) => e.status);
    assert.ok(!shown.includes("Shell"), "the row showed " + shown.join(", "));
    const r = await expectStatus("Your turn");
    assert.equal(typeof r.model, "string", JSON.stringify(r));
  });

  await t.test("a Bash permission approved by pressing Return: Needs permission, Working, then Your turn", async () => {
    const at = await ask("zq-bash-approve Create the marker.");
    const r = await expectStatus("Needs permission", at);
    assert.equal(r.needsYou, true);
    await expectScreen(/Do you want to proceed\?/);
    holdNextStep = approvedHeld.promise;
    const pressed = await press("Return");
    await expectStatus("Working", pressed);
    approvedHeld.release();
    await expectScreen(finishedAfter("zq-bash-approve"));
    await expectStatus("Your turn");
    assert.deepEqual(outcome("Bash"), { name: "Bash", isError: false });
  });

  await t.test("a key before the dialog can take it is no answer: Needs permission until answered", async () => {
    await ask("zq-bash-early Create the marker.");
    await expectStatus("Needs permission");
    // At once, as a hurried user would: the row keeps waiting for the answer.
    await type("1", false);
    const rows = await app.request({ command: "list_sessions", args: {} });
    const row = rows && rows.ok ? rows.result.sessions.find((s) => s.id === id) : undefined;
    assert.equal(row && row.status, "Needs permission", "the early key counted as the answer: " + JSON.stringify(row));
    // Claude Code either dropped the key, and the dialog still waits for one
    // that counts, or took it, and its next hook reports the turn going on.
    // Whichever comes first tells which: the dialog still up, or the step done.
    const FINISHED = finishedAfter("zq-bash-early");
    const next = await app.until("read_session", { id, lines: 60 }, (r) => DIALOG.test(r.text) || FINISHED.test(r.text),
      CEILING_MS);
    assert.ok(next.ok, "neither the dialog nor the step's end showed:\n" + (await screen()));
    if (!FINISHED.test(next.reply.result.text)) {
      assert.equal((await waitRow((s) => s.status === "Needs permission")).ok, true);
      await answer("1");
    }
    await expectScreen(FINISHED);
    await expectStatus("Your turn");
    assert.deepEqual(outcome("Bash"), { name: "Bash", isError: false });
    // A key that came before the dialog was up went to the prompt instead.
    await type("\u007f", false);
    await expectScreen(/for shortcuts/, CEILING_MS, 4);
  });

  await t.test("a Bash permission denied by pressing Escape: Needs permission, then Your turn", async () => {
    const at = await ask("zq-bash-deny Create the marker.");
    await expectStatus("Needs permission", at);
    await expectScreen(/Do you want to proceed\?/);
    // Claude Code ends the turn and runs no hook: the key itself, which
    // reaches the agent as an escape sequence, tells the row that the agent
    // waits for the user again.
    const pressed = await press("Escape");
    await expectScreen(/Interrupted/);
    await expectStatus("Your turn", pressed);
  });

  await t.test("a question: Question, then Your turn", async () => {
    await ask("zq-question Pick a colour.");
    await expectStatus("Question");
    await expectScreen(/Which colour\?/);
    // The denied call's result went out with this prompt.
    assert.deepEqual(outcome("Bash"), { name: "Bash", isError: true });
    await answer("1");
    await expectScreen(finishedAfter("zq-question"));
    await expectStatus("Your turn");
    assert.deepEqual(outcome("AskUserQuestion"), { name: "AskUserQuestion", isError: false });
  });

  await t.test("plan mode: Plan ready, then Your turn", async () => {
    await ask("zq-plan Plan the painting.");
    await expectStatus("Plan ready");
    await answer("1");
    await expectStatus("Your turn");
    assert.deepEqual(outcome("ExitPlanMode"), { name: "ExitPlanMode", isError: false });
  });

  await t.test("the plugin's control tool reaches the application from inside the agent", async () => {
    await ask("zq-mcp List the sessions.");
    // Claude Code asks before it runs an MCP tool.
    await expectStatus("Needs permission");
    await expectScreen(/List Sessions/);
    await answer("1");
    await expectScreen(finishedAfter("zq-mcp"));
    await expectStatus("Your turn");
    const result = lastResult(ZORVIK_LIST_SESSIONS);
    assert.equal(result && result.isError, false, JSON.stringify(result));
    const listed = JSON.parse(result.text).sessions;
    assert.ok(listed.some((s) => s.id === id), result.text);
  });

  await t.test("an overloaded API (529): API error · 529 Overloaded", async () => {
    await ask("zq-overloaded Try again.");
    const r = await expectStatus("API error \u00B7 529 Overloaded");
    assert.equal(r.issue, "apiError");
    assert.equal(r.needsYou, true);
  });

  await t.test("an invalid key (401): Login required", async () => {
    await ask("zq-badkey Once more.");
    const r = await expectStatus("Login required");
    assert.equal(r.issue, "loginRequired");
  });

  await t.test("a good answer clears the problem: Your turn", async () => {
    await ask("zq-again Are you back?");
    await expectScreen(/Back again\./);
    const r = await expectStatus("Your turn");
    assert.equal(r.issue, undefined);
  });

  await watch.stop();
  const recordToRow = watch.log.map((e) => e.afterRecord).filter((ms) => ms >= 0 && ms < 2000);
  console.log("[ figure ] claude record-to-row median " + E.median(recordToRow) + " ms (" + recordToRow.length +
    "), event-to-row median " + E.median(eventToRow) + " ms (" + eventToRow.length + ")");
});
