"use strict";
// A stand-in for the Responses API on loopback, as Codex talks to it. Each
// reply is chosen by the newest user message of the request: a marker word
// picks a script (text, a function call or an HTTP error); the output of a
// function call gets a closing text. Replies stream as server-sent events.

const http = require("node:http");

let counter = 0;
const nextId = (prefix) => prefix + "_e2e" + String(++counter).padStart(6, "0");

function textOf(content) {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content.filter((c) => c && typeof c.text === "string").map((c) => c.text).join("\n");
}

// The newest user turn of a request: its text, and the outputs of the
// function calls that follow it (name, output text).
function lastUserTurn(body) {
  const input = Array.isArray(body.input) ? body.input : [];
  const names = new Map();
  for (const item of input) if (item && item.type === "function_call") names.set(item.call_id, item.name);
  let text = "";
  let at = -1;
  for (let i = input.length - 1; i >= 0; i--) {
    const item = input[i];
    if (item && item.type === "message" && item.role === "user") {
      text = textOf(item.content);
      at = i;
      break;
    }
  }
  const answered = [];
  for (let i = at + 1; i < input.length; i++) {
    const item = input[i];
    if (item && item.type === "function_call_output") {
      const out = typeof item.output === "string" ? item.output : JSON.stringify(item.output);
      answered.push({ name: names.get(item.call_id) || "", output: String(out).slice(0, 4000) });
    }
  }
  return { text, answered };
}

function usage(total) {
  return { input_tokens: total - 20, input_tokens_details: { cached_tokens: 0 }, output_tokens: 20,
    output_tokens_details: { reasoning_tokens: 0 }, total_tokens: total };
}

// The events of one streamed response holding `items`.
function events(items, tokens) {
  const id = nextId("resp");
  const out = [{ type: "response.created", response: { id, status: "in_progress", output: [] } }];
  items.forEach((item, index) => {
    if (item.type === "message") {
      const text = item.content[0].text;
      out.push({ type: "response.output_item.added", output_index: index,
        item: { type: "message", id: item.id, role: "assistant", status: "in_progress", content: [] } });
      out.push({ type: "response.content_part.added", item_id: item.id, output_index: index, content_index: 0,
        part: { type: "output_text", text: "", annotations: [] } });
      out.push({ type: "response.output_text.delta", item_id: item.id, output_index: index, content_index: 0, delta: text });
      out.push({ type: "response.output_text.done", item_id: item.id, output_index: index, content_index: 0, text });
      out.push({ type: "response.content_part.done", item_id: item.id, output_index: index, content_index: 0,
        part: { type: "output_text", text, annotations: [] } });
    } else {
      out.push({ type: "response.output_item.added", output_index: index, item: Object.assign({}, item, { arguments: "" }) });
      out.push({ type: "response.function_call_arguments.delta", item_id: item.id, output_index: index, delta: item.arguments });
      out.push({ type: "response.function_call_arguments.done", item_id: item.id, output_index: index, arguments: item.arguments });
    }
    out.push({ type: "response.output_item.done", output_index: index, item });
  });
  out.push({ type: "response.completed", response: { id, status: "completed", output: items, usage: usage(tokens) } });
  return out;
}

function itemsFor(reply) {
  if (reply.call) {
    return [{ type: "function_call", id: nextId("fc"), call_id: nextId("call"), name: reply.call.name,
      arguments: JSON.stringify(reply.call.arguments || {}), status: "completed" }];
  }
  return [{ type: "message", id: nextId("msg"), role: "assistant", status: "completed",
    content: [{ type: "output_text", text: reply.text, annotations: [] }] }];
}

function answer(res, reply) {
  if (reply.status) {
    res.writeHead(reply.status, Object.assign({ "content-type": "application/json" }, reply.headers || {}));
    res.end(JSON.stringify({ error: { message: reply.message, type: reply.errorType, code: reply.code || null,
      param: null } }));
    return;
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache", connection: "keep-alive" });
  const list = events(itemsFor(reply), reply.tokens || 1200);
  // A reply that streams slowly sends its first half, then waits for `hold`.
  const cut = reply.hold ? Math.max(1, Math.floor(list.length / 2)) : list.length;
  const send = (from, to) => {
    for (const e of list.slice(from, to)) res.write("event: " + e.type + "\ndata: " + JSON.stringify(e) + "\n\n");
  };
  send(0, cut);
  if (!reply.hold) {
    res.end();
    return;
  }
  reply.hold.then(() => {
    if (res.writableEnded || res.destroyed) return;
    send(cut, list.length);
    res.end();
  });
}

// Starts the stand-in. `script(turn, body)` returns one of
//   { text, tokens }                   a plain answer (tokens: the usage reported)
//   { call: { name, arguments } }      a function call
//   { status, errorType, message }     an HTTP error
// (any with `after`, a promise the reply waits for; a text with `hold`, a
// promise the second half of its stream waits for). Resolves to
// { url, requests, close }; `requests` lists every request with its reply.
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
      const entry = { method: req.method, path: url.pathname, model: body.model, at: Date.now() };
      requests.push(entry);
      if (req.method !== "POST" || !url.pathname.endsWith("/responses")) {
        res.writeHead(404, { "content-type": "application/json" });
        res.end(JSON.stringify({ error: { message: "Not found", type: "invalid_request_error" } }));
        return;
      }
      const turn = lastUserTurn(body);
      entry.prompt = turn.text.slice(-200);
      entry.answered = turn.answered;
      entry.tools = (Array.isArray(body.tools) ? body.tools : []).map((t) => t.name || t.type);
      const reply = script(turn, body) || { text: "OK." };
      entry.reply = Object.assign({}, reply, { after: undefined, hold: undefined });
      if (reply.after) reply.after.then(() => answer(res, reply));
      else answer(res, reply);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: "http://127.0.0.1:" + port + "/v1",
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(() => resolve()); }),
  };
}

module.exports = { startMock, lastUserTurn };
