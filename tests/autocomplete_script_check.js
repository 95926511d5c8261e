// Drives resources/extras/vesk_autocomplete.js over a small stand-in for the
// browser: a search box, timers run by hand, requests answered by hand, and
// answer items built the way a browser parses the search program's items
// (the onclick attribute is HTML-decoded, then run as script).
// Usage: node autocomplete_script_check.js SCRIPT < {"answer": ..., "expected": [...]}
'use strict';
const fs = require('fs');
const vm = require('vm');
const assert = require('assert');

const input = JSON.parse(fs.readFileSync(0, 'utf8'));
const decode = (s) => s.replace(/&#(\d+);|&quot;|&amp;|&lt;|&gt;/g, (m, n) =>
  n ? String.fromCharCode(Number(n)) : { '&quot;': '"', '&amp;': '&', '&lt;': '<', '&gt;': '>' }[m]);

const timers = [];
const requests = [];
let submitted = 0;
let alerted = false;
const listeners = {};
const box = {
  value: '',
  attributes: {},
  form: { requestSubmit() { submitted += 1; } },
  setAttribute(k, v) { this.attributes[k] = v; },
  addEventListener(type, fn) { listeners[type] = fn; },
  getBoundingClientRect() { return { left: 10, right: 210, top: 5, bottom: 25 }; },
};
const ITEM = /<div class="vesk_ac_item" onclick="([^"]*)"><a class="vesk_ac_item" href="#" target="_self">([^<]*)<\/a><\/div>\n/g;
function makeElement() {
  const el = { style: {}, className: '', childNodes: [] };
  Object.defineProperty(el, 'innerHTML', {
    set(html) {
      el.childNodes = [];
      let consumed = 0;
      for (const m of html.matchAll(ITEM)) {
        consumed += m[0].length;
        const code = decode(m[1]);
        el.childNodes.push({ nodeType: 1, className: 'vesk_ac_item', textContent: decode(m[2]),
          onclick() { vm.runInContext(code, context); } });
      }
      assert.strictEqual(consumed, html.length, 'the answer holds only items');
    },
  });
  el.removeChild = (child) => { el.childNodes = el.childNodes.filter((c) => c !== child); };
  return el;
}
const body = makeElement();
body.appendChild = (child) => body.childNodes.push(child);

class FakeRequest {
  open(method, url) { this.method = method; this.url = url; }
  send() { requests.push(this); }
  answer(text) { this.readyState = 4; this.status = 200; this.responseText = text; this.onreadystatechange(); }
}
const context = vm.createContext({
  document: { getElementById: (id) => (id === 'vesk_searchbox' ? box : null), createElement: makeElement, body,
              documentElement: {} },
  window: { XMLHttpRequest: FakeRequest, addEventListener() {}, pageXOffset: 0, pageYOffset: 100 },
  XMLHttpRequest: FakeRequest,
  setTimeout: (fn) => { timers.push(fn); return timers.length; },
  clearTimeout: () => { timers.length = 0; },
  encodeURIComponent,
  alert: () => { alerted = true; },
});
vm.runInContext('var VeskAutoComplete_URL = "/cgi-bin/search.cgi?vesk_ac=1";', context);
vm.runInContext(fs.readFileSync(process.argv[2], 'utf8'), context);
const run = (code) => vm.runInContext(code, context);
const type = (text) => { box.value = text; listeners.input(); while (timers.length) timers.shift()(); };
const key = (code) => listeners.keydown({ keyCode: code, preventDefault() {} });

run("VeskAutoComplete_OnLoad('vesk_searchbox')");
assert.strictEqual(box.attributes.autocomplete, 'off');
const list = body.childNodes[0];
assert.strictEqual(list.className, 'vesk_ac_list');

// An older answer that arrives late is dropped.
type('a');
type(input.typed);
assert.strictEqual(requests.length, 2);
assert.strictEqual(requests[1].url, '/cgi-bin/search.cgi?vesk_ac=1&vesk_query=' + encodeURIComponent(input.typed));
requests[1].answer(input.answer);
requests[0].answer('');
assert.strictEqual(list.style.display, 'block');
assert.strictEqual(list.style.top, '125px');
assert.deepStrictEqual(list.childNodes.map((c) => c.textContent), input.expected);

// Arrow down twice and Enter: the second suggestion, exactly as stored, is searched for.
key(40);
key(40);
assert.strictEqual(list.childNodes[1].className, 'vesk_ac_item vesk_ac_selected');
key(13);
assert.strictEqual(box.value, input.expected[1]);
assert.strictEqual(submitted, 1);
assert.strictEqual(list.style.display, 'none');

// Every item hands its own text back, markup and quotes included, and runs nothing else.
type(input.typed + ' ');
requests[2].answer(input.answer);
for (let i = 0; i < input.expected.length; ++i) {
  list.childNodes[i].onclick();
  assert.strictEqual(box.value, input.expected[i]);
}
assert.strictEqual(alerted, false);

// Escape hides the list; an empty box asks nothing.
type('x');
requests[3].answer(input.answer);
key(27);
assert.strictEqual(list.style.display, 'none');
type('  ');
assert.strictEqual(requests.length, 4);
console.log('ok');
