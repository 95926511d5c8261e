// Runs the browser search of the JavaScript platform under node over an
// output folder: loads settings.js, vesk_index.js, vesk_pageinfo.js and
// search.js as the search page does, then answers each request of the JSON
// list on standard input ({"query": ..., "and": 0, 1 or null, "sort": 0, 1,
// 2 or null}) with the first 1,000 results as the first result page shows
// them: [{"url": ..., "score": ...}, ...], and the count.
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const folder = process.argv[2];
const context = { URLSearchParams };
context.window = context;
vm.createContext(context);
for (const name of ["settings.js", "vesk_index.js", "vesk_pageinfo.js", "search.js"]) {
  vm.runInContext(fs.readFileSync(path.join(folder, name), "utf8"), context, { filename: name });
}
const requests = JSON.parse(fs.readFileSync(0, "utf8"));
const answers = requests.map((r) => {
  context.request = r;
  return vm.runInContext(
    "(function () { var f = VeskSearch.search(request.query, { allAny: request.and === null ? undefined : request.and," +
    " sort: request.sort === undefined || request.sort === null ? undefined : request.sort });" +
    " return { total: f.total, pages: VeskSearch.resultsOnPage(f, 1, 1000).map(function (x) {" +
    " return { url: VeskSearch.pageData(x.page)[0], score: x.score }; }) }; })()", context);
});
process.stdout.write(JSON.stringify(answers));
