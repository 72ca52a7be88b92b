// The browser view of the live printer: the received receipts newest first (picture and text),
// kept up to date by the live stream (/api/live), and the simulated state with its switches.
#include "web_server.h"

namespace vp {

// The script draws what the live stream sends. A reset message replaces the whole list, page adds
// one receipt at the top, clear empties the list and state sets the buttons. addPage skips a
// number already shown, because the server may send a page twice. Receipt text goes in through
// textContent, so markup in it is displayed, not interpreted. The data-key and data-value
// attributes must match what POST /api/state accepts; "online" is turned into a boolean because
// the server refuses a string there. The clear button changes nothing itself: the list empties
// when the stream reports the clearing.
const char *const kWebPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>QZ virtual printer</title>
<style>
body { font-family: system-ui, sans-serif; margin: 0; background: #e8e8e4; color: #222; }
header { position: sticky; top: 0; z-index: 1; background: #2d3436; color: #fff; padding: .6em 1em;
         display: flex; flex-wrap: wrap; gap: .8em 1.4em; align-items: center; }
header h1 { font-size: 1.1em; margin: 0; }
.switch { display: flex; gap: .25em; align-items: center; }
.switch > span { opacity: .8; margin-right: .2em; }
button { font: inherit; font-size: .9em; padding: .2em .7em; border: 1px solid #999; border-radius: 4px;
         background: #fff; color: #222; cursor: pointer; }
button[aria-pressed="true"] { background: #ffd32a; border-color: #a67c00; font-weight: 600; }
#status { font-size: .85em; }
#status.stopped { color: #ff7675; font-weight: 600; }
#link { margin-left: auto; font-size: .85em; opacity: .85; }
main { padding: 1em; display: flex; flex-direction: column; align-items: center; gap: 1.2em; }
.receipt { background: #fff; box-shadow: 0 1px 4px rgba(0,0,0,.3); padding: .8em; display: flex;
           flex-wrap: wrap; gap: 1.2em; align-items: flex-start; max-width: calc(100% - 2em); }
.receipt img { display: block; max-width: min(576px, 90vw); height: auto; image-rendering: pixelated;
               outline: 1px solid #ddd; }
.receipt h2 { font-size: .9em; margin: 0 0 .5em; font-weight: 600; }
.receipt h2 a { font-weight: normal; margin-left: .5em; }
.receipt pre { margin: 0; font-size: 12px; line-height: 1.35; max-width: 48em; overflow-x: auto; }
#none { opacity: .6; }
</style>
</head>
<body>
<header>
  <h1>QZ virtual printer</h1>
  <div class="switch"><span>Paper</span>
    <button data-key="paper" data-value="ok">OK</button>
    <button data-key="paper" data-value="near-end">Near end</button>
    <button data-key="paper" data-value="end">Out</button></div>
  <div class="switch"><span>Cover</span>
    <button data-key="cover" data-value="closed">Closed</button>
    <button data-key="cover" data-value="open">Open</button></div>
  <div class="switch"><span>Drawer</span>
    <button data-key="drawer" data-value="closed">Closed</button>
    <button data-key="drawer" data-value="open">Open</button></div>
  <div class="switch"><span>Printer</span>
    <button data-key="online" data-value="true">On line</button>
    <button data-key="online" data-value="false">Off line</button></div>
  <span id="status"></span>
  <button id="clear">Clear receipts</button>
  <span id="link">connecting&hellip;</span>
</header>
<main id="pages"><p id="none">No receipts yet.</p></main>
<script>
"use strict";
const list = document.getElementById("pages");
const none = document.getElementById("none");
const switches = Array.from(document.querySelectorAll("button[data-key]"));

function receipt(p) {
  const article = document.createElement("article");
  article.className = "receipt";
  article.id = "page-" + p.number;
  const img = document.createElement("img");
  img.src = p.png;
  img.width = p.width;
  img.alt = "page " + p.number;
  const side = document.createElement("div");
  const h = document.createElement("h2");
  h.textContent = "Page " + p.number + " \u00b7 " + new Date(p.time).toLocaleTimeString() + " \u00b7 " + p.cut;
  for (const [label, url] of [["png", p.png], ["txt", p.txt]]) {
    const a = document.createElement("a");
    a.href = url;
    a.textContent = label;
    h.append(a);
  }
  const pre = document.createElement("pre");
  pre.className = "text";
  pre.textContent = p.text;
  side.append(h, pre);
  article.append(img, side);
  return article;
}

function showNone() { none.hidden = list.querySelector(".receipt") !== null; }

function showPages(pages) {
  list.replaceChildren(none, ...pages.map(receipt));
  showNone();
}

function addPage(p) {
  if (document.getElementById("page-" + p.number)) return;
  none.after(receipt(p));
  showNone();
}

function showState(s) {
  for (const b of switches) b.setAttribute("aria-pressed", String(String(s[b.dataset.key]) === b.dataset.value));
  const status = document.getElementById("status");
  status.textContent = s.stopped ? "stopped" : "ready";
  status.className = s.stopped ? "stopped" : "";
}

async function request(method, url, body) {
  const init = { method, headers: { "Content-Type": "application/json" } };
  if (body !== undefined) init.body = JSON.stringify(body);
  const r = await fetch(url, init);
  const answer = await r.json();
  if (!r.ok) throw new Error(answer.error || r.statusText);
  return answer;
}

for (const b of switches) {
  b.addEventListener("click", async () => {
    const value = b.dataset.key === "online" ? b.dataset.value === "true" : b.dataset.value;
    try { showState(await request("POST", "/api/state", { [b.dataset.key]: value })); }
    catch (e) { document.getElementById("status").textContent = e.message; }
  });
}
document.getElementById("clear").addEventListener("click", () => request("DELETE", "/api/pages"));

const link = document.getElementById("link");
const live = new EventSource("/api/live");
// Each stream ends after a while and the browser opens the next one by itself, going on from the
// last message it had.
live.addEventListener("open", () => { link.textContent = "live"; });
live.addEventListener("error", () => { if (live.readyState === EventSource.CLOSED) link.textContent = "disconnected"; });
live.addEventListener("reset", e => { const d = JSON.parse(e.data); showPages(d.pages); showState(d.state); });
live.addEventListener("page", e => addPage(JSON.parse(e.data)));
live.addEventListener("state", e => showState(JSON.parse(e.data)));
live.addEventListener("clear", () => showPages([]));
</script>
</body>
</html>
)html";

} // namespace vp
