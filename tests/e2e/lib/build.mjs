// What the tests learn from the build directory: the program, the injector, the
// configured store origin and its certificate, whether automation is built in.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const E2E_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const SOURCE_DIR = path.resolve(E2E_DIR, '..', '..');
export const SITE_DIR = path.join(SOURCE_DIR, 'tests', 'site');

function readCache(buildDir) {
  const file = path.join(buildDir, 'CMakeCache.txt');
  const vars = {};
  if (!fs.existsSync(file)) return vars;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([A-Za-z0-9_]+):[A-Z]+=(.*)$/.exec(line);
    if (m) vars[m[1]] = m[2];
  }
  return vars;
}

function onOff(v) {
  return /^(1|on|yes|true|y)$/i.test(v ?? '');
}

let cached;

export function buildConfig() {
  if (cached) return cached;
  const buildDir = path.resolve(process.env.VLM_BUILD_DIR || path.join(SOURCE_DIR, 'build', 'test'));
  const cache = readCache(buildDir);
  const exe = (rel) => {
    const p = path.join(buildDir, rel);
    return fs.existsSync(p) ? p : undefined;
  };
  const site = process.env.VLM_SITE || cache.VELMORA_SITE || '';
  const certFile = process.env.VLM_TRUST_CERT || cache.VELMORA_TRUST_CERT || '';
  let siteUrl;
  try {
    siteUrl = site ? new URL(site) : undefined;
  } catch {
    siteUrl = undefined;
  }
  // The store can stand in for the site only when the site is on this machine.
  const local = siteUrl && siteUrl.protocol === 'https:' &&
    ['127.0.0.1', 'localhost', '[::1]'].includes(siteUrl.hostname);
  const certDir = certFile ? path.dirname(certFile) : '';
  cached = {
    buildDir,
    haveCache: Object.keys(cache).length > 0,
    app: process.env.VLM_APP || exe('src/app/vlm-desktop'),
    inject: process.env.VLM_INJECT || exe('tests/e2e/vlm-inject'),
    injectWayland: process.env.VLM_INJECT_WAYLAND || exe('tests/e2e/vlm-inject-wayland'),
    site,
    sitePort: local ? Number(siteUrl.port || 443) : undefined,
    siteIsLocal: Boolean(local),
    certFile,
    certDir,
    haveKey: Boolean(certDir) && fs.existsSync(path.join(certDir, 'key.pem')),
    automation: onOff(process.env.VLM_AUTOMATION ?? cache.VELMORA_AUTOMATION),
    artifacts: path.resolve(process.env.VLM_ARTIFACTS || path.join(buildDir, 'e2e-artifacts')),
  };
  return cached;
}

// Why the program cannot be tested against the local store, or '' when it can.
export function appUnavailable({ needAutomation = false, needInject = false } = {}) {
  const c = buildConfig();
  if (!c.app) return `no program at ${path.join(c.buildDir, 'src/app/vlm-desktop')}`;
  if (!c.siteIsLocal) return `VELMORA_SITE=${c.site || '(unset)'} is not a store on this machine`;
  if (!c.certFile || !c.haveKey) return 'VELMORA_TRUST_CERT is unset or has no key.pem beside it';
  if (needAutomation && !c.automation) return 'the program was built without VELMORA_AUTOMATION';
  if (needInject && !c.inject) return 'vlm-inject was not built';
  return '';
}
