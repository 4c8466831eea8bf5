# Readback on a demo client installation: a Wine-style prefix whose registry names the
# demo client's program, and the client's Logs folder with today's and yesterday's
# channel and private logs. Sourced by scripts/demo.sh (QUVIX_BUILD, QUVIX_DEMO_DIR,
# QUVIX_DEMO_DISPLAY, QUVIX_DEMO_WINDOWS).

rb_prefix="$QUVIX_DEMO_DIR/readback-prefix"
rb_client="$rb_prefix/drive_c/Program Files/Quvix"
rb_logs="$rb_client/Logs"
rb_today="$rb_logs/$(date +%Y_%m_%d)"
rb_yesterday="$rb_logs/$(date -d yesterday +%Y_%m_%d)"
mkdir -p "$rb_prefix/dosdevices" "$rb_client/Add-ons" "$rb_today" "$rb_yesterday"
ln -sfn ../drive_c "$rb_prefix/dosdevices/c:"
: > "$rb_client/quvix.exe"

# The client's key, as Wine keeps it: HKLM\Software\Tesmor Group\Quvix, default value.
cat > "$rb_prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win32

[Software\\Tesmor Group\\Quvix] 1700000000
#time=1da4f3c2b1a0900
@="C:\\Program Files\\Quvix\\quvix.exe"
"Version"="3.0"
REG

# Log lines end in CR LF and carry the IRC codes: bold, colour, italic, reset,
# strike-out, reverse and underline.
rb_B=$'\x02' rb_C=$'\x03' rb_I=$'\x09' rb_O=$'\x0f' rb_S=$'\x13' rb_R=$'\x16' rb_U=$'\x1f'
rb_log() { printf '%s\r\n' "$@"; }
{
    rb_log "[09:00] ${rb_C}03*** Now talking in #quvix"
    rb_log "[09:00] ${rb_C}02*** Topic is: ${rb_B}Quvix 3.0${rb_B} is out ${rb_C}04,08 get it now ${rb_O}"
    rb_log "[09:01] <alice> good morning, ${rb_U}everyone${rb_U}"
    rb_log "[09:02] <bob> morning alice! ${rb_C}12,00blue on silver${rb_C} and ${rb_I}italic${rb_I} text"
    rb_log "[09:03] <carol> ${rb_R}reverse video${rb_R} and ${rb_S}struck out${rb_S} words"
    rb_log "[09:04] <bob> ${rb_C}04r${rb_C}07a${rb_C}08i${rb_C}09n${rb_C}11b${rb_C}12o${rb_C}06w${rb_O} done"
    rb_log "[09:05] ${rb_C}03*** dave has joined #quvix"
    rb_log "[09:06] <dave> ${rb_B}${rb_C}05bold maroon${rb_O} plain again"
} > "$rb_today/#quvix.log"
{
    rb_log "[10:15] <alice> did you try the log viewer?"
    rb_log "[10:16] <you> yes, it shows the ${rb_B}colours${rb_B} of the channel logs"
    rb_log "[10:17] <alice> ${rb_C}10nice${rb_C} :)"
} > "$rb_today/alice.log"
{
    rb_log "[21:30] ${rb_C}03*** Now talking in #help"
    rb_log "[21:31] <eve> how do I change the ${rb_U}font${rb_U} of the viewer?"
    rb_log "[21:32] <bob> press ${rb_B}Font${rb_B} on the toolbar"
} > "$rb_yesterday/#help.log"
{
    rb_log "[22:00] <bob> see you tomorrow"
} > "$rb_yesterday/bob.log"

rb_program="$QUVIX_BUILD/readback/Readback"
rb_shown="$rb_today/#quvix.log"
echo "Readback: client registered in $rb_prefix/system.reg, logs in $rb_logs"
if [ "$QUVIX_DEMO_DISPLAY" = 1 ]; then
    WINEPREFIX="$rb_prefix" "$rb_program" "$rb_shown" &
    echo $! >> "$QUVIX_DEMO_WINDOWS"
else
    WINEPREFIX="$rb_prefix" QT_QPA_PLATFORM=offscreen \
        "$rb_program" "$rb_shown" --screenshot="$QUVIX_DEMO_DIR/readback.png"
fi

# The same log without a window: as the display's text, and as an HTML page.
echo "Readback --export=text of $rb_shown:"
"$rb_program" --export=text "$rb_shown"
"$rb_program" --export=html "$rb_shown" > "$QUVIX_DEMO_DIR/readback.html" &&
    echo "Readback: the HTML export is in $QUVIX_DEMO_DIR/readback.html"

# Every log of every day searched, as a script would: for a nick, and for a word with a
# colour code between each of its letters.
for rb_text in bob rainbow; do
    echo "Readback --search=$rb_text (every day's logs):"
    WINEPREFIX="$rb_prefix" "$rb_program" --search="$rb_text" || true
done
