# Theme: what the build made of the theme library. The library runs inside the
# client, so there is no window to open; the demo says what it holds and leaves
# the preview of its pictures, icon and cursors beside the other demo files.
theme_dll="$QUVIX_BUILD/theme/Theme.dll"
if [ -f "$theme_dll" ]; then
    echo "Theme: $theme_dll ($(stat -c %s "$theme_dll") bytes, 32-bit Windows library)"
    if command -v i686-w64-mingw32-objdump >/dev/null; then
        i686-w64-mingw32-objdump -p "$theme_dll" |
            awk '/DLL Name:/ { print "  imports from " $3 } /^\t\[ *0\] ScreenSaver$/ { print "  exports ScreenSaver (ordinal 1)" }'
    fi
    cp "$QUVIX_BUILD/theme/preview.png" "$QUVIX_DEMO_DIR/theme-preview.png"
    echo "  preview of its pictures, icon and cursors: $QUVIX_DEMO_DIR/theme-preview.png"
fi
