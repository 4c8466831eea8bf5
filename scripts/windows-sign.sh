#!/bin/sh
# Signs one Windows file in place with Authenticode (osslsigncode):
#   windows-sign.sh FILE
# The certificate and key come from QUVIX_SIGN_PKCS12; osslsigncode reads their password
# from the file QUVIX_SIGN_PASSWORD_FILE itself, so it is never on a command line or in
# a log. With QUVIX_SIGN_TIMESTAMP_URL the signature is timestamped there (RFC 3161), so
# it stays valid after the certificate expires. scripts/build-windows.sh calls it, and
# the installer's compiler for the uninstaller.
set -eu
file=$1
signed=$file.signed
rm -f "$signed"
set -- sign -pkcs12 "$QUVIX_SIGN_PKCS12" -readpass "$QUVIX_SIGN_PASSWORD_FILE" -h sha256 \
    -n "Quvix add-ons"
if [ -n "${QUVIX_SIGN_TIMESTAMP_URL:-}" ]; then
    set -- "$@" -ts "$QUVIX_SIGN_TIMESTAMP_URL"
fi
if ! osslsigncode "$@" -in "$file" -out "$signed" >/dev/null; then
    rm -f "$signed"
    echo "windows-sign: cannot sign $file" >&2
    exit 1
fi
mv "$signed" "$file"
