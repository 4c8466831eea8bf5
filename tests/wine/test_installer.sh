#!/bin/sh
# The Windows installer under Wine, in a prefix of its own:
#   test_installer.sh WINE-RUN DEPS SETUP.EXE WORKDIR
# Without the client's key it refuses and installs nothing; with the key (32-bit view, as
# the 32-bit client writes it) a silent install puts Update beside the client's program
# and Readback in its Add-ons folder with the DLLs each loads, adds the Start menu
# entries, and the programs start from there (no DLL search path of the build's); the
# silent uninstall then leaves the client's folder as it was. 77: the installer is absent.
set -eu
wine_run=$1 deps=$2 setup=$3 work=$4
[ -f "$setup" ] || { echo "no installer at $setup (scripts/build-windows.sh makes it)"; exit 77; }
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
rm -rf "$work"
mkdir -p "$work"
export QUVIX_WINEPREFIX="$work/prefix"
export WINEPREFIX="$QUVIX_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
fail() { echo "FAIL: $*"; exit 1; }
# Installer and uninstaller start a copy of themselves and return: wait for the prefix.
run_and_wait() { status=0; "$wine" "$@" || status=$?; "$wineserver" -w; return $status; }

"$wine_run" "$deps" cmd /c ver >/dev/null 2>&1 || true # makes the prefix
"$wineserver" -w
drive=$WINEPREFIX/drive_c
client="$drive/Program Files (x86)/Quvix"

# No client: refused with status 2, nothing written.
status=0
run_and_wait "$setup" /S || status=$?
[ "$status" = 2 ] || fail "installing without the client exited with $status, not 2"
[ ! -e "$client" ] || fail "installing without the client made $client"

mkdir -p "$client"
printf 'client' > "$client/quvix.exe"
"$wine" reg add 'HKLM\Software\Tesmor Group\Quvix' /ve /d 'C:\Program Files (x86)\Quvix\quvix.exe' \
    /reg:32 /f >/dev/null
(cd "$drive" && find . | sort) > "$work/before.txt"

run_and_wait "$setup" /S || fail "the silent install exited with $?"
for f in Update.exe Qt6Core.dll Qt6Widgets.dll Qt6Network.dll libcurl.dll libssl-3-x64.dll \
         libcrypto-3-x64.dll libstdc++-6.dll platforms/qwindows.dll \
         Add-ons/Readback.exe Add-ons/Qt6Core.dll Add-ons/Qt6PrintSupport.dll \
         Add-ons/platforms/qwindows.dll "Add-ons/Uninstall Quvix add-ons.exe"; do
    [ -f "$client/$f" ] || fail "$f is not in the client's folder"
done
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Quvix"
[ -f "$menu/Update Quvix.lnk" ] && [ -f "$menu/Quvix Log Viewer.lnk" ] ||
    fail "the Start menu entries are missing"

# The programs start from where they were put, with only their own folder's DLLs.
unset WINEPATH QT_PLUGIN_PATH
version=$("$wine" "C:\\Program Files (x86)\\Quvix\\Update.exe" --version 2>&1 | tr -d '\r')
case "$version" in "Update "*) ;; *) fail "Update.exe --version said: $version" ;; esac
version=$("$wine" "C:\\Program Files (x86)\\Quvix\\Add-ons\\Readback.exe" --version 2>&1 | tr -d '\r')
case "$version" in *[0-9].[0-9]*) ;; *) fail "Readback.exe --version said: $version" ;; esac
"$wineserver" -w

run_and_wait "$client/Add-ons/Uninstall Quvix add-ons.exe" /S || fail "the silent uninstall exited with $?"
(cd "$drive" && find . | sort) > "$work/after.txt"
# What is new, Wine's own bookkeeping (its temporary folders) aside.
left=$(comm -13 "$work/before.txt" "$work/after.txt" |
       grep -v '^\./users/[^/]*/\(Temp\|AppData/Local/Temp\)' || true)
[ -z "$left" ] || fail "the uninstall left: $left"
[ ! -e "$menu" ] || fail "the uninstall left the Start menu folder"
if "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuvixAddons' >/dev/null 2>&1; then
    fail "the uninstall left its registry key"
fi
echo "installer: refused without the client, installed, started, uninstalled"
