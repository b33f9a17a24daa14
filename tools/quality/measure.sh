#!/bin/sh
# The picture-quality table: photographs from Debian's wallpaper packages and
# ImageMagick's built-in rose, each scaled and cropped to 320x200 once (so
# every converter starts from the same pixels), converted by kelvot-convert
# with each method and dither (floyd-plain: floyd without refinement) and by
# retropixels 0.8.1 with its defaults, and measured by kelvot-quality (blur
# sigma 1.2 px, linear light; results drawn in colodore).
#
#   tools/quality/measure.sh BUILD_DIR [WORK_DIR]
#
# Installs the wallpaper packages (mate-backgrounds, ukui-wallpapers) and
# retropixels (npm, into WORK_DIR, never into the source tree) when missing.
# Needs ImageMagick's convert and npm.
set -eu
build=$(cd "${1:?usage: measure.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-/tmp/kelvot-quality}
mkdir -p "$work/ref" "$work/out"

for p in mate-backgrounds ukui-wallpapers; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="${missing:-} $p"
done
if [ -n "${missing:-}" ]; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
retropixels="$work/rp/node_modules/.bin/retropixels"
if [ ! -x "$retropixels" ]; then
  mkdir -p "$work/rp" && (cd "$work/rp" && npm install --silent retropixels@0.8.1 >/dev/null)
fi

nature=/usr/share/backgrounds/mate/nature
for f in "$nature/Aqua.jpg" "$nature/Dune.jpg" "$nature/FreshFlower.jpg" "$nature/Garden.jpg" \
         "$nature/GreenMeadow.jpg" "$nature/LadyBird.jpg" "$nature/Storm.jpg" "$nature/TwoWings.jpg" \
         /usr/share/backgrounds/goldfish.png rose:; do
  name=$(basename "${f%.*}")
  [ "$f" = rose: ] && name=rose
  convert "$f" -resize '320x200^' -gravity center -extent 320x200 -strip "PNG24:$work/ref/$name.png"
done

methods="interactive none bayer2 bayer4 bayer8 floyd-plain floyd atkinson sierra"
for ref in "$work"/ref/*.png; do
  name=$(basename "$ref" .png)
  "$build/kelvot-convert" --overwrite --method interactive -o "$work/out/$name-interactive.art" "$ref"
  for d in none bayer2 bayer4 bayer8 floyd atkinson sierra; do
    "$build/kelvot-convert" --overwrite --dither "$d" -o "$work/out/$name-$d.art" "$ref"
  done
  "$build/kelvot-convert" --overwrite --dither floyd --refine 0 -o "$work/out/$name-floyd-plain.art" "$ref"
  "$retropixels" --overwrite -o "$work/out/$name-retropixels.kla" "$ref" >/dev/null
done

# One line per picture and method: name method rms deltaE. "bound" is the
# least rms any mix of the 16 colours reaches (it has no deltaE).
: > "$work/figures.txt"
for ref in "$work"/ref/*.png; do
  name=$(basename "$ref" .png)
  # Every result of a picture in one run, which reads and blurs it once; the
  # method is read back from each result's file name.
  set --
  for m in $methods retropixels; do
    ext=art; [ "$m" = retropixels ] && ext=kla
    set -- "$@" "$work/out/$name-$m.$ext"
  done
  "$build/kelvot-quality" "$ref" "$@" |
    awk -v n="$name" '{ m = $0; sub(".*/" n "-", "", m); sub("[.][a-z]+$", "", m); print n, m, $2, $4 }' >> "$work/figures.txt"
done
for ref in "$work"/ref/*.png; do
  "$build/kelvot-quality" --bound "$ref" | awk -v n="$(basename "$ref" .png)" '{ print n, "bound", $2, 0 }' &
done > "$work/bounds.txt"
wait
cat "$work/bounds.txt" >> "$work/figures.txt"
methods="$methods retropixels bound"

printf '%-12s' picture; for m in $methods; do printf ' %13s' "$m"; done; printf '\n'
printf '%-12s' '(rms/dE)'; for m in $methods; do printf ' %13s' ''; done; printf '\n'
for ref in "$work"/ref/*.png; do
  name=$(basename "$ref" .png)
  printf '%-12s' "$name"
  for m in $methods; do
    awk -v n="$name" -v m="$m" '$1 == n && $2 == m { if (m == "bound") printf " %6.2f/     -", $3; else printf " %6.2f/%6.2f", $3, $4 }' "$work/figures.txt"
  done
  printf '\n'
done
printf '%-12s' mean
for m in $methods; do
  awk -v m="$m" '$2 == m { r += $3; e += $4; k++ } END { if (m == "bound") printf " %6.2f/     -", r / k; else printf " %6.2f/%6.2f", r / k, e / k }' "$work/figures.txt"
done
printf '\n'
