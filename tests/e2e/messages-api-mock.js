"use strict";
// A stand-in for the Messages API on loopback. Each reply is chosen by the
// last user turn of the request: a marker word in the prompt picks a script
// (text, a tool call or an HTTP error), a tool result gets a closing text.
// Replies stream as server-sent events when the client asks for a stream.

const http = require("node:http");

let counter = 0;
const nextId = (prefix) => prefix + "_e2e" + String(++counter).padStart(6, "0");

function textOf(content) {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content.filter((c) => c && c.type === "text" && typeof c.text === "string").map((c) => c.text).join("\n");
}

// The last user turn: its text (system reminders included, as the client
// sends them) and the tool results it carries: tool name, error flag, text.
function lastUserTurn(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  const toolNames = new Map();
  for (const m of messages) {
    if (m && m.role === "assistant" && Array.isArray(m.content))
      for (const c of m.content) if (c && c.type === "tool_use") toolNames.set(c.id, c.name);
  }
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (!m || m.role !== "user") continue;
    const results = Array.isArray(m.content) ? m.content.filter((c) => c && c.type === "tool_result") : [];
    return { text: textOf(m.content), answered: results.map((r) => ({ name: toolNames.get(r.tool_use_id) || "",
      isError: r.is_error === true, text: textOf(r.content).slice(0, 4000) })) };
  }
  return { text: "", answered: [] };
}

function sse(res, events) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive",
    "request-id": nextId("req") });
  for (const e of events) res.write("event: " + e.type + "\ndata: " + JSON.stringify(e) + "\n\n");
  res.end();
}

// The whole message for a client that did not ask for a stream.
function message(model, blocks, stopReason) {
  return { id: nextId("msg"), type: "message", role: "assistant", model, content: blocks, stop_reason: stopReason,
    stop_sequence: null, usage: { input_tokens: 120, output_tokens: 12, cache_read_input_tokens: 0,
      cache_creation_input_tokens: 0 } };
}

function streamEvents(msg) {
  const start = Object.assign({}, msg, { content: [], stop_reason: null, usage: Object.assign({}, msg.usage, { output_tokens: 1 }) });
  const events = [{ type: "message_start", message: start }];
  msg.content.forEach((block, index) => {
    if (block.type === "text") {
      events.push({ type: "content_block_start", index, content_block: { type: "text", text: "" } });
      events.push({ type: "content_block_delta", index, delta: { type: "text_delta", text: block.text } });
    } else {
      events.push({ type: "content_block_start", index, content_block: { type: "tool_use", id: block.id, name: block.name, input: {} } });
      events.push({ type: "content_block_delta", index, delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) } });
    }
    events.push({ type: "content_block_stop", index });
  });
  events.push({ type: "message_delta", delta: { stop_reason: msg.stop_reason, stop_sequence: null },
    usage: { output_tokens: msg.usage.output_tokens } });
  events.push({ type: "message_stop" });
  return events;
}

// Sends `reply` to a request for `body`.
function answer(res, body, reply) {
  const model = typeof body.model === "string" ? body.model : "claude-sonnet-4-5";
  if (reply.status) {
    res.writeHead(reply.status, { "content-type": "application/json", "x-should-retry": "false",
      "request-id": nextId("req") });
    res.end(JSON.stringify({ type: "error", error: { type: reply.errorType, message: reply.message } }));
    return;
  }
  const msg = reply.tool
    ? message(model, [{ type: "tool_use", id: nextId("toolu"), name: reply.tool, input: reply.input || {} }], "tool_use")
    : message(model, [{ type: "text", text: reply.text }], "end_turn");
  if (body.stream) {
    sse(res, streamEvents(msg));
  } else {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify(msg));
  }
}

// Starts the mock. `script(turn, body)` returns one of
//   { text }                       a plain answer
//   { tool: name, input }          a tool call
//   { status, errorType, message } an HTTP error, marked as not worth retrying
// (any of them with `after`, a promise: the reply waits for it) or undefined for the default answer. Resolves to { url, requests, close };
// `requests` lists every request with the reply it got.
async function startMock(script) {
  const requests = [];
  const server = http.createServer((req, res) => {
    let raw = "";
    req.setEncoding("utf8");
    req.on("data", (d) => { raw += d; });
    req.on("end", () => {
      let body = {};
      try { body = JSON.parse(raw || "{}"); } catch { /* an unreadable body counts as empty */ }
      const url = new URL(req.url, "http://127.0.0.1");
      const entry = { method: req.method, path: url.pathname, model: body.model, stream: !!body.stream };
      requests.push(entry);
      if (req.method === "POST" && url.pathname === "/v1/messages/count_tokens") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ input_tokens: 100 }));
        return;
      }
      if (req.method !== "POST" || url.pathname !== "/v1/messages") {
        res.writeHead(404, { "content-type": "application/json" });
        res.end(JSON.stringify({ type: "error", error: { type: "not_found_error", message: "Not found" } }));
        return;
      }
      const turn = lastUserTurn(body);
      entry.prompt = turn.text.slice(-200);
      entry.answered = turn.answered;
      const reply = script(turn, body) || { text: "OK." };
      entry.reply = reply;
      // A reply with `after` (a promise) is held until the test lets it go.
      if (reply.after) reply.after.then(() => answer(res, body, reply));
      else answer(res, body, reply);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: "http://127.0.0.1:" + port,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve()); }),
  };
}

module.exports = { startMock, lastUserTurn };
