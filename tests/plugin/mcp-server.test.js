"use strict";
// The zorvik MCP server against a stand-in control socket.

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");
const { spawn } = require("node:child_process");
const S = require("./support");

const SERVER = path.join(S.CLAUDE_SRC, "mcp", "server.js");
const mcp = require(SERVER);

const NOT_ANSWERING = "Zorvik isn't answering on its control socket. Check that Zorvik is running and its control interface is on in Settings.";
const TOO_SLOW = "Zorvik did not answer in time.";
const UNREADABLE = "Zorvik sent a reply the plugin could not read.";

const COMMANDS = ["list_sessions", "new_session", "focus_session", "close_session", "update_session",
  "read_session", "send_input", "list_groups", "manage_group", "list_profiles", "manage_profile",
  "launch_profile", "get_settings", "set_setting", "zorvik_status", "check_for_updates"];

// A control socket that records each request line and answers as told.
async function fakeControl(t, home, answer) {
  const file = path.join(home, "control.sock");
  const lines = [];
  let connections = 0;
  const server = net.createServer((conn) => {
    connections++;
    let buf = "";
    conn.on("data", (d) => {
      buf += d;
      const nl = buf.indexOf("\n");
      if (nl < 0) return;
      lines.push(buf.slice(0, nl + 1));
      answer(conn, JSON.parse(buf.slice(0, nl)));
    });
    conn.on("error", () => {});
  });
  await new Promise((resolve) => server.listen(file, resolve));
  t.after(() => new Promise((resolve) => server.close(resolve)));
  return { file, lines, connections: () => connections };
}

async function call(env, name, args, timeoutMs) {
  const server = await mcp.createServer({ env, version: "9.9", timeoutMs });
  return server.handleLine(JSON.stringify({ jsonrpc: "2.0", id: 7, method: "tools/call", params: { name, arguments: args } }));
}

test("server/discover is not a method here, so clients fall back to initialize", async () => {
  const server = await mcp.createServer({ env: {}, version: "1" });
  const r = await server.handleLine("{\"jsonrpc\":\"2.0\",\"id\":\"d-1\",\"method\":\"server/discover\",\"params\":{}}");
  assert.deepEqual(r, { jsonrpc: "2.0", id: "d-1", error: { code: -32601, message: "Method not found" } });
});

test("bad JSON, ping and notifications", async () => {
  const server = await mcp.createServer({ env: {}, version: "1" });
  assert.deepEqual(await server.handleLine("{oops"), { jsonrpc: "2.0", id: null, error: { code: -32700, message: "Parse error" } });
  assert.deepEqual(await server.handleLine("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}"), { jsonrpc: "2.0", id: 3, result: {} });
  assert.equal(await server.handleLine("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"), null);
  assert.equal((await server.handleLine("[1]")).error.code, -32600);
});

test("initialize echoes a protocol version it knows, else offers 2025-06-18", async () => {
  const server = await mcp.createServer({ env: {}, version: "3.1.0" });
  for (const [asked, want] of [["2025-11-25", "2025-11-25"], ["2025-06-18", "2025-06-18"], ["2025-03-26", "2025-03-26"],
    ["2024-11-05", "2024-11-05"], ["2099-01-01", "2025-06-18"], [undefined, "2025-06-18"]]) {
    const r = await server.handleLine(JSON.stringify({ jsonrpc: "2.0", id: 1, method: "initialize",
      params: { protocolVersion: asked, capabilities: {}, clientInfo: { name: "c", version: "1" } } }));
    assert.equal(r.result.protocolVersion, want);
    assert.deepEqual(r.result.capabilities, { tools: {} });
    assert.deepEqual(r.result.serverInfo, { name: "zorvik", version: "3.1.0" });
    assert.equal(typeof r.result.instructions, "string");
  }
});

test("one tool per control command, each with a valid schema; none without the socket", async () => {
  const listed = await (await mcp.createServer({ env: { ZORVIK_CONTROL_SOCKET: "/x/control.sock" }, version: "1" }))
    .handleLine("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}");
  const tools = listed.result.tools;
  assert.deepEqual(tools.map((t) => t.name), COMMANDS);
  const TYPES = ["string", "integer", "boolean", "null", "object", "array", "number"];
  for (const tool of tools) {
    assert.ok(tool.description.length > 10, tool.name);
    const s = tool.inputSchema;
    assert.equal(s.type, "object", tool.name);
    assert.ok(s.properties && typeof s.properties === "object");
    for (const r of s.required || []) assert.ok(r in s.properties, tool.name + " requires " + r);
    for (const [k, p] of Object.entries(s.properties)) {
      const types = p.type === undefined ? [] : [].concat(p.type);
      for (const ty of types) assert.ok(TYPES.includes(ty), tool.name + "." + k);
      if (p.enum) assert.ok(p.enum.every((v) => typeof v === "string"));
    }
  }
  const props = (name) => Object.keys(tools.find((t) => t.name === name).inputSchema.properties).sort();
  assert.deepEqual(props("new_session"), ["color", "command", "cwd", "group", "name", "profile", "prompt"]);
  assert.deepEqual(props("update_session"), ["color", "group", "id", "muted", "name"]);
  assert.deepEqual(props("manage_group"), ["action", "color", "group", "id", "name"]);
  assert.deepEqual(props("manage_profile"), ["action", "command", "cwd", "id", "name"]);
  assert.deepEqual(tools.find((t) => t.name === "send_input").inputSchema.required, ["text"]);
  assert.deepEqual(tools.find((t) => t.name === "set_setting").inputSchema.required, ["key", "value"]);
  assert.deepEqual(tools.find((t) => t.name === "read_session").inputSchema.properties.lines,
    { type: "integer", minimum: 1, maximum: 500, description: "How many lines (default 60)." });
  for (const env of [{}, { ZORVIK_CONTROL_SOCKET: "" }]) {
    const none = await (await mcp.createServer({ env, version: "1" })).handleLine("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}");
    assert.deepEqual(none.result.tools, []);
  }
});

test("a call sends exactly one request line and maps a success", async (t) => {
  const home = S.tempHome(t);
  const ctl = await fakeControl(t, home, (conn) => conn.end("{\"ok\":true,\"result\":{\"id\":\"A\",\"sent\":2}}\n"));
  const r = await call({ ZORVIK_CONTROL_SOCKET: ctl.file, ZORVIK_SESSION: "S-9" }, "send_input",
    { id: "this", text: "hi", submit: false });
  assert.deepEqual(ctl.lines, ["{\"command\":\"send_input\",\"session\":\"S-9\",\"args\":{\"id\":\"this\",\"text\":\"hi\",\"submit\":false}}\n"]);
  assert.deepEqual(r, { jsonrpc: "2.0", id: 7, result: {
    content: [{ type: "text", text: "{\"id\":\"A\",\"sent\":2}" }], structuredContent: { id: "A", sent: 2 } } });
  // Outside a session the request carries no "session"; missing arguments are an empty object.
  await call({ ZORVIK_CONTROL_SOCKET: ctl.file, ZORVIK_SESSION: "" }, "list_sessions", undefined);
  assert.equal(ctl.lines[1], "{\"command\":\"list_sessions\",\"args\":{}}\n");
});

test("an error reply becomes a tool error with the application's sentence", async (t) => {
  const home = S.tempHome(t);
  const ctl = await fakeControl(t, home, (conn) =>
    conn.end("{\"error\":\"No session \u201cx\u201d. Call list_sessions for the current ids.\",\"ok\":false}\n"));
  const r = await call({ ZORVIK_CONTROL_SOCKET: ctl.file }, "focus_session", { id: "x" });
  assert.deepEqual(r.result, { content: [{ type: "text", text: "No session \u201cx\u201d. Call list_sessions for the current ids." }], isError: true });
});

test("replies that cannot be read", async (t) => {
  const cases = [
    ["end of file without a newline", (conn) => conn.end("{\"ok\":true,\"result\":{}}")],
    ["closed without a reply", (conn) => conn.destroy()],
    ["not JSON", (conn) => conn.end("hello\n")],
    ["not a reply object", (conn) => conn.end("{\"result\":{}}\n")],
  ];
  for (const [name, answer] of cases) {
    const home = S.tempHome(t);
    const ctl = await fakeControl(t, home, answer);
    const r = await call({ ZORVIK_CONTROL_SOCKET: ctl.file }, "zorvik_status", {});
    assert.deepEqual(r.result, { content: [{ type: "text", text: UNREADABLE }], isError: true }, name);
  }
});

test("a silent application times out", async (t) => {
  const home = S.tempHome(t);
  const ctl = await fakeControl(t, home, () => {});
  const started = Date.now();
  const r = await call({ ZORVIK_CONTROL_SOCKET: ctl.file }, "check_for_updates", {}, 300);
  assert.ok(Date.now() - started < 60000, "the tool waited far past its own 300 ms");
  assert.deepEqual(r.result, { content: [{ type: "text", text: TOO_SLOW }], isError: true });
});

test("only the named socket, and only a real one of this user's, is used", async (t) => {
  const home = S.tempHome(t);
  const ctl = await fakeControl(t, home, (conn) => conn.end("{\"ok\":true,\"result\":{}}\n"));
  const link = path.join(home, "link.sock");
  fs.symlinkSync(ctl.file, link);
  const plain = path.join(home, "plain.sock");
  fs.writeFileSync(plain, "");
  for (const sock of [link, path.join(home, "missing.sock"), plain, "control.sock", "relative/" + path.basename(ctl.file)]) {
    const r = await call({ ZORVIK_CONTROL_SOCKET: sock }, "list_sessions", {});
    assert.deepEqual(r.result, { content: [{ type: "text", text: NOT_ANSWERING }], isError: true }, sock);
  }
  assert.equal(ctl.connections(), 0);
  // An unknown tool never reaches the socket.
  const r = await call({ ZORVIK_CONTROL_SOCKET: ctl.file }, "test_handoff", {});
  assert.equal(r.error.code, -32602);
  assert.equal(ctl.connections(), 0);
});

test("over stdio: one message a line, stdout only protocol, exit at end of input", async (t) => {
  const home = S.tempHome(t);
  const ctl = await fakeControl(t, home, (conn, req) => conn.end(JSON.stringify({ ok: true, result: { echo: req.command } }) + "\n"));
  const child = spawn(process.execPath, [SERVER], { env: S.baseEnv(home, { ZORVIK_CONTROL_SOCKET: ctl.file, ZORVIK_SESSION: "S1" }) });
  let out = "";
  let err = "";
  child.stdout.on("data", (d) => { out += d; });
  child.stderr.on("data", (d) => { err += d; });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  child.stdin.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-06-18\"}}\n");
  child.stdin.write("{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n");
  child.stdin.end("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"list_groups\",\"arguments\":{}}}");
  const code = await exited;
  assert.equal(code, 0);
  assert.equal(err, "");
  const replies = out.trim().split("\n").map((l) => JSON.parse(l));
  assert.equal(replies.length, 2);
  const byId = Object.fromEntries(replies.map((r) => [r.id, r]));
  assert.equal(byId[1].result.serverInfo.version, "dev");
  assert.deepEqual(byId[2].result.structuredContent, { echo: "list_groups" });
});

// Gone, or a zombie waiting for a parent that may never reap it.
function processGone(pid) {
  try {
    return fs.readFileSync("/proc/" + pid + "/stat", "utf8").replace(/^.*\) /s, "")[0] === "Z";
  } catch {
    return true;
  }
}

test("ends with the agent that started it, even while its input stays open", async (t) => {
  const home = S.tempHome(t);
  // A shell plays the agent. The server's input comes from a process the
  // agent leaves behind, which writes the first request and then keeps its
  // end of the pipe open; the agent is killed once the server has answered.
  const init = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}";
  const agent = spawn("sh", ["-c",
    `{ printf '%s\\n' "$INIT"; exec sleep 600; } | "${process.execPath}" "${SERVER}" & echo "pid $!"; exec sleep 600`],
  { env: S.baseEnv(home, { ZORVIK_SESSION: "S1", INIT: init }), stdio: ["ignore", "pipe", "inherit"], detached: true });
  let out = "";
  agent.stdout.on("data", (d) => { out += d; });
  let server = 0;
  t.after(() => {
    // The agent, the writer it left behind and the server share one group.
    try { process.kill(-agent.pid, "SIGKILL"); } catch { /* already gone */ }
  });
  const until = async (done, ms) => {
    const deadline = Date.now() + ms;
    while (!done() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    return done();
  };
  assert.ok(await until(() => /pid \d+/.test(out) && out.includes("\"id\":1"), 20000), out);
  server = Number(/pid (\d+)/.exec(out)[1]);
  assert.ok(!processGone(server));
  process.kill(agent.pid, "SIGKILL");
  assert.ok(await until(() => processGone(server), 20000), "the server outlived its agent");
});
