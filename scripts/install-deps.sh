#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the reach report need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang lld llvm ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmimalloc-dev libfmt-dev libzstd-dev zlib1g-dev libxxhash-dev liblz4-dev
  libpugixml-dev liblua5.1-0-dev rapidjson-dev
  libminizip-dev libssl-dev openssl ca-certificates libcurl4-openssl-dev
  libuv1-dev libhttp-parser-dev libstb-dev libdw-dev libclang-rt-14-dev libenet-dev
  python3-cryptography-vectors python3-cryptography python3-lz4
  nginx wrk socat curl netcat-openbsd python3-websockets
  libbullet-dev librecast-dev libqhull-dev
  libpcre2-dev libpq-dev postgresql-15 postgresql-client-15 redis-server redis-tools
  tshark iproute2 traceroute
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
# sudo drops the caller's environment, so the frontend setting goes through env on the far side: at a
# terminal a package's question would otherwise stop the install.
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
