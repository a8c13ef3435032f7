#!/usr/bin/env bash
# Makes a throw-away code-signing key for the Windows build's signing tests, in DIR:
#   root.pem        a test root CA (the only certificate a verifier is given)
#   signer.p12      the code-signing key with its certificate and the intermediate CA that issued
#                   it, so that a signature verifies against the root only if it carries the chain
#   password        the PKCS#12 file's password, one line
# Nothing of it is a real identity, and it never leaves the build directory. An existing set is
# kept, so that a rebuild does not sign everything again.
# Usage: make_test_signing_key.sh DIR
set -euo pipefail
dir=${1:?usage: make_test_signing_key.sh DIR}
[[ -s $dir/signer.p12 && -s $dir/root.pem && -s $dir/password ]] && exit 0
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >ext.cnf <<'EOF'
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[intermediate]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
key root.key
key intermediate.key
key signer.key
openssl req -new -x509 -key root.key -subj "/O=VORNA test/CN=VORNA test root CA" -days 30 \
  -extensions ca -config ext.cnf -out root.pem
openssl req -new -key intermediate.key -subj "/O=VORNA test/CN=VORNA test code-signing CA" \
  -config ext.cnf -out intermediate.csr 2>/dev/null
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -set_serial 2 -days 30 \
  -extfile ext.cnf -extensions intermediate -out intermediate.pem 2>/dev/null
openssl req -new -key signer.key -subj "/O=VORNA test/CN=VORNA test signer" -config ext.cnf \
  -out signer.csr 2>/dev/null
openssl x509 -req -in signer.csr -CA intermediate.pem -CAkey intermediate.key -set_serial 3 \
  -days 30 -extfile ext.cnf -extensions signer -out signer.pem 2>/dev/null
openssl rand -hex 16 >password
openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile intermediate.pem \
  -passout file:password -out signer.p12

cp root.pem signer.p12 password "$dir"/
