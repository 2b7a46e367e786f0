#!/bin/sh
# man_check.sh PAGE: the manual page formats without a single warning, and
# has the sections a section-1 page is read by.  Exit 77: man is missing.
page=$1
if ! command -v man >/dev/null 2>&1; then
  echo "skipped: man is not installed (apt-get install man-db groff-base)"
  exit 77
fi
status=0
for width in 80 60 132; do
  err=$(MANWIDTH=$width man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$err" ]; then
    echo "man --warnings -l $page at $width columns:"
    echo "$err"
    status=1
  fi
done
# Piped, man gives plain text: section headings are lines of their own.
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES BUGS; do
  if ! printf '%s\n' "$text" | grep -qx "$section"; then
    echo "section missing: $section"
    status=1
  fi
done
exit $status
