#!/bin/sh
# The Windows package: the built programs' own parts, the zip, the signatures, and the
# installer under Wine in a prefix of its own:
#   test_installer.sh WINE-RUN DEPS SETUP.EXE WORKDIR
# SETUP.EXE lies in the output folder of scripts/build-windows.sh, beside dist/, the zip
# and the builds (cross/, host/). 77: the installer is absent.
#
# - Update.exe and Readback.exe carry the menu entries' icon, version information and a
#   manifest; the installer and uninstaller an icon, version and publisher.
# - The zip puts nothing beside the client's program but Update.exe (and the read-me and
#   the theme), and carries the licences.
# - Packed again with a throwaway code-signing certificate, every signed file verifies,
#   and the password appears nowhere in the output.
# - Without the client's key the installer refuses and installs nothing; with a file of
#   ours already in the client's folder it stops, names it and writes nothing; with the
#   key (32-bit view, as the 32-bit client writes it) a silent install puts Update beside
#   the client's program and Readback in its Add-ons folder, each with its own DLL
#   folder, leaves the client's own same-named DLLs byte for byte as they were, adds the
#   Start menu entries (icons, start folders) and the uninstall entry; the programs start
#   from there; installing again works; the silent uninstall leaves the client's files,
#   and an installed file changed since is left and named.
set -eu
wine_run=$1 deps=$2 setup=$3 work=$4
[ -f "$setup" ] || { echo "no installer at $setup (scripts/build-windows.sh makes it)"; exit 77; }
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "$(dirname "$setup")" && pwd)
dist=$out/dist
host=$out/host
cross=$out/cross
version=$(sed -n 's/^project(Quvix VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
zip=$out/quvix-addons-$version-win64.zip
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*"; exit 1; }
has() { grep -q -- "$2" "$1" || fail "$3"; }

# --- the built programs' own parts --------------------------------------------------------
# The version information's texts as one line of plain text (UTF-16 without its zero
# bytes).
version_texts() { wrestool -x --raw -t 16 "$1" | tr -d '\000' | tr '\n' ' ' > "$2"; }
for program in Update:quvix-update:"Update Quvix: installs and removes add-ons" \
               Readback:quvix-readback:"Quvix Log Viewer: reads the Quvix chat client's logs"; do
    name=${program%%:*} rest=${program#*:}
    icon=${rest%%:*} description=${rest#*:}
    exe=$dist/$name.exe
    [ "$name" = Readback ] && exe=$dist/Add-ons/Readback.exe
    # The icon is the menu entries' own: every size, the largest the very same PNG.
    wrestool -x -t 14 "$exe" > "$work/$name.ico" || fail "$name.exe has no icon"
    sizes=$(icotool -l "$work/$name.ico" | sed -n 's/.*--width=\([0-9]*\).*/\1/p' | sort -n | tr '\n' ' ')
    [ "$sizes" = "16 32 48 64 128 256 " ] || fail "$name.exe's icon has the sizes $sizes"
    icotool -x -w 256 -o "$work/$name-256.png" "$work/$name.ico"
    cmp -s "$work/$name-256.png" "$host/packaging/icons/hicolor/256x256/apps/$icon.png" ||
        fail "$name.exe's icon is not the menu entry's $icon"
    version_texts "$exe" "$work/$name.version"
    has "$work/$name.version" "ProductName.*Quvix add-ons" "$name.exe names no product"
    has "$work/$name.version" "ProductVersion.*$version" "$name.exe carries no version $version"
    has "$work/$name.version" "FileDescription.*$description" "$name.exe has no description"
    has "$work/$name.version" "CompanyName.*The Quvix add-on team" "$name.exe names no publisher"
    wrestool -x --raw -t 24 "$exe" > "$work/$name.manifest" || fail "$name.exe has no manifest"
    for text in 'level="asInvoker"' 'PerMonitorV2' '<longPathAware[^>]*>true<' \
                '35138b9a-5d96-4fbd-8e2d-a2440225f93a' '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' \
                "name=\"Quvix.$name.Libraries\""; do
        has "$work/$name.manifest" "$text" "$name.exe's manifest lacks $text"
    done
    # Its private assembly names exactly the DLLs it holds.
    libraries=$(dirname "$exe")/Quvix.$name.Libraries
    listed=$(sed -n 's/.*<file name="\([^"]*\)".*/\1/p' "$libraries/Quvix.$name.Libraries.manifest" | sort | tr '\n' ' ')
    held=$(cd "$libraries" && ls *.dll | sort | tr '\n' ' ')
    [ "$listed" = "$held" ] || fail "Quvix.$name.Libraries lists $listed but holds $held"
done
version_texts "$setup" "$work/setup.version"
has "$work/setup.version" "ProductName.*Quvix add-ons" "the installer names no product"
has "$work/setup.version" "CompanyName.*The Quvix add-on team" "the installer names no publisher"
has "$work/setup.version" "FileVersion.*$version" "the installer carries no version"
wrestool -x -t 14 "$setup" > "$work/setup.ico" || fail "the installer has no icon"

# --- the zip ------------------------------------------------------------------------------
python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip" \
    > "$work/zip.txt"
for f in Update.exe Quvix.Update.Libraries/Qt6Core.dll Quvix.Update.Libraries/platforms/qwindows.dll \
         Add-ons/Readback.exe Add-ons/Quvix.Readback.Libraries/Qt6PrintSupport.dll README.txt Theme.dll \
         "Add-ons/licences/Quvix add-ons.txt" Add-ons/licences/Qt.txt Add-ons/licences/OpenSSL.txt \
         Add-ons/licences/curl.txt Add-ons/licences/zlib.txt "Add-ons/licences/MinGW-w64 runtime.txt"; do
    grep -qxF "$f" "$work/zip.txt" || fail "the zip lacks $f"
done
beside=$(grep -v / "$work/zip.txt" | sort | tr '\n' ' ')
[ "$beside" = "README.txt Theme.dll Update.exe " ] || fail "the zip puts beside the client's program: $beside"
python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("README.txt"))' "$zip" \
    > "$work/README.txt"
has "$work/README.txt" 'Quvix.Update.Libraries' "the read-me does not say where the files belong"

# --- signed with a throwaway certificate -------------------------------------------------
keys=$work/keys
mkdir -p "$keys"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$keys/ca.key" -out "$keys/ca.pem" -days 2 \
    -subj "/CN=Quvix test root" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$keys/sign.key" -out "$keys/sign.csr" \
    -subj "/CN=The Quvix add-on team (test)" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' \
    > "$keys/ext.cnf"
openssl x509 -req -in "$keys/sign.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" -CAcreateserial \
    -days 2 -extfile "$keys/ext.cnf" -out "$keys/sign.pem" 2>/dev/null
password="throwaway-$$-secret"
printf '%s' "$password" > "$keys/password"
openssl pkcs12 -export -in "$keys/sign.pem" -inkey "$keys/sign.key" -out "$keys/sign.p12" \
    -passout "file:$keys/password"
signed=$work/signed
QUVIX_SIGN_PKCS12=$keys/sign.p12 QUVIX_SIGN_PASSWORD_FILE=$keys/password QUVIX_NSIS_COMPRESSOR=zlib \
    "$top/scripts/package-windows.sh" "$deps" "$cross" "$host" "$signed" > "$work/sign.log" 2>&1 ||
    { cat "$work/sign.log"; fail "packing signed failed"; }
! grep -q "$password" "$work/sign.log" || fail "the password appears in the output"
verify() {
    osslsigncode verify -CAfile "$keys/ca.pem" -in "$1" > "$work/verify.log" 2>&1 ||
        { cat "$work/verify.log"; fail "the signature of $1 does not verify"; }
}
setup=$signed/$(basename "$setup")
for f in "$signed/dist/Update.exe" "$signed/dist/Add-ons/Readback.exe" "$signed/dist/Theme.dll" "$setup"; do
    verify "$f"
done
# Unsigned without a certificate.
if osslsigncode verify -CAfile "$keys/ca.pem" -in "$dist/Update.exe" >/dev/null 2>&1; then
    fail "the unsigned build's Update.exe carries a signature"
fi

# --- the installer under Wine ------------------------------------------------------------
export QUVIX_WINEPREFIX="$work/prefix"
# No Mono or Gecko; and no menu entries of the shortcuts in the desktop of the user.
export WINEPREFIX="$QUVIX_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The uninstaller started by hand copies itself and returns: wait for the prefix.
run_and_wait() { status=0; "$wine" "$@" || status=$?; "$wineserver" -w; return $status; }

"$wine_run" "$deps" cmd /c ver >/dev/null 2>&1 || true # makes the prefix
"$wineserver" -w
drive=$WINEPREFIX/drive_c
client="$drive/Program Files (x86)/Quvix"
tree() { (cd "$drive" && find . | sort; cd "$client" && find . -type f | sort | xargs -d '\n' sha256sum); }

# No client: refused with status 2, nothing written.
status=0
run_and_wait "$setup" /S || status=$?
[ "$status" = 2 ] || fail "installing without the client exited with $status, not 2"
[ ! -e "$client" ] || fail "installing without the client made $client"

# The client's folder holds files named like ours, and another add-on's DLL in Add-ons.
mkdir -p "$client/Add-ons" "$client/Logs"
printf 'client' > "$client/quvix.exe"
for f in libcurl.dll Qt6Core.dll libstdc++-6.dll Add-ons/Qt6Core.dll; do
    printf "the client's own %s" "$f" > "$client/$f"
done
"$wine" reg add 'HKLM\Software\Tesmor Group\Quvix' /ve /d 'C:\Program Files (x86)\Quvix\quvix.exe' \
    /reg:32 /f >/dev/null

# A file of ours already there: the install stops, names it and writes nothing.
printf "the client's own updater" > "$client/Update.exe"
tree > "$work/before.txt"
status=0
run_and_wait "$setup" /S 2> "$work/clash.txt" || status=$?
[ "$status" = 3 ] || fail "installing over the client's Update.exe exited with $status, not 3"
grep -q 'Quvix\\Update.exe' "$work/clash.txt" || fail "the stop did not name Update.exe: $(cat "$work/clash.txt")"
tree > "$work/after.txt"
cmp -s "$work/before.txt" "$work/after.txt" || fail "the stopped install changed: $(diff "$work/before.txt" "$work/after.txt")"
rm "$client/Update.exe"
tree > "$work/before.txt"

run_and_wait "$setup" /S || fail "the silent install exited with $?"
for f in libcurl.dll Qt6Core.dll libstdc++-6.dll Add-ons/Qt6Core.dll; do
    [ "$(cat "$client/$f")" = "the client's own $f" ] || fail "the install changed the client's $f"
done
for f in Update.exe Quvix.Update.Libraries/Qt6Core.dll Quvix.Update.Libraries/libcurl.dll \
         Quvix.Update.Libraries/libstdc++-6.dll Quvix.Update.Libraries/Quvix.Update.Libraries.manifest \
         Quvix.Update.Libraries/platforms/qwindows.dll Add-ons/Readback.exe \
         Add-ons/Quvix.Readback.Libraries/Qt6PrintSupport.dll "Add-ons/Uninstall Quvix add-ons.exe" \
         "Add-ons/licences/Quvix add-ons.txt" Add-ons/licences/Qt.txt Add-ons/licences/OpenSSL.txt \
         Add-ons/licences/curl.txt Add-ons/licences/zlib.txt "Add-ons/licences/MinGW-w64 runtime.txt"; do
    [ -f "$client/$f" ] || fail "$f is not in the client's folder"
done
# Beside the client's program only Update.exe is new.
new=$(cd "$client" && ls -p | grep -v / | sort | tr '\n' ' ')
[ "$new" = "Qt6Core.dll Update.exe libcurl.dll libstdc++-6.dll quvix.exe " ] ||
    fail "the client's folder now holds: $new"
licences="$client/Add-ons/licences"
has "$licences/Quvix add-ons.txt" "MIT License" "our licence is not the MIT licence"
has "$licences/Qt.txt" "GNU LESSER GENERAL PUBLIC LICENSE" "Qt's licence lacks the LGPL"
has "$licences/OpenSSL.txt" "Apache License" "OpenSSL's licence lacks the Apache licence"
has "$licences/curl.txt" "Daniel Stenberg" "curl's licence is missing"
has "$licences/zlib.txt" "Jean-loup Gailly" "zlib's licence is missing"
has "$licences/MinGW-w64 runtime.txt" "GCC RUNTIME LIBRARY EXCEPTION" "the runtime's licence lacks its exception"
for f in Update.exe Add-ons/Readback.exe "Add-ons/Uninstall Quvix add-ons.exe"; do
    verify "$client/$f"
done

# The Start menu entries: each with its program's icon, starting in its program's folder.
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Quvix"
check_link() { # check_link LINK PROGRAM FOLDER
    [ -f "$menu/$1" ] || fail "the Start menu entry $1 is missing"
    lnkinfo "$menu/$1" | tr -d '\r' > "$work/link.txt"
    grep -q "Working directory[[:space:]]*: $3\$" "$work/link.txt" ||
        fail "$1 does not start in $3: $(cat "$work/link.txt")"
    grep -q "Icon location[[:space:]]*: $3\\\\$2\$" "$work/link.txt" ||
        fail "$1 has not the icon of $2: $(cat "$work/link.txt")"
}
check_link "Update Quvix.lnk" Update.exe 'C:\\Program Files (x86)\\Quvix'
check_link "Quvix Log Viewer.lnk" Readback.exe 'C:\\Program Files (x86)\\Quvix\\Add-ons'

# The uninstall entry.
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QuvixAddons'
"$wine" reg query "$key" | tr -d '\r' > "$work/entry.txt"
value() { sed -n "s/^ *$1 *REG_[A-Z_]* *//p" "$work/entry.txt"; }
[ "$(value DisplayName)" = "Quvix add-ons" ] || fail "DisplayName: $(value DisplayName)"
[ "$(value DisplayVersion)" = "$version" ] || fail "DisplayVersion: $(value DisplayVersion)"
[ "$(value Publisher)" = "The Quvix add-on team" ] || fail "Publisher: $(value Publisher)"
[ "$(value DisplayIcon)" = 'C:\Program Files (x86)\Quvix\Update.exe,0' ] || fail "DisplayIcon: $(value DisplayIcon)"
size_kb=$(($(value EstimatedSize)))
installed_kb=$(du -sk --apparent-size "$client/Update.exe" "$client/Quvix.Update.Libraries" "$client/Add-ons" |
               awk '{ s += $1 } END { print s }')
[ "$size_kb" -gt $((installed_kb * 9 / 10)) ] && [ "$size_kb" -le $((installed_kb * 11 / 10)) ] ||
    fail "EstimatedSize is $size_kb KiB, the installed files $installed_kb KiB"

# The programs start from where they were put, with only their own DLL folders: the
# client's same-named DLLs beside Update.exe are no DLLs at all.
unset WINEPATH QT_PLUGIN_PATH
said=$("$wine" "C:\\Program Files (x86)\\Quvix\\Update.exe" --version 2>&1 | tr -d '\r')
case "$said" in "Update "*) ;; *) fail "Update.exe --version said: $said" ;; esac
said=$("$wine" "C:\\Program Files (x86)\\Quvix\\Add-ons\\Readback.exe" --version 2>&1 | tr -d '\r')
case "$said" in *[0-9].[0-9]*) ;; *) fail "Readback.exe --version said: $said" ;; esac
if command -v xvfb-run >/dev/null; then
    # The log viewer's window, with the toolkit's Windows plugin from its own folder (the
    # client's logs folder is there).
    QT_QPA_PLATFORM=windows timeout 300 xvfb-run -a -s '-screen 0 1280x1024x24' "$wine" \
        "C:\\Program Files (x86)\\Quvix\\Add-ons\\Readback.exe" --screenshot='C:\readback.png' \
        > "$work/window.txt" 2>&1 || true
    [ -s "$drive/readback.png" ] || fail "Readback's window did not start: $(cat "$work/window.txt")"
    rm -f "$drive/readback.png"
fi
"$wineserver" -w

# Installed again over itself: the earlier install is removed first, nothing is in the way.
run_and_wait "$setup" /S || fail "installing again exited with $?"

# An installed file changed since: the uninstall leaves it and names it.
printf 'changed' >> "$client/Quvix.Update.Libraries/Qt6Core.dll"
status=0
"$wine" "$client/Add-ons/Uninstall Quvix add-ons.exe" /S '_?=C:\Program Files (x86)\Quvix\Add-ons' \
    2> "$work/uninstall.txt" || status=$?
"$wineserver" -w
[ "$status" = 0 ] || fail "the silent uninstall exited with $status"
grep -q 'Quvix.Update.Libraries\\Qt6Core.dll' "$work/uninstall.txt" ||
    fail "the uninstall did not name the changed file: $(cat "$work/uninstall.txt")"
# Started with _?= it cannot remove itself: as the Add-ons folder's uninstaller does
# when run from its copy.
rm -f "$client/Add-ons/Uninstall Quvix add-ons.exe"
tree > "$work/after.txt"
# What differs, Wine's own bookkeeping (its temporary folders) aside: only the changed
# file and its folder.
left=$(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' |
       grep -v '^> \./users/[^/]*/\(Temp\|AppData/Local/Temp\)' || true)
expected="> ./Program Files (x86)/Quvix/Quvix.Update.Libraries
> ./Program Files (x86)/Quvix/Quvix.Update.Libraries/Qt6Core.dll"
[ "$(printf '%s\n' "$left" | grep -v '^> [0-9a-f]\{64\} ')" = "$expected" ] ||
    fail "the uninstall left: $left"
[ ! -e "$menu" ] || fail "the uninstall left the Start menu folder"
if "$wine" reg query "$key" >/dev/null 2>&1; then
    fail "the uninstall left its registry key"
fi
echo "package: resources, zip, signatures; installer: refused without the client, stopped before a file not its own, installed beside the client's own files, started, installed again, uninstalled leaving the changed file"
