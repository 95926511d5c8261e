// Browser search over the script index the engine writes for the
// JavaScript platform: vesk_index.js (dictwords arrays: "word page score
// flags ..."), vesk_pageinfo.js (pageinfo, pagedata and recommended arrays)
// and settings.js. Every array after the first of its kind is numbered
// (name0, name1, ...) and holds 65,535 pages; a pageinfo array after the
// first begins with a hole, and recommended links have page data but no
// page info.
var VeskSearch = (function () {
  "use strict";
  var PER_ARRAY = 65535;

  function global(name) {
    return typeof window[name] === "undefined" ? undefined : window[name];
  }

  // The arrays name, name0, name1, ... in order.
  function arrays(name) {
    var list = [];
    if (global(name) !== undefined) list.push(global(name));
    for (var i = 0; global(name + i) !== undefined; i++) list.push(global(name + i));
    return list;
  }

  // Page data of page n: [url, title, description, image], or null.
  function pageData(n) {
    var list = arrays("pagedata");
    var a = Math.floor(n / PER_ARRAY);
    if (a >= list.length) return null;
    var item = list[a][n - a * PER_ARRAY];
    return Array.isArray(item) ? item : null;
  }

  // Strings of the index hold numeric references for & ' < > |.
  function decode(text) {
    return String(text).replace(/&#(\d+);/g, function (m, code) {
      return String.fromCharCode(parseInt(code, 10));
    }).replace(/&amp;/g, "&");
  }

  function safeHref(url) {
    return /^\s*(javascript|data|vbscript):/i.test(url) ? "#" : url;
  }

  function words(query) {
    var out = [];
    var parts = String(query).toLowerCase().split(/[\s,.;:!?()\[\]{}"<>\/\\|]+/);
    for (var i = 0; i < parts.length; i++) if (parts[i].length > 0) out.push(parts[i]);
    return out;
  }

  // Hits of each dictionary word: word -> [page, score, ...].
  function lookup(word) {
    var list = arrays("dictwords");
    for (var a = 0; a < list.length; a++) {
      var arr = list[a];
      for (var i = 0; i < arr.length; i++) {
        var entry = arr[i];
        if (typeof entry !== "string") continue;
        var space = entry.indexOf(" ");
        var w = space < 0 ? entry : entry.substring(0, space);
        if (w !== word) continue;
        var nums = space < 0 ? [] : entry.substring(space + 1).split(" ");
        var hits = [];
        for (var k = 0; k + 2 < nums.length; k += 3)
          hits.push(parseInt(nums[k], 10), parseInt(nums[k + 1], 10));
        return hits;
      }
    }
    return null;
  }

  function recommendedPages(terms) {
    var list = global("recommended") || [];
    var pages = [];
    for (var i = 0; i < list.length; i++) {
      var item = String(list[i]);
      var space = item.lastIndexOf(" ");
      if (space < 0) continue;
      var keyword = item.substring(0, space).toLowerCase();
      if (terms.indexOf(keyword) >= 0) pages.push(parseInt(item.substring(space + 1), 10));
    }
    return pages;
  }

  // Pages holding every word (all words must match), ranked by summed score.
  function search(query) {
    var terms = words(query);
    var totals = null;
    for (var t = 0; t < terms.length; t++) {
      var hits = lookup(terms[t]);
      var scores = {};
      if (hits !== null)
        for (var h = 0; h + 1 < hits.length; h += 2) scores[hits[h]] = (scores[hits[h]] || 0) + hits[h + 1];
      if (totals === null) {
        totals = scores;
      } else {
        var both = {};
        for (var p in totals) if (scores[p] !== undefined) both[p] = totals[p] + scores[p];
        totals = both;
      }
    }
    var results = [];
    for (var page in totals || {}) results.push({ page: parseInt(page, 10), score: totals[page] });
    results.sort(function (a, b) { return b.score - a.score || a.page - b.page; });
    return { terms: terms, results: results, recommended: recommendedPages(terms) };
  }

  function block(doc, data, cls) {
    var div = doc.createElement("div");
    div.className = cls;
    var title = doc.createElement("div");
    title.className = "result_title";
    var link = doc.createElement("a");
    link.href = safeHref(decode(data[0]));
    link.textContent = decode(data[1]);
    title.appendChild(link);
    div.appendChild(title);
    if (data[2]) {
      var desc = doc.createElement("div");
      desc.className = "description";
      desc.textContent = decode(data[2]);
      div.appendChild(desc);
    }
    var url = doc.createElement("div");
    url.className = "url";
    url.textContent = decode(data[0]);
    div.appendChild(url);
    return div;
  }

  function run(doc) {
    var params = new URLSearchParams(doc.location.search);
    var query = params.get("vesk_query") || "";
    var box = doc.getElementById("vesk_query");
    if (box) box.value = query;
    var summary = doc.getElementById("vesk_summary");
    var out = doc.getElementById("vesk_results");
    if (!query || !out) return;
    var found = search(query);
    for (var r = 0; r < found.recommended.length; r++) {
      var rec = pageData(found.recommended[r]);
      if (rec) out.appendChild(block(doc, rec, "result_block recommended"));
    }
    // One page of results at a time: vesk_page (1 on) of vesk_per_page.
    var perPage = Math.max(1, parseInt(params.get("vesk_per_page"), 10) || 10);
    var pageNum = Math.max(1, parseInt(params.get("vesk_page"), 10) || 1);
    var total = 0;
    for (var i = 0; i < found.results.length; i++) {
      var data = pageData(found.results[i].page);
      if (!data) continue;
      if (total >= (pageNum - 1) * perPage && total < pageNum * perPage)
        out.appendChild(block(doc, data, "result_block"));
      total++;
    }
    if (summary)
      summary.textContent = total === 0 ? "No results found for \u201c" + query + "\u201d"
                                        : total + " result" + (total === 1 ? "" : "s") + " for \u201c" + query + "\u201d";
    var pages = Math.ceil(total / perPage);
    if (pages > 1) {
      var nav = doc.createElement("div");
      nav.className = "vesk_pages";
      for (var n = 1; n <= pages && n <= 50; n++) {
        var item = doc.createElement(n === pageNum ? "b" : "a");
        item.textContent = String(n);
        if (n !== pageNum) {
          var next = new URLSearchParams(params);
          next.set("vesk_page", String(n));
          item.href = "?" + next.toString();
        }
        nav.appendChild(item);
        nav.appendChild(doc.createTextNode(" "));
      }
      out.appendChild(nav);
    }
  }

  return { run: run, search: search, pageData: pageData };
})();
