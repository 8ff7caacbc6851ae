#!/usr/bin/env bash
# Renders a manual page as man does for a reader and fails on any warning from
# the formatter (unknown macros, bad escapes, lines that cannot be set).
set -euo pipefail
page="$1"
warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)"
if [ -n "$warnings" ]; then
  echo "$warnings"
  exit 1
fi
# The page must render to text at all, with its sections.
text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES; do
  grep -q "^$section" <<<"$text" || { echo "section $section missing"; exit 1; }
done
