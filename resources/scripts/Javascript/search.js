// Browser search over the script index the engine writes for the
// JavaScript platform: vesk_index.js (dictwords arrays: "word page score
// flags ...", skipwords, the accent tables and the language file's texts),
// vesk_pageinfo.js (pageinfo, pagedata and recommended arrays) and
// settings.js. Every array after the first of its kind is numbered (name0,
// name1, ...) and holds 65,535 pages; a pageinfo array after the first
// begins with a hole, and recommended links have page data but no page info.
//
// A query is read, split, matched, counted and ranked as the CGI search
// program does over the same index with the same settings, so both give the
// same pages in the same order. The engine switches exact phrases and
// stemming off for this platform (its index keeps no page text), so quotes
// are blanked as the CGI search blanks them without phrases.
var VeskSearch = (function () {
  "use strict";
  var PER_ARRAY = 65535;
  var QUERY_MAX_CHARS = 2085;
  var SCORE_SATURATION = 10001;
  var BUCKETS = 10000;
  var root = typeof window !== "undefined" ? window : globalThis;

  function global(name) {
    return typeof root[name] === "undefined" ? undefined : root[name];
  }

  function setting(name, fallback) {
    var v = global(name);
    return v === undefined ? fallback : v;
  }

  // A text of the language file, or the fallback when the index has none.
  function text(name, fallback) {
    var v = global(name);
    return typeof v === "string" ? v : fallback;
  }

  // The arrays name, name0, name1, ... in order.
  function arrays(name) {
    var list = [];
    if (global(name) !== undefined) list.push(global(name));
    for (var i = 0; global(name + i) !== undefined; i++) list.push(global(name + i));
    return list;
  }

  function element(name, n) {
    var list = arrays(name);
    var a = Math.floor(n / PER_ARRAY);
    if (a >= list.length) return null;
    // Arrays after the first begin with a hole.
    var item = list[a][n - a * PER_ARRAY + (a > 0 && name === "pageinfo" ? 1 : 0)];
    return Array.isArray(item) ? item : null;
  }

  // Page data of page n: [url, title, description, image], or null.
  function pageData(n) {
    return element("pagedata", n);
  }

  // The page's date, -1 when it has none.
  function pageDate(n) {
    var info = element("pageinfo", n);
    return info && typeof info[0] === "number" ? info[0] : -1;
  }

  function pageBoost(n) {
    var info = element("pageinfo", n);
    return info && typeof info[2] === "number" ? info[2] : 0;
  }

  // Strings of the index hold numeric references for & ' < > |.
  function decode(value) {
    return String(value).replace(/&#(\d+);/g, function (m, code) {
      return String.fromCharCode(parseInt(code, 10));
    }).replace(/&amp;/g, "&");
  }

  function safeHref(url) {
    return /^\s*(javascript|data|vbscript):/i.test(url) ? "#" : url;
  }

  // The length of a text in UTF-8 bytes, which the word-length rule counts.
  function byteLength(s) {
    var n = 0;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) { n += 4; i++; }
      else n += 3;
    }
    return n;
  }

  function replaceAll(s, find, by) {
    return find === "" ? s : s.split(find).join(by);
  }

  // ---- Reading the query -------------------------------------------------

  // The folds the engine applies to page text before splitting words.
  function foldLikePageText(q) {
    q = q.replace(/[\u2018\u2019]/g, "'").replace(/[\u201c-\u201e]/g, "\"")
         .replace(/\u00a0/g, " ").replace(/\u00ad/g, "");
    if (setting("StripDiacritics", 0) === 1) q = q.replace(/[\u064b-\u0652]/g, "");
    return q;
  }

  function mapAccents(q) {
    var accents = global("AccentChars") || [], normals = global("NormalChars") || [];
    var n = Math.min(accents.length, normals.length);
    for (var i = 0; i < n; i++) {
      if (accents[i] === "" || accents[i] === normals[i]) continue;
      q = replaceAll(q, accents[i], normals[i]);
    }
    return q;
  }

  // A run of join characters that ends a word ("writer...") is not part of
  // the word, as the engine reads page text; between word characters they join.
  function dropJoinRunsAtWordEnds(q, joined) {
    var out = "";
    for (var i = 0; i < q.length;) {
      var last = out.charAt(out.length - 1);
      if (!joined(q.charAt(i)) || out === "" || last === " " || last === "\"") {
        out += q.charAt(i++);
        continue;
      }
      var end = i;
      while (end < q.length && joined(q.charAt(end))) ++end;
      if (end < q.length && q.charAt(end) !== " " && q.charAt(end) !== "\"") out += q.substring(i, end);
      i = end;
    }
    return out;
  }

  // The query with every character that is no part of a word blanked, by the
  // join characters of the index.
  function normalise(query) {
    var join = String(setting("WordJoinChars", "._-'"));
    var joined = function (c) { return join.indexOf(c) >= 0; };
    var q = String(query);
    if (setting("UseUTF8", 0) === 1) q = foldLikePageText(q);
    if (setting("MapAccents", 0) === 1) q = mapAccents(q);
    if (setting("ToLowerSearchWords", 1) === 1)
      q = setting("UseUTF8", 0) === 1 ? q.toLowerCase() : q.replace(/[A-Z]+/g, function (s) { return s.toLowerCase(); });
    var a = q.split("");
    var blankAll = function (chars, unlessJoined) {
      for (var i = 0; i < a.length; i++)
        if (chars.indexOf(a[i]) >= 0 && !(unlessJoined && joined(a[i]))) a[i] = " ";
    };
    var wordStart = function (i) { return i === 0 || a[i - 1] === " "; };
    var wordEnd = function (i) { return i + 1 === a.length || a[i + 1] === " "; };
    var i;
    if (setting("AllowExactPhrase", 0) === 0) blankAll("\"", false);
    blankAll(".", true);
    if (!joined("-"))
      for (i = 0; i < a.length; i++) if (a[i] === "-" && !wordStart(i)) a[i] = " ";
    if (!joined("#"))
      for (i = a.length; i-- > 0;) if (a[i] === "#" && !wordEnd(i)) a[i] = " ";
    if (!joined("+")) {
      // 'x++' keeps its pluses; 'a+b' splits.
      for (i = a.length; i-- > 0;) {
        if (a[i] !== "+") continue;
        if (wordEnd(i)) {
          if (i > 0 && a[i - 1] !== "+") a[i] = " ";
        } else if (a[i + 1] !== "+") {
          a[i] = " ";
        }
      }
    }
    blankAll("_'$,", true);
    if (!joined(":")) {
      // A site or URL term keeps its colon.
      q = a.join("").split("site:").join("\u0001").split("url:").join("\u0002");
      a = q.split("");
      blankAll(":", false);
      q = a.join("").split("\u0001").join("site:").split("\u0002").join("url:");
      a = q.split("");
    }
    blankAll("&/\\@", true);
    blankAll("()^[]", false);
    var cp = setting("UseUTF8", 0) === 1 ? 65001 : setting("Codepage", 1252);
    if (cp !== 950 && cp !== 20936 && cp !== 932) blankAll("|\u00a3", false);
    blankAll("{}%!", false);
    q = a.join("");
    var pairs = ["_ ", "' ", "$ ", ". ", ", ", ": ", "& ", "/ ", "\\ "];
    for (var p = 0; p < pairs.length; p++)
      for (var at = q.indexOf(pairs[p]); at >= 0; at = q.indexOf(pairs[p], at))
        q = q.substring(0, at) + " " + q.substring(at + 2);
    if (q.length > 0 && "_'$.,:&/\\".indexOf(q.charAt(q.length - 1)) >= 0) q = q.substring(0, q.length - 1);
    q = dropJoinRunsAtWordEnds(q, joined);
    q = q.replace(/^[ \t\r\n]+|[ \t\r\n]+$/g, "");
    return q.length > QUERY_MAX_CHARS ? q.substring(0, QUERY_MAX_CHARS) : q;
  }

  // Words at spaces outside double quotes (quotes are left only where
  // phrases are on). Excluded words go last.
  function splitWords(q) {
    var words = [], current = "", inPhrase = false;
    for (var i = 0; i < q.length; i++) {
      var c = q.charAt(i);
      if (c === "\"") {
        if (!inPhrase) {
          inPhrase = true;
          if (i === 0 || q.charAt(i - 1) !== "-") current = "";
        } else {
          inPhrase = false;
        }
      } else if (inPhrase || c !== " ") {
        current += c;
      } else if (current !== "") {
        words.push(current);
        current = "";
      }
    }
    if (q !== "") words.push(current);
    if (q.indexOf("-") >= 0) {
      var kept = [], excluded = [];
      for (var k = 0; k < words.length; k++) (words[k].charAt(0) === "-" ? excluded : kept).push(words[k]);
      words = kept.concat(excluded);
    }
    return words;
  }

  // '*' stands for any run of characters, '?' for one.
  function wildcardMatch(textValue, pattern, caseSensitive) {
    var t = Array.from(textValue), p = Array.from(pattern);
    var fold = function (c) { return caseSensitive || c === undefined ? c : c.replace(/[A-Z]/, function (x) { return x.toLowerCase(); }); };
    var ti = 0, pi = 0, star = -1, retry = -1;
    for (;;) {
      var c = p[pi];
      if (ti >= t.length) {
        if (c === undefined) return true;
        if (c === "*") { pi++; continue; }
        if (retry >= 0 && retry < t.length) { ti = retry++; pi = star; continue; }
        return false;
      }
      if (c !== undefined && (fold(t[ti]) === fold(c) || c === "?")) { ti++; pi++; continue; }
      if (c === "*") {
        star = ++pi;
        retry = ti;
        if (pi >= p.length) return true;
        continue;
      }
      if (star < 0) return false;
      if (pi !== star) {
        pi = star;
        if (p[pi] !== undefined && fold(t[ti]) === fold(p[pi])) pi++;
      }
      ti++;
    }
  }

  // ---- The dictionary ----------------------------------------------------

  var dictionary = null;

  // Every entry as {word, hits: [page, score, flags, ...]}, in the order of
  // the index, with a map from word to entry.
  function loadDictionary() {
    if (dictionary !== null) return dictionary;
    var entries = [], byWord = {};
    var list = arrays("dictwords");
    for (var a = 0; a < list.length; a++) {
      for (var i = 0; i < list[a].length; i++) {
        var entry = list[a][i];
        if (typeof entry !== "string") continue;
        var parts = entry.split(" ");
        var hits = [];
        for (var k = 1; k + 2 < parts.length; k += 3)
          hits.push(parseInt(parts[k], 10), parseInt(parts[k + 1], 10), parseInt(parts[k + 2], 10));
        var e = { word: decode(parts[0]), hits: hits };
        entries.push(e);
        if (!Object.prototype.hasOwnProperty.call(byWord, e.word)) byWord[e.word] = e;
      }
    }
    dictionary = { entries: entries, byWord: byWord };
    return dictionary;
  }

  // A configured skip word is in the dictionary without hits.
  function isSkipWord(word) {
    var list = global("skipwords") || [];
    for (var i = 0; i < list.length; i++) {
      var skip = String(list[i]);
      if (skip.charAt(0) === "*") {
        if (skip.length > 1 && word.toLowerCase().indexOf(skip.substring(1).toLowerCase()) >= 0) return true;
        continue;
      }
      var parts = normalise(skip).split(" ");
      for (var k = 0; k < parts.length; k++) if (parts[k] !== "" && parts[k] === word) return true;
    }
    return false;
  }

  // ---- Ranking -----------------------------------------------------------

  var f32 = Math.fround;

  function finalScore(key, flags, hits, weightProximity) {
    var proximity = weightProximity !== 0 ? f32(f32(f32(weightProximity) / 10) + f32(1.7)) : f32(1.7);
    var base = f32(f32(f32(flags / 255) * proximity) + f32(1.3));
    var factor = base;
    if (hits > 10) factor = f32(f32(hits - 10) + f32(Math.pow(base, 10)));
    else if (hits >= 2) factor = f32(Math.pow(base, hits - 1));
    return Math.floor(f32(f32(f32(key) * factor) + 0.5));
  }

  // Buckets of sort keys (relevance, or dates with a slot of their own for
  // undated pages): at most `limit` pages are kept, the best buckets whole
  // and the boundary bucket's pages in page order.
  function Histogram(lower, upper, dateKeys) {
    this.counts = new Array(BUCKETS + 1).fill(0);
    this.dateKeys = dateKeys;
    this.oldestFirst = false;
    this.lower = lower;
    var range = upper - lower;
    this.width = 1;
    if (range > BUCKETS - 1) this.width = Math.max(1, Math.ceil(f32(f32(range) / BUCKETS)));
  }
  Histogram.prototype.slot = function (key) {
    if (this.dateKeys && key === -1) return 0;
    var b = Math.ceil(f32(f32(key - this.lower) / f32(this.width)));
    if (!(b < BUCKETS - 1)) b = BUCKETS - 1;
    return (b > 0 ? b : 0) + 1;
  };
  Histogram.prototype.add = function (key) { this.counts[this.slot(key)]++; };
  // Oldest first walks the undated slot, then buckets upwards; every other
  // order walks buckets downwards, then the undated slot.
  Histogram.prototype.rank = function (slot) {
    return this.oldestFirst ? slot : (slot === 0 ? BUCKETS : BUCKETS - slot);
  };
  Histogram.prototype.walk = function (limit, oldestFirst) {
    this.oldestFirst = oldestFirst;
    var total = 0, slots = BUCKETS + 1, last = 0;
    for (var rank = 0; rank < slots && total < limit; ++rank) {
      var slot = oldestFirst ? rank : (rank === slots - 1 ? 0 : slots - 1 - rank);
      total += this.counts[slot];
      last = slot;
    }
    if (limit === 0 || total === 0) { this.boundary = -1; return 0; }
    this.boundary = last;
    var kept = total < limit ? total : limit;
    this.places = kept - (total - this.counts[last]);
    return kept;
  };
  Histogram.prototype.keep = function (key) {
    if (this.boundary < 0) return false;
    var slot = this.slot(key);
    if (slot === this.boundary) {
      if (this.places === 0) return false;
      this.places--;
      return true;
    }
    return this.rank(slot) < this.rank(this.boundary);
  };

  // The search program's sort, so that pages of equal score come in the
  // same order: insertion sort for short runs, else a three-way quicksort
  // around a median of three.
  function sortResults(a, cmp) {
    var count = a.length;
    if (count < 2) return;
    var swap = function (i, j) { var t = a[i]; a[i] = a[j]; a[j] = t; };
    var c = function (i, j) { return cmp(a[i], a[j]); };
    var stack = [], lo = 0, hi = count - 1;
    for (;;) {
      if (hi - lo < 6) {
        for (var i = lo + 1; i <= hi; ++i) {
          var j = i;
          while (j > lo && cmp(a[i], a[j - 1]) < 0) --j;
          if (j !== i) a.splice(j, 0, a.splice(i, 1)[0]);
        }
      } else {
        var mid = lo + Math.floor((hi - lo) / 2);
        if (c(mid, mid - 1) < 0) swap(mid, mid - 1);
        if (c(mid + 1, mid) < 0) {
          swap(mid + 1, mid);
          if (c(mid, mid - 1) < 0) swap(mid, mid - 1);
        }
        var bs = mid, be = mid;
        if (c(mid - 1, mid) === 0) bs = mid - 1;
        if (c(mid + 1, mid) === 0) be = mid + 1;
        var l = bs - 1, r = be + 1;
        for (;;) {
          var leftStop = false, rightStop = false, d;
          while (l >= lo) {
            d = c(l, bs);
            if (d < 0) { --l; }
            else if (d === 0) { swap(l, bs - 1); --bs; --l; }
            else { leftStop = true; break; }
          }
          while (r <= hi) {
            d = c(r, bs);
            if (d > 0) { ++r; }
            else if (d === 0) { swap(r, be + 1); ++be; ++r; }
            else { rightStop = true; break; }
          }
          if (leftStop && rightStop) {
            swap(l, r); --l; ++r;
          } else if (leftStop) {
            swap(l, bs - 1); swap(bs - 1, be); --bs; --be; --l;
          } else if (rightStop) {
            swap(r, be + 1); swap(be + 1, bs); ++bs; ++be; ++r;
          } else {
            break;
          }
        }
        var hasLeft = bs > lo, hasRight = be < hi;
        if (hasLeft && hasRight) {
          var left = [lo, bs - 1], right = [be + 1, hi];
          var leftLarger = (left[1] - left[0]) > (right[1] - right[0]);
          if (stack.length < 64) {
            stack.push(leftLarger ? left : right);
            lo = leftLarger ? right[0] : left[0];
            hi = leftLarger ? right[1] : left[1];
            continue;
          }
        } else if (hasLeft) {
          hi = bs - 1;
          continue;
        } else if (hasRight) {
          lo = be + 1;
          continue;
        }
      }
      if (stack.length === 0) return;
      var next = stack.pop();
      lo = next[0];
      hi = next[1];
    }
  }

  // ---- The search --------------------------------------------------------

  // options.allAny: 1 for pages holding every word, 0 for any word;
  // undefined takes DefaultToAnd. options.sort: 0 by relevance, 1 newest
  // first, 2 oldest first; undefined takes DefaultSort.
  function search(query, options) {
    options = options || {};
    var sort = options.sort === undefined || options.sort === null || isNaN(options.sort)
      ? setting("DefaultSort", 0) : options.sort;
    // Only 0, 1 and 2 order results; any other value asks for relevance.
    if (!(sort >= 0 && sort <= 2)) sort = 0;
    var allAny = options.allAny === undefined || options.allAny === null || isNaN(options.allAny)
      ? (setting("DefaultToAnd", 0) === 1 ? 1 : 0) : (options.allAny === 1 ? 1 : 0);
    var minWordLen = setting("MinWordLen", 2);
    var maxMatches = setting("MaxMatches", 1000);
    var substring = setting("SearchAsSubstring", 0) === 1;
    var caseSensitive = setting("ToLowerSearchWords", 1) === 0;
    var utf8 = setting("UseUTF8", 0) === 1;
    var q = normalise(String(query).substring(0, QUERY_MAX_CHARS));
    var words = splitWords(q);
    var n = words.length;
    var state = { skipped: [], numSkipped: 0, excluded: 0, siteText: "",
                  metaOnly: false, stopped: false, totalMatches: 0, maxScore: 0, maxHits: 0,
                  lower: 0, upper: 0, boundsSet: false };
    var matches = {};
    var wildcard = [];
    for (var w = 0; w < n; w++) {
      wildcard[w] = /[*?]/.test(words[w]);
      if (substring && words[w] !== "") {
        wildcard[w] = true;
        if (words[w].charAt(0) !== "*") words[w] = "*" + words[w];
        if (words[w].charAt(words[w].length - 1) !== "*") words[w] += "*";
      }
    }
    var skip = function (i) {
      if (words[i] !== "") {
        state.skipped.push(words[i]);
        words[i] = "";
      }
      state.numSkipped++;
    };
    var fold = function (page, s, flags, index, excluded) {
      var m = matches[page];
      if (m === undefined) m = matches[page] = { score: 0, flags: 0, hits: 0, matched: 0 };
      if (excluded) {
        m.score = 0;
      } else if (m.score === 0) {
        m.score = s;
        m.flags = flags;
      } else {
        m.score += m.score < SCORE_SATURATION ? s : 1;
        m.flags &= flags;
      }
      m.hits++;
      if (sort < 1) {
        state.maxScore = Math.max(state.maxScore, m.score);
        state.maxHits = Math.max(state.maxHits, m.hits);
      } else {
        // The date bounds spread the dated pages only.
        var date = pageDate(page);
        if (date !== -1) {
          if (!state.boundsSet) {
            state.lower = state.upper = date;
            state.boundsSet = true;
          } else {
            state.lower = Math.min(state.lower, date);
            state.upper = Math.max(state.upper, date);
          }
        }
      }
      if (m.matched === index || m.matched === index - state.numSkipped - state.excluded) m.matched++;
    };
    var dict = loadDictionary();
    var perWordLimit = n === 0 ? maxMatches : Math.ceil(maxMatches / n);
    for (var i = 0; i < n && !state.metaOnly; i++) {
      var word = words[i];
      if (word === "") continue;
      if ((utf8 ? byteLength(word) : word.length) < minWordLen) { skip(i); continue; }
      var excluded = false;
      if (word.charAt(0) === "-") {
        word = words[i] = word.substring(1);
        excluded = true;
        state.excluded++;
      }
      if (/^(site|url):/.test(word)) {
        state.siteText = word.substring(word.indexOf(":") + 1);
        state.excluded++;
        if (n === 1) state.metaOnly = true;
        continue;
      }
      if (word === "") continue;
      lookupWord(i, word, excluded);
    }

    function lookupWord(index, word, excluded) {
      var candidates;
      if (wildcard[index]) {
        candidates = dict.entries.filter(function (e) { return wildcardMatch(e.word, word, caseSensitive); });
      } else {
        var exact = dict.byWord[word];
        if (exact === undefined) {
          if (isSkipWord(word) && !substring) skip(index);
          return;
        }
        candidates = [exact];
      }
      var wordMatches = 0;
      for (var c = 0; c < candidates.length && (!state.stopped || excluded); c++) {
        ++wordMatches;
        ++state.totalMatches;
        if (!excluded) {
          if (state.totalMatches > maxMatches) { state.stopped = true; break; }
          if (wordMatches > perWordLimit) break;
        }
        var hits = candidates[c].hits;
        for (var h = 0; h + 2 < hits.length; h += 3) {
          var page = hits[h], s = hits[h + 1], flags = hits[h + 2];
          if (s === 0) continue;
          var boost = pageBoost(page);
          if (boost !== 0) {
            s = Math.floor(f32(f32(f32(s) * f32(f32(boost) / 10)) + 0.5)) & 0xffff;
            if (s === 0) continue;
          }
          fold(page, s, flags, index, excluded);
        }
      }
    }

    // Filter and count; relevance keys into the histogram.
    var effective = n - state.numSkipped - state.excluded;
    var kept = [], allWords = 0;
    var pages = state.metaOnly ? allPages() : Object.keys(matches).map(Number).sort(function (x, y) { return x - y; });
    if (sort === 0) {
      state.lower = 0;
      state.upper = state.maxHits * state.maxScore;
    }
    var histogram = new Histogram(state.lower, state.upper, sort >= 1);
    for (var pi = 0; pi < pages.length; pi++) {
      var p = pages[pi];
      var m = matches[p] || (matches[p] = { score: 0, flags: 0, hits: 0, matched: 0 });
      if (!state.metaOnly && (m.score === 0 || m.hits === 0)) continue;
      if (state.siteText !== "") {
        var data = pageData(p);
        if (data) {
          if (decode(data[0]).toLowerCase().indexOf(state.siteText.toLowerCase()) < 0) continue;
          if (state.metaOnly) { m.score++; m.hits++; }
        }
      }
      if (allAny === 1 && m.matched < effective) continue;
      if (m.matched >= effective) allWords++;
      if (sort < 1) m.score = m.key = m.score + (m.hits > 0 ? m.hits - 1 : 0) * state.maxScore;
      else m.key = pageDate(p);
      histogram.add(m.key);
      kept.push(p);
    }
    var limit = Math.max(setting("MaxResultsPerQuery", 1000), 0);
    var numResults = histogram.walk(limit, sort === 2);
    var results = [];
    for (var ki = 0; ki < kept.length && results.length < numResults; ki++) {
      var rec = matches[kept[ki]];
      if (rec.score === 0 || !histogram.keep(rec.key)) continue;
      results.push({ page: kept[ki], hits: rec.hits,
                     score: finalScore(rec.score, rec.flags, rec.hits, setting("WeightProximity", 0)) });
    }
    var byScore = function (x, y) { return y.score - x.score; };
    var compare = byScore;
    if (setting("UseDateTime", 0) === 1 && (sort === 1 || sort === 2)) {
      var newestFirst = sort === 1 ? 1 : -1;
      compare = function (x, y) {
        var dx = pageDate(x.page), dy = pageDate(y.page);
        return dx !== dy ? (dx < dy ? newestFirst : -newestFirst) : byScore(x, y);
      };
    }
    if (kept.length > 1) sortResults(results, compare);
    return { terms: words.filter(function (x) { return x !== ""; }), results: results, total: kept.length, sort: sort,
             allWords: allWords, allAny: allAny, wordCount: n, skipped: state.skipped,
             stopped: state.stopped,
             recommended: recommendedPages(words) };
  }

  // The host of a URL ("" when it has none), as the search program reads it.
  function urlDomain(url) {
    var at = url.indexOf("://");
    if (at <= 0 || at + 3 >= url.length) return "";
    var end = url.indexOf("/", at + 3);
    var host = url.substring(at + 3, end < 0 ? url.length : end);
    return host.length < 1 || byteLength(host) > 2082 ? "" : host;
  }

  // The results shown on one page of perPage results (page 1 on). The first
  // page of more than five results begins with the best result of each of
  // up to three domains, each shown only once, as the search program does.
  function resultsOnPage(found, pageNum, perPage) {
    var results = found.results, shown = [];
    var first = pageNum <= 1 ? 0 : (pageNum - 1) * perPage;
    var end = Math.min(first + perPage, results.length);
    var slots = [];
    if (setting("UseDomainDiversity", 0) !== 0 && pageNum <= 1 && found.total > 5) {
      var domains = [];
      for (var i = 0; i < results.length && slots.length < 3; i++) {
        var data = pageData(results[i].page);
        if (!data) continue;
        var domain = urlDomain(decode(data[0])).toLowerCase();
        if (domains.indexOf(domain) < 0) {
          domains.push(domain);
          slots.push(i);
        }
      }
    }
    var taken = {};
    for (var position = first; position < end; position++) {
      var at = position < slots.length ? slots[position] : position;
      if (position >= slots.length && taken[at]) continue;
      taken[at] = true;
      shown.push(results[at]);
    }
    return shown;
  }

  function allPages() {
    var list = [];
    var count = setting("NumPages", 0);
    for (var i = 0; i < count; i++) list.push(i);
    return list;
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

  // ---- The page ----------------------------------------------------------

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

  function line(doc, parent, value) {
    var div = doc.createElement("div");
    div.textContent = value;
    parent.appendChild(div);
  }

  // The summary lines, as the search program words them.
  function summarise(doc, summary, query, found) {
    line(doc, summary, text("STR_RESULTS_FOR", "Results for") + " " + query);
    if (found.skipped.length > 0) {
      line(doc, summary, text("STR_SKIPPED_FOLLOWING_WORDS", "Words left out:") + " " +
           found.skipped.map(function (w) { return "\"" + w + "\""; }).join(", "));
    }
    var t = found.total, a = found.allWords;
    if (t === 0) {
      line(doc, summary, text("STR_SUMMARY_NO_RESULTS_FOUND", "No results found."));
    } else if (found.wordCount >= 2) {
      line(doc, summary, a + " " + text("STR_SUMMARY_FOUND_CONTAINING_ALL_TERMS", ""));
      if (found.allAny === 0 && t - a > 0)
        line(doc, summary, (t - a) + " " + text("STR_SUMMARY_FOUND_CONTAINING_SOME_TERMS", ""));
    } else {
      line(doc, summary, t + " " + text("STR_SUMMARY_FOUND", ""));
    }
  }

  // A link to this search with one parameter changed; null: the current
  // choice, in bold.
  function paramLink(doc, params, name, value, label) {
    var item = doc.createElement(value === null ? "b" : "a");
    item.textContent = label;
    if (value !== null) {
      var next = new URLSearchParams(params);
      next.set(name, String(value));
      item.href = "?" + next.toString();
    }
    return item;
  }

  // Relevance or date order, as the search program offers them.
  function sortLinks(doc, parent, params, sort) {
    var div = doc.createElement("div");
    div.className = "sorting";
    var add = function (to, label) { div.appendChild(paramLink(doc, params, "vesk_sort", to, label)); };
    if (sort < 1) {
      add(null, text("STR_SORTEDBY_RELEVANCE", ""));
      div.appendChild(doc.createTextNode(" / "));
      add(1, text("STR_SORTBY_DATE", ""));
    } else {
      add(0, text("STR_SORTBY_RELEVANCE", ""));
      div.appendChild(doc.createTextNode(" / "));
      add(sort === 1 ? 2 : 1, text(sort === 1 ? "STR_SORTEDBY_DATE" : "STR_SORTEDBY_DATE_ASC", ""));
    }
    parent.appendChild(div);
  }

  // The form's labels and the visitor's any/all choice.
  function fillForm(doc, params) {
    var labels = { vesk_label_query: "STR_FORM_SEARCHFOR", vesk_label_match: "STR_FORM_MATCH",
                   vesk_option_any: "STR_FORM_ANY_SEARCH_WORDS", vesk_option_all: "STR_FORM_ALL_SEARCH_WORDS" };
    for (var id in labels) {
      var el = doc.getElementById(id);
      if (el && typeof global(labels[id]) === "string") el.textContent = global(labels[id]);
    }
    var button = doc.getElementById("vesk_submit");
    if (button && typeof global("STR_FORM_SUBMIT_BUTTON") === "string") button.value = global("STR_FORM_SUBMIT_BUTTON");
    var match = doc.getElementById("vesk_and");
    if (match) {
      var and = params.get("vesk_and");
      match.value = and === "0" || and === "1" ? and : (setting("DefaultToAnd", 0) === 1 ? "1" : "0");
    }
  }

  function run(doc) {
    var params = new URLSearchParams(doc.location.search);
    var query = params.get("vesk_query") || "";
    var box = doc.getElementById("vesk_query");
    if (box) box.value = query;
    fillForm(doc, params);
    var summary = doc.getElementById("vesk_summary");
    var out = doc.getElementById("vesk_results");
    if (!out) return;
    if (!query) {
      if (params.has("vesk_query") && summary) line(doc, summary, text("STR_NO_QUERY", ""));
      return;
    }
    var and = params.get("vesk_and"), sort = params.get("vesk_sort");
    var found = search(query, { allAny: and === null ? undefined : parseInt(and, 10),
                                sort: sort === null ? undefined : parseInt(sort, 10) });
    for (var r = 0; r < found.recommended.length; r++) {
      var rec = pageData(found.recommended[r]);
      if (rec) out.appendChild(block(doc, rec, "result_block recommended"));
    }
    // One page of results at a time: vesk_page (1 on) of vesk_per_page.
    var perPage = Math.max(1, parseInt(params.get("vesk_per_page"), 10) || 10);
    var pageNum = Math.max(1, parseInt(params.get("vesk_page"), 10) || 1);
    var onPage = resultsOnPage(found, pageNum, perPage);
    for (var i = 0; i < onPage.length; i++) {
      var data = pageData(onPage[i].page);
      if (data) out.appendChild(block(doc, data, "result_block"));
    }
    if (summary) summarise(doc, summary, query, found);
    if (summary && setting("UseDateTime", 0) === 1 && found.total > 1) sortLinks(doc, summary, params, found.sort);
    var pages = Math.ceil(found.results.length / perPage);
    if (pages > 1) {
      var nav = doc.createElement("div");
      nav.className = "vesk_pages result_pages";
      nav.appendChild(doc.createTextNode(text("STR_RESULT_PAGES", "") + " "));
      var link = function (n, label) {
        nav.appendChild(paramLink(doc, params, "vesk_page", n === pageNum ? null : n, label));
        nav.appendChild(doc.createTextNode(" "));
      };
      if (pageNum > 1) link(pageNum - 1, text("STR_RESULT_PAGES_PREVIOUS", "<<"));
      for (var k = 1; k <= pages && k <= 50; k++) link(k, String(k));
      if (pageNum < pages) link(pageNum + 1, text("STR_RESULT_PAGES_NEXT", ">>"));
      out.appendChild(nav);
    }
  }

  return { run: run, search: search, resultsOnPage: resultsOnPage, pageData: pageData, normalise: normalise };
})();
