"use strict";
// Activity labels the hooks write: the label rules of the session rows. The
// cases are the ones the application's own tests run, from labels.json.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const S = require("./support");

const lib = require(path.join(S.CLAUDE_SRC, "hooks", "lib.js"));
const WORDS = path.join(S.CLAUDE_SRC, "hooks", "labels.json");
const CASES = JSON.parse(fs.readFileSync(WORDS, "utf8")).cases;
assert.ok(lib.loadLabelWords(fs, WORDS), "labels.json is read");

test("descriptions are put into the -ing form and shortened", () => {
  for (const [description, want] of CASES.present) assert.equal(lib.present(description), want, description);
});

test("the -ing rules", () => {
  for (const [word, want] of CASES.ing) assert.equal(lib.ing(word), want, word);
});

test("labels are shortened to their limit", () => {
  for (const [text, limit, want] of CASES.shorten) assert.equal(lib.shorten(text, limit), want, text);
});

test("labels of tool calls", () => {
  for (const c of CASES.label) {
    assert.equal(lib.label(lib.makeCall(c.tool, c.input)), c.want, c.tool + " " + JSON.stringify(c.input));
  }
});

test("arguments over the limit are not used, descriptions of any length are", () => {
  const long = "x".repeat(513);
  const call = (tool, input) => lib.label(lib.makeCall(tool, input));
  assert.equal(call("Bash", { command: long }), "Bash");
  assert.equal(call("Read", { file_path: "/" + long }), "Reading a file");
  const d = "Update " + "the docs ".repeat(80);
  const got = call("Bash", { command: "x", description: d });
  assert.ok(got.startsWith("Updating the docs"));
  assert.ok(got.endsWith("\u2026"));
});

test("Codex shell calls given as an argv list are labelled like a command line", () => {
  assert.equal(lib.toolLabel("Bash", { command: ["git", "log", "-1"] }), "git log -1");
});

test("a label never splits a user-perceived character", () => {
  const text = "echo " + "\u{1F44D}\u{1F3FD}".repeat(50);
  const got = lib.toolLabel("Bash", { command: text });
  assert.ok(got.endsWith("\u2026"));
  assert.ok(!/[\uD800-\uDBFF]\u2026$/.test(got));
});

test("without its word tables a hook still labels, only plainer", () => {
  const fresh = path.join(require("node:os").tmpdir(), "zorvik-lib-" + process.pid + ".js");
  fs.copyFileSync(path.join(S.CLAUDE_SRC, "hooks", "lib.js"), fresh);
  try {
    const bare = require(fresh);
    assert.equal(bare.loadLabelWords(fs, path.join(path.dirname(fresh), "no-such-labels.json")), false);
    assert.equal(bare.present("Run the tests"), "Run the tests");
    assert.equal(bare.toolLabel("Read", { file_path: "/a/b.c" }), "Reading a file");
  } finally {
    fs.rmSync(fresh, { force: true });
  }
});
