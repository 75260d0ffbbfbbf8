#!/usr/bin/env bash
# Draws the default skin of the launcher window into res/ with ImageMagick.
# The results are committed, so building needs no image tool; run this only to change the skin.
#   scripts/make_skin.sh [output folder]   (default: res)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-res}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

serif=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# Background: night sky over a mountain ridge, the title, and a darker strip for the controls.
convert -size 1024x600 gradient:'#27324f'-'#07080d' \
    \( -size 1024x600 radial-gradient:'#6a5a3a'-none -alpha set -channel A -evaluate multiply 0.55 +channel \
       -geometry +260-180 \) -compose screen -composite \
    -fill '#0d1019' -draw "polygon 0,430 120,350 220,395 350,300 470,380 560,330 690,410 800,340 910,390 1024,350 1024,600 0,600" \
    -fill '#141826' -draw "polygon 0,470 160,420 300,455 430,410 600,465 760,420 900,460 1024,430 1024,600 0,600" \
    -fill '#0a0c12cc' -draw "rectangle 0,450 1023,599" \
    -fill '#c8a25a55' -draw "line 0,450 1023,450" \
    -font "$serif" -pointsize 92 -fill '#00000088' -annotate +385+212 'ORVEL' \
    -fill '#e8c77a' -annotate +380+206 'ORVEL' \
    -font "$sans" -pointsize 18 -fill '#b9a77f' -annotate +500+240 'O N L I N E' \
    -type TrueColor "$tmp/bg.png"
# Stars: a fixed pseudo-random pattern so the picture is the same on every run.
stars=""
seed=7
for _ in $(seq 1 90); do
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    x=$(( seed % 1024 ))
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    y=$(( seed % 300 ))
    stars+="point $x,$y "
done
convert "$tmp/bg.png" -fill '#dfe6ffb0' -draw "$stars" -depth 8 -strip "$out/background.png"

# Fallback picture: the same scene with a magenta margin that gives the window rounded corners.
convert -size 1024x600 xc:black +antialias -fill white -draw "roundrectangle 0,0,1023,599,18,18" "$tmp/mask.png"
convert "$out/background.png" -alpha off \( "$tmp/mask.png" -alpha off \) -compose CopyOpacity -composite \
    -background '#ff00ff' -alpha remove -alpha off -type TrueColor "BMP3:$out/1.bmp"

# Command buttons: four states each, no caption (the program draws it).
button() { # name width height top bottom border
    convert -size "$2x$3" gradient:"$4"-"$5" \
        -fill none -stroke "$6" -strokewidth 1 -draw "roundrectangle 0,0,$(($2 - 1)),$(($3 - 1)),6,6" \
        -stroke '#ffffff30' -draw "line 4,2 $(($2 - 5)),2" \
        -type TrueColor "BMP3:$out/$1.bmp"
}
for kind in patch_button:119 start_button:120; do
    name=${kind%%:*}
    w=${kind##*:}
    if [ "$name" = start_button ]; then
        button "$name" "$w" 49 '#c9892c' '#6e3f0f' '#f3cf7d'
        button "${name}_light" "$w" 49 '#e7a845' '#8a5216' '#fff0b5'
        button "${name}_down" "$w" 49 '#5e360d' '#a9701f' '#d9b060'
    else
        button "$name" "$w" 49 '#3a4563' '#1a1f30' '#9c8653'
        button "${name}_light" "$w" 49 '#4c5a82' '#232a40' '#e2c47e'
        button "${name}_down" "$w" 49 '#161a28' '#323c58' '#9c8653'
    fi
    button "${name}_disable" "$w" 49 '#3b3b3f' '#232326' '#5c5c60'
done

# Version panels: a dark plate with a gold rim; the label covers the left part.
for name in version_panel launcher_version_panel; do
    convert -size 173x34 gradient:'#2a2416'-'#120f09' \
        -fill none -stroke '#a8884a' -draw "roundrectangle 0,0,172,33,5,5" \
        -type TrueColor "BMP3:$out/$name.bmp"
done

# Progress bar: a sunken trough and a gold fill that is stretched over the done part.
convert -size 346x19 gradient:'#07080c'-'#1c2130' \
    -fill none -stroke '#8c7443' -draw "roundrectangle 0,0,345,18,4,4" \
    -stroke '#00000090' -draw "rectangle 4,3 341,15" \
    -type TrueColor "BMP3:$out/progress_back.bmp"
convert -size 64x11 gradient:'#ffe39a'-'#b3701e' -type TrueColor "BMP3:$out/progress.bmp"

# Application icon.
convert -size 128x128 xc:none -fill '#1a2033' -stroke '#c8a25a' -strokewidth 4 \
    -draw "roundrectangle 4,4,123,123,22,22" \
    -font "$serif" -pointsize 88 -fill '#e8c77a' -stroke none -gravity center -annotate +0+4 'O' \
    -depth 8 -strip "$out/app.png"
echo "skin written to $out"
