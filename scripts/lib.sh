# Shared by scripts/test and scripts/demo.
VLM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The bundled store listens here; the build bakes this origin in as the site.
# Below the system's ephemeral range (32768 and up), so that no listener or
# connection the system numbered itself can be holding it when the store starts.
VLM_STORE_PORT="${VLM_STORE_PORT:-28443}"
VLM_STORE_SITE="https://127.0.0.1:${VLM_STORE_PORT}"
VLM_JOBS="${VLM_JOBS:-$(nproc)}"

# configure_store_build PRESET: configures a build against the bundled store,
# with a certificate made for it on first use.
configure_store_build() {
  local preset="$1" dir="$VLM_ROOT/build/$1"
  "$VLM_ROOT/tests/site/make-cert" "$dir/site-cert" >/dev/null
  cmake --preset "$preset" -S "$VLM_ROOT" -Wno-dev \
    -DVELMORA_SITE="$VLM_STORE_SITE" -DVELMORA_TRUST_CERT="$dir/site-cert/cert.pem" >/dev/null
}
