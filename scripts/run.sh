#!/usr/bin/env bash
# Installs what is needed, builds, and starts the control centre.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

lumira_install_packages
lumira_build
echo "Built in $LUMIRA_BUILD. The control centre itself is not built yet."
