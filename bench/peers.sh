#!/usr/bin/env bash
# The search and indexing benchmark against two peers on the same generated
# pages: installs Debian's xapian-omega, xapian-tools and swish-e (benchmark
# peers only), then runs bench/search_bench.py --peers.
#
# usage: bench/peers.sh [--pages N] [--runs N] [--before OLD_ENGINE]   (after building build/dist)
set -euo pipefail
cd "$(dirname "$0")/.."
missing=()
for p in xapian-omega xapian-tools swish-e time; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y "${missing[@]}" >/dev/null
fi
exec python3 bench/search_bench.py --peers --engine build/dist/VeskEngine64 "$@"
