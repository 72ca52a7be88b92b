#!/usr/bin/env bash
# Installs what is missing, builds, and starts the test utility QZ-BMP.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
if [ -x build/bin/QZ-BMP ]; then
    exec build/bin/QZ-BMP "$@"
else
    echo "QZ-BMP is not built yet; the printer library is in build/bin/."
fi
