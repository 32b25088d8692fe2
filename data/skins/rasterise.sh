#!/bin/sh
# Draws one SVG of a built-in skin into a PNG with rsvg-convert. Usage: rasterise.sh SOURCE SVG PNG
# SOURCE is the art file as the developer knows it (named in the error); SVG is the copy with the
# palette filled in. Any failure prints one line naming SOURCE and leaves no PNG behind.
src="$1"; svg="$2"; png="$3"
if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "skin art: $src: rsvg-convert not found (install librsvg2-bin)" >&2
  exit 1
fi
mkdir -p "$(dirname "$png")"
if ! err=$(rsvg-convert -o "$png.tmp" "$svg" 2>&1); then
  rm -f "$png.tmp" "$png"
  echo "skin art: $src: $(printf '%s' "$err" | tr '\n' ' ')" >&2
  exit 1
fi
mv -f "$png.tmp" "$png"
