"use strict";
// Real Codex (from npm, pinned) in a real session of the running
// application, talking to a loopback stand-in for the Responses API. Prompts
// go in through the control socket as an agent would type them; dialogs are
// answered with keys pressed on the test's display, as a person would. The
// session's row must follow the agent through a text answer, a command
// approved and one denied, a question asked in plan mode and the plan that
// follows, a context nearly full, failed requests and an interrupted answer.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const E = require("./support");
const { startMock } = require("./responses-api-mock");
const { agentBinary } = require("../plugin/support");

const codex = agentBinary("codex");
const skip = !codex
  ? "Codex is not installed under build/npm (scripts/install-npm-test-packages installs it); skipped."
  : !fs.existsSync(E.APP) ? "The application is not built at " + E.APP + "; skipped."
  : !E.xdotool() ? "No X display with xdotool to press keys on (scripts/install-deps --test installs it); skipped."
  : false;

// Far above what a loaded machine needs: only a row that never comes fails.
const CEILING_MS = 120000;
const MODEL = "gpt-5-codex";

// A promise the test lets go of: a stand-in reply waits for it.
function gate() {
  let release;
  const promise = new Promise((resolve) => { release = resolve; });
  return { promise, release };
}
const gates = { text: gate(), approved: gate(), streaming: gate(), plan: gate() };

// What the stand-in answers, by the last "zq-" marker of the newest user
// message; a function call's output gets a closing text.
function script(turn, body) {
  if (!Array.isArray(body.tools) || body.tools.length === 0) return { text: "Zorvik end to end" };
  if (turn.answered.length) {
    if (/zq-bash-approve/.test(turn.text)) return { text: "Step finished.", after: gates.approved.promise };
    if (/zq-plan/.test(turn.text)) {
      return { text: "<proposed_plan>\n# Paint the shed\n\n- Paint it the chosen colour.\n</proposed_plan>",
        after: gates.plan.promise };
    }
    return { text: "Step finished." };
  }
  const markers = turn.text.match(/zq-[a-z0-9-]+/g) || [];
  const shell = (file) => ({ call: { name: "exec_command", arguments: { cmd: "touch " + file,
    justification: "Create the marker", sandbox_permissions: "require_escalated" } } });
  switch (markers[markers.length - 1]) {
    case "zq-text": return { text: "Hello from the stand-in.", after: gates.text.promise };
    case "zq-bash-approve": return shell("zq-approved");
    case "zq-bash-deny": return shell("zq-denied");
    case "zq-plan": return { call: { name: "request_user_input", arguments: { questions: [{ id: "colour",
      header: "Colour", question: "Which colour should the shed be?",
      options: [{ label: "Red (Recommended)", description: "Warm" }, { label: "Blue", description: "Cool" }] }] } } };
    case "zq-full": return { text: "That was a lot to read.", tokens: 230000 };
    case "zq-500": return { status: 500, errorType: "server_error", message: "Internal trouble" };
    case "zq-429": return { status: 429, errorType: "rate_limit_exceeded", message: "Slow down",
      code: "rate_limit_exceeded" };
    case "zq-stream": return { text: "A long answer that is interrupted.", hold: gates.streaming.promise };
    case "zq-again": return { text: "Back again." };
    default: return { text: "Nothing scripted for this." };
  }
}

function writeFile(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

test("a Codex session's row follows the agent", { skip, timeout: 400000 }, async (t) => {
  const mock = await startMock(script);
  const home = E.makeHome();
  const project = path.join(home, "project");
  fs.mkdirSync(project);
  // The login shell finds codex in ~/bin.
  fs.mkdirSync(path.join(home, "bin"));
  fs.symlinkSync(codex, path.join(home, "bin", "codex"));
  writeFile(path.join(home, ".profile"), 'PATH="$HOME/bin:$PATH"\n');
  // The stand-in as Codex's provider, failures not retried; the project
  // trusted; and an earlier version's plugin, which the application brings
  // up to date when it starts.
  const codexHome = path.join(home, ".codex");
  fs.mkdirSync(path.join(codexHome, "plugins/cache/zorvik/zorvik/0.0.1"), { recursive: true });
  writeFile(path.join(codexHome, "config.toml"), [
    'model = "' + MODEL + '"', 'model_provider = "standin"', 'approval_policy = "on-request"',
    'sandbox_mode = "workspace-write"', "", "[model_providers.standin]", 'name = "Stand-in"',
    'base_url = "' + mock.url + '"', 'env_key = "STANDIN_API_KEY"', 'wire_api = "responses"',
    "request_max_retries = 0", "stream_max_retries = 0", "", '[projects."' + project + '"]',
    'trust_level = "trusted"', ""].join("\n"));

  const noProxy = [process.env.NO_PROXY || process.env.no_proxy, "127.0.0.1", "localhost"].filter(Boolean).join(",");
  const app = E.startApp(home, { controlAllowInput: true, onboardingSeen: true, rowLayoutIntroSeen: true },
    { STANDIN_API_KEY: "not-a-real-key", NO_PROXY: noProxy, no_proxy: noProxy }, { onDisplay: true });
  let watch;
  t.after(async () => {
    if (watch) await watch.stop();
    for (const g of Object.values(gates)) g.release();
    await app.stop();
    await mock.close();
    await E.removeHome(home);
  });
  // Codex's own log (a SQLite file) says what it did with a prompt that
  // never left it: its newest 80 lines, oldest first.
  const codexLog = () => {
    const db = fs.readdirSync(codexHome).find((n) => /^logs_\d+\.sqlite$/.test(n));
    if (!db) return "(none)";
    try {
      return require("node:child_process").execFileSync("sqlite3", [path.join(codexHome, db),
        "select level, target, substr(feedback_log_body, 1, 400) from " +
        "(select * from logs order by id desc limit 80) order by id"], { encoding: "utf8", timeout: 30000 });
    } catch (e) { return "(unreadable: " + e.message + ")"; }
  };
  // The application's processes as a tree, with each one's state and what
  // it waits in: a Codex that stopped taking input shows here why.
  const processes = () => {
    try {
      const rows = require("node:child_process").execFileSync("ps",
        ["-e", "--forest", "-o", "pid=,ppid=,stat=,wchan:22=,etime=,args="], { encoding: "utf8", timeout: 30000 })
        .split("\n").filter(Boolean).map((l) => ({ pid: Number(l.trim().split(/\s+/)[0]),
          ppid: Number(l.trim().split(/\s+/)[1]), line: l.slice(0, 240) }));
      const ours = new Set([app.child.pid]);
      for (const r of rows) if (ours.has(r.ppid)) ours.add(r.pid);
      return rows.filter((r) => ours.has(r.pid)).map((r) => r.line).join("\n");
    } catch (e) { return "(ps failed: " + e.message + ")"; }
  };
  const where = () => "\n--- stand-in requests:\n" + JSON.stringify(mock.requests.slice(-4), null, 1) +
    "\n--- application log:\n" + app.stderr().slice(-3000) + "\n--- processes:\n" + processes() +
    "\n--- Codex's log:\n" + codexLog();

  // The plugin is brought up to date, with its hooks trusted, before Codex starts.
  const cache = path.join(codexHome, "plugins/cache/zorvik/zorvik");
  const config = path.join(codexHome, "config.toml");
  const deadline = Date.now() + CEILING_MS;
  const pluginReady = () => fs.readdirSync(cache).some((v) => v !== "0.0.1") &&
    /zorvik@zorvik:hooks\/hooks\.json:stop/.test(fs.readFileSync(config, "utf8"));
  while (!pluginReady() && Date.now() < deadline) await E.sleep(200);
  assert.ok(pluginReady(), "the Codex plugin was not brought up to date:\n" + fs.readFileSync(config, "utf8") + where());

  // Codex's shared background server would be installed from the network;
  // the session runs the client on its own.
  const opened = await app.request({ command: "new_session", args: { cwd: project, command: "codex --no-daemon" } });
  assert.ok(opened && opened.ok, "new_session: " + JSON.stringify(opened) + where());
  const id = opened.result.id;
  watch = E.watchRow(app, id, path.join(home, ".zorvik/session-status/state"));
  const eventToRow = [];

  const screen = async (lines = 60) => {
    const r = await app.request({ command: "read_session", args: { id, lines } });
    return r && r.ok ? r.result.text : "";
  };
  const expectScreen = async (re, lines = 60) => {
    const got = await app.until("read_session", { id, lines }, (r) => re.test(r.text), CEILING_MS);
    assert.ok(got.ok, "the screen never showed " + re + ":\n" + (await screen()) + where());
  };
  // Waits for the row to say `title`; with `since`, notes how long after
  // that moment (the test's action) it first did.
  const expectStatus = async (title, since) => {
    const got = await app.until("list_sessions", {}, (r) => {
      const s = r.sessions.find((x) => x.id === id);
      return s && s.status === title;
    }, CEILING_MS);
    const row = got.reply && got.reply.ok ? got.reply.result.sessions.find((s) => s.id === id) : got.reply;
    assert.ok(got.ok, "expected \u201C" + title + "\u201D, the row is " + JSON.stringify(row) +
      "\n--- screen:\n" + (await screen()) + where());
    if (since !== undefined) {
      const seen = watch.firstAfter(title, since);
      if (seen) eventToRow.push(seen.at - since);
    }
    return row;
  };
  const PROMPT = /Ask Codex to do anything/;
  // Codex shows its empty prompt while a turn still runs (its end hook, its
  // start-up's servers), and a Return typed then does not send what is
  // typed: it is kept in the prompt. A person waits until the busy line
  // ("Working (3s \u2022 esc to interrupt)") is gone; so does the test.
  const READY = { test: (text) => PROMPT.test(text) && !/esc to interrupt|esc cancel/.test(text),
    toString: () => PROMPT + " with nothing running" };
  const send = async (text) => {
    await expectScreen(READY, 8);
    const at = Date.now();
    const r = await app.request({ command: "send_input", args: { id, text, submit: true } });
    assert.ok(r && r.ok, "send_input: " + JSON.stringify(r));
    return at;
  };
  // Whether Codex took the prompt: it reached the stand-in or Codex is busy
  // with it; failing both until `limitMs`, whether its composer no longer
  // holds it.
  const taken = async (text, limitMs) => {
    const until = Date.now() + limitMs;
    for (;;) {
      if (mock.requests.some((q) => (q.prompt || "").includes(text))) return true;
      const shown = await screen(8);
      if (/esc to interrupt|esc cancel/.test(shown)) return true;
      if (Date.now() > until)
        return !shown.split("\n").some((l) => /^\s*\u203A\s/.test(l) && l.includes(text));
      await E.sleep(200);
    }
  };
  // Now and then, on a very busy machine, Codex ignores the Return of a
  // prompt typed while it is still starting up: the prompt stays in its
  // composer, all of it read, and no later Return alone sends it; after an
  // Escape, Return does. A person would try the same; the test says when it
  // had to. (The two keys go a second apart: read together they would be
  // Alt+Return.)
  const ask = async (text) => {
    const at = await send(text);
    if (await taken(text, 30000)) return at;
    t.diagnostic("Codex kept \u201C" + text + "\u201D in its prompt after Return; pressed Escape, then Return");
    await press("Escape");
    await E.sleep(1000);
    return press("Return");
  };
  const press = async (...keys) => {
    const at = Date.now();
    await E.pressKeys(app, keys);
    return at;
  };
  const DIALOG = /Press enter to confirm or esc to cancel/;
  // Waits until the stand-in has received a request with `text` in its prompt.
  const reached = async (text) => {
    const until = Date.now() + CEILING_MS;
    while (!mock.requests.some((q) => (q.prompt || "").includes(text)) && Date.now() < until) await E.sleep(50);
    return mock.requests.some((q) => (q.prompt || "").includes(text));
  };

  await t.test("a prompt sent with send_input and submit reaches the stand-in: Working, then Your turn", async () => {
    const at = await ask("zq-text Say hello.");
    const working = await expectStatus("Working", at);
    assert.equal(working.working, true);
    assert.ok(await reached("zq-text Say hello."), "the prompt never reached the stand-in:\n" + (await screen()) + where());
    gates.text.release();
    await expectScreen(/Hello from the stand-in\./);
    const r = await expectStatus("Your turn");
    assert.equal(r.model, MODEL, JSON.stringify(r));
  });

  await t.test("a command approved by pressing Return: Needs permission, Working, then Your turn", async () => {
    const at = await ask("zq-bash-approve Create the marker.");
    const r = await expectStatus("Needs permission", at);
    assert.equal(r.needsYou, true);
    await expectScreen(DIALOG);
    const pressed = await press("Return");
    await expectStatus("Working", pressed);
    gates.approved.release();
    await expectScreen(/Step finished\./);
    await expectStatus("Your turn");
    assert.ok(fs.existsSync(path.join(project, "zq-approved")), "the approved command did not run");
  });

  await t.test("a command denied by pressing Escape: Needs permission, then Your turn", async () => {
    const at = await ask("zq-bash-deny Create the marker.");
    await expectStatus("Needs permission", at);
    await expectScreen(DIALOG);
    const pressed = await press("Escape");
    await expectStatus("Your turn", pressed);
    assert.ok(!fs.existsSync(path.join(project, "zq-denied")), "the denied command ran");
  });

  await t.test("plan mode with a question: Question, Working once answered, then Plan ready", async () => {
    await expectScreen(READY, 8);
    await press("shift+Tab");
    await expectScreen(/Plan mode/, 8);
    const at = await ask("zq-plan Plan the shed.");
    const q = await expectStatus("Question", at);
    assert.equal(q.needsYou, true);
    await expectScreen(/Which colour should the shed be\?/);
    const answered = await press("Return");
    await expectStatus("Working", answered);
    const answer = () => mock.requests.find((r) => (r.prompt || "").includes("zq-plan") && r.answered.length);
    const until = Date.now() + CEILING_MS;
    while (!answer() && Date.now() < until) await E.sleep(50);
    assert.ok(answer() && /Red/.test(answer().answered[0].output), "the answer never reached the stand-in" + where());
    gates.plan.release();
    await expectScreen(/Implement this plan\?/);
    const ready = await expectStatus("Plan ready");
    assert.equal(ready.needsYou, true);
    // Staying in plan mode dismisses the offer; the next press goes back to the default mode.
    const dismissed = await press("Escape");
    await expectStatus("Your turn", dismissed);
    await expectScreen(READY, 8);
    await press("shift+Tab");
    const back = await app.until("read_session", { id, lines: 8 }, (r) => PROMPT.test(r.text) && !/Plan mode/.test(r.text),
      CEILING_MS);
    assert.ok(back.ok, "Codex stayed in plan mode:\n" + (await screen()));
  });

  await t.test("failed requests (500, then 429) show the API error; the next good turn clears it", async () => {
    const at = await ask("zq-500 Try this.");
    const r500 = await expectStatus("API error \u00B7 500 Internal Server Error", at);
    assert.equal(r500.issue, "apiError");
    assert.equal(r500.needsYou, true);
    const at429 = await ask("zq-429 And this.");
    const r429 = await expectStatus("API error \u00B7 429 Too Many Requests", at429);
    assert.equal(r429.issue, "apiError");
    await ask("zq-again Are you back?");
    await expectScreen(/Back again\./);
    const r = await expectStatus("Your turn");
    assert.equal(r.issue, undefined);
  });

  await t.test("an answer interrupted while it streams: Working, then Your turn", async () => {
    const at = await ask("zq-stream Tell me a long story.");
    await expectStatus("Working", at);
    await expectScreen(/A long answer that is interrupted\.|Working/);
    const pressed = await press("Escape");
    await expectStatus("Your turn", pressed);
    gates.streaming.release();
    await expectScreen(/interrupted/);
  });

  // Last: Codex may compact the conversation after it, which changes its screen.
  await t.test("a context nearly full shows its share", async () => {
    await ask("zq-full Read everything.");
    await expectScreen(/That was a lot to read\./);
    const got = await app.until("list_sessions", {}, (r) => {
      const s = r.sessions.find((x) => x.id === id);
      return s && s.status === "Your turn" && s.contextPercent >= 80;
    }, CEILING_MS);
    assert.ok(got.ok, "the row never showed the context nearly full: " + JSON.stringify(got.reply) + where());
  });

  await watch.stop();
  const recordToRow = watch.log.map((e) => e.afterRecord).filter((ms) => ms >= 0 && ms < 2000);
  t.diagnostic("record to row: median " + E.median(recordToRow) + " ms over " + recordToRow.length + " changes");
  t.diagnostic("event to row: median " + E.median(eventToRow) + " ms over " + eventToRow.length + " changes");
  console.log("[ figure ] codex record-to-row median " + E.median(recordToRow) + " ms (" + recordToRow.length +
    "), event-to-row median " + E.median(eventToRow) + " ms (" + eventToRow.length + ")");
});
