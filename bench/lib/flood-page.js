// Body of an async function run in a site page with `args`:
// {kind, seconds, every, inFlight, limit}. A hostile page floods the bridge
// with requests of one kind for `seconds` while an app_version call goes out
// every `every` ms through the page's own invoke, each timed to its answer,
// and the bench types Shift now and then (the page notes when each arrives).
// The flood bypasses the page's half of the bridge: it dispatches the request
// events itself, the text built once, so the page spends least per request and
// the program most; `inFlight` requests are out at a time, the next sent in a
// task of its own once one is answered.
const MB = 1024 * 1024;
const body = {
  none: null,
  // A name of 50 MB.
  name: () => `\n${JSON.stringify('n'.repeat(50 * MB))}\n{}`,
  // 50 MB of arguments to a command that takes none.
  args: () => `\n"app_version"\n${JSON.stringify({ pad: 'x'.repeat(50 * MB) })}`,
  // Lone surrogates as JSON.stringify writes them (\ud800), 50 MB of them.
  surrogates: () => `\n"notify"\n${JSON.stringify({ title: '\ud800'.repeat((50 * MB) / 6), body: '' })}`,
  // The same, just within the limit: what the program still reads.
  'surrogates-at-limit': () => `\n"notify"\n${JSON.stringify({ title: '\ud800'.repeat(Math.floor((args.limit - 200) / 6)), body: '' })}`,
  // The largest request taken: arguments that app_version ignores.
  'largest': () => `\n"app_version"\n${JSON.stringify({ pad: 'x'.repeat(args.limit - 200) })}`,
}[args.kind];
// The text is made in a step of its own, before anything is timed.
if (args.step === 'prepare') {
  window.__floodText = body ? body() : null;
  return null;
}
const text = window.__floodText;
delete window.__floodText;

// Every flood request is the same text, with one id of its own kind, so that
// sending one copies nothing (a text joined per request would be flattened by
// the first look at it, in the page's own thread).
const FLOOD_ID = 999999999999;
const detail = text === null ? null : `${FLOOD_ID}${text}`;
let out = 0;
let floodAnswered = 0;
let floodSent = 0;
let running = true;
const onReply = (event) => {
  if (!event.detail.startsWith(`{"id":${FLOOD_ID},`)) return;
  out--;
  floodAnswered++;
  setTimeout(sendOne, 0);
};
function sendOne() {
  if (!running) return;
  out++;
  floodSent++;
  dispatchEvent(new CustomEvent('velmora:invoke', { detail, cancelable: true }));
}
if (detail !== null) {
  addEventListener('velmora:reply', onReply);
  for (let i = 0; i < args.inFlight; i++) sendOne();
}

// Keys the bench types meanwhile, each seen here at this wall-clock time.
const keyTimes = [];
const onKey = (event) => {
  if (event.key === 'Shift') keyTimes.push(Date.now());
};
addEventListener('keydown', onKey, true);

const roundTrips = [];
const start = performance.now();
await new Promise((resolve) => {
  const probe = async () => {
    if (performance.now() - start >= args.seconds * 1000) {
      resolve();
      return;
    }
    const t0 = performance.now();
    const answer = await window.__velmoraShell.invoke('app_version');
    if (answer !== '1.0.0') throw new Error(`app_version answered ${answer}`);
    roundTrips.push(performance.now() - t0);
    setTimeout(probe, args.every);
  };
  probe();
});
running = false;
// Wait for what is still out, so the next kind starts on a quiet program.
const drained = performance.now();
while (out > 0 && performance.now() - drained < 60000) await new Promise((r) => setTimeout(r, 50));
// And for the keys still on their way: until none has come for a second.
const quiet = () => Date.now() - (keyTimes.length ? keyTimes[keyTimes.length - 1] : 0) >= 1000;
while (!quiet() && performance.now() - drained < 90000) await new Promise((r) => setTimeout(r, 100));
removeEventListener('velmora:reply', onReply);
removeEventListener('keydown', onKey, true);
return { keyTimes, roundTrips, floodSent, floodAnswered, wallMs: performance.now() - start, drainMs: performance.now() - drained };
