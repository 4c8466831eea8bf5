# Demo part for Update (sourced by scripts/demo.sh): a demo program folder, a local
# update host serving a demo list and its files on a free loopback port, and Update
# pointed at it through QUVIX_UPDATE_HOST.

update_demo_program="$QUVIX_DEMO_DIR/update/program"
update_demo_host="$QUVIX_DEMO_DIR/update/host"
mkdir -p "$update_demo_program" "$update_demo_host/files/Addons/Spell"

# The program folder is the folder of the running program, so Update runs from a copy.
cp "$QUVIX_BUILD/update/Update" "$update_demo_program/Update"
# One add-on is there already, so the list shows both statuses.
mkdir -p "$update_demo_program/Addons"
printf 'smileys\n' > "$update_demo_program/Addons/smileys.dat"

update_demo_port=$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
update_demo_server="127.0.0.1:$update_demo_port"

# The offered files: a library, a program, and a dictionary under Addons\Spell.
update_demo_file() { # path size-in-KB
    head -c "$(( $2 * 1024 ))" /dev/urandom > "$update_demo_host/files/$1"
}
update_demo_file qvspell.dll 24
update_demo_file qvaway.exe 40
update_demo_file Addons/Spell/en_GB.dic 120
update_demo_file Addons/Spell/de_DE.dic 96
update_demo_file smileys.dat 8
update_demo_sha() { sha256sum "$update_demo_host/files/$1" | cut -d' ' -f1; }

{
    printf 'UPDATE\r\n'
    printf 'Spell checker|qvspell.dll||%s|/files/qvspell.dll|24 KB|Underlines misspelt words as you type. Needs a dictionary from Addons\\Spell.|%s\r\n' "$update_demo_server" "$(update_demo_sha qvspell.dll)"
    printf 'Away helper|qvaway.exe||%s|/files/qvaway.exe|40 KB|Sets you away after ten idle minutes and back when you return.\r\n' "$update_demo_server"
    printf 'English (GB) dictionary|en_GB.dic|Addons\\Spell|%s|/files/Addons/Spell/en_GB.dic|120 KB|British English words for the spell checker.\r\n' "$update_demo_server"
    printf 'Deutsches W\xc3\xb6rterbuch|de_DE.dic|Addons\\Spell|%s|/files/Addons/Spell/de_DE.dic|96 KB|German words for the spell checker.\r\n' "$update_demo_server"
    # With the file's SHA-256, the older copy in the program folder reads "Update available".
    printf 'Smiley pack|smileys.dat|Addons|%s|/files/smileys.dat|8 KB|Forty extra smileys for the chat window.|%s\r\n' "$update_demo_server" "$(update_demo_sha smileys.dat)"
} > "$update_demo_host/qvupdate.txt"

python3 -m http.server --bind 127.0.0.1 --directory "$update_demo_host" "$update_demo_port" \
    > "$QUVIX_DEMO_DIR/update/host.log" 2>&1 &
for _ in $(seq 1 100); do
    curl -sf -o /dev/null "http://$update_demo_server/qvupdate.txt" && break
    sleep 0.1
done
export QUVIX_UPDATE_HOST="$update_demo_server"
# The demo's own settings and digest cache, so a user's Update.conf plays no part.
export XDG_CONFIG_HOME="$QUVIX_DEMO_DIR/config" XDG_CACHE_HOME="$QUVIX_DEMO_DIR/cache"
echo "Update: demo update host at http://$update_demo_server/qvupdate.txt (QUVIX_UPDATE_HOST=$QUVIX_UPDATE_HOST)"

if [ "$QUVIX_DEMO_DISPLAY" = 1 ]; then
    "$update_demo_program/Update" &
    echo $! >> "$QUVIX_DEMO_WINDOWS"
    echo "Update: window open. Choose Main > Request update list > Main site to list the demo add-ons."
    echo "Update: double-click a row to install it into $update_demo_program (the dictionaries go"
    echo "        to Addons/Spell); Item > Uninstall removes an installed one. The smiley pack"
    echo "        reads \"Update available\": the copy in the program folder is an older one."
else
    echo "Update: no display, so here is the demo list as 'Update --list' prints it:"
    "$update_demo_program/Update" --list
    echo "Update: installing and uninstalling the English dictionary (sub-folder Addons\\Spell):"
    echo "  \$ Update --install 'English (GB) dictionary'"
    "$update_demo_program/Update" --install 'English (GB) dictionary'
    echo "  \$ Update --list    (product and status)"
    "$update_demo_program/Update" --list | cut -f1,7
    echo "  \$ Update --uninstall 'English (GB) dictionary'"
    "$update_demo_program/Update" --uninstall 'English (GB) dictionary'
    update_demo_shot="$QUVIX_DEMO_DIR/update.png"
    "$update_demo_program/Update" --screenshot="$update_demo_shot" --main-site
    echo "Update: screenshot of the window after \"Main site\": $update_demo_shot"
    echo "  \$ Update --upgrade    (installs what reads \"Update available\")"
    "$update_demo_program/Update" --upgrade
fi
