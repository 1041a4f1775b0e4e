// A fresh user environment for one run of the program: HOME and the XDG
// directories, a default handler for http/https/mailto/tel that only records
// what it is asked to open, and the files the session's notification server fills.
import fs from 'node:fs';
import path from 'node:path';
import { E2E_DIR } from './build.mjs';

const HANDLED = ['http', 'https', 'mailto', 'tel'];

function readLines(file) {
  return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean) : [];
}

export class Home {
  constructor(root) {
    this.root = root;
    this.home = path.join(root, 'home');
    this.dataHome = path.join(root, 'data');
    this.configHome = path.join(root, 'config');
    this.cacheHome = path.join(root, 'cache');
    this.stateHome = path.join(root, 'state');
    this.runtimeDir = path.join(root, 'run');
    this.sessionDir = path.join(root, 'session'); // notification log, bus address
    // The user's locale variables (LANG, LANGUAGE, LC_*), over the runner's LANG.
    this.locale = {};
    this.urlLog = path.join(root, 'opened-urls.log');
    for (const d of [this.home, this.dataHome, this.configHome, this.cacheHome, this.stateHome,
      this.sessionDir, path.join(this.dataHome, 'applications')]) {
      fs.mkdirSync(d, { recursive: true });
    }
    fs.mkdirSync(this.runtimeDir, { recursive: true, mode: 0o700 });
    fs.chmodSync(this.runtimeDir, 0o700);

    const recorder = path.join(E2E_DIR, 'lib', 'url-recorder');
    fs.writeFileSync(path.join(this.dataHome, 'applications', 'vlm-recorder.desktop'), [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Velmora test URL recorder',
      `Exec=${recorder} ${this.urlLog} %u`,
      `MimeType=${HANDLED.map((s) => `x-scheme-handler/${s};`).join('')}`,
      'NoDisplay=true',
      '',
    ].join('\n'));
    fs.writeFileSync(path.join(this.configHome, 'mimeapps.list'),
      ['[Default Applications]', ...HANDLED.map((s) => `x-scheme-handler/${s}=vlm-recorder.desktop`), ''].join('\n'));
  }

  // The environment of a program run in this home, on `display`.
  env(displayEnv, extra = {}) {
    const env = {
      ...displayEnv,
      HOME: this.home,
      XDG_DATA_HOME: this.dataHome,
      XDG_CONFIG_HOME: this.configHome,
      XDG_CACHE_HOME: this.cacheHome,
      XDG_STATE_HOME: this.stateHome,
      XDG_RUNTIME_DIR: this.runtimeDir,
      LANG: process.env.LANG || 'C.UTF-8',
      ...this.locale,
      VLM_DBUS_LOG: path.join(this.sessionDir, 'dbus-daemon.log'),
      ...extra,
    };
    // dbus-run-session gives each run its own bus; never reach a bus from outside.
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.SESSION_MANAGER;
    return env;
  }

  // Arguments of dbus-run-session that run `argv` on a new session bus with the
  // recording notification server.
  sessionArgs(argv) {
    return [`--dbus-daemon=${path.join(E2E_DIR, 'lib', 'dbus-daemon')}`, '--',
      path.join(E2E_DIR, 'lib', 'session.sh'), this.sessionDir, '--', ...argv];
  }

  // The program's data directory and its files.
  get appDir() {
    return path.join(this.dataHome, 'com.velmora.desktop');
  }

  file(name) {
    return path.join(this.appDir, name);
  }

  readJson(name) {
    const f = this.file(name);
    return fs.existsSync(f) ? JSON.parse(fs.readFileSync(f, 'utf8')) : undefined;
  }

  openedUrls() {
    return readLines(this.urlLog);
  }

  notifications() {
    return readLines(path.join(this.sessionDir, 'notifications.jsonl')).map((l) => JSON.parse(l));
  }

  // While on, the notification server answers Notify with a D-Bus error.
  failNotifications(on) {
    const f = path.join(this.sessionDir, 'notify-fail');
    if (on) fs.writeFileSync(f, '');
    else fs.rmSync(f, { force: true });
  }

  // What the notification server says it can do, from its next start on;
  // `capabilitiesAsked()` counts how often it was asked.
  notificationCapabilities(list) {
    fs.writeFileSync(path.join(this.sessionDir, 'notify-capabilities'), list.map((c) => `${c}\n`).join(''));
  }

  capabilitiesAsked() {
    return readLines(path.join(this.sessionDir, 'notify-asked')).length;
  }

  busAddress() {
    const f = path.join(this.sessionDir, 'bus-address');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').trim() : undefined;
  }
}
