"use strict";
// Codex's interactive client may run hooks in a shared app-server daemon whose
// environment is that of the terminal that started it (seen with codex 0.171).
// Stand-in processes named codex play the daemon and the interactive clients.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { spawn, spawnSync } = require("node:child_process");
const S = require("./support");

const KEY = "01a26bca-4faa-7052-95ee-0119b17b5347";

// `codex app-server|exec <job.json>` runs one hook as its child; `codex tui` idles.
const FAKE = `
const { spawnSync } = require("child_process");
const fs = require("fs");
const [mode, jobFile] = process.argv.slice(2);
if (mode === "tui") { setInterval(() => {}, 1000); return; }
const job = JSON.parse(fs.readFileSync(jobFile, "utf8"));
const r = spawnSync(process.execPath, [job.hook, job.event],
  { input: JSON.stringify(job.input), env: job.env, timeout: 20000 });
fs.writeFileSync(jobFile + ".out", JSON.stringify({ status: r.status, out: String(r.stdout) + String(r.stderr) }));
`;

function setup(t) {
  const home = S.tempHome(t);
  const bin = path.join(home, "bin");
  fs.mkdirSync(bin);
  const codex = path.join(bin, "codex");
  fs.writeFileSync(codex, "#!" + process.execPath + "\n" + FAKE);
  fs.chmodSync(codex, 0o755);
  const work = fs.realpathSync(fs.mkdtempSync(path.join(home, "work-")));
  const other = fs.realpathSync(fs.mkdtempSync(path.join(home, "other-")));
  const hook = path.join(S.installCodexMarketplace(home), "plugins/zorvik/hooks/hook.js");
  const clients = [];
  t.after(() => { for (const c of clients) c.kill("SIGKILL"); });

  // An interactive client in a folder, inside a Zorvik session.
  const client = async (cwd, session) => {
    const c = spawn(codex, ["tui"], { cwd, env: S.baseEnv(home, { ZORVIK_SESSION: session }), stdio: "ignore" });
    clients.push(c);
    // Wait until it runs under its own name.
    for (let i = 0; i < 100; i++) {
      try { if (fs.readFileSync("/proc/" + c.pid + "/comm", "utf8").trim() === "codex") return c.pid; } catch { /* not yet */ }
      await new Promise((r) => setTimeout(r, 20));
    }
    throw new Error("the stand-in client did not start");
  };
  // One hook event run by a codex process of the given mode, with its environment.
  const fire = (mode, session, event, input) => {
    const job = path.join(home, "job-" + Math.random().toString(16).slice(2) + ".json");
    fs.writeFileSync(job, JSON.stringify({ hook, event, input: Object.assign({ session_id: KEY, cwd: work,
      transcript_path: null, model: "gpt-5.5", permission_mode: "default" }, input),
      env: S.baseEnv(home, { ZORVIK_SESSION: session }) }));
    const r = spawnSync(codex, [mode, job], { env: S.baseEnv(home), timeout: 20000 });
    assert.equal(r.status, 0, String(r.stderr));
    const out = JSON.parse(fs.readFileSync(job + ".out", "utf8"));
    assert.deepEqual(out, { status: 0, out: "" });
    return S.readState(home, KEY + ".json");
  };
  return { home, work, other, client, fire };
}

test("in the daemon, the event goes to the session of the client working in its folder", async (t) => {
  const { home, work, other, client, fire } = setup(t);
  const mine = await client(work, "S2");
  await client(other, "S3");
  const rec = fire("app-server", "S1", "SessionStart", { source: "startup" });
  assert.equal(rec.zorvikSession, "S2");
  assert.equal(S.readState(home, KEY + ".meta.json").pid, mine);
  fire("app-server", "S1", "SessionEnd", { reason: "other" });
  assert.equal(S.readState(home, KEY + ".end.json").zorvikSession, "S2");
});

test("in the daemon, no client or two sessions in the folder: nothing is written", async (t) => {
  const { home, work, other, client, fire } = setup(t);
  await client(other, "S3");
  assert.equal(fire("app-server", "S1", "UserPromptSubmit", {}), undefined);
  await client(work, "S4");
  await client(work, "S5");
  assert.equal(fire("app-server", "S1", "UserPromptSubmit", {}), undefined);
  assert.deepEqual(fs.readdirSync(S.stateDir(home)), []);
});

test("run by codex itself, the hook's own session stands", async (t) => {
  const { home, work, client, fire } = setup(t);
  await client(work, "S2");
  const rec = fire("exec", "S1", "UserPromptSubmit", {});
  assert.equal(rec.zorvikSession, "S1");
  assert.ok(Number.isInteger(S.readState(home, KEY + ".meta.json").pid));
});
